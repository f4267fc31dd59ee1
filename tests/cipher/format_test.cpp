// The encrypted-file format: layout, fill counts, the two ways of checking a
// key, the trailer, and the self-test.
#include <gtest/gtest.h>
#include <string.h>

#include "cipher/cipher.h"
#include "cipher/format.h"
#include "cipher/selftest.h"
#include "support/encrypted.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;

using Keys = testutil::RunKeys;

// The seed varies the run's keys while the password stays as given.
Keys make_keys(const char* password, uint32_t seed = 1) { return testutil::run_keys(password, seed); }

Bytes encrypt(const Bytes& plain, const Keys& k) { return testutil::encrypt_bytes(plain, k); }

// Decrypts a whole encrypted file in one call. The buffer is rounded up to whole 512-byte chunks,
// and decrypt_body gets offset 0 and the plaintext length enc.size() - 64, returning how many
// bytes to keep. For 1000 plaintext bytes, 1064 encrypted bytes fill a 1536-byte buffer.
Bytes decrypt(const Bytes& enc, const uint8_t* file_key) {
  size_t plain = enc.size() - 64;
  Bytes buf((enc.size() + 511) / 512 * 512);
  memcpy(buf.data(), enc.data(), enc.size());
  CipherSetKey(file_key, 24);
  uint32_t keep = decrypt_body(buf.data(), (uint32_t)enc.size(), 0, plain);
  return Bytes(buf.begin(), buf.begin() + keep);
}

TEST(EncryptedFormat, LayoutAndRoundTripAroundBoundaries) {
  Keys k = make_keys("secret");
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 511u, 512u, 513u, 1000u, 1024u, 4097u}) {
    SCOPED_TRACE(n);
    Bytes plain = testutil::random_bytes(n, (uint32_t)n + 1);
    Bytes enc = encrypt(plain, k);
    ASSERT_EQ(n + 64, enc.size());
    // Body plus fill must come to n + 8. For n = 9 the body is 16 bytes and the fill 1; for n = 0
    // the body is empty and the fill 8. Every fill byte must be zero.
    int f = fill_count(n);
    size_t body = (n + 7) / 8 * 8;
    EXPECT_EQ(body + (size_t)f, n + 8);
    for (int i = 0; i < f; i++) EXPECT_EQ(0, enc[body + i]);
    const uint8_t* tail = enc.data() + n;
    EXPECT_TRUE(is_signature(tail + kTailSignature));
    EXPECT_EQ(0, memcmp(tail + kTailSignature, "QWD47TRN", 8));
    uint8_t unwrapped[24];
    ASSERT_TRUE(check_tail_stub(tail, k.password, unwrapped));
    EXPECT_EQ(0, memcmp(unwrapped, k.file, 24));
    EXPECT_TRUE(check_tail_builder(tail, k.file, k.password));
    EXPECT_EQ(plain, decrypt(enc, unwrapped));
  }
}

TEST(EncryptedFormat, DecryptKeepsOnlyBytesBeforeThePlaintextEnd) {
  // N = 1000: the reader's chunks are 512, 512 and 40 bytes; it keeps 512,
  // 488 and 0 of them.
  Keys k = make_keys("pw");
  Bytes plain = testutil::random_bytes(1000, 3);
  Bytes enc = encrypt(plain, k);
  ASSERT_EQ(1064u, enc.size());
  CipherSetKey(k.file, 24);
  uint32_t keeps[3];
  for (int c = 0; c < 3; c++) {
    uint32_t n = c < 2 ? 512 : 40;
    uint8_t buf[512];
    memcpy(buf, enc.data() + 512 * c, n);
    keeps[c] = decrypt_body(buf, n, 512u * c, 1000);
  }
  EXPECT_EQ(512u, keeps[0]);
  EXPECT_EQ(488u, keeps[1]);
  EXPECT_EQ(0u, keeps[2]);
}

// Two files of 10 and 700 bytes under the same keys must share the last 48 bytes of their tails.
TEST(EncryptedFormat, FilesOfOneRunShareTheirKeyFields) {
  Keys k = make_keys("run");
  Bytes a = encrypt(testutil::random_bytes(10, 1), k), b = encrypt(testutil::random_bytes(700, 2), k);
  EXPECT_EQ(0, memcmp(a.data() + a.size() - 48, b.data() + b.size() - 48, 48));
}

