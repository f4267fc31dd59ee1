// The fast level's matcher: lazy matching over hash chains. At each position
// the longest match among the last 48 positions of the same three-byte hash
// is taken, unless the next position has a longer one; then the byte goes
// out as a literal and the longer match is weighed in turn.
#pragma once

#include "builder/compress/crushed_match.h"

namespace crushed {

struct LazyMatcher final : Matcher {
  LazyMatcher() : Matcher(kWindow) {}  // link: the previous position of the same hash
  uint32_t parse(const Input& in, uint32_t a, uint32_t b, BlockWriter& out) override;
  void insert(const Input& in, uint32_t pos) override;

 private:
  uint32_t longest_match(const Input& in, uint32_t pos, uint32_t max_len, uint32_t best, uint32_t depth,
                         uint32_t* dist);
};

}  // namespace crushed
