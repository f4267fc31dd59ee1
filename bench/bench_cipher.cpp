// Chunk encryption and decryption over a 64 MiB buffer, the way the file
// procedures call them (many chunks per call).
#include <benchmark/benchmark.h>

#include <vector>

#include "cipher/cipher.h"

namespace {

constexpr size_t kBytes = 64u << 20;
constexpr size_t kBatch = 128;  // chunks per call, as the file procedures use

std::vector<uint8_t>& buffer() {
  static std::vector<uint8_t> b(kBytes, 0x5A);
  return b;
}

void set_key() {
  const uint8_t key[24] = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y', '1', '2', '3', '4',
                           '5', '6', '7', '8', '9', '0', 'a', 'b', 'c', 'd', 'e', 'f'};
  CipherSetKey(key, 24);
}

void BM_EncryptChunk(benchmark::State& state) {
  set_key();
  auto& b = buffer();
  for (auto _ : state) {
    for (size_t off = 0; off < kBytes; off += kBatch * kCipherChunk) EncryptChunks(b.data() + off, kBatch);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

void BM_DecryptChunk(benchmark::State& state) {
  set_key();
  auto& b = buffer();
  for (auto _ : state) {
    for (size_t off = 0; off < kBytes; off += kBatch * kCipherChunk) DecryptChunks(b.data() + off, kBatch);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

// One chunk per call, for comparison with the batched form.
void BM_EncryptChunkSingle(benchmark::State& state) {
  set_key();
  auto& b = buffer();
  for (auto _ : state) {
    for (size_t off = 0; off < kBytes; off += kCipherChunk) EncryptChunk(b.data() + off);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBytes);
}

BENCHMARK(BM_EncryptChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptChunkSingle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
