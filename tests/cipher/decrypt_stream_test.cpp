// The stub's decryption while extracting: encrypted files fed to the stream
// in pieces of any size, alone and as the engine's output for Stored and
// Crushed entries, with the checks of their tails.
#include "cipher/decrypt_stream.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "builder/compress/crushed_encoder.h"
#include "cipher/crypt_file.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/reader.h"
#include "support/archive_builder.h"
#include "support/encrypted.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;
using testutil::RunKeys;

class DecryptStreamTest : public testing::Test {
 protected:
  DecryptStreamTest() : run_(testutil::run_keys("secret")), d_(new DecryptStream()) {}

  // Keys the stream as the stub's password check does: with the tail of
  // one of the run's files.
  void key(DecryptStream* d, const RunKeys& run) {
    Bytes tail = testutil::encrypt_bytes(Bytes(), run);
    uint8_t file_key[kKeySize];
    ASSERT_TRUE(check_tail_stub(tail.data(), run.password, file_key));
    decrypt_stream_key(d, tail.data(), file_key);
  }

  // Feeds enc to the stream in pieces of the sizes given (the last one
  // again and again), flushes it and checks the tail; out receives what
  // reached the file.
  TailCheck feed(const Bytes& enc, const std::vector<uint32_t>& pieces, Bytes* out) {
    std::string path = dir_.file("out" + std::to_string(files_++));
    pf::File f;
    EXPECT_TRUE(pf::file_open(&f, path.c_str(), pf::kOpenNew, nullptr));
    decrypt_stream_begin(d_.get(), f, enc.size());
    size_t at = 0;
    for (size_t k = 0; at < enc.size(); k++) {
      uint32_t n = pieces[k < pieces.size() ? k : pieces.size() - 1];
      if (n > enc.size() - at) n = (uint32_t)(enc.size() - at);
      EXPECT_TRUE(decrypt_stream_take(d_.get(), enc.data() + at, n)) << at;
      at += n;
    }
    EXPECT_TRUE(decrypt_stream_flush(d_.get()));
    TailCheck check = decrypt_stream_check(d_.get(), run_.password);
    pf::file_close(&f, nullptr);
    *out = testutil::read_file(path);
    EXPECT_EQ(out->size(), d_->written);
    return check;
  }

  RunKeys run_;
  std::unique_ptr<DecryptStream> d_;
  testutil::TempDir dir_;
  int files_ = 0;
};

// Byte-identical plaintext whatever the sizes, and however the bytes are
// split: pieces smaller than a block, pieces across chunk boundaries,
// pieces across the stream's buffer, and the tail split from the body.
TEST_F(DecryptStreamTest, PlaintextIsWrittenWhateverThePieces) {
  key(d_.get(), run_);
  const std::vector<std::vector<uint32_t>> splits = {
      {1u << 30}, {1}, {7}, {511}, {513}, {4096}, {kDecryptBuffer - 1}, {kDecryptBuffer + 3}, {3, 1000, 61, 1}};
  for (size_t n : {0u, 1u, 63u, 64u, 448u, 511u, 512u, 513u, 1000u, 65472u, 65473u, 65536u, 65537u, 300000u}) {
    Bytes plain = testutil::random_bytes(n, (uint32_t)n + 5);
    Bytes enc = testutil::encrypt_bytes(plain, run_);
    for (const auto& pieces : splits) {
      if (n > 70000 && pieces[0] == 1) continue;  // byte by byte: the small ones tell
      SCOPED_TRACE(testing::Message() << n << " bytes in pieces of " << pieces[0]);
      Bytes out;
      EXPECT_EQ(kTailOpens, feed(enc, pieces, &out));
      EXPECT_EQ(plain, out);
    }
  }
}

// What the builder's file encryption wrote, the stream gives back.
TEST_F(DecryptStreamTest, WhatTheBuilderEncryptedDecrypts) {
  key(d_.get(), run_);
  for (size_t n : {0u, 1u, 511u, 512u, 513u, 65536u, 65600u, 300000u}) {
    SCOPED_TRACE(n);
    Bytes plain = testutil::random_bytes(n, (uint32_t)n + 11);
    std::string path = dir_.file("doc.bin");
    testutil::write_file(path, plain);
    ASSERT_EQ(0, CryptFileInPlace(path.c_str(), run_.file, run_.password, kCryptEncrypt));
    Bytes out;
    EXPECT_EQ(kTailOpens, feed(testutil::read_file(path), {4096}, &out));
    EXPECT_EQ(plain, out);
  }
}

// Tails that fail, each as the decryption of that file would fail it, and
// nothing of the file kept back as plaintext by the check. The stream stays
// keyed for the run: a good file after them still opens.
TEST_F(DecryptStreamTest, TailsThatFail) {
  key(d_.get(), run_);
  Bytes plain = testutil::random_bytes(3000, 9);
  Bytes good = testutil::encrypt_bytes(plain, run_);
  auto damaged = [&](size_t at) {
    Bytes b = good;
    b[b.size() - kTailSize + at] ^= 0x01;
    return b;
  };
  RunKeys other_key = testutil::run_keys("secret", 2);  // the same password
  RunKeys other_password = testutil::run_keys("Secret");
  struct Case {
    const char* what;
    Bytes enc;
    TailCheck check;
  } cases[] = {
      {"shorter than a tail", testutil::random_bytes(63, 1), kTailTooSmall},
      {"empty", Bytes(), kTailTooSmall},
      {"no signature", damaged(kTailSignature + 3), kTailNoSignature},
      {"a plain file", testutil::random_bytes(500, 2), kTailNoSignature},
      {"a damaged key check", damaged(kTailKeyCheck + 5), kTailWrongPassword},
      {"a damaged wrapped key", damaged(kTailWrappedKey), kTailWrongPassword},
      {"another password", testutil::encrypt_bytes(plain, other_password), kTailWrongPassword},
      {"another file key", testutil::encrypt_bytes(plain, other_key), kTailOtherKey},
      {"a good one", good, kTailOpens},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    EXPECT_EQ(c.check, feed(c.enc, {777}, &out));
    if (c.check == kTailOpens) {
      EXPECT_EQ(plain, out);
    } else if (c.enc.size() < (size_t)kTailSize) {
      EXPECT_TRUE(out.empty());
    } else if (c.check == kTailOtherKey) {
      EXPECT_NE(plain, out);  // deciphered with the run's key: not its plaintext
    }
  }
}

