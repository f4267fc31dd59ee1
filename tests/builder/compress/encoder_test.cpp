// The Crushed encoder: every stream it writes, at both levels, decodes with
// the stub's decoder to the input, takes exactly its own length, and stays
// near the size that the input's redundancy allows. And the judgement of
// whether Crushed pays, which the encoder's raw path and the archive writer
// share.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "builder/compress/crush_decision.h"
#include "builder/compress/crushed_encoder.h"
#include "cipher/cipher.h"
#include "cipher/format.h"
#include "stub/archive/crc32.h"
#include "stub/archive/crushed.h"
#include "support/memory_source.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;

// Decodes `stream` to `size` bytes with the stub's decoder and checks what
// the archive relies on: status 0, the CRC over every stored byte, and a
// stream that ends with the byte holding the last code bit (a reader that
// is allowed further sees exactly 32 bits of look-ahead beyond it).
void expect_round_trip(const Bytes& input, const Bytes& stream) {
  ASSERT_TRUE(crc_table_build());
  Bytes padded = stream;
  padded.resize(stream.size() + 8, 0xA5);
  MemorySource mem{padded.data(), padded.size()};
  ASSERT_EQ(crushed_reset(mem.source(), (uint32_t)padded.size()), 0);
  Bytes out;
  uint8_t window[kCrushedWindow];
  for (size_t done = 0; done < input.size();) {
    uint32_t n = (uint32_t)std::min<size_t>(kCrushedWindow, input.size() - done);
    ASSERT_EQ(crushed_produce(nullptr, n, window, nullptr), 0) << "at " << done;
    out.insert(out.end(), window, window + n);
    done += n;
  }
  ASSERT_EQ(out.size(), input.size());
  EXPECT_TRUE(out == input) << "first difference at "
                            << (std::mismatch(out.begin(), out.end(), input.begin()).first - out.begin());
  size_t taken = mem.pos - crushed_unread();
  if (!input.empty()) {
    EXPECT_EQ(taken, stream.size() + 4);
  }
  // With exactly the stream as the compressed size, the CRC covers it all.
  MemorySource exact_mem{stream.data(), stream.size()};
  ASSERT_EQ(crushed_reset(exact_mem.source(), (uint32_t)stream.size()), 0);
  for (size_t done = 0; done < input.size(); done += kCrushedWindow)
    crushed_produce(nullptr, (uint32_t)std::min<size_t>(kCrushedWindow, input.size() - done), window, nullptr);
  EXPECT_EQ(~crushed_crc(), ~crc_add_block(0xFFFFFFFFu, stream.data(), stream.size()));
  EXPECT_EQ(exact_mem.pos - crushed_unread(), stream.size());
}

// Text from a small vocabulary: redundant, but not trivially.
Bytes make_text(size_t n, uint32_t seed) {
  static const char* words[] = {"the ",   "archive ", "of ",  "crushed ", "window ", "and ",
                                "match ", "length ",  "code ", "block ",   "stream ", "is ",
                                "a ",     "byte ",    "\n",    "bits ",    "table ",  "to "};
  std::mt19937 gen(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[gen() % (sizeof words / sizeof *words)];
    b.insert(b.end(), w, w + strlen(w));
    if (gen() % 13 == 0) {
      std::string num = std::to_string(gen() % 100000);
      b.insert(b.end(), num.begin(), num.end());
    }
  }
  b.resize(n);
  return b;
}

// 512-byte chunks, each either fresh random bytes or a copy of the chunk
// k = 1..8 chunks back (0 = fresh), following `pattern` cyclically.
Bytes make_chunks(size_t nchunks, const std::vector<int>& pattern, uint32_t seed) {
  Bytes b = testutil::random_bytes(nchunks * 512, seed);
  for (size_t c = 0; c < nchunks; c++) {
    int k = pattern[c % pattern.size()];
    if (k && c >= (size_t)k) memcpy(&b[c * 512], &b[(c - k) * 512], 512);
  }
  return b;
}

