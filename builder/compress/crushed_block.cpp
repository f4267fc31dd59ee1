/*
 * Turns a block's symbols into bits. Huffman lengths come from symbol counts and are capped at a
 * limit, and canonical codes are then assigned from those lengths. The header sends the
 * literal/length code's lengths as run-length items under a small code-length code, followed by
 * the position code. BlockWriter collects symbols and their counts; flush_block builds both codes,
 * writes the header and the symbols, resets the counts and hands the bytes to the sink. finish
 * pads the last byte after a final flush.
 */
#include "builder/compress/crushed_block.h"

#include <algorithm>

#include "builder/compress/crushed_match.h"

namespace crushed {

// The caller must have reserved len bytes: buf is written through a raw pointer. With cnt 3, each
// output word is the 3 pending bits on top of the next 64 input bits, and the low 3 bits of those
// input bits become the new pending bits. The at most 7 leftover bytes go through put.
void BitWriter::put_bytes(const uint8_t* p, size_t len) {
  size_t k = 0;
  uint8_t* o = buf.data() + n;
  if (cnt == 0) {
    k = len & ~(size_t)7;
    memcpy(o, p, k);
    o += k;
  } else {
    uint64_t hi = acc << (64 - cnt);
    for (; k + 8 <= len; k += 8) {
      uint64_t w = __builtin_bswap64(load_native64(p + k));
      uint64_t v = __builtin_bswap64(hi | (w >> cnt));
      memcpy(o, &v, 8);
      o += 8;
      hi = w << (64 - cnt);
    }
    acc = hi >> (64 - cnt);
  }
  n = (size_t)(o - buf.data());
  for (; k < len; k++) put(p[k], 8);
}

// ---------------------------------------------------------------------------
// Huffman codes.

namespace {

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
  // Leaves are sorted by rising count, ties by symbol. Because both the leaves and the inner nodes
  // come out in rising weight, each merge only needs the smaller of the two queue fronts.
  std::sort(order, order + m, [&](uint32_t a, uint32_t b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
  uint64_t weight[2 * kLitLen];
  uint32_t parent[2 * kLitLen], depth[2 * kLitLen];
  for (uint32_t i = 0; i < m; i++) weight[i] = freq[order[i]];
  uint32_t leaf = 0, inner = m;
  for (uint32_t next = m; next < 2 * m - 1; next++) {
    uint32_t pick[2];
    // The inner queue is empty while inner == next; on equal weights the leaf is taken.
    for (uint32_t& k : pick) k = (leaf < m && (inner >= next || weight[leaf] <= weight[inner])) ? leaf++ : inner++;
    weight[next] = weight[pick[0]] + weight[pick[1]];
    parent[pick[0]] = parent[pick[1]] = next;
  }
  uint32_t count[2 * kLitLen] = {0};
  // The root is node 2m-2, and a parent is always made after its children. Walking down from the
  // root therefore sets each parent's depth before its children's.
  depth[2 * m - 2] = 0;
  uint32_t maxd = 0;
  for (uint32_t i = 2 * m - 2; i-- > 0;) {
    depth[i] = depth[parent[i]] + 1;
    if (i < m) count[depth[i]]++, maxd = std::max(maxd, depth[i]);
  }
  // Two leaves at the too-deep level i are removed, their parent at i-1 becomes a leaf, and a leaf
  // at a shallower level j becomes a parent of two leaves at j+1. The Kraft sum stays exactly 1.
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
  // Lengths are handed out longest first along the rising-count order, so the rarest symbols get
  // the longest codes.
  uint32_t k = 0;
  for (uint32_t len = std::min(maxd, limit); len >= 1; len--)
    for (uint32_t c = count[len]; c > 0; c--) lens[order[k++]] = (uint8_t)len;
}

// Canonical codes: consecutive within a length, in symbol order.
void canonical_codes(const uint8_t* lens, uint32_t n, uint16_t* codes) {
  uint32_t count[kMaxCodeBits + 1] = {0}, next[kMaxCodeBits + 2] = {0};
  for (uint32_t s = 0; s < n; s++) count[lens[s]]++;
  count[0] = 0;
  // Lengths {2,1,3,3} give next[1]=0, next[2]=2 and next[3]=6, so the codes are 10, 0, 110 and
  // 111.
  for (uint32_t len = 1; len <= kMaxCodeBits; len++) next[len] = (next[len - 1] + count[len - 1]) << 1;
  for (uint32_t s = 0; s < n; s++)
    if (lens[s]) codes[s] = (uint16_t)next[lens[s]]++;
}

}  // namespace

void Code::build(const uint32_t* freq, uint32_t n, uint32_t limit) {
  uint32_t used = 0, last = 0;
  for (uint32_t s = 0; s < n; s++)
    if (freq[s]) used++, last = s;
  // With no used symbol, last stays 0, so symbol 0 becomes the single one.
  single = used <= 1 ? (int)last : -1;
  if (single >= 0) {
    memset(len, 0, n);
    return;
  }
  huffman_lengths(freq, n, limit, len);
  canonical_codes(len, n, code);
}

void Code::from_lengths(const uint8_t* lens, uint32_t n) {
  single = -1;
  memcpy(len, lens, n);
  canonical_codes(len, n, code);
}

// ---------------------------------------------------------------------------
// Block header.

namespace {

// Code-length symbols for the literal/length lengths: 0 = one zero,
// 1 = 3..18 zeros (4 bits), 2 = 20..531 zeros (9 bits), 3..18 = length 1..16.
struct LenItem {
  uint8_t t;
  uint16_t extra;
};

// A run of 540 zeros becomes type 2 with extra 511, then type 1 with extra 6. A run of 2 zeros
// becomes two type 0 items. Lengths 1..16 become types 3..18.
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
  // A code that is not single has at least two nonzero lengths, so trimming stops before count
  // reaches 0.
  uint32_t count = alphabet;
  while (c.len[count - 1] == 0) count--;
  bw.put(count, width);
  for (uint32_t i = 0; i < count;) {
    uint32_t len = c.len[i++];
    // A 3-bit field holds lengths 0..6, so the prefix 111 marks a longer length. Length 9 is sent
    // as 111110.
    if (len < 7)
      bw.put(len, 3);
    else
      bw.put(((1u << (len - 4)) - 1) << 1, len - 3);  // len-4 ones, then a 0
    // After the third length, a 2-bit field skips up to 3 following zero lengths.
    if (zero_run && i == 3) {
      uint32_t z = 0;
      while (z < 3 && i + z < count && c.len[i + z] == 0) z++;
      bw.put(z, 2);
      i += z;
    }
  }
}

}  // namespace

void put_header(BitWriter& bw, uint32_t nsyms, const Code& lit, const Code& pos) {
  bw.put(nsyms, 16);
  // A single literal code is sent as a code-length code of count 0 and a literal count of 0,
  // followed by the symbol.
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
      // A single code-length code costs no bits per item, but the extra bits are still sent.
      if (cl.single < 0) bw.put(cl.code[t], cl.len[t]);
      if (t == 1) bw.put(items[i].extra, 4);
      if (t == 2) bw.put(items[i].extra, 9);
    }
  }
  put_short_code(bw, pos, kPos, 4, false);
}

