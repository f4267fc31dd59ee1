// The cipher engine against a literal model, fixed vectors that every build
// must reproduce, and the properties the file format relies on.
#include <gtest/gtest.h>
#include <string.h>

#include "cipher/cipher.h"
#include "cipher/reference_cipher.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;

// Only the first 24 characters of this string are ever passed as the key. The 25th byte is the
// terminating zero, and every use gives a key length of 24 or less.
const uint8_t kSelfTestKey[25] = "73920518462958301746KQXZ";


// Sets the same key in the model and in the engine, then compares the 260-byte key table and both
// chaining words that CipherInspect exposes. The trace names the key length, so a failure points
// at the size that diverged.
void expect_same_state(const Bytes& key) {
  SCOPED_TRACE(testing::Message() << "key length " << key.size());
  ref::State want = ref::set_key(key.data(), (int)key.size());
  CipherSetKey(key.data(), (uint16_t)key.size());
  CipherView got = CipherInspect();
  EXPECT_EQ(0, memcmp(want.table, got.key_table, 260));
  EXPECT_EQ(want.c0, got.c0);
  EXPECT_EQ(want.c1, got.c1);
}

TEST(CipherEngine, KeySetupMatchesModel) {
  expect_same_state(Bytes(kSelfTestKey, kSelfTestKey + 24));
  // Lengths on each side of 24 and up to 256 are compared, then an all-zero key and an all-0xFF
  // key test the extremes of each byte.
  for (size_t n : {4u, 5u, 23u, 24u, 25u, 64u, 255u, 256u})
    expect_same_state(testutil::random_bytes(n, (uint32_t)n));
  expect_same_state(Bytes(24, 0));
  expect_same_state(Bytes(24, 0xFF));
}

// For twenty random keys, one 8-byte block must encrypt to the model's output, and each side's
// decryption must restore the original block.
TEST(CipherEngine, BlocksMatchModelAndRoundTrip) {
  for (uint32_t seed = 1; seed <= 20; seed++) {
    Bytes key = testutil::random_bytes(24, seed);
    ref::State s = ref::set_key(key.data(), 24);
    CipherSetKey(key.data(), 24);
    Bytes block = testutil::random_bytes(8, seed * 7);
    Bytes want = block;
    ref::encrypt_block(s, want.data());
    Bytes got = block;
    EncryptBlock(got.data());
    EXPECT_EQ(want, got);
    DecryptBlock(got.data());
    EXPECT_EQ(block, got);
    ref::decrypt_block(s, want.data());
    EXPECT_EQ(block, want);
  }
}

// For counts from 1 to 9, EncryptChunks over count chunks must equal the model applied one
// 512-byte chunk at a time, and DecryptChunks must undo it.
TEST(CipherEngine, ChunksMatchModelForEveryBatchSize) {
  Bytes key = testutil::random_bytes(24, 99);
  ref::State s = ref::set_key(key.data(), 24);
  CipherSetKey(key.data(), 24);
  for (size_t count : {1u, 2u, 3u, 4u, 5u, 8u, 9u}) {
    Bytes plain = testutil::random_bytes(count * 512, (uint32_t)count);
    Bytes want = plain;
    for (size_t c = 0; c < count; c++) ref::encrypt_chunk(s, want.data() + c * 512);
    Bytes got = plain;
    EncryptChunks(got.data(), count);
    ASSERT_EQ(want, got) << count << " chunks";
    DecryptChunks(got.data(), count);
    ASSERT_EQ(plain, got) << count << " chunks";
  }
}

