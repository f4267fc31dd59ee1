#include "builder/compress/crushed_max.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace crushed {

namespace {

constexpr uint32_t kNice = 256;  // a match this long ends the search
constexpr uint32_t kDepth = 64;  // tree nodes visited per position
constexpr uint32_t kKeep = 8;    // matches kept per position, the longest ones
constexpr int kPasses = 3;       // parses, each priced by the one before
// The parse weighs every length of a match up to this one; above it only
// the match's own length (cutting a long match short rarely pays).
constexpr uint32_t kAllLengths = 48;
// Blocks are cut at the ends of pieces of this many input bytes.
constexpr uint32_t kPiece = 8192;

}  // namespace

// Finds the matches at pos (each longer than the one before, at most
// max_len) while entering pos into its tree; `out` null just enters it.
uint32_t MinCostParser::tree_matches(const Input& in, uint32_t pos, uint32_t max_len, uint32_t nice, uint32_t depth,
                                     Match* out) {
  Table<int32_t>& link = tables.link;
  const uint8_t* here = in.buf + pos;
  uint32_t h = hash3(here);
  int32_t cand = tables.head[h];
  tables.head[h] = (int32_t)pos;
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
    const uint8_t* m = in.buf + cand;
    uint32_t len = std::min(lt_len, gt_len);
    if (m[len] == here[len]) {
      len = len + 1 + match_len(m + len + 1, here + len + 1, max_len - len - 1);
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
    if (m[len] < here[len]) {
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

void MinCostParser::insert(const Input& in, uint32_t pos) {
  tree_matches(in, pos, std::min(kMaxMatch, in.end - pos), kMaxMatch, 16, nullptr);
}

// The matches of the n positions from a, into mcache and mstart. A shorter
// length can always be taken from a longer match, so the longest are kept.
void MinCostParser::find_matches(const Input& in, uint32_t a, uint32_t n) {
  mstart.resize(n + 1);
  mcache.resize((size_t)n * kKeep);
  Match found[kDepth + 1];
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; i++) {
    mstart[i] = used;
    uint32_t pos = a + i;
    uint32_t max_len = std::min(kMaxMatch, in.end - pos);
    if (max_len < kMinMatch) continue;
    uint32_t k = tree_matches(in, pos, max_len, kNice, kDepth, found);
    uint32_t keep = std::min(k, kKeep);
    std::copy(found + k - keep, found + k, &mcache[used]);
    used += keep;
    // After a match of the longest length the next positions are only
    // entered: their matches are the same one, shorter.
    if (keep && mcache[used - 1].len >= kNice) {
      uint32_t skip = std::min<uint32_t>(mcache[used - 1].len - 1, n - 1 - i);
      for (uint32_t j = 1; j <= skip; j++) {
        mstart[i + j] = used;
        uint32_t p = pos + j, ml = std::min(kMaxMatch, in.end - p);
        if (ml >= kMinMatch) tree_matches(in, p, ml, kNice, kDepth, nullptr);
      }
      i += skip;
    }
  }
  mstart[n] = used;
}

// Costs before any parse: literals from the segment's byte histogram,
// matches a little dearer the longer and farther they are.
void MinCostParser::initial_costs(const Input& in, uint32_t a, uint32_t n, Costs& c) const {
  uint32_t hist[256] = {0};
  for (uint32_t i = a; i < a + n; i++) hist[in.buf[i]]++;
  for (uint32_t s = 0; s < 256; s++)
    c.lit[s] = hist[s] ? std::clamp<uint32_t>((uint32_t)std::lround(std::log2((double)n / hist[s])), 1, 15) : 12;
  for (uint32_t len = kMinMatch; len <= kMaxMatch; len++) c.lit[len + 253] = 5 + (uint32_t)std::lround(std::log2((double)len));
  for (uint32_t s = 0; s < kPos; s++) c.slot[s] = 4 + (s >= 2 ? s - 1 : 0);
}

// The cheapest parse of the n positions from a under costs c: cost[i] is
// the cost from i to the end, choice[i] the first step of that parse.
void MinCostParser::min_cost_path(const Input& in, uint32_t a, uint32_t n, const Costs& c) {
  cost[n] = 0;
  for (uint32_t i = n; i-- > 0;) {
    uint32_t best = c.lit[in.buf[a + i]] + cost[i + 1], pick = 0;
    uint32_t len = kMinMatch;
    for (uint32_t k = mstart[i]; k < mstart[i + 1]; k++) {
      uint32_t mlen = std::min<uint32_t>(mcache[k].len, n - i), dist = mcache[k].dist;
      uint32_t dc = c.slot[pos_slot(dist)];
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
}

// Costs for the next parse: the lengths of the codes that the parse just
// made would get (absent symbols at a guess).
void MinCostParser::costs_of_path(const Input& in, uint32_t a, uint32_t n, Costs& c) const {
  uint32_t lf[kLitLen] = {0}, pf[kPos] = {0};
  for (uint32_t i = 0; i < n;) {
    uint32_t ch = choice[i];
    if (!ch) {
      lf[in.buf[a + i]]++, i++;
    } else {
      lf[(ch >> 16) + 253]++, pf[pos_slot((ch & 0xFFFF) + 1)]++;
      i += ch >> 16;
    }
  }
  Code lit, pos;
  lit.build(lf, kLitLen, kMaxCodeBits);
  pos.build(pf, kPos, kMaxCodeBits);
  for (uint32_t s = 0; s < kLitLen; s++) c.lit[s] = lit.bits(s, s < 256 ? 11 : 12);
  for (uint32_t s = 0; s < kPos; s++) c.slot[s] = pos.bits(s, 6) + (s >= 2 ? s - 1 : 0);
}

uint32_t MinCostParser::parse(const Input& in, uint32_t a, uint32_t b, BlockWriter& out) {
  uint32_t n = b - a;
  find_matches(in, a, n);
  cost.resize(n + 1);
  choice.resize(n + 1);
  Costs c;
  initial_costs(in, a, n, c);
  for (int pass = 0; pass < kPasses; pass++) {
    min_cost_path(in, a, n, c);
    if (pass + 1 < kPasses) costs_of_path(in, a, n, c);
  }
  // The parse as symbols, cut at the ends of pieces.
  std::vector<Sym> seq;
  std::vector<uint32_t> cut = {0};
  for (uint32_t i = 0; i < n;) {
    uint32_t ch = choice[i];
    if (!ch) {
      seq.push_back({in.buf[a + i], 0});
      i++;
    } else {
      seq.push_back({(uint16_t)((ch >> 16) + 253), (uint16_t)(ch & 0xFFFF)});
      i += ch >> 16;
    }
    if (i >= cut.size() * kPiece || i >= n) cut.push_back((uint32_t)seq.size());
  }
  split_blocks(seq, cut, out);
  return b;
}

// Sends the pieces as the blocks that cost least in all: every run of
// pieces is priced with its own codes and header, and a shortest path
// picks where blocks end.
void MinCostParser::split_blocks(const std::vector<Sym>& seq, const std::vector<uint32_t>& cut, BlockWriter& out) {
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
        out.add_literal((uint8_t)sy.sym);
      else
        out.add_match(sy.sym - 253u, sy.dist + 1u);
    }
    out.flush_block();
  }
}

}  // namespace crushed
