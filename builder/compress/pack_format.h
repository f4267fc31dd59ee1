// The entry header of the export archive, as the library writes and reads
// it. An entry is its header followed directly by its data:
//
//   0  signature 67 57 04 01     18+n  compressed size (data bytes)
//   4  kept byte (0)             22+n  original size
//   5  version needed (0x31 max) 26+n  CRC-32 of the data bytes as stored
//   6  n: name length (<= 254)   30+n  method: 1 Stored, 2 Crushed
//   8  name                      31+n  origin: 3 = names keep their case
//   8+n  mtime (signed seconds)  32+n  flags (0x04: cannot be extracted)
//   12+n mode (st_mode form)     33+n  kept byte, 34+n five kept bytes
//   14+n, 16+n kept words        39+n  e: extra length; 41+n extra bytes
//
// All integers little-endian; the kept fields are written as zeros.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace packfmt {

constexpr uint8_t kEntrySignature[4] = {0x67, 0x57, 0x04, 0x01};
constexpr size_t kFixedSize = 41;  // header bytes besides name and extra
constexpr size_t kNameMax = 254;
constexpr size_t kHeaderMax = kFixedSize + kNameMax;  // without extra bytes
constexpr uint8_t kVersionWritten = 0x10;
constexpr uint8_t kOriginKeepsCase = 3;
constexpr uint8_t kMethodStored = 1, kMethodCrushed = 2;

// Mode words: a regular file the owner may read, and write unless read-only.
constexpr uint16_t kModeFile = 0x8000 | 0x0100;
constexpr uint16_t kModeOwnerWrite = 0x0080;

// A header's fields; names are bytes without a terminator.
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
  uint16_t extra_length = 0;  // read only: the writer adds no extra bytes
};

// Where the sizes, CRC-32 and method start, from the header's first byte
// (13 bytes in that order); the writer patches them once the data is out.
inline size_t patch_offset(const Header& h) { return 18 + h.name.size(); }
constexpr size_t kPatchSize = 13;

// Writes h (name of 1..254 bytes) to out[0 .. 41 + n); returns the size.
size_t encode(const Header& h, uint8_t* out);
// The 13 patch bytes of h.
void encode_patch(const Header& h, uint8_t* out);

// Decodes the header at p (avail bytes there). 0 with *h and *size (the
// header's full size, extra bytes included); CX_NOEXIST when p holds no
// entry signature; CX_NEWVERSION, CX_BADHEADER (n > 254 or cut short),
// CX_NONAME (n = 0; *h and *size are filled all the same).
int decode(const uint8_t* p, size_t avail, Header* h, size_t* size);

// Fills the entry record (see pack.h) from h and the entry's offsets; the
// handle field is left as it is.
void to_record(const Header& h, int64_t header_at, int64_t data_at, uint8_t* rec);

}  // namespace packfmt
