// A quick guess at how small the Crushed method would make some bytes, so
// that the writer tries the encoder only where it has a chance: most files
// the builder packs are freshly encrypted and do not shrink at all.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The window the guess looks at: long enough to hold two copies of a
// repeated 512-byte chunk at any distance the Crushed window reaches.
constexpr size_t kEstimateWindow = 4096;

class CrushEstimate {
 public:
  CrushEstimate();
  // Estimated Crushed size of p[0..n): greedy matches of 4 bytes or more
  // within the 4096-byte window (one candidate per hash slot), each counted
  // as 3 bytes, and the remaining literals at their order-0 entropy, plus a
  // block header. About a nanosecond per byte; random bytes come out at
  // about n, repeats and text well below.
  size_t size_of(const uint8_t* p, size_t n);

  // The estimate over `windows` windows of kEstimateWindow bytes spread
  // evenly over p[0..n) (all of it when that is no longer); *sampled gets
  // the number of bytes looked at.
  size_t spread(const uint8_t* p, size_t n, int windows, size_t* sampled);

 private:
  // Positions seen, as base_ + index + 1: entries at or below base_ are from
  // earlier calls, so the table never needs clearing between calls.
  std::vector<uint32_t> head_;
  uint32_t base_ = 0;
};
