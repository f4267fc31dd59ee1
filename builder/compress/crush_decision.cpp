#include "builder/compress/crush_decision.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <numbers>

#include "builder/compress/crushed_match.h"

namespace {

constexpr size_t kWindow = 4096;      // reach of a Crushed match, and a sample's size
constexpr size_t kMinMatch = 4, kMaxMatch = 256;
constexpr size_t kMatchCost = 3;      // bytes per match: length and position codes
constexpr size_t kHeaderCost = 64;    // code lengths sent at a block's head
constexpr int kHashBits = 13;
constexpr size_t kStride = 4;         // positions between match lookups
constexpr int kHeadWindows = 2;       // samples of a file's head
constexpr int kQuarterSamples = 3;    // further samples of a long file

// f * log2(f) for the counts a window can hold, made once.
const std::vector<float>& f_log_f() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kWindow + 1, 0.0f);
    for (size_t f = 1; f < t.size(); f++) t[f] = (float)(f * log2((double)f));
    return t;
  }();
  return table;
}

double f_log2_f(size_t f) {
  const std::vector<float>& t = f_log_f();
  return f < t.size() ? t[f] : f * log2((double)f);
}

// Bits that `total` bytes with the byte counts freq[] take at their order-0
// entropy: total log total - the sum of f log f.
double entropy_bits(const uint32_t freq[256], size_t total) {
  double bits = f_log2_f(total);
  for (int c = 0; c < 256; c++) bits -= f_log2_f(freq[c]);
  return bits;
}

}  // namespace

CrushDecision::CrushDecision(size_t try_percent)
    : try_percent_(try_percent), head_(size_t(1) << kHashBits, 0), sample_(kWindow) {}

bool CrushDecision::is_noise(const uint32_t hist[256], uint32_t n) {
  if (n < 1024) return false;
  // n uniform random bytes fall short of 8 bits a byte by 255 / (2 ln 2)
  // bits in all, on average (twice their shortfall in nats is the
  // chi-square of their counts, 255 on average).
  double shortfall = 8.0 * n - entropy_bits(hist, n);
  return shortfall <= 255.0 / (2 * std::numbers::ln2) + 0.05 * n;
}

size_t CrushDecision::estimate(const uint8_t* p, size_t n) {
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
    uint32_t v = crushed::load_native32(p + i);
    uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
    uint32_t seen = head[h];
    head[h] = base + (uint32_t)i + 1;
    size_t from = seen > base ? seen - base - 1 : i;  // i: no candidate
    // One branch that is almost never taken on noise, where the time goes.
    bool hit = (from < i) & (i - from <= kWindow) & (crushed::load_native32(p + from) == v);
    if (!hit) continue;
    size_t len = kMinMatch;
    while (i + len < n && len < kMaxMatch && p[from + len] == p[i + len]) len++;
    count_literals(lit_from, i);
    lit_from = i + len;
    covered += len;
    matches++;
  }
  count_literals(lit_from, n);
  base_ += (uint32_t)n;
  return (size_t)(entropy_bits(freq, n - covered) / 8) + matches * kMatchCost + kHeaderCost;
}

// The estimate over `windows` windows spread evenly over p[0..n) (all of it
// when that is no longer); *sampled gets the number of bytes looked at.
size_t CrushDecision::spread(const uint8_t* p, size_t n, int windows, size_t* sampled) {
  if (n <= windows * kWindow) {
    *sampled = n;
    return estimate(p, n);
  }
  size_t total = 0;
  for (int k = 0; k < windows; k++)
    total += estimate(p + (n - kWindow) * k / (windows - 1 ? windows - 1 : 1), kWindow);
  *sampled = windows * kWindow;
  return total;
}

bool CrushDecision::worth_trying(const uint8_t* head, size_t n, uint64_t size, const ReadAt& read_at) {
  size_t sampled = 0;
  size_t guess = spread(head, n, kHeadWindows, &sampled);
  if (size > 2 * (uint64_t)n) {
    for (int k = 1; k <= kQuarterSamples; k++) {
      size_t got = read_at(size * k / (kQuarterSamples + 1), sample_.data(), kWindow);
      guess += estimate(sample_.data(), got);
      sampled += got;
    }
  }
  return guess * 100 < sampled * try_percent_;
}