// Without a key learnt up front (no file could tell the password), a file
// that opens under the password still fails: its body was not deciphered
// with its key.
TEST_F(DecryptStreamTest, NoKeyLearntFailsEveryFile) {
  Bytes enc = testutil::encrypt_bytes(testutil::random_bytes(100, 3), run_);
  Bytes out;
  EXPECT_EQ(kTailOtherKey, feed(enc, {100}, &out));
  EXPECT_EQ(kTailTooSmall, feed(Bytes(10, 1), {10}, &out));
}

// A write the file refuses fails the piece that needed it (or the flush);
// more bytes than the file's size are refused.
TEST_F(DecryptStreamTest, FailedWritesAndExtraBytes) {
  key(d_.get(), run_);
  Bytes small = testutil::encrypt_bytes(testutil::random_bytes(100, 4), run_);
  Bytes large = testutil::encrypt_bytes(testutil::random_bytes(kDecryptBuffer + 100, 4), run_);
  pf::File closed;
  decrypt_stream_begin(d_.get(), closed, small.size());
  EXPECT_TRUE(decrypt_stream_take(d_.get(), small.data(), (uint32_t)small.size()));
  EXPECT_FALSE(decrypt_stream_flush(d_.get()));
  decrypt_stream_begin(d_.get(), closed, large.size());
  EXPECT_FALSE(decrypt_stream_take(d_.get(), large.data(), (uint32_t)large.size()));

  std::string path = dir_.file("extra");
  pf::File f;
  ASSERT_TRUE(pf::file_open(&f, path.c_str(), pf::kOpenNew, nullptr));
  decrypt_stream_begin(d_.get(), f, small.size());
  EXPECT_TRUE(decrypt_stream_take(d_.get(), small.data(), (uint32_t)small.size() - 1));
  EXPECT_FALSE(decrypt_stream_take(d_.get(), small.data(), 2));
  // Not whole: the flush waits, and the file has no tail.
  EXPECT_TRUE(decrypt_stream_flush(d_.get()));
  EXPECT_EQ(kTailTooSmall, decrypt_stream_check(d_.get(), run_.password));
  pf::file_close(&f, nullptr);
}

// The engine's output for a Stored and a Crushed entry of encrypted files
// goes through the stream as the stub extracts them: byte-identical
// plaintext, the free-space test applied, and EV_DONE after the flush.
TEST_F(DecryptStreamTest, StoredAndCrushedEntriesDecryptOnTheFly) {
  namespace ab = archive_builder;
  key(d_.get(), run_);
  Bytes text;
  for (int i = 0; i < 4000; i++) {
    std::string line = "line " + std::to_string(i) + " of a text that repeats itself\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes binary = testutil::random_bytes(kDecryptBuffer * 2 + 1234, 6);
  Bytes enc_text = testutil::encrypt_bytes(text, run_), enc_binary = testutil::encrypt_bytes(binary, run_);
  ab::Entry crushed = ab::crushed("TEXT.TXT", crush(enc_text.data(), enc_text.size(), CrushLevel::kFast),
                                  (uint32_t)enc_text.size());
  ab::Entry stored = ab::stored("DATA.BIN", enc_binary);
  std::string archive = dir_.file("a.arq");
  testutil::write_file(archive, ab::archive({crushed, stored}));

  engine_start();
  static int64_t s_free;
  FreeSpaceQuery saved = g_free_space;
  g_free_space = [](const char*, int) { return s_free; };
  EntryInfo e = {};
  e.archive = arc_open(archive.c_str(), ARC_READ);
  ASSERT_GE(e.archive, 0);
  for (const Bytes* plain : {&text, &binary}) {
    ASSERT_EQ(0, plain == &text ? read_entry(&e) : next_entry(&e));
    SCOPED_TRACE(e.name);
    for (int64_t free : {(int64_t)e.original_size - 1, (int64_t)e.original_size}) {
      std::string path = dir_.file(std::string(e.name) + std::to_string(free));
      pf::File f;
      ASSERT_TRUE(pf::file_open(&f, path.c_str(), pf::kOpenNew, nullptr));
      decrypt_stream_begin(d_.get(), f, e.original_size);
      e.output = arc_open_sink(decrypt_stream_take, d_.get(), decrypt_stream_flush);
      s_free = free;
      int64_t data = e.data_offset;
      int status = extract_entry_with(&e, nullptr);
      arc_close(e.output);
      pf::file_close(&f, nullptr);
      if (free < (int64_t)e.original_size) {
        EXPECT_EQ(CX_DISKFULL, status);
        EXPECT_TRUE(testutil::read_file(path).empty());
        ASSERT_EQ(data, arc_seek(e.archive, data, 0));
        continue;
      }
      EXPECT_EQ(0, status);
      EXPECT_EQ(kTailOpens, decrypt_stream_check(d_.get(), run_.password));
      EXPECT_TRUE(*plain == testutil::read_file(path));
    }
  }
  arc_close(e.archive);
  g_free_space = saved;
  engine_stop();
}

}  // namespace
