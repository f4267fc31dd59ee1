// The export layout: the one description of what the builder writes behind
// the stub image and what the stub reads back. An export file is
//
//   the stub image | preamble | entries back to back | trailer
//
// (the trailer and the encrypted files inside the entries: cipher/format.h).
// All integers are little-endian. The stub finds the preamble and the first
// entry by scanning from the start of the file for their signatures, so the
// signatures must not occur earlier, and in particular not in the stub image.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "common/bytes.h"

// ---------------------------------------------------------------------------
// Signatures: 67 57 04 01 begins every entry, 67 57 04 02 the preamble.

constexpr int kSignatureSize = 4;
constexpr uint8_t kSignatureEntry = 1;  // the last byte
constexpr uint8_t kSignaturePreamble = 2;

// Puts the signature of `kind` at sig. The bytes are put together at run
// time, never kept as a constant: the scan reads the stub's own image from
// its first byte, so neither signature may stand in it. The lead byte comes
// from a volatile, so neither it nor the four bytes together can become an
// immediate operand of the program's code.
inline void make_signature(uint8_t* sig, uint8_t kind) {
  volatile uint8_t half = 0x33;
  sig[0] = (uint8_t)(half * 2 + 1);
  sig[1] = 0x57;
  sig[2] = 0x04;
  sig[3] = kind;
}

// ---------------------------------------------------------------------------
// Preamble, offsets from its first byte:
//    0  signature
//    4  u32  the entries' sizes added up (written by the builder; the stub
//            reads past it)
//    8  u16  d: length of the destination folder text, which follows
//  10+d u16  m: length of the message text, which follows
// The builder writes both texts empty: kPreambleSize bytes in all.

constexpr int kPreambleTotal = 4;
constexpr int kPreambleDestinationLength = 8;
constexpr int kPreambleDestination = 10;
constexpr int kPreambleSize = 12;

// ---------------------------------------------------------------------------
// Entry header (n = name length, e = extra length), followed directly by the
// entry's data:
//    0  signature
//    4  u8   kept byte (written as 0)
//    5  u8   version needed: major nibble, minor nibble
//    6  u16  n, at most kNameMax
//    8  name (n bytes, no terminator); '/' and '\\' both separate folders
//  8+n  the fixed block of kEntryFixedSize bytes (offsets below)
// 41+n  e extra bytes, skipped by the stub
// then the compressed size in data bytes.

constexpr int kEntryKeptByte = 4;
constexpr int kEntryVersion = 5;
constexpr int kEntryNameLength = 6;
constexpr int kEntryName = 8;

// The fixed block behind the name, offsets from its first byte (8 + n).
constexpr int kFixedMtime = 0;            // i32  seconds since 1970-01-01 00:00:00 UTC
constexpr int kFixedMode = 4;             // u16  permission mode in st_mode form
constexpr int kFixedKeptWord1 = 6;        // u16  kept (written as 0)
constexpr int kFixedKeptWord2 = 8;        // u16  kept (written as 0)
constexpr int kFixedCompressedSize = 10;  // u32  data bytes behind the header
constexpr int kFixedOriginalSize = 14;    // u32  bytes after extraction
constexpr int kFixedCrc = 18;             // u32  CRC-32 of the data bytes as they stand
constexpr int kFixedMethod = 22;          // u8
constexpr int kFixedOrigin = 23;          // u8
constexpr int kFixedFlags = 24;           // u8
constexpr int kFixedKeptByte = 25;        // u8   kept (written as 0)
constexpr int kFixedKeptRaw = 26;         // 5 bytes kept (written as 0)
constexpr int kFixedExtraLength = 31;     // u16  e
constexpr int kEntryFixedSize = 33;
constexpr int kKeptRawSize = kFixedExtraLength - kFixedKeptRaw;

// Header bytes besides the name and the extra bytes.
constexpr int kEntryHeaderSize = kEntryName + kEntryFixedSize;
constexpr int kNameMax = 254;

// Versions: the stub reads entries that need at most 3.1; the builder
// writes 1.0.
constexpr uint8_t kVersionNewest = 0x31;
constexpr uint8_t kVersionWritten = 0x10;
// Major nibble at most 3, and minor at most 1 when the major is 3.
constexpr bool version_readable(uint32_t version) { return version <= kVersionNewest; }

// Methods. Any other value is not supported: the stub skips the entry.
constexpr uint8_t kMethodStored = 1;
constexpr uint8_t kMethodCrushed = 2;

// Origin: with this value names keep their letter case; from any other
// origin they are upper-cased on reading. The builder writes this value.
constexpr uint8_t kOriginKeepsCase = 3;

// Flags: an entry the stub cannot extract; it is passed over.
constexpr uint8_t kFlagNotExtractable = 0x04;

// Mode word bits (st_mode form): a regular file, readable and writable by
// its owner. Without kModeOwnerWrite the extracted file becomes read-only.
constexpr uint16_t kModeRegularFile = 0x8000;
constexpr uint16_t kModeOwnerRead = 0x0100;
constexpr uint16_t kModeOwnerWrite = 0x0080;

// ---------------------------------------------------------------------------
// The signature scan reads blocks of kScanBlock bytes and stops after the
// block that takes it past kScanLimit bytes. Both signatures must therefore
// end within the first kScanWindow bytes of an export, which bounds the size
// of the stub image.

