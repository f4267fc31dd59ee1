// Byte order and ASCII rules shared by the stub and the builder. Integers in
// files are little-endian whatever the processor; names fold and compare
// letter case in ASCII only, never by the C library's locale. Everything
// here is inline and small: it costs the stub nothing it does not use.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Little-endian loads and stores. Written byte by byte, which compilers turn
// into single moves where the processor allows it.

inline uint16_t load_le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

inline uint32_t load_le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

inline uint64_t load_le64(const uint8_t* p) { return load_le32(p) | (uint64_t)load_le32(p + 4) << 32; }

inline void store_le16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

inline void store_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

inline void store_le64(uint8_t* p, uint64_t v) {
  store_le32(p, (uint32_t)v);
  store_le32(p + 4, (uint32_t)(v >> 32));
}

// ---------------------------------------------------------------------------
// ASCII letters. Bytes outside A..Z and a..z (code-page characters among
// them) are left as they are.

constexpr bool ascii_is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

inline void ascii_upper_in_place(char* s) {
  for (; *s; s++) *s = ascii_upper(*s);
}

// The first n bytes of a and b are equal but for ASCII letter case.
inline bool ascii_equal_nocase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Separators. Two meanings, kept apart on purpose:
//  - either separator: archive entry names, and paths on systems with drive
//    letters, separate parts with '/' or '\\' alike;
//  - this system's separators: '/' everywhere, and '\\' as well where paths
//    carry drive letters (pass pf::kDriveLetters). On POSIX a '\\' is an
//    ordinary character of a file name.

constexpr bool is_either_separator(char c) { return c == '/' || c == '\\'; }
constexpr bool is_system_separator(char c, bool drive_letters) {
  return c == '/' || (drive_letters && c == '\\');
}
