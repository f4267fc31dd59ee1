// The stub's in-place decryption of one extracted file: the tail is checked
// against the typed password, the body decrypted chunk by chunk back into
// the same file, and the file cut to its plaintext length.
#pragma once

#include <stdint.h>

// Set to 1 when a file's key check shows a wrong password; never cleared here.
extern int g_wrong_password;

// Results: 0 decrypted; 3 cannot open; 10 read, write or size error;
// 15 seek or position error at the start, the tail or the beginning;
// 42 too small or no signature; 45 wrong password (flag set, no message).
// Problems are printed as "\n<message> <path>". key_area receives the file
// key (24 bytes); password_key is the 24-byte password key; mode must be 1.
int DecryptFileInPlace(const char* path, uint8_t* key_area, const uint8_t* password_key, int mode);
