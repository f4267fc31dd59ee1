#include "builder/compress/pack_estimate.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

constexpr size_t kWindow = 4096;      // reach of a Crushed match
constexpr size_t kMinMatch = 4, kMaxMatch = 256;
constexpr size_t kMatchCost = 3;      // bytes per match: length and position codes
constexpr size_t kHeaderCost = 64;    // code lengths sent at a block's head
constexpr int kHashBits = 13;
constexpr size_t kStride = 4;       // positions between match lookups

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// f * log2(f) for the counts a window can hold, made once.
const std::vector<float>& f_log_f() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kEstimateWindow + 1, 0.0f);
    for (size_t f = 1; f < t.size(); f++) t[f] = (float)(f * log2((double)f));
    return t;
  }();
  return table;
}

double f_log2_f(size_t f) {
  const std::vector<float>& t = f_log_f();
  return f < t.size() ? t[f] : f * log2((double)f);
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
  uint32_t* head = head_.data();
  const uint32_t base = base_;
  size_t matches = 0, lit_from = 0, covered = 0;
  auto count_literals = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; k++) freq[p[k]]++;
  };
  // Matches are looked for at every fourth position: a quarter of the work,
  // and repeats of whole chunks (the redundancy left in encrypted files)
  // still line up; low-entropy data shows in the literals anyway.
  for (size_t i = 0; i + kMinMatch <= n; i += kStride) {
    if (i < lit_from) continue;  // inside the last match
    uint32_t v = load32(p + i);
    uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
    uint32_t seen = head[h];
    head[h] = base + (uint32_t)i + 1;
    size_t from = seen > base ? seen - base - 1 : i;  // i: no candidate
    // One branch that is almost never taken on noise, where the time goes.
    bool hit = (from < i) & (i - from <= kWindow) & (load32(p + from) == v);
    if (!hit) continue;
    size_t len = kMinMatch;
    while (i + len < n && len < kMaxMatch && p[from + len] == p[i + len]) len++;
    count_literals(lit_from, i);
    lit_from = i + len;
    covered += len;
    matches++;
  }
  count_literals(lit_from, n);
  size_t literals = n - covered;
  base_ += (uint32_t)n;
  // Entropy of the literals: L log L - sum of f log f, in bits.
  double bits = f_log2_f(literals);
  for (uint32_t f : freq) bits -= f_log2_f(f);
  return (size_t)(bits / 8) + matches * kMatchCost + kHeaderCost;
}

size_t CrushEstimate::spread(const uint8_t* p, size_t n, int windows, size_t* sampled) {
  if (n <= windows * kEstimateWindow) {
    *sampled = n;
    return size_of(p, n);
  }
  size_t total = 0;
  for (int k = 0; k < windows; k++)
    total += size_of(p + (n - kEstimateWindow) * k / (windows - 1 ? windows - 1 : 1), kEstimateWindow);
  *sampled = windows * kEstimateWindow;
  return total;
}
