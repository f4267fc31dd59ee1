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

// Appends the export trailer to a finished export file: 0, or 3..37.
int AppendExportTrailer(const char* exe_path, const uint8_t* file_key, const uint8_t* password_key);

// The temporary name: the extension becomes .TMP (.KAB for a file whose
// extension is exactly .TMP); a name without one gains .TMP. False when the
// result does not fit.
bool crypt_temp_name(const char* path, char* out, size_t cap);
