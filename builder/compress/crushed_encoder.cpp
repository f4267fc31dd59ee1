// The Crushed encoder.
//
// Input is kept in one buffer: 4096 bytes of history, then up to 64 KiB being
// parsed, then a look-ahead of one longest match. Each 64 KiB segment is
// classified first:
//   - "raw": the bytes that are not whole 512-byte chunks repeated 512..4096
//     bytes back have a flat histogram (ciphertext, compressed data). The
//     segment is sent with a fixed code in which literal bytes 0..253 have
//     8-bit codes equal to their value, so literals go out eight at a time,
//     and each repeated chunk as two matches of 256. No match search.
//   - otherwise the segment is parsed: lazy matching over hash chains (fast
//     level) or a minimum-cost parse over binary-tree matches with code
//     costs iterated from the previous pass (max level).
// Fast level: parsed symbols collect in a block of at most 65535 literal/
// length symbols, which is sent with its three codes (length-limited
// Huffman codes) when full. Max level: each segment's parse is cut into
// blocks where the codes and headers of the parts cost least in all.
#include "builder/compress/crushed_encoder.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr uint32_t kWindow = 4096;
constexpr uint32_t kWinMask = kWindow - 1;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 256;
constexpr uint32_t kLitLen = 510;
constexpr uint32_t kPos = 13;
constexpr uint32_t kCodeLen = 19;
constexpr uint32_t kMaxCodeBits = 16;
constexpr uint32_t kMaxBlockSyms = 65535;
constexpr uint32_t kSeg = 64 * 1024;
constexpr uint32_t kLookahead = kMaxMatch + 16;
constexpr uint32_t kSlack = 16;  // word loads may read a little past the data
constexpr uint32_t kChunk = 512;  // the cipher's chunk size
constexpr uint8_t kNoPosByte = 0xC0;          // tables are cleared with memset
constexpr int32_t kNoPos = (int32_t)0xC0C0C0C0;  // "no position", about -2^30

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }

// Distance -> position slot: slot 0 is distance 1, slot J >= 1 covers
// distances 2^(J-1) + 1 .. 2^J, with J - 1 extra bits.
inline uint32_t pos_slot(uint32_t dist) {
  uint32_t v = dist - 1;
  return v ? 32 - (uint32_t)__builtin_clz(v) : 0;
}

// Length of the common prefix of a and b, at most max.
inline uint32_t match_len(const uint8_t* a, const uint8_t* b, uint32_t max) {
  uint32_t len = 0;
  while (len + 8 <= max) {
    uint64_t x = load64(a + len) ^ load64(b + len);
    if (x) return len + ((uint32_t)__builtin_ctzll(x) >> 3);
    len += 8;
  }
  while (len < max && a[len] == b[len]) len++;
  return len;
}

// ---------------------------------------------------------------------------
// Bit output, most significant bit first. Bits collect in `acc` and leave in
// 32-bit words; the caller reserves room before a block.
struct BitWriter {
  std::vector<uint8_t> buf;
  size_t n = 0;      // bytes written to buf
  uint64_t acc = 0;  // pending bits, right-aligned
  uint32_t cnt = 0;  // pending bit count, below 32 between calls

  void reserve(size_t bytes) {
    if (buf.size() < n + bytes) buf.resize(n + bytes);
  }
  // v < 2^len, len <= 32.
  inline void put(uint32_t v, uint32_t len) {
    acc = (acc << len) | v;
    cnt += len;
    if (cnt >= 32) {
      cnt -= 32;
      uint32_t w = (uint32_t)(acc >> cnt);
      uint8_t* p = buf.data() + n;
      p[0] = (uint8_t)(w >> 24), p[1] = (uint8_t)(w >> 16), p[2] = (uint8_t)(w >> 8), p[3] = (uint8_t)w;
      n += 4;
    }
  }
  // Appends bytes as 8-bit units: whole 64-bit words, shifted by the bits
  // pending, the way a byte-wise put would have placed them.
  void put_bytes(const uint8_t* p, size_t len) {
    size_t k = 0;
    uint8_t* o = buf.data() + n;
    if (cnt == 0) {
      k = len & ~(size_t)7;
      memcpy(o, p, k);
      o += k;
    } else {
      uint64_t hi = acc << (64 - cnt);
      for (; k + 8 <= len; k += 8) {
        uint64_t w = bswap64(load64(p + k));
        uint64_t v = bswap64(hi | (w >> cnt));
        memcpy(o, &v, 8);
        o += 8;
        hi = w << (64 - cnt);
      }
      acc = hi >> (64 - cnt);
    }
    n = (size_t)(o - buf.data());
    for (; k < len; k++) put(p[k], 8);
  }
  // Pads the last byte with zero bits.
  void pad() {
    while (cnt >= 8) cnt -= 8, buf[n++] = (uint8_t)(acc >> cnt);
    if (cnt) buf[n++] = (uint8_t)(acc << (8 - cnt)), cnt = 0;
  }
};

