#include "builder/compress/crushed_lazy.h"

#include <algorithm>

namespace crushed {

namespace {

constexpr uint32_t kDepth = 48;  // chain candidates looked at per position
constexpr uint32_t kLazy = 24;   // a match this long is taken without looking one byte on
constexpr uint32_t kNice = 96;   // a match this long ends the search
constexpr uint32_t kFar3 = 512;  // a 3-byte match farther back costs more than it saves

}  // namespace

void LazyMatcher::insert(const Input& in, uint32_t pos) {
  uint32_t h = hash3(in.buf + pos);
  tables.link[pos & kWinMask] = tables.head[h];
  tables.head[h] = (int32_t)pos;
}

// The longest match at pos longer than `best` (0 when there is none), among
// `depth` candidates of its chain; enters pos.
uint32_t LazyMatcher::longest_match(const Input& in, uint32_t pos, uint32_t max_len, uint32_t best, uint32_t depth,
                                    uint32_t* dist) {
  const uint8_t* here = in.buf + pos;
  uint32_t h = hash3(here);
  int32_t cand = tables.head[h];
  tables.link[pos & kWinMask] = cand;
  tables.head[h] = (int32_t)pos;
  int32_t limit = (int32_t)pos - (int32_t)kWindow;
  if (best >= max_len) return 0;
  uint32_t found = 0;
  while (cand >= limit && depth--) {
    const uint8_t* m = in.buf + cand;
    if (m[best] == here[best] && first3(m) == first3(here)) {
      uint32_t len = match_len(m, here, max_len);
      if (len > best) {
        best = found = len;
        *dist = pos - (uint32_t)cand;
        if (len >= max_len) break;
      }
    }
    if (cand == limit) break;  // its link slot now belongs to pos
    cand = tables.link[(uint32_t)cand & kWinMask];
  }
  return found;
}

uint32_t LazyMatcher::parse(const Input& in, uint32_t a, uint32_t b, BlockWriter& out) {
  const uint8_t* buf = in.buf;
  const uint32_t end = in.end;
  uint32_t pos = a;
  while (pos < b) {
    uint32_t max_len = std::min(kMaxMatch, end - pos);
    if (max_len < kMinMatch) {
      out.add_literal(buf[pos++]);
      continue;
    }
    uint32_t dist = 0;
    uint32_t len = longest_match(in, pos, std::min(max_len, kNice), kMinMatch - 1, kDepth, &dist);
    if (len == kMinMatch && dist > kFar3) len = 0;
    if (len < kMinMatch) {
      out.add_literal(buf[pos++]);
      continue;
    }
    if (len >= kNice) len = match_len(buf + pos - dist, buf + pos, max_len);
    // Lazy evaluation: a longer match one byte on wins over this one.
    uint32_t entered = pos + 1;  // the first position not yet in the chains
    while (len < kLazy && pos + 1 < b) {
      uint32_t max2 = std::min(kMaxMatch, end - pos - 1);
      if (max2 < kMinMatch) break;
      uint32_t dist2 = 0;
      uint32_t len2 = longest_match(in, pos + 1, std::min(max2, kNice), len, len >= 8 ? kDepth / 4 : kDepth, &dist2);
      entered = pos + 2;
      if (len2 <= len) break;
      if (len2 >= kNice) len2 = match_len(buf + pos + 1 - dist2, buf + pos + 1, max2);
      out.add_literal(buf[pos++]);
      len = len2, dist = dist2;
      entered = pos + 1;
    }
    out.add_match(len, dist);
    for (uint32_t i = entered; i < pos + len && i + 2 < end; i++) insert(in, i);
    pos += len;
  }
  return pos;
}

}  // namespace crushed