TEST(EncryptedFormat, PasswordChecks) {
  Keys k = make_keys("Secret12");
  Bytes enc = encrypt(testutil::bytes_of("hello"), k);
  const uint8_t* tail = enc.data() + enc.size() - 64;
  struct Case {
    const char* password;
    bool opens;
  } cases[] = {
      {"Secret12", true},
      {"Secret1", false},
      {"secret12", false},   // a change of case in the first four characters
      {"SecrET12", true},    // later characters reach the cipher by their low five bits only
      {"", false},
      {"Secret12x", false},
  };
  for (const Case& c : cases) {
    uint8_t pk[24], fk[24];
    // Each candidate is turned into a password key and tried on the same tail. check_tail_stub
    // must succeed exactly where the table says.
    make_password_key(c.password, pk);
    EXPECT_EQ(c.opens, check_tail_stub(tail, pk, fk)) << c.password;
  }
  // The builder's check compares the wrapped key itself.
  uint8_t pk[24];
  make_password_key("Secret1", pk);
  EXPECT_FALSE(check_tail_builder(tail, k.file, pk));
}

// The password key is the password's bytes followed by zeros up to 24 bytes, here 8 bytes then 16
// zeros.
TEST(EncryptedFormat, PasswordKeyIsTypedTextThenZeros) {
  uint8_t key[24];
  make_password_key("abcdEFGH", key);
  EXPECT_EQ(0, memcmp(key, "abcdEFGH", 8));
  for (int i = 8; i < 24; i++) EXPECT_EQ(0, key[i]);
}

// The trailer is the signature followed by the 48 bytes found at kTailWrappedKey in a tail made
// with the same keys.
TEST(EncryptedFormat, ExportTrailer) {
  Keys k = make_keys("pw", 7);
  uint8_t trailer[56];
  build_export_trailer(k.file, k.password, trailer);
  EXPECT_EQ(0, memcmp(trailer, "QWD47TRN", 8));
  Bytes enc = encrypt(testutil::bytes_of("abc"), k);
  const uint8_t* tail = enc.data() + enc.size() - 64;
  EXPECT_EQ(0, memcmp(trailer + 8, tail + kTailWrappedKey, 48));
}

TEST(EncryptedFormat, KeyCheckTextIsFixed) {
  uint8_t text[24];
  fill_key_check_text(text);
  EXPECT_EQ(0, memcmp(text, "SEALPOST-KEYCHECK-V1.1.0", 24));
  EXPECT_TRUE(matches_key_check_text(text));
  // Flipping the low bit of the last byte must make the match fail. The built-in key must then
  // hold only printable characters other than space.
  text[23] ^= 1;
  EXPECT_FALSE(matches_key_check_text(text));
  uint8_t builtin[24];
  fill_builtin_key(builtin);
  for (uint8_t c : builtin) EXPECT_TRUE(c >= 0x21 && c < 0x7F);
}

// --- self-test ------------------------------------------------------------

void leave_output_alone(const uint8_t*, uint8_t*, const uint8_t* key, uint16_t, uint16_t kl) {
  // Replaces decrypt_buffer. It sets the key as the engine's operation would but never writes its
  // output, so a self-test that uses it must fail.
  CipherSetKey(key, kl);
}

// Decrypts each of the 64 blocks on its own, dropping the chaining within the chunk, which the
// self-test must notice.
void decrypt_chunk_without_chaining(uint8_t* chunk) {
  for (int off = 0; off < 512; off += 8) DecryptBlock(chunk + off);
}

// The unchanged engine_ops must pass. Replacing either single operation with a broken one must
// make SelfTestPasses return false.
TEST(CipherSelfTest, PassesOnTheEngineAndCatchesBrokenOperations) {
  EXPECT_TRUE(SelfTestPasses(engine_ops()));
  SelfTestOps broken = engine_ops();
  broken.decrypt_buffer = leave_output_alone;
  EXPECT_FALSE(SelfTestPasses(broken));
  broken = engine_ops();
  broken.decrypt_chunk = decrypt_chunk_without_chaining;
  EXPECT_FALSE(SelfTestPasses(broken));
}

}  // namespace