// ---------------------------------------------------------------------------
// Huffman codes.

// Code lengths for freq[0..n), no longer than `limit`; unused symbols get 0.
// A lone used symbol gets length 1. Lengths that come out too long are
// brought down by moving leaves up the tree (the classic adjustment), then
// handed out again by frequency.
void huffman_lengths(const uint32_t* freq, uint32_t n, uint32_t limit, uint8_t* lens) {
  uint32_t order[kLitLen];
  uint32_t m = 0;
  for (uint32_t s = 0; s < n; s++) {
    lens[s] = 0;
    if (freq[s]) order[m++] = s;
  }
  if (m == 0) return;
  if (m == 1) {
    lens[order[0]] = 1;
    return;
  }
  std::sort(order, order + m, [&](uint32_t a, uint32_t b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
  uint64_t weight[2 * kLitLen];
  uint32_t parent[2 * kLitLen], depth[2 * kLitLen];
  for (uint32_t i = 0; i < m; i++) weight[i] = freq[order[i]];
  uint32_t leaf = 0, inner = m;
  for (uint32_t next = m; next < 2 * m - 1; next++) {
    uint32_t pick[2];
    for (uint32_t& k : pick) k = (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) ? leaf++ : inner++;
    weight[next] = weight[pick[0]] + weight[pick[1]];
    parent[pick[0]] = parent[pick[1]] = next;
  }
  uint32_t count[2 * kLitLen] = {0};
  depth[2 * m - 2] = 0;
  uint32_t maxd = 0;
  for (uint32_t i = 2 * m - 2; i-- > 0;) {
    depth[i] = depth[parent[i]] + 1;
    if (i < m) count[depth[i]]++, maxd = std::max(maxd, depth[i]);
  }
  for (uint32_t i = maxd; i > limit; i--) {
    while (count[i] > 0) {
      uint32_t j = i - 2;
      while (count[j] == 0) j--;
      count[i] -= 2;
      count[i - 1] += 1;
      count[j + 1] += 2;
      count[j] -= 1;
    }
  }
  uint32_t k = 0;
  for (uint32_t len = std::min(maxd, limit); len >= 1; len--)
    for (uint32_t c = count[len]; c > 0; c--) lens[order[k++]] = (uint8_t)len;
}

// Canonical codes: consecutive within a length, in symbol order.
void canonical_codes(const uint8_t* lens, uint32_t n, uint16_t* codes) {
  uint32_t count[kMaxCodeBits + 1] = {0}, next[kMaxCodeBits + 2] = {0};
  for (uint32_t s = 0; s < n; s++) count[lens[s]]++;
  count[0] = 0;
  for (uint32_t len = 1; len <= kMaxCodeBits; len++) next[len] = (next[len - 1] + count[len - 1]) << 1;
  for (uint32_t s = 0; s < n; s++)
    if (lens[s]) codes[s] = (uint16_t)next[lens[s]]++;
}

// A code as sent: lengths and codes, or a single symbol that costs no bits.
struct Code {
  uint8_t len[kLitLen];
  uint16_t code[kLitLen];
  int single;  // the lone symbol, or -1

  void build(const uint32_t* freq, uint32_t n, uint32_t limit) {
    uint32_t used = 0, last = 0;
    for (uint32_t s = 0; s < n; s++)
      if (freq[s]) used++, last = s;
    single = used <= 1 ? (int)last : -1;
    if (single >= 0) {
      memset(len, 0, n);
      return;
    }
    huffman_lengths(freq, n, limit, len);
    canonical_codes(len, n, code);
  }
  void from_lengths(const uint8_t* lens, uint32_t n) {
    single = -1;
    memcpy(len, lens, n);
    canonical_codes(len, n, code);
  }
  // Bits a symbol costs; unused symbols of a built code cost `missing`.
  uint32_t bits(uint32_t s, uint32_t missing) const {
    if (single >= 0) return (int)s == single ? 0 : missing;
    return len[s] ? len[s] : missing;
  }
};

// ---------------------------------------------------------------------------
// Block header.

// Code-length symbols for the literal/length lengths: 0 = one zero,
// 1 = 3..18 zeros (4 bits), 2 = 20..531 zeros (9 bits), 3..18 = length 1..16.
struct LenItem {
  uint8_t t;
  uint16_t extra;
};

uint32_t length_items(const uint8_t* lens, uint32_t count, LenItem* items) {
  uint32_t k = 0, i = 0;
  while (i < count) {
    if (lens[i]) {
      items[k++] = {(uint8_t)(lens[i] + 2), 0};
      i++;
      continue;
    }
    uint32_t z = 0;
    while (i + z < count && lens[i + z] == 0) z++;
    i += z;
    while (z) {
      if (z >= 20) {
        uint32_t r = std::min<uint32_t>(z, 531);
        items[k++] = {2, (uint16_t)(r - 20)};
        z -= r;
      } else if (z >= 3) {
        uint32_t r = std::min<uint32_t>(z, 18);
        items[k++] = {1, (uint16_t)(r - 3)};
        z -= r;
      } else {
        items[k++] = {0, 0};
        z--;
      }
    }
  }
  return k;
}

// A short code's lengths (code-length code: count 19, field width 5, zero
// run after the third; position code: 13, 4, none).
void put_short_code(BitWriter& bw, const Code& c, uint32_t alphabet, uint32_t width, bool zero_run) {
  if (c.single >= 0) {
    bw.put(0, width);
    bw.put((uint32_t)c.single, width);
    return;
  }
  uint32_t count = alphabet;
  while (c.len[count - 1] == 0) count--;
  bw.put(count, width);
  for (uint32_t i = 0; i < count;) {
    uint32_t len = c.len[i++];
    if (len < 7)
      bw.put(len, 3);
    else
      bw.put(((1u << (len - 4)) - 1) << 1, len - 3);  // len-4 ones, then a 0
    if (zero_run && i == 3) {
      uint32_t z = 0;
      while (z < 3 && i + z < count && c.len[i + z] == 0) z++;
      bw.put(z, 2);
      i += z;
    }
  }
}

// Writes the block header: symbol count and the three codes.
void put_header(BitWriter& bw, uint32_t nsyms, const Code& lit, const Code& pos) {
  bw.put(nsyms, 16);
  if (lit.single >= 0) {
    bw.put(0, 5), bw.put(0, 5);  // code-length code: unused
    bw.put(0, 9), bw.put((uint32_t)lit.single, 9);
  } else {
    uint32_t count = kLitLen;
    while (lit.len[count - 1] == 0) count--;
    LenItem items[kLitLen];
    uint32_t nitems = length_items(lit.len, count, items);
    uint32_t freq[kCodeLen] = {0};
    for (uint32_t i = 0; i < nitems; i++) freq[items[i].t]++;
    Code cl;
    cl.build(freq, kCodeLen, 7);  // lengths up to 6 cost 3 bits each to send
    put_short_code(bw, cl, kCodeLen, 5, true);
    bw.put(count, 9);
    for (uint32_t i = 0; i < nitems; i++) {
      uint32_t t = items[i].t;
      if (cl.single < 0) bw.put(cl.code[t], cl.len[t]);
      if (t == 1) bw.put(items[i].extra, 4);
      if (t == 2) bw.put(items[i].extra, 9);
    }
  }
  put_short_code(bw, pos, kPos, 4, false);
}

// ---------------------------------------------------------------------------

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
  T* data() { return p.get(); }
  size_t size() const { return n; }
  T* begin() { return p.get(); }
  T* end() { return p.get() + n; }
};

struct Sym {
  uint16_t sym;   // literal/length symbol
  uint16_t dist;  // distance - 1, for matches
};

// Block costs in bits, as the max level's parser sees them.
struct Costs {
  uint32_t lit[kLitLen];
  uint32_t slot[kPos];
};

}  // namespace