// An encrypted file as the builder hands it over: the plaintext enciphered
// in 512-byte chunks, then the 64-byte tail.
Bytes encrypt(Bytes plain) {
  const uint8_t key[kKeySize] = {'t', 'e', 's', 't', '-', 'k', 'e', 'y', '0', '1', '2', '3',
                                 '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  size_t n = plain.size();
  Bytes body(plain);
  body.resize((n + 511) / 512 * 512, 0);
  CipherSetKey(key, kKeySize);
  uint32_t emit = encrypt_body(body.data(), (uint32_t)n);
  body.resize(emit);
  uint8_t tail[8 + 56];
  uint8_t pkey[kKeySize];
  make_password_key("secret", pkey);
  int t = build_tail(key, pkey, fill_count(n), tail);
  body.insert(body.end(), tail, tail + t);
  return body;
}

// Random bytes, each of the values 0..k-1 equally likely.
Bytes narrow_bytes(size_t n, uint32_t k, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = (uint8_t)(gen() % k);
  return b;
}

// A disk-image-like plaintext: text with zero-filled 512-byte regions.
Bytes sparse_plain(size_t nchunks, uint32_t seed) {
  Bytes b = make_text(nchunks * 512, seed);
  std::mt19937 gen(seed);
  for (size_t c = 0; c < nchunks; c++)
    if (gen() % 3 != 0) memset(&b[c * 512], 0, 512);
  return b;
}

struct Input {
  const char* name;
  Bytes data;
};

std::vector<Input> inputs() {
  std::vector<Input> v;
  v.push_back({"empty", {}});
  v.push_back({"one byte", {0x7F}});
  v.push_back({"one repeated byte", Bytes(300000, 'z')});
  v.push_back({"text", make_text(200000, 1)});
  v.push_back({"random", testutil::random_bytes(150000, 2)});
  {
    // More than 65535 symbols per 64 KiB of input in the parser: letters
    // with few matches, so blocks fill up by symbol count.
    Bytes b = testutil::random_bytes(400000, 3);
    for (auto& c : b) c = (uint8_t)('a' + c % 26);
    v.push_back({"more than 65535 symbols", b});
  }
  {
    Bytes pat = testutil::random_bytes(3000, 4);
    Bytes b;
    for (int i = 0; i < 40; i++) b.insert(b.end(), pat.begin(), pat.end());
    v.push_back({"long matches across chunk ends", b});
  }
  v.push_back({"repeated chunks at 512..4096", make_chunks(700, {0, 1, 0, 2, 3, 0, 4, 5, 6, 0, 7, 8, 0}, 5)});
  v.push_back({"encrypted text", encrypt(make_text(150000, 6))});
  v.push_back({"encrypted sparse image", encrypt(sparse_plain(600, 7))});
  {
    // Text, ciphertext, text: the classifier switches both ways.
    Bytes b = make_text(70000, 8);
    Bytes r = encrypt(make_text(140000, 9));
    b.insert(b.end(), r.begin(), r.end());
    Bytes t = make_text(70000, 10);
    b.insert(b.end(), t.begin(), t.end());
    v.push_back({"text, ciphertext, text", b});
  }
  return v;
}

class EncoderRoundTrip : public ::testing::TestWithParam<CrushLevel> {};

TEST_P(EncoderRoundTrip, EveryInputDecodesBack) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    Bytes stream = crush(in.data.data(), in.data.size(), GetParam());
    expect_round_trip(in.data, stream);
  }
}

