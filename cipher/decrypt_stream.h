// The stub's decryption of an encrypted file while it is extracted. The
// engine's output for the entry comes in as it is decoded; whole 512-byte
// chunks are deciphered with the run's file key as soon as enough of them
// are held, and only their plaintext is written to the output file. The
// last 64 bytes, the tail, are kept back, and once the file is whole the
// tail is checked as the decryption of that file checks it: its size, its
// signature, and its key fields under the typed password.
//
// One stream per program, with a fixed buffer; not reentrant.
#pragma once

#include <stdint.h>

#include "cipher/cipher.h"
#include "cipher/format.h"
#include "platform/platform.h"

// What the check of a file's tail found.
enum TailCheck : uint8_t {
  kTailOpens = 0,      // the file is decrypted
  kTailTooSmall,       // shorter than 64 bytes (or not whole): it has no tail
  kTailNoSignature,
  kTailWrongPassword,  // the key check fails under the typed password
  kTailOtherKey,       // it opens under the password, but with a file key
                       // other than the one its body was deciphered with
};

constexpr uint32_t kDecryptBuffer = 128 * kCipherChunk;

struct DecryptStream {
  // The run: the key fields (signature, wrapped key, key check) of a tail
  // that opened under the password, and the file key they wrap. Every file
  // of an export carries the same ones.
  bool keyed;
  uint8_t fields[kTrailerSize];
  uint8_t file_key[kKeySize];

  // The file being decrypted.
  pf::File out;     // where its plaintext goes
  uint64_t size;    // its encrypted size (plaintext and tail)
  uint64_t taken;   // bytes come in so far
  uint64_t written; // plaintext bytes written
  uint32_t held;    // bytes at the front of buf, not yet deciphered
  uint8_t tail[kTailSize];
  uint8_t buf[kDecryptBuffer];
};

// Keys the stream (and the cipher) for the run with a tail that opened
// under the password and the file key check_tail_stub took from it.
void decrypt_stream_key(DecryptStream* d, const uint8_t* tail, const uint8_t* file_key);

// Starts a file of `size` encrypted bytes whose plaintext goes to out.
void decrypt_stream_begin(DecryptStream* d, pf::File out, uint64_t size);

// The stream as an ArcSink and its ArcFlush (ctx: the DecryptStream).
// Taking fails when a write to the file fails, or when more bytes come than
// the file's size; the flush, once the whole file has come, deciphers and
// writes the rest of its plaintext (before that it does nothing).
bool decrypt_stream_take(void* ctx, const void* data, uint32_t n);
bool decrypt_stream_flush(void* ctx);

// After the flush: the check of the file's tail. Its plaintext is on the
// output file when this says kTailOpens, and only then.
TailCheck decrypt_stream_check(DecryptStream* d, const uint8_t* password_key);
