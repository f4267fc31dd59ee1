// Reading archives back on the builder's side: the archive check and the
// entry walk. It works on its own files, apart from the stub's file table
// and engine, so it serves while the engine is not started.
#pragma once

#include <stdint.h>

#include "builder/compress/pack_format.h"
#include "platform/platform.h"

namespace packread {

// The stub finds the first entry within 33 blocks of 6144 bytes from the
// start of an export; the builder looks in the same window.
constexpr int64_t kSearchWindow = kScanWindow;

// Offset of the first entry signature that ends within the window, or -1.
int64_t find_first_signature(pf::File f);

// Reads the header at `at`: as packfmt::decode, or CX_ERROR when the file
// cannot be read there.
int read_header(pf::File f, int64_t at, packfmt::Header* h, size_t* size);

// As pack_check_archive (pack.h).
int check_archive(const char* path);

}  // namespace packread