// Written in pieces of any size, the stream is the same as in one piece.
TEST_P(EncoderRoundTrip, StreamingDoesNotChangeTheOutput) {
  Bytes data = make_text(150000, 11);
  Bytes r = encrypt(make_text(80000, 12));
  data.insert(data.end(), r.begin(), r.end());
  Bytes whole = crush(data.data(), data.size(), GetParam());
  for (size_t piece : {1, 7, 4096, 65536 + 300}) {
    Bytes out;
    CrushedEncoder enc(
        GetParam(),
        [](void* ctx, const uint8_t* p, size_t n) {
          ((Bytes*)ctx)->insert(((Bytes*)ctx)->end(), p, p + n);
          return true;
        },
        &out);
    for (size_t at = 0; at < data.size(); at += piece)
      ASSERT_TRUE(enc.write(data.data() + at, std::min(piece, data.size() - at)));
    ASSERT_TRUE(enc.finish());
    EXPECT_TRUE(out == whole) << "pieces of " << piece;
    EXPECT_EQ(enc.bytes_in(), data.size());
    EXPECT_EQ(enc.bytes_out(), out.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EncoderRoundTrip, ::testing::Values(CrushLevel::kFast, CrushLevel::kMax),
                         [](const auto& info) { return info.param == CrushLevel::kFast ? "Fast" : "Max"; });

// Sizes that show whether the redundancy was found.
TEST(Encoder, SizesFollowTheRedundancy) {
  for (CrushLevel level : {CrushLevel::kFast, CrushLevel::kMax}) {
    auto size = [&](const Bytes& b) { return crush(b.data(), b.size(), level).size(); };
    EXPECT_LT(size(Bytes(300000, 'z')), 300u);  // 1172 matches of 256
    Bytes random = testutil::random_bytes(200000, 13);
    EXPECT_LT(size(random), random.size() + random.size() / 500 + 64);
    EXPECT_LT(size(make_text(200000, 14)), 200000u / 3);
    // Bytes that miss part of the alphabet are not noise: parsed, they come
    // out smaller than they went in.
    Bytes narrow = narrow_bytes(200000, 240, 17);
    EXPECT_LT(size(narrow), narrow.size());
    // Ciphertext with repeated chunks: the unique chunks cost their size,
    // each repeated chunk a few bytes.
    Bytes plain = sparse_plain(800, 15);
    size_t zero_chunks = 0;
    for (size_t c = 0; c < 800; c++) zero_chunks += plain[c * 512] == 0 && plain[c * 512 + 511] == 0;
    Bytes enc = encrypt(plain);
    size_t unique = enc.size() - (zero_chunks - 1) * 512;
    EXPECT_LT(size(enc), unique + unique / 100 + zero_chunks * 10);
  }
}

TEST(CrushDecision, TellsNoiseFromBytesThatStillShrink) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool noise;
  };
  Bytes cipher = encrypt(make_text(20000, 18));
  cipher.resize(16384);  // the enciphered chunks, without the tail
  const Case cases[] = {
      {"random bytes", testutil::random_bytes(16384, 19), true},
      {"ciphertext", cipher, true},
      {"bytes of 250 values", narrow_bytes(16384, 250, 20), true},
      // About 0.09 bits a byte short of noise, though the counts of the
      // values present are as even as random bytes'.
      {"bytes of 240 values", narrow_bytes(16384, 240, 21), false},
      {"text", make_text(16384, 22), false},
      {"too few random bytes to judge", testutil::random_bytes(1000, 23), false},
  };
  for (const Case& c : cases) {
    uint32_t hist[256] = {0};
    for (uint8_t b : c.bytes) hist[b]++;
    EXPECT_EQ(CrushDecision::is_noise(hist, (uint32_t)c.bytes.size()), c.noise) << c.what;
  }
}

// The estimate looks past the head of a long file: redundancy that lies
// only further on still makes Crushed worth a try.
TEST(CrushDecision, SamplesALongFileBeyondItsHead) {
  const size_t head = 64 * 1024;
  struct Case {
    const char* what;
    Bytes file;
    bool worth;
  };
  Bytes zero_tail = testutil::random_bytes(1 << 20, 24);
  std::fill(zero_tail.begin() + 200000, zero_tail.end(), 0);
  Bytes short_noise = testutil::random_bytes(2 * head, 26);
  std::fill(short_noise.begin() + head, short_noise.end(), 0);
  const Case cases[] = {
      {"noise throughout", testutil::random_bytes(1 << 20, 25), false},
      {"noise, then zeros", zero_tail, true},
      {"too short for samples: only the head counts", short_noise, false},
  };
  for (const Case& c : cases) {
    CrushDecision decision;
    const Bytes& f = c.file;
    bool worth = decision.worth_trying(f.data(), head, f.size(), [&](uint64_t at, uint8_t* p, size_t n) {
      n = std::min<size_t>(n, f.size() - (size_t)at);
      memcpy(p, f.data() + at, n);
      return n;
    });
    EXPECT_EQ(worth, c.worth) << c.what;
  }
}

// A sink that fails stops the encoder.
TEST(Encoder, FailingSinkStopsTheStream) {
  Bytes data = make_text(300000, 16);
  int calls = 0;
  CrushedEncoder enc(
      CrushLevel::kFast, [](void* ctx, const uint8_t*, size_t) { return ++*(int*)ctx < 2; }, &calls);
  bool ok = enc.write(data.data(), data.size()) && enc.finish();
  EXPECT_FALSE(ok);
  EXPECT_FALSE(enc.write(data.data(), 10));
  EXPECT_EQ(calls, 2);
}

}  // namespace