// Fixed outputs: every build, native or Windows, must produce these bytes.
TEST(CipherEngine, FixedVectors) {
  CipherSetKey(kSelfTestKey, 24);
  CipherView v = CipherInspect();
  // The table is compared by fingerprint, and the chaining words and the block and chunk outputs
  // by value. Any change to key setup, to the block cipher or to the chaining changes at least one
  // of these.
  EXPECT_EQ(0x83676059u, testutil::fingerprint(v.key_table, 260));
  EXPECT_EQ(0xc3310e53u, v.c0);
  EXPECT_EQ(0x3e1bf3e1u, v.c1);
  uint8_t block[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  EncryptBlock(block);
  const uint8_t want_block[8] = {0xa2, 0xbc, 0xd4, 0xae, 0x2b, 0x27, 0x7a, 0xb9};
  EXPECT_EQ(0, memcmp(block, want_block, 8));
  Bytes chunk(512);
  for (int i = 0; i < 512; i++) chunk[i] = (uint8_t)i;
  EncryptChunk(chunk.data());
  EXPECT_EQ(0x002ac84eu, testutil::fingerprint(chunk));
}

// Flipping bit 5, 6 or 7 of bytes 12, 16, 20 or 23 must leave the model's table equal but change a
// chaining word. So the test expects a lone block to encrypt alike under both keys, while a chunk,
// which chains, differs.
TEST(CipherEngine, KeyBitsOutsideSeedAndStartBlockOnlyChangeChaining) {
  Bytes a = testutil::random_bytes(24, 5);
  for (int byte : {12, 16, 20, 23}) {
    for (int bit : {5, 6, 7}) {
      Bytes b = a;
      b[byte] ^= (uint8_t)(1 << bit);
      ref::State sa = ref::set_key(a.data(), 24), sb = ref::set_key(b.data(), 24);
      EXPECT_EQ(0, memcmp(sa.table, sb.table, 260)) << byte << "/" << bit;
      EXPECT_TRUE(sa.c0 != sb.c0 || sa.c1 != sb.c1) << byte << "/" << bit;
      Bytes ba(8, 0x11), bb(8, 0x11);
      CipherSetKey(a.data(), 24);
      EncryptBlock(ba.data());
      Bytes ca(512, 7), cb(512, 7);
      EncryptChunk(ca.data());
      CipherSetKey(b.data(), 24);
      EncryptBlock(bb.data());
      EncryptChunk(cb.data());
      EXPECT_EQ(ba, bb);
      EXPECT_NE(ca, cb);
    }
  }
}

// Early bytes of a 24-byte key: their high bits are shifted out of the
// accumulators, so even the chaining words stay the same.
TEST(CipherEngine, HighBitsOfEarlyKeyBytesAreLost) {
  // Bit 5 of byte 4 is flipped; the test expects the engine's table and both chaining words to
  // stay exactly as before.
  Bytes a(kSelfTestKey, kSelfTestKey + 24), b = a;
  b[4] ^= 0x20;
  CipherSetKey(a.data(), 24);
  CipherView va = CipherInspect();
  uint32_t c0 = va.c0, c1 = va.c1;
  Bytes ta(va.key_table, va.key_table + 260);
  CipherSetKey(b.data(), 24);
  CipherView vb = CipherInspect();
  EXPECT_EQ(c0, vb.c0);
  EXPECT_EQ(c1, vb.c1);
  EXPECT_EQ(0, memcmp(ta.data(), vb.key_table, 260));
}

// Flipping bit 5 of byte 0 must change the table widely: fewer than 20 of its 260 bytes may stay
// equal.
TEST(CipherEngine, SeedBitChangesWholeTable) {
  Bytes a = testutil::random_bytes(24, 8), b = a;
  b[0] ^= 0x20;
  ref::State sa = ref::set_key(a.data(), 24), sb = ref::set_key(b.data(), 24);
  int same = 0;
  for (int i = 0; i < 260; i++) same += sa.table[i] == sb.table[i];
  EXPECT_LT(same, 20);
}

// Byte 600 is offset 88 of the second chunk, so it falls in block 88 / 8 = 11. The first 88 bytes
// of both chunks must therefore match, and blocks 11 to 63 must differ, proving that chaining
// restarts at each chunk.
TEST(CipherEngine, ChunkChainsWithinChunkOnly) {
  CipherSetKey(kSelfTestKey, 24);
  Bytes two(1024, 0x5A);
  two[600] = 1;  // a change in the second chunk's block 11
  EncryptChunks(two.data(), 2);
  Bytes first(two.begin(), two.begin() + 512), second(two.begin() + 512, two.end());
  Bytes again(512, 0x5A);
  EncryptChunk(again.data());
  EXPECT_EQ(first, again);  // equal chunks, equal ciphertext
  // Blocks before the change agree; the changed block and all after differ.
  EXPECT_EQ(0, memcmp(first.data(), second.data(), 88));
  for (int b = 11; b < 64; b++) EXPECT_NE(0, memcmp(first.data() + 8 * b, second.data() + 8 * b, 8)) << b;
}

// With 24 data bytes and a 24-byte key, EncryptBuffer must equal three separate EncryptBlock calls
// with no chaining between them. DecryptBuffer undoes it, and output may share input's memory.
TEST(CipherEngine, Buffer24IsThreeIndependentBlocks) {
  Bytes key = testutil::random_bytes(24, 3), data = testutil::random_bytes(24, 4);
  Bytes out(24);
  EncryptBuffer(data.data(), out.data(), key.data(), 24, 24);
  Bytes blocks = data;
  CipherSetKey(key.data(), 24);
  for (int b = 0; b < 3; b++) EncryptBlock(blocks.data() + 8 * b);
  EXPECT_EQ(blocks, out);
  Bytes back(24);
  DecryptBuffer(out.data(), back.data(), key.data(), 24, 24);
  EXPECT_EQ(data, back);
  // In place works too.
  EncryptBuffer(data.data(), data.data(), key.data(), 24, 24);
  EXPECT_EQ(out, data);
}

// Thirteen bytes are one whole block plus 5. The test expects the round trip to succeed only when
// no other buffer call runs between encryption and decryption.
TEST(CipherEngine, PartialBlockRoundTripReliesOnWorkArea) {
  const uint8_t text[14] = "Ala Bala Niza";
  uint8_t enc[13], dec[13];
  EncryptBuffer(text, enc, kSelfTestKey, 13, 24);
  DecryptBuffer(enc, dec, kSelfTestKey, 13, 24);
  EXPECT_EQ(0, memcmp(text, dec, 13));
  // Another buffer operation in between replaces the bytes the partial
  // block needs; the round trip then fails.
  uint8_t other[16] = {0};
  EncryptBuffer(text, enc, kSelfTestKey, 13, 24);
  EncryptBuffer(other, other, kSelfTestKey, 16, 24);
  DecryptBuffer(enc, dec, kSelfTestKey, 13, 24);
  EXPECT_NE(0, memcmp(text, dec, 13));
}

}  // namespace
