// The Crushed encoder: LZ77 over a 4096-byte window with canonical Huffman
// codes sent at the head of every block; the stub's decoder reads it.
//
// Streaming: input goes in through write() in pieces of any size, output
// leaves through the sink as it is produced, and memory stays bounded
// whatever the input size (about 1 MiB at the fast level, 4 MiB at the max
// level, which keeps the matches of a 64 KiB segment for its parse).
// finish() ends the stream; the last byte written holds the last code bit
// (its unused bits are zero), so the stream's length is its compressed size.
// An empty input gives an empty stream.
//
// Input that looks like ciphertext (noise outside repeated chunks) is coded
// without a match search, near memory speed; whole 512-byte chunks that
// repeat one 512..4096 bytes back (equal plaintext chunks of an encrypted
// file) are still sent as two matches each.
//
// The parts: crushed_encoder.cpp drives the input through 64 KiB segments;
// crushed_raw codes noise, crushed_lazy (fast level) and crushed_max (max
// level) parse the rest; crushed_block writes the blocks; crushed_match
// holds what the match finders share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

enum class CrushLevel {
  kFast,  // lazy matching over hash chains
  kMax,   // near-optimal parsing with iterated code costs
};

class CrushedEncoder {
 public:
  // Receives output bytes as they are produced; returns false to signal a
  // failed write (the encoder then stops and write()/finish() return false).
  using Sink = bool (*)(void* ctx, const uint8_t* data, size_t n);

  CrushedEncoder(CrushLevel level, Sink sink, void* ctx);
  ~CrushedEncoder();
  CrushedEncoder(const CrushedEncoder&) = delete;
  CrushedEncoder& operator=(const CrushedEncoder&) = delete;

  bool write(const uint8_t* data, size_t n);  // any sizes, any number of calls
  bool finish();                               // ends the stream
  uint64_t bytes_in() const;
  uint64_t bytes_out() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The whole stream for a buffer in memory (tests and small inputs).
std::vector<uint8_t> crush(const uint8_t* data, size_t n, CrushLevel level);
