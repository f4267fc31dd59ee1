// The stub's decryption while extracting (C library and platform calls only).
#include "cipher/decrypt_stream.h"

#include <string.h>

namespace {

// The plaintext length: all but the tail (nothing for a file too small to
// hold one).
uint64_t plain_size(const DecryptStream* d) { return d->size >= (uint64_t)kTailSize ? d->size - kTailSize : 0; }

// Deciphers the bytes held (whole chunks, or the file's short end) and
// writes those that lie before the tail. The tail's bytes are kept first:
// deciphering works in place.
bool decipher_held(DecryptStream* d) {
  const uint64_t pos = d->taken - d->held, plain = plain_size(d);
  const uint32_t n = d->held;
  d->held = 0;
  if (d->size >= (uint64_t)kTailSize && pos + n > plain) {
    uint64_t from = pos > plain ? pos : plain;
    memcpy(d->tail + (from - plain), d->buf + (from - pos), (size_t)(pos + n - from));
  }
  if (pos >= plain) return true;
  uint32_t keep = decrypt_body(d->buf, n, pos, plain);
  if (!pf::file_write(d->out, d->buf, keep, nullptr)) return false;
  d->written += keep;
  return true;
}

}  // namespace

void decrypt_stream_key(DecryptStream* d, const uint8_t* tail, const uint8_t* file_key) {
  memcpy(d->fields, tail + kTailTrailer, kTrailerSize);
  memcpy(d->file_key, file_key, kKeySize);
  d->keyed = true;
  CipherSetKey(d->file_key, kKeySize);
}

void decrypt_stream_begin(DecryptStream* d, pf::File out, uint64_t size) {
  d->out = out;
  d->size = size;
  d->taken = d->written = 0;
  d->held = 0;
}

bool decrypt_stream_take(void* ctx, const void* data, uint32_t n) {
  DecryptStream* d = (DecryptStream*)ctx;
  if (n > d->size - d->taken) return false;
  const uint8_t* p = (const uint8_t*)data;
  while (n > 0) {
    uint32_t room = kDecryptBuffer - d->held;
    uint32_t k = n < room ? n : room;
    memcpy(d->buf + d->held, p, k);
    d->held += k, d->taken += k;
    p += k, n -= k;
    if (d->held == kDecryptBuffer && !decipher_held(d)) return false;
  }
  return true;
}

bool decrypt_stream_flush(void* ctx) {
  DecryptStream* d = (DecryptStream*)ctx;
  return d->taken < d->size || d->held == 0 || decipher_held(d);
}

TailCheck decrypt_stream_check(DecryptStream* d, const uint8_t* password_key) {
  if (d->size < (uint64_t)kTailSize || d->taken != d->size || d->held != 0) return kTailTooSmall;
  if (!is_signature(d->tail + kTailSignature)) return kTailNoSignature;
  // The same key fields as the run's tail give what that tail gave: the key
  // check passes and the file key is the run's.
  if (d->keyed && memcmp(d->tail + kTailTrailer, d->fields, kTrailerSize) == 0) return kTailOpens;
  // Fields of its own: unwrapped under the password like the run's. That
  // keys the cipher anew, so the run's key is set again.
  uint8_t key[kKeySize];
  bool opens = check_tail_stub(d->tail, password_key, key);
  if (d->keyed) CipherSetKey(d->file_key, kKeySize);
  if (!opens) return kTailWrongPassword;
  // Exports made by our builder carry one file key. A file that opens with
  // another was deciphered with the wrong one: what was written is not its
  // plaintext, and the file fails as a failed decryption does.
  return d->keyed && memcmp(key, d->file_key, kKeySize) == 0 ? kTailOpens : kTailOtherKey;
}