constexpr uint32_t kScanBlock = 6144;
constexpr int64_t kScanLimit = 200000;
constexpr int64_t kScanWindow = (kScanLimit / kScanBlock + 1) * kScanBlock;

// ---------------------------------------------------------------------------
// Entry names.

// What keeps a name from being extracted as it stands below a destination
// folder; 0 for a good name. Parts are separated by '/' or '\\'.
//  - kNameLeavesDestination: it would be written outside the destination;
//    it starts with a separator or a drive letter ("C:"), or one of its
//    parts is "..".
//  - kNameNotPortable: not every system can create it, or it would steer
//    the terminal that shows it; it is empty or longer than kNameMax, a
//    part is empty or ".", or it holds a ':' (a drive or a stream on
//    Windows) or a control character (below 0x20, or 0x7F).
//  - kNameReservedOnWindows: Windows would not create it as named; a part
//    is a device name (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9,
//    also with the digits 1, 2, 3 written as superscripts, CONIN$,
//    CONOUT$), with any extension and with blanks before it, or ends in '.'
//    or a blank (Windows drops those, so the name would stand for another),
//    or holds one of < > " | ? *.
// The builder writes no name with any of these faults. An extractor skips
// an entry whose name has one that matters on its system
// (name_faults_unsafe).
constexpr unsigned kNameLeavesDestination = 1;
constexpr unsigned kNameNotPortable = 2;
constexpr unsigned kNameReservedOnWindows = 4;

// The faults that make a name unsafe to extract on a system: every one
// where paths carry drive letters, all but kNameReservedOnWindows elsewhere.
constexpr unsigned name_faults_unsafe(bool drive_letters) {
  return drive_letters ? ~0u : ~kNameReservedOnWindows;
}

// One part of a name (length > 0), as Windows sees it: see
// kNameReservedOnWindows.
inline bool part_reserved_on_windows(const char* part, size_t length) {
  char last = part[length - 1];
  if (last == '.' || last == ' ') return true;
  for (size_t i = 0; i < length; i++)
    if (memchr("<>\"|?*", part[i], 6)) return true;
  // The device name is what stands before the first '.', less trailing blanks.
  size_t base = 0;
  while (base < length && part[base] != '.') base++;
  while (base > 0 && part[base - 1] == ' ') base--;
  if (base == 3)
    return ascii_equal_nocase(part, "CON", 3) || ascii_equal_nocase(part, "PRN", 3) ||
           ascii_equal_nocase(part, "AUX", 3) || ascii_equal_nocase(part, "NUL", 3);
  if (base == 4 && (ascii_equal_nocase(part, "COM", 3) || ascii_equal_nocase(part, "LPT", 3))) {
    // A digit, or a superscript 1, 2 or 3 of the ANSI code page.
    unsigned char d = (unsigned char)part[3];
    return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
  }
  return (base == 6 && ascii_equal_nocase(part, "CONIN$", 6)) ||
         (base == 7 && ascii_equal_nocase(part, "CONOUT$", 7));
}

// name holds n bytes and is readable one byte further (a C string, or a
// std::string's data). Kept out of line: one copy serves every caller in
// the stub.
[[gnu::noinline]] inline unsigned entry_name_faults(const char* name, size_t n) {
  unsigned faults = n > (size_t)kNameMax ? kNameNotPortable : 0;
  if (is_either_separator(name[0])) faults |= kNameLeavesDestination;
  if (ascii_is_alpha(name[0]) && name[1] == ':') faults |= kNameLeavesDestination;
  const char* part = name;  // the part being walked
  for (const char* p = name;; p++) {
    bool end = p == name + n;
    if (!end && !is_either_separator(*p)) {
      if (*p == ':' || (unsigned char)*p < 0x20 || *p == 0x7F) faults |= kNameNotPortable;
      continue;
    }
    size_t length = (size_t)(p - part);
    if (length == 2 && part[0] == '.' && part[1] == '.') faults |= kNameLeavesDestination;
    if (length == 0 || (length == 1 && part[0] == '.')) faults |= kNameNotPortable;
    if (length > 0 && part_reserved_on_windows(part, length)) faults |= kNameReservedOnWindows;
    if (end) return faults;
    part = p + 1;
  }
}

// ---------------------------------------------------------------------------
// Archive paths. A plain archive (the library's own file, without a stub in
// front) carries the extension ".arq" and starts with its first entry; any
// other file is scanned for it. Where paths carry drive letters, a path
// typed without an extension means the ".arq" file of that name; elsewhere a
// file needs no extension and is taken as named.

constexpr char kPlainArchiveExtension[] = ".arq";
constexpr size_t kPlainArchiveExtensionSize = sizeof kPlainArchiveExtension - 1;

// A path has an extension when its last '.' is neither its first character
// nor directly behind another '.' or a separator.
inline bool has_extension(const char* path) {
  const char* dot = strrchr(path, '.');
  if (!dot || dot == path) return false;
  return dot[-1] != '.' && !is_either_separator(dot[-1]);
}

// The path ends in ".arq", in any letter case.
inline bool is_plain_archive_path(const char* path, size_t n) {
  return n >= kPlainArchiveExtensionSize &&
         ascii_equal_nocase(path + n - kPlainArchiveExtensionSize, kPlainArchiveExtension,
                            kPlainArchiveExtensionSize);
}
