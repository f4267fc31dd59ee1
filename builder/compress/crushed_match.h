// Finding repeats in the encoder's input, as its strategies share it: the
// input as they see it, word loads in the host's byte order, the length of a
// common prefix, the hash of three bytes, the position tables of the match
// finders, and the interface of the two matchers (the lazy one of the fast
// level, the minimum-cost parse of the max level).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <bit>
#include <memory>

#include "builder/compress/crushed_block.h"

// match_len and hash3 take the lowest bits of a loaded word for the first
// bytes, and the bit writer turns loaded words round to put the first byte
// on top.
static_assert(std::endian::native == std::endian::little, "the encoder's word loads assume a little-endian host");

namespace crushed {

// The input as the strategies see it: buf[0, end) holds stream bytes from
// stream offset `base` on (up to 4096 bytes of history, the segment being
// coded, its look-ahead), followed by a few readable bytes of slack for word
// loads.
struct Input {
  const uint8_t* buf;
  uint32_t end;
  uint64_t base;
};

inline uint64_t load_native64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline uint32_t load_native32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Length of the common prefix of a and b, at most max.
inline uint32_t match_len(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t len = 0;
  while (len + 8 <= max) {
    uint64_t x = load_native64(a + len) ^ load_native64(b + len);
    if (x) return len + ((uint32_t)__builtin_ctzll(x) >> 3);
    len += 8;
  }
  while (len < max && a[len] == b[len]) len++;
  return len;
}

// The first three bytes at p, as one number.
inline uint32_t first3(const uint8_t* p) { return load_native32(p) & 0xFFFFFF; }

constexpr uint32_t kHashBits = 15;
inline uint32_t hash3(const uint8_t* p) { return (first3(p) * 0x9E3779B1u) >> (32 - kHashBits); }

// A grow-only array that leaves its contents uninitialised (the tables are
// set before use; zeroing them would cost more than a small input does).
template <class T>
struct Table {
  std::unique_ptr<T[]> p;
  size_t n = 0, cap = 0;
  void resize(size_t size) {
    if (size > cap) p.reset(new T[size]), cap = size;
    n = size;
  }
  T& operator[](size_t i) { return p[i]; }
  const T& operator[](size_t i) const { return p[i]; }
  T* data() { return p.get(); }
  size_t size() const { return n; }
  T* begin() { return p.get(); }
  T* end() { return p.get() + n; }
};

// Input positions as buffer indices: the latest position of each hash, and
// a link table (a chain or a tree) indexed by position modulo the window.
constexpr uint8_t kNoPosByte = 0xC0;             // tables are cleared with memset
constexpr int32_t kNoPos = (int32_t)0xC0C0C0C0;  // "no position", about -2^30
struct PosTables {
  Table<int32_t> head;
  Table<int32_t> link;

  explicit PosTables(size_t links) {
    head.resize(size_t(1) << kHashBits);
    link.resize(links);
    clear();
  }
  void clear() {
    memset(head.data(), kNoPosByte, head.size() * sizeof(int32_t));
    memset(link.data(), kNoPosByte, link.size() * sizeof(int32_t));
  }
  // The buffer moved down by shift: so do the positions.
  void rebase(uint32_t shift) {
    for (Table<int32_t>* t : {&head, &link})
      for (int32_t& v : *t) v = v - (int32_t)shift < kNoPos ? kNoPos : v - (int32_t)shift;
  }
};

// A match finder with the parse that uses it. Its tables know the positions
// of the segments it parsed; raw segments in between leave them alone.
struct Matcher {
  PosTables tables;

  explicit Matcher(size_t links) : tables(links) {}
  virtual ~Matcher() = default;
  // Parses in.buf[a, b) into out; returns where the next parse starts: b, or
  // past it where the last match ran on into the look-ahead.
  virtual uint32_t parse(const Input& in, uint32_t a, uint32_t b, BlockWriter& out) = 0;
  // Enters the position pos (pos + 2 < in.end) without looking for matches.
  virtual void insert(const Input& in, uint32_t pos) = 0;

  // Makes the tables know the last history bytes before a, and nothing else
  // (after raw segments, which did not enter their positions).
  void warm(const Input& in, uint32_t a) {
    tables.clear();
    for (uint32_t p = a > kWindow ? a - kWindow : 0; p < a && p + 2 < in.end; p++) insert(in, p);
  }
};

}  // namespace crushed
