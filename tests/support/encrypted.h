// Encrypted files made in memory with the format rules, as the builder
// makes them on disk.
#pragma once

#include <string.h>

#include "cipher/cipher.h"
#include "cipher/format.h"
#include "support/test_util.h"

namespace testutil {

// The file key and the password key of one run; encrypt_bytes uses both.
struct RunKeys {
  uint8_t file[kKeySize];
  uint8_t password[kKeySize];
};

// The file key is the seed's pseudo-random bytes, so one seed always gives the same file key,
// while the password key comes from the password alone.
inline RunKeys run_keys(const char* password, uint32_t seed = 1) {
  RunKeys k;
  Bytes f = random_bytes(kKeySize, seed);
  memcpy(k.file, f.data(), kKeySize);
  make_password_key(password, k.password);
  return k;
}

inline Bytes encrypt_bytes(const Bytes& plain, const RunKeys& k) {
  // The plain size rounded up to 512-byte blocks, plus one block more: 700 bytes give 1024 + 512 =
  // 1536.
  Bytes buf((plain.size() + 511) / 512 * 512 + 512);
  if (!plain.empty()) memcpy(buf.data(), plain.data(), plain.size());
  CipherSetKey(k.file, kKeySize);
  // Empty input skips the body, so the output is the tail alone.
  uint32_t body = plain.empty() ? 0 : encrypt_body(buf.data(), (uint32_t)plain.size());
  Bytes out(buf.begin(), buf.begin() + body);
  uint8_t tail[kTailSize];
  int n = build_tail(k.file, k.password, fill_count(plain.size()), tail);
  out.insert(out.end(), tail, tail + n);
  return out;
}

}  // namespace testutil
