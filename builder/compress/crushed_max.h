// The max level: near-optimal parsing. The matches at every position of a
// segment are found once over binary trees; a minimum-cost parse over them
// is repeated with bit costs taken from the codes that the previous parse
// would get; the parse is then cut into the blocks whose codes and headers
// cost least in all. Several times slower than the fast level and a few per
// cent smaller: the builder packs at the fast level, and this one stays a
// capability of the encoder for its callers, tests, fuzzing and benchmarks.
#pragma once

#include <vector>

#include "builder/compress/crushed_match.h"

namespace crushed {

struct MinCostParser final : Matcher {
  MinCostParser() : Matcher(2 * kWindow) {}  // link: two children per position
  uint32_t parse(const Input& in, uint32_t a, uint32_t b, BlockWriter& out) override;
  void insert(const Input& in, uint32_t pos) override;

 private:
  struct Match {
    uint16_t len, dist;
  };
  // Bit costs of the symbols, as the parse sees them.
  struct Costs {
    uint32_t lit[kLitLen];
    uint32_t slot[kPos];
  };

  uint32_t tree_matches(const Input& in, uint32_t pos, uint32_t max_len, uint32_t nice, uint32_t depth, Match* out);
  void find_matches(const Input& in, uint32_t a, uint32_t n);
  void initial_costs(const Input& in, uint32_t a, uint32_t n, Costs& c) const;
  void min_cost_path(const Input& in, uint32_t a, uint32_t n, const Costs& c);
  void costs_of_path(const Input& in, uint32_t a, uint32_t n, Costs& c) const;
  void split_blocks(const std::vector<Sym>& seq, const std::vector<uint32_t>& cut, BlockWriter& out);

  Table<Match> mcache;     // the matches found, longest last at each position
  Table<uint32_t> mstart;  // per position: its first match in mcache
  Table<uint32_t> cost;    // bits from a position to the segment's end
  Table<uint32_t> choice;  // len << 16 | (dist - 1), or 0 for a literal
};

}  // namespace crushed