// ---------------------------------------------------------------------------

struct CrushedEncoder::Impl {
  CrushLevel level;
  Sink sink;
  void* ctx;
  uint64_t in_total = 0;
  uint64_t out_total = 0;
  bool failed = false;
  bool finished = false;

  // Input: buf[0, end) holds stream bytes from offset `base` on; parsing
  // stands at `cur`.
  std::vector<uint8_t> buf;
  uint32_t cur = 0, end = 0;
  uint64_t base = 0;
  bool prev_raw = false;
  std::vector<uint16_t> rep;  // per piece of a raw segment: repeat distance

  // Hash chains (fast level) or binary trees (max level), positions as
  // buffer indices, rebased when the buffer slides.
  static constexpr uint32_t kHashBits = 15;
  Table<int32_t> head;
  Table<int32_t> link;  // chain: prev[pos & mask]; tree: 2 children per pos

  // The block under construction.
  std::vector<Sym> syms;
  uint32_t lit_freq[kLitLen] = {0};
  uint32_t pos_freq[kPos] = {0};

  BitWriter bw;

  // Max level: matches per position and the parse.
  struct Match {
    uint16_t len, dist;
  };
  Table<Match> mcache;
  Table<uint32_t> mstart;  // per position: first match in mcache
  Table<uint32_t> cost;
  Table<uint32_t> choice;  // len << 16 | (dist - 1), or 0 for a literal

  Impl(CrushLevel lv, Sink s, void* c) : level(lv), sink(s), ctx(c) {
    buf.assign(kWindow + kSeg + kLookahead + kSlack, 0);
    head.resize(1u << kHashBits);
    link.resize(level == CrushLevel::kMax ? 2 * kWindow : kWindow);
    clear_tables();
    syms.reserve(kMaxBlockSyms);
  }

  void clear_tables() {
    memset(head.data(), kNoPosByte, head.size() * sizeof(int32_t));
    memset(link.data(), kNoPosByte, link.size() * sizeof(int32_t));
  }

  static inline uint32_t hash3(const uint8_t* p) {
    return ((load32(p) & 0xFFFFFF) * 0x9E3779B1u) >> (32 - kHashBits);
  }

