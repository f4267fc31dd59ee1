// Encoder -> decoder round trips: whatever the encoder writes must decode
// with the stub's decoder to the input, take exactly the stream's bytes,
// and give the CRC of the stream.
//
// Input: byte 0 picks the level (bit 0), the shape of the data (bits 1-2)
// and the piece size for write() (bits 3-7: 0 one piece, 31 single bytes,
// else that many times 997 bytes); the rest is the payload:
//   shape 0  the payload as it is
//   shape 1  each payload byte selects one of 8 pseudo-random 512-byte
//            chunks (ciphertext-like data with chunk repeats)
//   shape 2  the payload repeated (long matches)
// Inputs are cut to 8 KiB (4 KiB at the max level, whose parse is slower):
// the encoder's paths all show at that size.
//   shape 3  pseudo-random bytes seeded by the payload, with payload bytes
//            written over them every 97 bytes (mostly raw, a little not)
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "builder/compress/crushed_encoder.h"
#include "stub/archive/crc32.h"
#include "stub/archive/crushed.h"
#include "tests/support/memory_source.h"

namespace {

constexpr size_t kMaxData = 8 * 1024;  // keeps a run to about a millisecond

std::vector<uint8_t> shape(int kind, const uint8_t* p, size_t n) {
  std::vector<uint8_t> d;
  switch (kind) {
    case 0:
      d.assign(p, p + n);
      break;
    case 1: {
      uint8_t chunks[8][512];
      std::mt19937 gen(12345);
      for (auto& c : chunks)
        for (auto& b : c) b = (uint8_t)gen();
      for (size_t i = 0; i < n && d.size() < kMaxData; i++) d.insert(d.end(), chunks[p[i] & 7], chunks[p[i] & 7] + 512);
      if (n) d.resize(d.size() - p[0] % 64);  // a short last chunk
      break;
    }
    case 2:
      while (n && d.size() + n <= kMaxData) d.insert(d.end(), p, p + n);
      break;
    default: {
      std::mt19937 gen((uint32_t)n);
      d.resize(std::min<size_t>(n * 64, kMaxData));
      for (auto& b : d) b = (uint8_t)gen();
      for (size_t i = 0; i < n && i * 97 < d.size(); i++) d[i * 97] = p[i];
      break;
    }
  }
  if (d.size() > kMaxData) d.resize(kMaxData);
  return d;
}

bool collect(void* ctx, const uint8_t* p, size_t n) {
  auto* out = (std::vector<uint8_t>*)ctx;
  out->insert(out->end(), p, p + n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CrushLevel level = (data[0] & 1) ? CrushLevel::kMax : CrushLevel::kFast;
  std::vector<uint8_t> input = shape((data[0] >> 1) & 3, data + 1, size - 1);
  if (level == CrushLevel::kMax && input.size() > kMaxData / 2) input.resize(kMaxData / 2);
  size_t v = data[0] >> 3;
  size_t piece = v == 0 ? SIZE_MAX : v == 31 ? 1 : v * 997;

  std::vector<uint8_t> stream;
  CrushedEncoder enc(level, collect, &stream);
  for (size_t at = 0; at < input.size(); at += std::min(piece, input.size() - at))
    if (!enc.write(input.data() + at, std::min(piece, input.size() - at))) abort();
  if (!enc.finish()) abort();
  if (enc.bytes_in() != input.size() || enc.bytes_out() != stream.size()) abort();

  if (!crc_table_build()) abort();
  MemorySource src{stream.data(), stream.size()};
  if (crushed_reset(src.source(), (uint32_t)stream.size()) != 0) abort();
  uint8_t window[kCrushedWindow];
  for (size_t done = 0; done < input.size();) {
    uint32_t n = (uint32_t)std::min<size_t>(kCrushedWindow, input.size() - done);
    if (crushed_produce(nullptr, n, window, nullptr) != 0) abort();
    if (memcmp(window, input.data() + done, n) != 0) abort();
    done += n;
  }
  if (!input.empty() && crushed_taken() != stream.size()) abort();
  if (crushed_unread() != src.pos - crushed_taken()) abort();
  if (~crushed_crc() != ~crc_add_block(0xFFFFFFFFu, stream.data(), crushed_taken())) abort();
  return 0;
}
