// The in-memory record of one archive entry, shared by the reader, the
// engine and the shell. Whoever creates one zero-fills it.
#pragma once

#include <stdint.h>

#include "common/export_layout.h"
#include "stub/archive/status.h"

constexpr int kPathCapacity = 268;  // longest output path kept in `name`

struct EntryInfo {
  int32_t archive;        // handle of the archive file
  int32_t output;         // handle of the file being written
  uint32_t writer;        // byte at entry offset 4 (unused)
  uint32_t version;       // version needed: major nibble, minor nibble
  int32_t name_length;    // n, later the length of the full output path
  int32_t mtime;          // seconds since 1970-01-01 00:00:00 UTC
  int16_t mode;           // st_mode form; kModeOwnerWrite: owner may write
  uint32_t kept_word1;    // 16-bit values at 14+n and 16+n (unused)
  uint32_t kept_word2;
  uint32_t compressed_size;
  uint32_t original_size;
  uint32_t crc32;         // CRC-32 of the stored data bytes
  uint32_t method;        // kMethodStored, kMethodCrushed
  uint32_t origin;        // kOriginKeepsCase: names keep their letter case
  uint32_t flags;         // kFlagNotExtractable: skip
  uint32_t kept_byte;     // byte at 33+n (unused)
  uint32_t extra_length;  // e
  uint8_t* extra;         // never filled by the reader
  uint8_t kept_raw[kKeptRawSize];  // bytes 34+n .. 38+n (unused)
  int16_t abort;          // kAbortRequest asks the engine or scan to stop
  char name[kPathCapacity + 1];
  // The walk (reader.h): where read_entry found this header and the
  // entry's data, and where the run of entries ends (0: not set).
  int64_t header_offset;
  int64_t data_offset;
  int64_t end;
};