  // ---- output ------------------------------------------------------------

  bool drain() {
    if (failed) return false;
    if (bw.n) {
      if (!sink(ctx, bw.buf.data(), bw.n)) failed = true;
      out_total += bw.n;
      bw.n = 0;
    }
    return !failed;
  }

  // Sends the symbols collected so far as one block.
  void flush_block() {
    if (syms.empty()) return;
    Code lit, pos;
    lit.build(lit_freq, kLitLen, kMaxCodeBits);
    pos.build(pos_freq, kPos, kMaxCodeBits);
    bw.reserve(syms.size() * 6 + 4096);
    put_header(bw, (uint32_t)syms.size(), lit, pos);
    for (const Sym& s : syms) {
      if (lit.single < 0) bw.put(lit.code[s.sym], lit.len[s.sym]);
      if (s.sym >= 256) {
        uint32_t v = s.dist, slot = pos_slot(v + 1u);
        if (pos.single < 0) bw.put(pos.code[slot], pos.len[slot]);
        if (slot >= 2) bw.put(v - (1u << (slot - 1)), slot - 1);
      }
    }
    syms.clear();
    memset(lit_freq, 0, sizeof lit_freq);
    memset(pos_freq, 0, sizeof pos_freq);
    drain();
  }

  inline void add_literal(uint8_t b) {
    syms.push_back({b, 0});
    lit_freq[b]++;
    if (syms.size() == kMaxBlockSyms) flush_block();
  }
  inline void add_match(uint32_t len, uint32_t dist) {
    syms.push_back({(uint16_t)(len + 253), (uint16_t)(dist - 1)});
    lit_freq[len + 253]++;
    pos_freq[pos_slot(dist)]++;
    if (syms.size() == kMaxBlockSyms) flush_block();
  }

  // ---- raw segments --------------------------------------------------------

  // Distance back to an equal 512-byte chunk (512..4096), or 0. Chunks are
  // aligned to stream offsets, as the cipher's chunks are.
  uint32_t chunk_repeat(uint32_t at) const {
    const uint8_t* p = buf.data() + at;
    for (uint32_t d = kChunk; d <= kWindow && d <= at; d += kChunk)
      if (load64(p) == load64(p - d) && memcmp(p, p - d, kChunk) == 0) return d;
    return 0;
  }

  // End of the piece that starts at i: the next 512-byte boundary of the
  // stream, or b.
  uint32_t piece_end(uint32_t i, uint32_t b) const {
    return (uint32_t)std::min<uint64_t>(b, i + (kChunk - (base + i) % kChunk));
  }

  // Splits [a, b) into pieces at chunk boundaries and notes for each whole
  // chunk the distance of an equal chunk before it (rep[], 0 for none).
  void scan_chunks(uint32_t a, uint32_t b) {
    rep.clear();
    for (uint32_t i = a; i < b;) {
      uint32_t next = piece_end(i, b);
      rep.push_back(next - i == kChunk ? (uint16_t)chunk_repeat(i) : 0);
      i = next;
    }
  }

  // Is [a, b) raw? Estimates the order-0 entropy of the pieces that do not
  // repeat (every fourth one is enough) and compares it with what uniform
  // random bytes of that count give.
  bool classify_raw(uint32_t a, uint32_t b) {
    scan_chunks(a, b);
    uint32_t hist[4][256] = {{0}};
    uint32_t sampled = 0, k = 0;
    for (uint32_t i = a; i < b; k++) {
      uint32_t next = piece_end(i, b);
      if (!rep[k] && k % 4 == 0) {
        const uint8_t* p = buf.data() + i;
        uint32_t n = next - i, j = 0;
        for (; j + 4 <= n; j += 4) hist[0][p[j]]++, hist[1][p[j + 1]]++, hist[2][p[j + 2]]++, hist[3][p[j + 3]]++;
        for (; j < n; j++) hist[0][p[j]]++;
        sampled += n;
      }
      i = next;
    }
    if (sampled < 1024) return false;
    // Near the uniform distribution the entropy is 8 - chi2 / (2 n ln 2)
    // bits, and uniform random bytes give chi2 about 255. Raw means within
    // 0.05 bits of that: chi2 <= 255 + 0.05 * 2 n ln 2.
    uint64_t sum_sq = 0;
    for (int c = 0; c < 256; c++) {
      uint64_t f = hist[0][c] + hist[1][c] + hist[2][c] + hist[3][c];
      sum_sq += f * f;
    }
    double chi2 = 256.0 * (double)sum_sq / sampled - sampled;
    return chi2 <= 255.0 + 0.0693 * sampled;
  }

  // The fixed literal/length code of raw blocks: 8-bit identity codes for
  // the literals, with room made for the match symbol of 256 when the block
  // has repeats (254 and 255 then take 9 bits).
  std::unique_ptr<Code> flat[2];
  const Code& flat_code(bool with_matches) {
    std::unique_ptr<Code>& c = flat[with_matches];
    if (!c) {
      uint8_t lens[kLitLen] = {0};
      memset(lens, 8, 256);
      if (with_matches) lens[254] = lens[255] = lens[509] = 9;
      c = std::make_unique<Code>();
      c->from_lengths(lens, kLitLen);
    }
    return *c;
  }

