// The stub's in-place decryption of one extracted file: the tail is checked
// against the typed password, the body decrypted chunk by chunk back into
// the same file, and the file cut to its plaintext length.
#pragma once

#include <stdint.h>

#include "cipher/format.h"

// Set to 1 when a file's key check shows a wrong password; never cleared here.
extern int g_wrong_password;

// Results of DecryptFileInPlace. Problems are printed as "\n<message> <path>",
// except a wrong password, which sets g_wrong_password instead.
enum DecryptResult : int {
  kDecryptOk = 0,
  kDecryptCannotOpen = 3,
  kDecryptIoError = 10,         // a read, write, position or size error
  kDecryptSeekError = 15,       // seeking the end, the tail or the beginning
  kDecryptNotEncrypted = 42,    // too small for a tail, or no signature
  kDecryptWrongPassword = 45,   // the key check fails (flag set, no message)
};

// key_area receives the file key (24 bytes); password_key is the 24-byte
// password key; mode must be kCryptDecrypt (anything else ends the program).
int DecryptFileInPlace(const char* path, uint8_t* key_area, const uint8_t* password_key, int mode);