// ---------------------------------------------------------------------------
// The block under construction.

BlockWriter::BlockWriter(CrushedEncoder::Sink s, void* c) : sink(s), ctx(c) { syms.reserve(kMaxBlockSyms); }

void BlockWriter::flush_block() {
  if (syms.empty()) return;
  Code lit, pos;
  lit.build(lit_freq, kLitLen, kMaxCodeBits);
  pos.build(pos_freq, kPos, kMaxCodeBits);
  // put never grows buf, so room for the header and all the symbols is reserved first.
  bw.reserve(syms.size() * 6 + 4096);
  put_header(bw, (uint32_t)syms.size(), lit, pos);
  for (const Sym& s : syms) {
    if (lit.single < 0) bw.put(lit.code[s.sym], lit.len[s.sym]);
    if (s.sym >= 256) {
      // Sym stores distance - 1. For distance 6: v=5, slot 3 (distances 5..8), and 1 is sent in 2
      // extra bits.
      uint32_t v = s.dist, slot = pos_slot(v + 1u);
      if (pos.single < 0) bw.put(pos.code[slot], pos.len[slot]);
      if (slot >= 2) bw.put(v - (1u << (slot - 1)), slot - 1);
    }
  }
  syms.clear();
  memset(lit_freq, 0, sizeof lit_freq);
  memset(pos_freq, 0, sizeof pos_freq);
  // A sink failure is kept in the failed flag, so the result is not checked here.
  drain();
}

bool BlockWriter::drain() {
  if (failed) return false;
  if (bw.n) {
    if (!sink(ctx, bw.buf.data(), bw.n)) failed = true;
    // out_total also counts bytes the sink refused.
    out_total += bw.n;
    bw.n = 0;
  }
  return !failed;
}

bool BlockWriter::finish() {
  flush_block();
  // Fewer than 32 bits are pending, so padding writes at most 4 bytes.
  bw.reserve(8);
  bw.pad();
  return drain();
}

}  // namespace crushed
