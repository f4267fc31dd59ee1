// Whether the Crushed method pays, judged in one place for the archive
// writer and the encoder. Nearly every file the builder packs is freshly
// encrypted, and ciphertext does not shrink except where whole 512-byte
// chunks repeat (equal plaintext chunks). What decides is how far bytes are
// from noise: the order-0 entropy of the bytes that matches do not cover.
//   - Before an entry: a Crushed attempt is made when an estimate over
//     samples of the file (its matches, and the other bytes at their
//     entropy) comes below try_percent of the bytes sampled.
//   - Inside the encoder: a segment whose bytes outside repeated chunks are
//     noise (within 0.05 bits a byte of what random bytes show) is coded raw,
//     without a match search.
//   - During and after an attempt: Crushed data stands only while it is
//     smaller than the bytes it stands for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

constexpr size_t kDefaultTryPercent = 98;

class CrushDecision {
 public:
  explicit CrushDecision(size_t try_percent = kDefaultTryPercent);

  // Reads up to n bytes at offset `at` of the file being judged into p;
  // returns the count (0 when that fails).
  using ReadAt = std::function<size_t(uint64_t at, uint8_t* p, size_t n)>;

  // Whether to try Crushed on a file of `size` bytes whose first n bytes are
  // head[0..n) (all of it when size == n). The estimate looks at two windows
  // of the head and, in a file more than twice as long, at one window at
  // each quarter of the file, which it reads with read_at (not called, and
  // may be empty, for a shorter file).
  bool worth_trying(const uint8_t* head, size_t n, uint64_t size, const ReadAt& read_at);

  // Whether Crushed data of `crushed` bytes is worth keeping in place of
  // `stored` bytes.
  static bool pays(uint64_t crushed, uint64_t stored) { return crushed < stored; }

  // Whether n bytes with the byte counts hist[] are noise: their entropy
  // within 0.05 bits a byte of what n uniform random bytes show. Fewer than
  // 1024 bytes are not judged noise.
  static bool is_noise(const uint32_t hist[256], uint32_t n);

  // Estimated Crushed size of p[0..n): greedy matches of 4 bytes or more
  // within the 4096-byte window (one candidate per hash slot), each counted
  // as 3 bytes, and the remaining literals at their order-0 entropy, plus a
  // block header. About a nanosecond per byte; random bytes come out at
  // about n, repeats and text well below.
  size_t estimate(const uint8_t* p, size_t n);

 private:
  size_t spread(const uint8_t* p, size_t n, int windows, size_t* sampled);

  size_t try_percent_;
  // Positions seen by estimate(), as base_ + index + 1: entries at or below
  // base_ are from earlier calls, so the table never needs clearing.
  std::vector<uint32_t> head_;
  uint32_t base_ = 0;
  std::vector<uint8_t> sample_;  // a window read from the file
};
