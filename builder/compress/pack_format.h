// The writer's side of the export layout (common/export_layout.h): the entry
// header the library writes in front of each file's data, and the entry
// record it fills for its handlers. Archives are read back with the stub's
// reader.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "common/export_layout.h"

namespace packfmt {

// The layout's names, as the writer uses them.
using ::kMethodCrushed;
using ::kMethodStored;
using ::kModeOwnerWrite;
using ::kNameMax;
using ::kOriginKeepsCase;
using ::kVersionWritten;

// Header bytes at most, without extra bytes (the writer adds none).
constexpr size_t kHeaderMax = kEntryHeaderSize + kNameMax;

// The mode word of a file: regular, readable by its owner, and writable
// unless it is read-only (kModeOwnerWrite added).
constexpr uint16_t kModeFile = kModeRegularFile | kModeOwnerRead;

// A header's fields; names are bytes without a terminator. The kept fields
// are written as zeros.
struct Header {
  std::string name;
  int32_t mtime = 0;
  uint16_t mode = 0;
  uint32_t compressed = 0;
  uint32_t original = 0;
  uint32_t crc = 0;
  uint8_t method = 0;
  uint8_t version = kVersionWritten;
  uint8_t origin = kOriginKeepsCase;
  uint8_t flags = 0;
  uint16_t extra_length = 0;  // as read back: the writer adds no extra bytes
};

// Where the sizes, CRC-32 and method start, from the header's first byte
// (kPatchSize bytes in that order); the writer patches them once the data
// is out.
inline size_t patch_offset(const Header& h) { return kEntryName + h.name.size() + kFixedCompressedSize; }
constexpr size_t kPatchSize = kFixedMethod + 1 - kFixedCompressedSize;

// Writes h (name of 1..254 bytes) to out[0 .. kEntryHeaderSize + n);
// returns the size.
size_t encode(const Header& h, uint8_t* out);
// The kPatchSize patch bytes of h.
void encode_patch(const Header& h, uint8_t* out);

// Fills the entry record (see pack.h) from h and the entry's offsets; the
// handle field is left as it is.
void to_record(const Header& h, int64_t header_at, int64_t data_at, uint8_t* rec);

}  // namespace packfmt
