#include "builder/compress/pack_estimate.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kMinMatch = 4, kMaxMatch = 256;
constexpr size_t kMatchCost = 3;      // bytes per match: length and position codes
constexpr size_t kHeaderCost = 64;    // code lengths sent at a block's head
constexpr int kHashBits = 15;  // few collisions among a sample's positions

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

CrushEstimate::CrushEstimate() : head_(size_t(1) << kHashBits, 0) {}

size_t CrushEstimate::size_of(const uint8_t* p, size_t n) {
  if (n < 2 * kMinMatch) return n + 1;
  if (base_ > UINT32_MAX - n - 1) {
    std::fill(head_.begin(), head_.end(), 0);
    base_ = 0;
  }
  uint32_t freq[256] = {};
  size_t literals = 0, matches = 0, i = 0;
  while (i + kMinMatch <= n) {
    uint32_t v = load32(p + i);
    uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
    uint32_t seen = head_[h];
    head_[h] = base_ + (uint32_t)i + 1;
    size_t from = seen > base_ ? seen - base_ - 1 : i;
    if (from < i && i - from <= kWindow && load32(p + from) == v) {
      size_t len = kMinMatch;
      while (i + len < n && len < kMaxMatch && p[from + len] == p[i + len]) len++;
      matches++;
      i += len;
      continue;
    }
    freq[p[i++]]++;
    literals++;
  }
  for (; i < n; i++, literals++) freq[p[i]]++;
  base_ += (uint32_t)n;
  double bits = 0;
  for (uint32_t f : freq)
    if (f) bits -= f * log2((double)f / (double)literals);
  return (size_t)(bits / 8) + matches * kMatchCost + kHeaderCost;
}