  // Sends [a, b) as raw blocks (after classify_raw, which left rep[]).
  void emit_raw(uint32_t a, uint32_t b) {
    flush_block();
    uint32_t k = 0;  // piece index into rep[]
    while (a < b) {
      // Plan one block: up to 65535 symbols; repeated chunks are two each.
      uint32_t pos_count[kPos] = {0};
      uint32_t nsyms = 0, i = a, repeats = 0, kk = k;
      while (i < b) {
        uint32_t next = piece_end(i, b), d = rep[kk];
        uint32_t cost = d ? 2 : next - i;
        if (nsyms + cost > kMaxBlockSyms) {
          if (d || nsyms == kMaxBlockSyms) break;
          next = i + (kMaxBlockSyms - nsyms), cost = next - i;  // part of a literal chunk
        }
        if (d) pos_count[pos_slot(d)] += 2, repeats++;
        nsyms += cost;
        if (next == piece_end(i, b)) kk++;
        i = next;
      }
      uint32_t block_end = i;

      const Code& lit = flat_code(repeats != 0);
      Code pos;
      pos.build(pos_count, kPos, kMaxCodeBits);
      bw.reserve((size_t)nsyms * 5 + 4096);
      put_header(bw, nsyms, lit, pos);

      for (i = a; i < block_end;) {
        uint32_t next = std::min(piece_end(i, b), block_end), d = rep[k];
        if (d) {
          uint32_t slot = pos_slot(d), extra = d - 1 - (1u << (slot - 1));
          for (int r = 0; r < 2; r++) {
            bw.put(lit.code[509], 9);
            if (pos.single < 0) bw.put(pos.code[slot], pos.len[slot]);
            bw.put(extra, slot - 1);
          }
        } else {
          put_literals(buf.data() + i, next - i, repeats != 0, lit);
        }
        if (next == piece_end(i, b)) k++;
        i = next;
      }
      drain();
      a = block_end;
    }
  }

