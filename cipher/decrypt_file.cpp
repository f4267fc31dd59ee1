// In-place decryption of one extracted file for the stub (C stdio only).
#include "cipher/decrypt_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cipher/cipher.h"
#include "cipher/format.h"
#include "platform/platform.h"

// Set on the wrong-password path below, which prints nothing; callers learn of a wrong password
// from this flag as well as from kDecryptWrongPassword.
int g_wrong_password = 0;

namespace {

// Many chunks per read and write-back; the result equals chunk by chunk.
constexpr uint32_t kIoBytes = 128 * kCipherChunk;
// Its size is a whole number of chunks, so decrypt_body's zero padding of a short read up to the
// next chunk boundary stays inside it. Being shared, it also makes DecryptFileInPlace
// non-reentrant.
uint8_t g_io[kIoBytes];

void report(const char* message, const char* path) { printf("\n%s %s", message, path); }

// Used on every error path after fopen so the stream is always closed; a null message makes the
// failure silent.
int fail(FILE* f, int code, const char* message, const char* path) {
  if (message) report(message, path);
  fclose(f);
  return code;
}

}  // namespace

int DecryptFileInPlace(const char* path, uint8_t* key_area, const uint8_t* password_key, int mode) {
  if (mode != kCryptDecrypt) {
    printf("\nInternal error #7");
    exit(1);
  }
  // A failure here is only reported; whether the file can really be written is decided by fopen
  // below.
  if (!pf::make_writable(path)) report("ERROR! Cannot change file attributes.", path);

  FILE* f = fopen(path, "r+b");
  if (!f) {
    report("ERROR! Cannot open file.", path);
    return kDecryptCannotOpen;
  }
  if (pf::stream_seek(f, 0, SEEK_END) != 0) return fail(f, kDecryptSeekError, "ERROR! Cannot seek end of file.", path);
  int64_t size = pf::stream_tell(f);
  if (size < 0) return fail(f, kDecryptSeekError, "ERROR! Cannot get current position of file.", path);
  if (size < kTailSize) return fail(f, kDecryptNotEncrypted, "ERROR! File so small that even no tail.", path);
  // The last kTailSize bytes are the tail and everything before them is body; for example, a
  // 70,064-byte file gives plain = 70,000.
  const uint64_t plain = (uint64_t)size - kTailSize;

  uint8_t tail[kTailSize];
  if (pf::stream_seek(f, -kTailSize, SEEK_END) != 0)
    return fail(f, kDecryptSeekError, "ERROR! Cannot position at the tail of file.", path);
  if (pf::stream_tell(f) < 0) return fail(f, kDecryptSeekError, "ERROR! Cannot get current position of file.", path);
  size_t got = fread(tail, 1, kTailSize, f);
  if (ferror(f)) return fail(f, kDecryptIoError, "ERROR! Cannot read file.", path);
  if (got < (size_t)kTailSize) return fail(f, kDecryptIoError, "ERROR! Cannot read tail of file.", path);
  if (!is_signature(tail + kTailSignature)) return fail(f, kDecryptNotEncrypted, "ERROR! The file has no signature.", path);

  if (pf::stream_seek(f, 0, SEEK_SET) != 0)
    return fail(f, kDecryptSeekError, "ERROR! Cannot seek at the beginning of file.", path);
  // key_area receives the unwrapped file key before the check decides, so it is written even when
  // the password is wrong.
  if (!check_tail_stub(tail, password_key, key_area)) {
    g_wrong_password = 1;
    return fail(f, kDecryptWrongPassword, nullptr, path);
  }

  // check_tail_stub left the engine keyed by its own DecryptBuffer calls, so the file key must be
  // set again before the body.
  CipherSetKey(key_area, kKeySize);
  uint64_t written = 0;
  for (;;) {
    // Taken before each read so the deciphered bytes go back over the very ciphertext they came
    // from.
    int64_t pos = pf::stream_tell(f);
    if (pos < 0) return fail(f, kDecryptIoError, "ERROR! Cannot get current source file position.", path);
    size_t n = fread(g_io, 1, kIoBytes, f);
    fflush(f);  // the same stream alternates between reading and writing
    if (ferror(f)) return fail(f, kDecryptIoError, "ERROR! Cannot read from file.", path);
    if (n == 0) break;
    // For example, with plain = 70,000, the second read starts at 65,536 and gets 4,528 bytes;
    // keep is 4,464, and the 64 tail bytes are deciphered but not written back.
    uint32_t keep = decrypt_body(g_io, (uint32_t)n, (uint64_t)pos, plain);
    // A read lying wholly in the tail writes nothing; the next fread returns 0 and ends the loop.
    if (keep == 0) continue;
    if (pf::stream_seek(f, pos, SEEK_SET) != 0) return fail(f, kDecryptIoError, "ERROR! Cannot position in file.", path);
    size_t put = fwrite(g_io, 1, keep, f);
    fflush(f);
    if (ferror(f) || put != keep) return fail(f, kDecryptIoError, "ERROR! Cannot write to temp file.", path);
    written += put;
    // This read reached past the plaintext, so only tail bytes remain.
    if ((uint64_t)pos + n > plain) break;
  }
  fclose(f);

  // Cut the file to its plaintext. A file that keeps its 64 tail bytes is
  // not decrypted, so a failure here fails the file.
  pf::File fd;
  if (!pf::file_open(&fd, path, pf::kOpenRead | pf::kOpenWrite, nullptr)) {
    report("ERROR! Cannot open file.", path);
    return kDecryptIoError;
  }
  // written counts only plaintext bytes written back, so cutting to it drops the tail.
  bool cut = pf::file_set_size(fd, (int64_t)written, nullptr);
  pf::file_close(&fd, nullptr);
  if (!cut) {
    report("ERROR! Cannot change the size of file.", path);
    return kDecryptIoError;
  }
  return kDecryptOk;
}
