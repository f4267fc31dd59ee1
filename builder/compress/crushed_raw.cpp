#include "builder/compress/crushed_raw.h"

#include <algorithm>

#include "builder/compress/crush_decision.h"
#include "cipher/cipher.h"

namespace crushed {

namespace {

constexpr uint32_t kChunk = kCipherChunk;

// End of the piece of in.buf[.., b) that starts at i: the next 512-byte
// boundary of the stream, or b. Pieces line up with the cipher's chunks.
uint32_t piece_end(const Input& in, uint32_t i, uint32_t b) {
  return (uint32_t)std::min<uint64_t>(b, i + (kChunk - (in.base + i) % kChunk));
}

// Distance back to an equal 512-byte chunk (512..4096), or 0.
uint32_t chunk_repeat(const Input& in, uint32_t at) {
  const uint8_t* p = in.buf + at;
  for (uint32_t d = kChunk; d <= kWindow && d <= at; d += kChunk)
    if (load_native64(p) == load_native64(p - d) && memcmp(p, p - d, kChunk) == 0) return d;
  return 0;
}

// Literals under the fixed code: straight copies of the bytes, except that
// 254 and 255 have 9-bit codes when the block has matches.
void put_literals(BitWriter& bw, const uint8_t* p, uint32_t n, bool escapes, const Code& lit) {
  if (!escapes) return bw.put_bytes(p, n);
  uint32_t k = 0, run = 0;  // bytes [run, k) go out as a copy
  for (; k + 8 <= n; k += 8) {
    uint64_t x = ~load_native64(p + k) & 0xFEFEFEFEFEFEFEFEull;  // a zero byte where p[] >= 254
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) continue;
    bw.put_bytes(p + run, k - run);
    for (int j = 0; j < 8; j++) bw.put(lit.code[p[k + j]], lit.len[p[k + j]]);
    run = k + 8;
  }
  bw.put_bytes(p + run, k - run);
  for (; k < n; k++) bw.put(lit.code[p[k]], lit.len[p[k]]);
}

}  // namespace

bool RawCoder::is_raw(const Input& in, uint32_t a, uint32_t b) {
  rep.clear();
  uint32_t hist[4][256] = {{0}};  // four, so that neighbouring counts do not wait on each other
  uint32_t sampled = 0;
  for (uint32_t i = a, k = 0; i < b; k++) {
    uint32_t next = piece_end(in, i, b);
    rep.push_back(next - i == kChunk ? (uint16_t)chunk_repeat(in, i) : 0);
    if (!rep[k] && k % 4 == 0) {
      const uint8_t* p = in.buf + i;
      uint32_t n = next - i, j = 0;
      for (; j + 4 <= n; j += 4) hist[0][p[j]]++, hist[1][p[j + 1]]++, hist[2][p[j + 2]]++, hist[3][p[j + 3]]++;
      for (; j < n; j++) hist[0][p[j]]++;
      sampled += n;
    }
    i = next;
  }
  for (int c = 0; c < 256; c++) hist[0][c] += hist[1][c] + hist[2][c] + hist[3][c];
  return CrushDecision::is_noise(hist[0], sampled);
}

// The fixed literal/length code of raw blocks: 8-bit identity codes for the
// literals, with room made for the match symbol of 256 when the block has
// repeats (254 and 255 then take 9 bits).
const Code& RawCoder::flat_code(bool with_matches) {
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

void RawCoder::emit(const Input& in, uint32_t a, uint32_t b, BlockWriter& out) {
  out.flush_block();
  BitWriter& bw = out.bw;
  uint32_t k = 0;  // piece index into rep[]
  while (a < b) {
    // Plan one block: up to 65535 symbols; repeated chunks are two each.
    uint32_t pos_count[kPos] = {0};
    uint32_t nsyms = 0, i = a, repeats = 0, kk = k;
    while (i < b) {
      uint32_t next = piece_end(in, i, b), d = rep[kk];
      uint32_t cost = d ? 2 : next - i;
      if (nsyms + cost > kMaxBlockSyms) {
        if (d || nsyms == kMaxBlockSyms) break;
        next = i + (kMaxBlockSyms - nsyms), cost = next - i;  // part of a literal chunk
      }
      if (d) pos_count[pos_slot(d)] += 2, repeats++;
      nsyms += cost;
      if (next == piece_end(in, i, b)) kk++;
      i = next;
    }
    uint32_t block_end = i;

    const Code& lit = flat_code(repeats != 0);
    Code pos;
    pos.build(pos_count, kPos, kMaxCodeBits);
    bw.reserve((size_t)nsyms * 5 + 4096);
    put_header(bw, nsyms, lit, pos);

    for (i = a; i < block_end;) {
      uint32_t next = std::min(piece_end(in, i, b), block_end), d = rep[k];
      if (d) {
        uint32_t slot = pos_slot(d), extra = d - 1 - (1u << (slot - 1));
        for (int r = 0; r < 2; r++) {
          bw.put(lit.code[509], 9);
          if (pos.single < 0) bw.put(pos.code[slot], pos.len[slot]);
          bw.put(extra, slot - 1);
        }
      } else {
        put_literals(bw, in.buf + i, next - i, repeats != 0, lit);
      }
      if (next == piece_end(in, i, b)) k++;
      i = next;
    }
    out.drain();
    a = block_end;
  }
}

}  // namespace crushed
