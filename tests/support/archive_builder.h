// Assembles archive and export bytes for tests and fuzz seeds: a preamble,
// entry headers with any field values, entry data, and whole export files
// (a head standing in for the stub image, preamble, entries, trailer).
// Every field can be set, so headers the reader must refuse are as easy to
// make as good ones.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace archive_builder {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEntrySignature[4] = {0x67, 0x57, 0x04, 0x01};
constexpr uint8_t kPreambleSignature[4] = {0x67, 0x57, 0x04, 0x02};
constexpr size_t kFixedHeader = 41;  // header bytes besides name and extra
constexpr size_t kTrailerSize = 56;

inline void put16(Bytes& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// CRC-32 bit by bit, independent of the table-driven one under test.
inline uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    r ^= p[i];
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
  }
  return ~r;
}
inline uint32_t crc32(const Bytes& b) { return crc32(b.data(), b.size()); }

struct Entry {
  std::string name = "FILE.TXT";
  Bytes data;  // the bytes behind the header
  uint8_t method = 1;
  uint8_t version = 0x20;
  uint8_t origin = 0;
  uint8_t flags = 0;
  uint8_t writer = 0;
  int32_t mtime = 0;
  uint16_t mode = 0x01B6;
  uint16_t kept_word1 = 0, kept_word2 = 0;
  uint8_t kept_byte = 0;
  std::array<uint8_t, 5> kept_raw{};
  Bytes extra;
  // Unset: data's size for both sizes, the CRC-32 of data.
  std::optional<uint32_t> compressed_size, original_size, crc;
  std::optional<uint16_t> name_length;  // a length field other than name's
  std::optional<Bytes> signature;       // a signature other than the entry's
};

inline Entry stored(const std::string& name, const Bytes& data) {
  Entry e;
  e.name = name;
  e.data = data;
  return e;
}

// A Crushed entry over an encoded stream that decodes to original_size bytes.
inline Entry crushed(const std::string& name, const Bytes& stream, uint32_t original_size) {
  Entry e = stored(name, stream);
  e.method = 2;
  e.original_size = original_size;
  return e;
}

inline Bytes header(const Entry& e) {
  Bytes b;
  if (e.signature)
    append(b, *e.signature);
  else
    b.insert(b.end(), kEntrySignature, kEntrySignature + 4);
  b.push_back(e.writer);
  b.push_back(e.version);
  put16(b, e.name_length.value_or((uint16_t)e.name.size()));
  b.insert(b.end(), e.name.begin(), e.name.end());
  put32(b, (uint32_t)e.mtime);
  put16(b, e.mode);
  put16(b, e.kept_word1);
  put16(b, e.kept_word2);
  put32(b, e.compressed_size.value_or((uint32_t)e.data.size()));
  put32(b, e.original_size.value_or((uint32_t)e.data.size()));
  put32(b, e.crc.value_or(crc32(e.data)));
  b.push_back(e.method);
  b.push_back(e.origin);
  b.push_back(e.flags);
  b.push_back(e.kept_byte);
  b.insert(b.end(), e.kept_raw.begin(), e.kept_raw.end());
  put16(b, (uint32_t)e.extra.size());
  append(b, e.extra);
  return b;
}

// Header and data.
inline Bytes entry(const Entry& e) {
  Bytes b = header(e);
  append(b, e.data);
  return b;
}

// Entries back to back: an archive as the compression library writes it.
inline Bytes archive(const std::vector<Entry>& entries) {
  Bytes b;
  for (const Entry& e : entries) append(b, entry(e));
  return b;
}

inline Bytes preamble(const std::string& destination = "", const std::string& message = "",
                      uint32_t total = 0) {
  Bytes b(kPreambleSignature, kPreambleSignature + 4);
  put32(b, total);
  put16(b, (uint32_t)destination.size());
  b.insert(b.end(), destination.begin(), destination.end());
  put16(b, (uint32_t)message.size());
  b.insert(b.end(), message.begin(), message.end());
  return b;
}

// A whole export: head (for the stub image), preamble, entries, trailer.
inline Bytes export_file(const Bytes& head, const std::vector<Entry>& entries,
                         const Bytes& trailer = Bytes(kTrailerSize, 0)) {
  Bytes b = head;
  append(b, preamble());
  append(b, archive(entries));
  append(b, trailer);
  return b;
}

}  // namespace archive_builder