  // Literals under the fixed code: straight copies of the bytes, except
  // that 254 and 255 have 9-bit codes when the block has matches.
  void put_literals(const uint8_t* p, uint32_t n, bool escapes, const Code& lit) {
    if (!escapes) return bw.put_bytes(p, n);
    uint32_t k = 0, run = 0;  // bytes [run, k) go out as a copy
    for (; k + 8 <= n; k += 8) {
      uint64_t x = ~load64(p + k) & 0xFEFEFEFEFEFEFEFEull;  // a zero byte where p[] >= 254
      if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) continue;
      bw.put_bytes(p + run, k - run);
      for (int j = 0; j < 8; j++) bw.put(lit.code[p[k + j]], lit.len[p[k + j]]);
      run = k + 8;
    }
    bw.put_bytes(p + run, k - run);
    for (; k < n; k++) bw.put(lit.code[p[k]], lit.len[p[k]]);
  }

  // ---- fast level: lazy matching over hash chains -------------------------

  inline void chain_insert(uint32_t pos) {
    uint32_t h = hash3(buf.data() + pos);
    link[pos & kWinMask] = head[h];
    head[h] = (int32_t)pos;
  }

  // Longest match at pos longer than `best`; inserts pos.
  uint32_t chain_find(uint32_t pos, uint32_t max_len, uint32_t best, uint32_t depth, uint32_t* dist) {
    const uint8_t* in = buf.data() + pos;
    uint32_t h = hash3(in);
    int32_t cand = head[h];
    link[pos & kWinMask] = cand;
    head[h] = (int32_t)pos;
    int32_t limit = (int32_t)pos - (int32_t)kWindow;
    if (best >= max_len) return 0;
    uint32_t found = 0;
    while (cand >= limit && depth--) {
      const uint8_t* m = buf.data() + cand;
      if (m[best] == in[best] && ((load32(m) ^ load32(in)) & 0xFFFFFF) == 0) {
        uint32_t len = match_len(m, in, max_len);
        if (len > best) {
          best = found = len;
          *dist = pos - (uint32_t)cand;
          if (len >= max_len) break;
        }
      }
      if (cand == limit) break;  // its link slot now belongs to pos
      cand = link[(uint32_t)cand & kWinMask];
    }
    return found;
  }

  void parse_fast(uint32_t a, uint32_t b) {
    const uint32_t depth = 48, lazy = 24, nice = 96;
    uint32_t pos = a;
    while (pos < b) {
      uint32_t max_len = std::min(kMaxMatch, end - pos);
      if (max_len < kMinMatch) {
        add_literal(buf[pos++]);
        continue;
      }
      uint32_t dist = 0;
      uint32_t len = chain_find(pos, std::min(max_len, nice), kMinMatch - 1, depth, &dist);
      if (len == kMinMatch && dist > 512) len = 0;  // a far 3-byte match costs more than it saves
      if (len < kMinMatch) {
        add_literal(buf[pos++]);
        continue;
      }
      if (len >= nice) len = match_len(buf.data() + pos - dist, buf.data() + pos, max_len);
      // Lazy evaluation: a longer match one byte on wins over this one.
      while (len < lazy && pos + 1 < b) {
        uint32_t max2 = std::min(kMaxMatch, end - pos - 1);
        if (max2 < kMinMatch) break;
        uint32_t dist2 = 0;
        uint32_t len2 = chain_find(pos + 1, std::min(max2, nice), len, len >= 8 ? depth / 4 : depth, &dist2);
        if (len2 <= len) {
          // pos + 1 is inserted now; the match covers from pos.
          add_match(len, dist);
          for (uint32_t i = pos + 2; i < pos + len && i + 2 < end; i++) chain_insert(i);
          pos += len;
          goto next;
        }
        if (len2 >= nice) len2 = match_len(buf.data() + pos + 1 - dist2, buf.data() + pos + 1, max2);
        add_literal(buf[pos++]);
        len = len2, dist = dist2;
      }
      add_match(len, dist);
      for (uint32_t i = pos + 1; i < pos + len && i + 2 < end; i++) chain_insert(i);
      pos += len;
    next:;
    }
    cur = pos;
  }

  // ---- max level: binary-tree matches and a minimum-cost parse ------------

  // Finds the matches at pos (each longer than the one before, at most
  // `room`) while inserting pos into its tree; `out` null just inserts.
  uint32_t tree_matches(uint32_t pos, uint32_t max_len, uint32_t nice, uint32_t depth, Match* out) {
    const uint8_t* in = buf.data() + pos;
    uint32_t h = hash3(in);
    int32_t cand = head[h];
    head[h] = (int32_t)pos;
    int32_t* lt = &link[2 * (pos & kWinMask)];
    int32_t* gt = lt + 1;
    // Distance 4096 is left out: that node shares its slot with pos.
    int32_t limit = (int32_t)pos - (int32_t)kWindow + 1;
    uint32_t lt_len = 0, gt_len = 0, best = kMinMatch - 1, n = 0;
    if (nice > max_len) nice = max_len;
    for (;;) {
      if (cand < limit || depth-- == 0) {
        *lt = *gt = kNoPos;
        return n;
      }
      const uint8_t* m = buf.data() + cand;
      uint32_t len = std::min(lt_len, gt_len);
      if (m[len] == in[len]) {
        len = len + 1 + match_len(m + len + 1, in + len + 1, max_len - len - 1);
        if (len > best) {
          best = len;
          if (out) out[n++] = {(uint16_t)len, (uint16_t)(pos - (uint32_t)cand)};
          if (len >= nice) {
            *lt = link[2 * ((uint32_t)cand & kWinMask)];
            *gt = link[2 * ((uint32_t)cand & kWinMask) + 1];
            return n;
          }
        }
      }
      if (m[len] < in[len]) {
        *lt = cand;
        lt = &link[2 * ((uint32_t)cand & kWinMask) + 1];
        cand = *lt;
        lt_len = len;
      } else {
        *gt = cand;
        gt = &link[2 * ((uint32_t)cand & kWinMask)];
        cand = *gt;
        gt_len = len;
      }
    }
  }

  void set_costs(Costs& c, const Code& lit, const Code& pos) const {
    for (uint32_t s = 0; s < kLitLen; s++) c.lit[s] = lit.bits(s, s < 256 ? 11 : 12);
    for (uint32_t s = 0; s < kPos; s++) c.slot[s] = pos.bits(s, 6) + (s >= 2 ? s - 1 : 0);
  }

  // Parses [a, b) at minimum cost: matches are found once, then the parse is
  // repeated with costs taken from the codes the previous parse would get.
  void parse_max(uint32_t a, uint32_t b) {
    // At most kKeep matches per position, the longest ones: a shorter
    // length can always be taken from a longer match.
    const uint32_t nice = 256, depth = 64, kKeep = 8;
    uint32_t n = b - a;
    mstart.resize(n + 1);
    mcache.resize((size_t)n * kKeep);
    cost.resize(n + 1);
    choice.resize(n + 1);
    Match found[depth + 1];
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; i++) {
      mstart[i] = used;
      uint32_t pos = a + i;
      uint32_t max_len = std::min(kMaxMatch, end - pos);
      if (max_len < kMinMatch) continue;
      uint32_t k = tree_matches(pos, max_len, nice, depth, found);
      uint32_t keep = std::min(k, kKeep);
      std::copy(found + k - keep, found + k, &mcache[used]);
      k = keep;
      used += k;
      // After a match of the longest length the next positions are only
      // inserted: their matches are the same one, shorter.
      if (k && mcache[used - 1].len >= nice) {
        uint32_t skip = std::min<uint32_t>(mcache[used - 1].len - 1, n - 1 - i);
        for (uint32_t j = 1; j <= skip; j++) {
          mstart[i + j] = used;
          uint32_t p = pos + j, ml = std::min(kMaxMatch, end - p);
          if (ml >= kMinMatch) tree_matches(p, ml, nice, depth, nullptr);
        }
        i += skip;
      }
    }
    mstart[n] = used;

    // Initial costs: literals from the segment's byte histogram, matches a
    // little dearer the longer and farther they are.
    Costs c;
    {
      uint32_t hist[256] = {0};
      for (uint32_t i = a; i < b; i++) hist[buf[i]]++;
      for (uint32_t s = 0; s < 256; s++)
        c.lit[s] = hist[s] ? std::clamp<uint32_t>((uint32_t)std::lround(std::log2((double)n / hist[s])), 1, 15) : 12;
      for (uint32_t len = kMinMatch; len <= kMaxMatch; len++)
        c.lit[len + 253] = 5 + (uint32_t)std::lround(std::log2((double)len));
      for (uint32_t s = 0; s < kPos; s++) c.slot[s] = 4 + (s >= 2 ? s - 1 : 0);
    }
    const int kPasses = 3;
    for (int pass = 0; pass < kPasses; pass++) {
      min_cost_path(a, n, c);
      if (pass + 1 == kPasses) break;
      uint32_t lf[kLitLen] = {0}, pf[kPos] = {0};
      for (uint32_t i = 0; i < n;) {
        uint32_t ch = choice[i];
        if (!ch) {
          lf[buf[a + i]]++, i++;
        } else {
          lf[(ch >> 16) + 253]++, pf[pos_slot((ch & 0xFFFF) + 1)]++;
          i += ch >> 16;
        }
      }
      Code lit, pos;
      lit.build(lf, kLitLen, kMaxCodeBits);
      pos.build(pf, kPos, kMaxCodeBits);
      set_costs(c, lit, pos);
    }
    // The parse as symbols, cut into pieces of kPiece input bytes.
    std::vector<Sym> seq;
    std::vector<uint32_t> cut = {0};
    for (uint32_t i = 0; i < n;) {
      uint32_t ch = choice[i];
      if (!ch) {
        seq.push_back({buf[a + i], 0});
        i++;
      } else {
        seq.push_back({(uint16_t)((ch >> 16) + 253), (uint16_t)(ch & 0xFFFF)});
        i += ch >> 16;
      }
      if (i >= cut.size() * kPiece || i >= n) cut.push_back((uint32_t)seq.size());
    }
    split_blocks(seq, cut);
    cur = b;
  }

  // Sends the pieces as the blocks that cost least in all: every run of
  // pieces is priced with its own codes and header, and a shortest path
  // picks where blocks end.
  static constexpr uint32_t kPiece = 8192;
  void split_blocks(const std::vector<Sym>& seq, const std::vector<uint32_t>& cut) {
    uint32_t np = (uint32_t)cut.size() - 1;
    std::vector<std::array<uint32_t, kLitLen + kPos>> freq(np);
    for (uint32_t p = 0; p < np; p++) {
      freq[p].fill(0);
      for (uint32_t k = cut[p]; k < cut[p + 1]; k++) {
        freq[p][seq[k].sym]++;
        if (seq[k].sym >= 256) freq[p][kLitLen + pos_slot(seq[k].dist + 1u)]++;
      }
    }
    std::vector<uint64_t> best(np + 1, UINT64_MAX);
    std::vector<uint32_t> from(np + 1, 0);
    best[0] = 0;
    BitWriter scratch;
    scratch.reserve(8192);
    for (uint32_t i = 0; i < np; i++) {
      std::array<uint32_t, kLitLen + kPos> f;
      f.fill(0);
      for (uint32_t j = i + 1; j <= np && cut[j] - cut[i] <= kMaxBlockSyms; j++) {
        for (uint32_t s = 0; s < kLitLen + kPos; s++) f[s] += freq[j - 1][s];
        Code lit, pos;
        lit.build(f.data(), kLitLen, kMaxCodeBits);
        pos.build(f.data() + kLitLen, kPos, kMaxCodeBits);
        scratch.n = 0, scratch.cnt = 0;
        put_header(scratch, 1, lit, pos);
        uint64_t bits = scratch.n * 8 + scratch.cnt;
        for (uint32_t s = 0; s < kLitLen; s++) bits += (uint64_t)f[s] * lit.bits(s, 0);
        for (uint32_t s = 0; s < kPos; s++) bits += (uint64_t)f[kLitLen + s] * pos.bits(s, 0);
        if (best[i] + bits < best[j]) best[j] = best[i] + bits, from[j] = i;
      }
    }
    std::vector<uint32_t> ends;
    for (uint32_t j = np; j > 0; j = from[j]) ends.push_back(j);
    std::reverse(ends.begin(), ends.end());
    uint32_t k = 0;
    for (uint32_t e : ends) {
      for (; k < cut[e]; k++) {
        const Sym& sy = seq[k];
        if (sy.sym < 256)
          add_literal((uint8_t)sy.sym);
        else
          add_match(sy.sym - 253u, sy.dist + 1u);
      }
      flush_block();
    }
  }

  static constexpr uint32_t kAllLengths = 48;
  void min_cost_path(uint32_t a, uint32_t n, const Costs& c) {
    cost[n] = 0;
    for (uint32_t i = n; i-- > 0;) {
      uint32_t best = c.lit[buf[a + i]] + cost[i + 1], pick = 0;
      uint32_t len = kMinMatch;
      for (uint32_t k = mstart[i]; k < mstart[i + 1]; k++) {
        uint32_t mlen = std::min<uint32_t>(mcache[k].len, n - i), dist = mcache[k].dist;
        uint32_t dc = c.slot[pos_slot(dist)];
        // Every length up to kAllLengths; above it only the match's own
        // length (cutting a long match short rarely pays).
        for (uint32_t stop = std::min(mlen, kAllLengths); len <= stop; len++) {
          uint32_t t = c.lit[len + 253] + dc + cost[i + len];
          if (t < best) best = t, pick = len << 16 | (dist - 1);
        }
        if (mlen > kAllLengths) {
          uint32_t t = c.lit[mlen + 253] + dc + cost[i + mlen];
          if (t < best) best = t, pick = mlen << 16 | (dist - 1);
          len = mlen + 1;
        }
      }
      cost[i] = best;
      choice[i] = pick;
    }
    // choice[i] is the best first step from i; the path follows from a.
  }

  // ---- driving ---------------------------------------------------------------

  // Makes the tables know the last history bytes before a (after raw data).
  // Raw segments leave the tables alone (and unrebased), so they start over.
  void warm(uint32_t a) {
    clear_tables();
    uint32_t from = a > kWindow ? a - kWindow : 0;
    for (uint32_t p = from; p < a && p + 2 < end; p++) {
      if (level == CrushLevel::kMax)
        tree_matches(p, std::min(kMaxMatch, end - p), kMaxMatch, 16, nullptr);
      else
        chain_insert(p);
    }
  }

  // Parses the buffered input up to `limit` (everything when final).
  void process(bool final) {
    uint32_t limit = final ? end : (end > kLookahead ? end - kLookahead : 0);
    while (cur < limit && !failed) {
      uint32_t a = cur, b = std::min(limit, a + kSeg);
      if (classify_raw(a, b)) {
        emit_raw(a, b);
        cur = b;
        prev_raw = true;
        continue;
      }
      if (prev_raw) warm(a), prev_raw = false;
      if (level == CrushLevel::kMax)
        parse_max(a, b);
      else
        parse_fast(a, b);
    }
    if (final) flush_block();
    slide();
  }

  // Moves the history and unparsed bytes to the front of the buffer.
  void slide() {
    if (cur <= kWindow) return;
    uint32_t shift = cur - kWindow;
    memmove(buf.data(), buf.data() + shift, end - shift);
    end -= shift;
    cur -= shift;
    base += shift;
    if (prev_raw) return;  // the tables are reset before their next use
    for (int32_t& v : head) v = v - (int32_t)shift < kNoPos ? kNoPos : v - (int32_t)shift;
    for (int32_t& v : link) v = v - (int32_t)shift < kNoPos ? kNoPos : v - (int32_t)shift;
  }

  bool write(const uint8_t* data, size_t n) {
    if (failed || finished) return false;
    in_total += n;
    while (n) {
      size_t room = kWindow + kSeg + kLookahead - end;
      size_t k = std::min(room, n);
      memcpy(buf.data() + end, data, k);
      end += (uint32_t)k, data += k, n -= k;
      if (end == kWindow + kSeg + kLookahead) process(false);
      if (failed) return false;
    }
    return true;
  }

  bool finish() {
    if (failed || finished) return false;
    finished = true;
    process(true);
    bw.reserve(8);
    bw.pad();
    return drain();
  }
};

CrushedEncoder::CrushedEncoder(CrushLevel level, Sink sink, void* ctx)
    : impl_(std::make_unique<Impl>(level, sink, ctx)) {}
CrushedEncoder::~CrushedEncoder() = default;
bool CrushedEncoder::write(const uint8_t* data, size_t n) { return impl_->write(data, n); }
bool CrushedEncoder::finish() { return impl_->finish(); }
uint64_t CrushedEncoder::bytes_in() const { return impl_->in_total; }
uint64_t CrushedEncoder::bytes_out() const { return impl_->out_total; }

std::vector<uint8_t> crush(const uint8_t* data, size_t n, CrushLevel level) {
  std::vector<uint8_t> out;
  CrushedEncoder enc(
      level,
      [](void* ctx, const uint8_t* p, size_t k) {
        auto* o = (std::vector<uint8_t>*)ctx;
        o->insert(o->end(), p, p + k);
        return true;
      },
      &out);
  enc.write(data, n);
  enc.finish();
  return out;
}
