// A quick guess at how small the Crushed method would make some bytes, so
// that the writer tries the encoder only where it has a chance: most files
// the builder packs are freshly encrypted and do not shrink at all.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

class CrushEstimate {
 public:
  CrushEstimate();
  // Estimated Crushed size of p[0..n): greedy matches of 4 bytes or more
  // within the 4096-byte window (one candidate per hash slot), each counted
  // as 3 bytes, and the remaining literals at their order-0 entropy, plus a
  // block header. A few nanoseconds per byte; random bytes come out at
  // about n, repeats and text well below.
  size_t size_of(const uint8_t* p, size_t n);

 private:
  // Positions seen, as base_ + index + 1: entries at or below base_ are from
  // earlier calls, so the table never needs clearing between calls.
  std::vector<uint32_t> head_;
  uint32_t base_ = 0;
};
