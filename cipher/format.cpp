// Rules of the encrypted-file format, shared by the builder and the stub.
#include "cipher/format.h"

#include <string.h>

#include "cipher/cipher.h"

// Reads eight bytes at p; the caller must have that many.
bool is_signature(const uint8_t* p) {
  return p[0] == 'Q' && p[1] == 'W' && p[2] == 'D' && p[3] == '4' && p[4] == '7' &&
         p[5] == 'T' && p[6] == 'R' && p[7] == 'N';
}

void put_signature(uint8_t* p) {
  p[0] = 'Q', p[1] = 'W', p[2] = 'D', p[3] = '4', p[4] = '7', p[5] = 'T', p[6] = 'R', p[7] = 'N';
}

// The text is spelled out here rather than stored, as both programs agree.
static const char* key_check_char(int i) {
  static const char k[24] = {'S', 'E', 'A', 'L', 'P', 'O', 'S', 'T', '-', 'K', 'E', 'Y',
                             'C', 'H', 'E', 'C', 'K', '-', 'V', '1', '.', '1', '.', '0'};
  return &k[i];
}

// This text, enciphered under the file key, is the key check that check_tail_stub deciphers and
// compares.
void fill_key_check_text(uint8_t* out) {
  for (int i = 0; i < kKeySize; i++) out[i] = (uint8_t)*key_check_char(i);
}

bool matches_key_check_text(const uint8_t* p) {
  for (int i = 0; i < kKeySize; i++)
    if (p[i] != (uint8_t)*key_check_char(i)) return false;
  return true;
}

void fill_builtin_key(uint8_t* out) {
  static const char k[24] = {'m', 'K', '7', 'q', 'T', '2', 'v', 'X', 'e', '9', 'L', 'p',
                             'R', '4', 'w', 'Z', 'c', '8', 'N', 'j', 'H', '3', 'y', 'F'};
  memcpy(out, k, kKeySize);
}

// Only the first kKeySize characters count, and shorter passwords are zero-padded: "abc" gives a,
// b, c and 21 zeros.
void make_password_key(const char* password, uint8_t* key) {
  memset(key, 0, kKeySize);
  for (int i = 0; i < kKeySize && password[i]; i++) key[i] = (uint8_t)password[i];
}

// Whole chunks are enciphered, so buf needs room up to the next 512-byte boundary. The result is n
// rounded up to 8: n = 1,001 enciphers two chunks and returns 1,008.
uint32_t encrypt_body(uint8_t* buf, uint32_t n) {
  uint32_t chunks = (n + kCipherChunk - 1) / kCipherChunk;
  EncryptChunks(buf, chunks);
  return n % 8 ? n + 8 - n % 8 : n;
}

// Returns how many of the n deciphered bytes lie before plain, or 0 when all lie in the tail.
uint32_t decrypt_body(uint8_t* buf, uint32_t n, uint64_t pos, uint64_t plain) {
  uint32_t chunks = (n + kCipherChunk - 1) / kCipherChunk;
  uint32_t padded = chunks * kCipherChunk;
  if (padded > n) memset(buf + n, 0, padded - n);
  DecryptChunks(buf, chunks);
  if (pos >= plain) return 0;
  return plain - pos < n ? (uint32_t)(plain - pos) : n;
}

int build_tail(const uint8_t* file_key, const uint8_t* password_key, int fill, uint8_t* out) {
  memset(out, 0, (size_t)fill);
  build_export_trailer(file_key, password_key, out + fill);
  return fill + kTrailerSize;
}

// Rewraps the known file key under the password and compares it with the tail's wrapped key; the
// key-check field is not read.
bool check_tail_builder(const uint8_t* tail, const uint8_t* file_key, const uint8_t* password_key) {
  uint8_t wrapped[kKeySize];
  EncryptBuffer(file_key, wrapped, password_key, kKeySize, kKeySize);
  return memcmp(wrapped, tail + kTailWrappedKey, kKeySize) == 0;
}

// The check passes only when the password unwraps a file key that, in turn, deciphers the check
// field back to the fixed text.
bool check_tail_stub(const uint8_t* tail, const uint8_t* password_key, uint8_t* file_key) {
  uint8_t check[kKeySize];
  DecryptBuffer(tail + kTailWrappedKey, file_key, password_key, kKeySize, kKeySize);
  DecryptBuffer(tail + kTailKeyCheck, check, file_key, kKeySize, kKeySize);
  return matches_key_check_text(check);
}

// Each EncryptBuffer sets its own key; 24 bytes are three whole blocks, so no work-area bytes
// enter, and the engine is left keyed with file_key.
void build_export_trailer(const uint8_t* file_key, const uint8_t* password_key, uint8_t* out) {
  uint8_t check[kKeySize];
  put_signature(out + kTrailerSignature);
  EncryptBuffer(file_key, out + kTrailerWrappedKey, password_key, kKeySize, kKeySize);
  fill_key_check_text(check);
  EncryptBuffer(check, out + kTrailerKeyCheck, file_key, kKeySize, kKeySize);
}
