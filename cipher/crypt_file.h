// The builder's in-place file encryption: a file becomes its encrypted form
// (or back) through a temporary file beside it, which then takes the file's
// name, times and attributes. Failures are shown in message boxes and
// returned as codes 8001..8154.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cipher/format.h"
#include "platform/platform.h"

int CryptFileInPlace(const char* path, const uint8_t* file_key, const uint8_t* password_key,
                     int mode);

// The same procedure in two halves, for a caller that puts the temporary
// files of many sources on the disk at once before any of them takes its
// source's place:
//   CryptToTemporary writes the temporary file, with the source's times and
//   attributes (put on the disk first when `flush` is set); the source is
//   untouched. 0, or the code of the failed step (the temporary file is
//   removed then).
//   CryptTakePlace makes the source removable, removes it and renames the
//   temporary file to its name (with `flush`, the new name is on the disk
//   when it returns): 0, 8152, 8153 or 8154 (see the .cpp).
// Both take the same path; the first fills in what the second needs.
struct CryptPending {
  uint64_t length = 0;      // the source's length when it was opened
  uint32_t attributes = 0;  // and its attributes
  bool flush = false;       // as CryptToTemporary was asked
};
int CryptToTemporary(const char* path, const uint8_t* file_key, const uint8_t* password_key, int mode,
                     bool flush, CryptPending* pending);
int CryptTakePlace(const char* path, const CryptPending& pending);

// The first chunk of a file's encrypted form, from the first kCipherChunk
// bytes of its plaintext (a file of at least that many bytes), in place:
// what CryptToTemporary writes first for it with these keys.
void CryptHead(const uint8_t* file_key, const uint8_t* password_key, uint8_t* chunk);

// The keys' preparation is kept from call to call while the keys stay the
// same; this wipes what was kept (at the end of a run).
void CryptForgetKeys();

// Appends the export trailer to a finished export file: 0, or 3..37.
int AppendExportTrailer(const char* exe_path, const uint8_t* file_key, const uint8_t* password_key);

// The temporary name: the extension becomes .TMP (.KAB for a file whose
// extension is exactly .TMP); a name without one gains .TMP. False when the
// result does not fit.
bool crypt_temp_name(const char* path, char* out, size_t cap);
