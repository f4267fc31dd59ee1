// The builder's in-place encryption and decryption, on real files.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/cipher.h"
#include "cipher/crypt_file.h"
#include "cipher/format.h"
#include "platform/platform.h"
#include "support/message_boxes.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;
using testutil::TempDir;

using testutil::g_boxes;
using testutil::record_box;

// Each test gets a fresh temporary directory, records message boxes in g_boxes instead of showing
// them, and uses a random 24-byte file key with the password key made from "pass".
class FileProcedures : public testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    // The hook is cleared again in TearDown, so that later tests do not record into g_boxes.
    pf::set_message_box_hook(record_box);
    Bytes f = testutil::random_bytes(24, 42);
    memcpy(file_key, f.data(), 24);
    make_password_key("pass", password_key);
  }
  void TearDown() override { pf::set_message_box_hook(nullptr); }

  // Writes content under name in the test directory and returns the full path used by
  // CryptFileInPlace.
  std::string make(const std::string& name, const Bytes& content) {
    std::string p = dir.file(name);
    testutil::write_file(p, content);
    return p;
  }

  TempDir dir;
  uint8_t file_key[24];
  uint8_t password_key[24];
};

// Sizes at 0 and around 8, 64, 512 and 65536 check four things. Encryption must add exactly 64
// bytes and place the signature at n + kTailSignature. From 16 bytes up, the first 16 must differ
// from the plaintext. Decryption must restore the plaintext.
TEST_F(FileProcedures, BuilderRoundTripAroundBoundaries) {
  for (size_t n : {0u, 1u, 8u, 63u, 64u, 512u, 513u, 1000u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE(n);
    Bytes plain = testutil::random_bytes(n, (uint32_t)n);
    std::string p = make("data.bin", plain);
    ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt));
    Bytes enc = testutil::read_file(p);
    ASSERT_EQ(n + 64, enc.size());
    EXPECT_TRUE(is_signature(enc.data() + n + kTailSignature));
    if (n >= 16) {
      EXPECT_NE(0, memcmp(enc.data(), plain.data(), 16));
    }
    ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptDecrypt));
    EXPECT_EQ(plain, testutil::read_file(p));
    // data.TMP is the temporary name for data.bin, following the A.TXT case below, so its absence
    // shows that the procedure removed it.
    EXPECT_FALSE(pf::file_exists(dir.file("data.TMP").c_str()));
  }
  // No message box may appear across any of the sizes above.
  EXPECT_TRUE(g_boxes.empty());
}

// Only the first 512-byte chunk is checked. It must equal EncryptChunk under the file key alone,
// so the password key plays no part in the body's encryption.
TEST_F(FileProcedures, BuilderEncryptionEqualsFormatRules) {
  Bytes plain = testutil::random_bytes(1500, 9);
  std::string p = make("x.dat", plain);
  ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt));
  Bytes enc = testutil::read_file(p);
  // Whole chunks are the chained encryption of the plaintext chunks.
  Bytes chunk(plain.begin(), plain.begin() + 512);
  CipherSetKey(file_key, 24);
  EncryptChunk(chunk.data());
  EXPECT_EQ(0, memcmp(enc.data(), chunk.data(), 512));
}

// The modified time and the read-only flag must survive both modes, so each call must succeed on a
// file that is marked read-only.
TEST_F(FileProcedures, TimesAndReadOnlyAttributeSurvive) {
  std::string p = make("ro.txt", testutil::bytes_of("read only content"));
  pf::FileTimes t;
  t.modified = 1000000000LL * 1000000000;  // 2001-09-09
  ASSERT_TRUE(pf::set_times(p.c_str(), t));
  ASSERT_TRUE(pf::set_attributes(p.c_str(), pf::kAttrReadOnly | pf::kAttrArchive));
  for (int mode : {kCryptEncrypt, kCryptDecrypt}) {
    ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, mode)) << mode;
    uint32_t attrs = 0;
    ASSERT_TRUE(pf::get_attributes(p.c_str(), &attrs));
    EXPECT_TRUE(attrs & pf::kAttrReadOnly);
    pf::FileTimes got;
    ASSERT_TRUE(pf::get_times(p.c_str(), &got));
    EXPECT_EQ(t.modified, got.modified);
  }
  EXPECT_EQ(testutil::bytes_of("read only content"), testutil::read_file(p));
}

// The last extension of the name part becomes TMP, or .TMP is added when there is none. A name
// already ending in TMP gets KAB. Dots in the directory part never count.
TEST_F(FileProcedures, TemporaryNames) {
  const char sep = pf::kSeparator;
  auto in_dir = [&](const char* name) { return std::string("dir") + sep + name; };
  struct Case {
    std::string path, temp;
  } cases[] = {
      {in_dir("A.TXT"), in_dir("A.TMP")},
      {in_dir("A.TMP"), in_dir("A.KAB")},
      {in_dir("README"), in_dir("README.TMP")},
      {in_dir("REPORT.TMP"), in_dir("REPORT.KAB")},
      // One file to a file system that ignores case: that must not be the
      // temporary name.
      {in_dir("report.tmp"), in_dir(pf::kDriveLetters ? "report.KAB" : "report.TMP")},
      {in_dir("a.b.c"), in_dir("a.b.TMP")},
      {std::string("my.dir") + sep + "README", std::string("my.dir") + sep + "README.TMP"},
      {"plain", "plain.TMP"},
  };
  for (const Case& c : cases) {
    char out[256];
    ASSERT_TRUE(crypt_temp_name(c.path.c_str(), out, sizeof out));
    EXPECT_EQ(c.temp, out) << c.path;
  }
}

// Whichever temporary name notes.tmp gets on this system, the round trip must bring back its
// content.
TEST_F(FileProcedures, LowerCaseTmpExtensionRoundTrips) {
  Bytes plain = testutil::bytes_of("lower-case extension");
  std::string p = make("notes.tmp", plain);
  ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt));
  ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptDecrypt));
  EXPECT_EQ(plain, testutil::read_file(p));
}

// REPORT.TMP takes REPORT.KAB as its temporary name. A stale file there must not block encryption
// or be left behind, and the result must be the plaintext plus the 64-byte tail.
TEST_F(FileProcedures, ExistingTemporaryFileIsReplaced) {
  Bytes plain = testutil::bytes_of("report body");
  std::string p = make("REPORT.TMP", plain);
  make("REPORT.KAB", testutil::bytes_of("stale"));
  ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt));
  EXPECT_FALSE(pf::file_exists(dir.file("REPORT.KAB").c_str()));
  EXPECT_EQ(plain.size() + 64, testutil::read_file(p).size());
}

// The first file is encrypted under another password, so the third case has a real tail that the
// "pass" key cannot open. The 63-byte case is one byte short of a tail.
TEST_F(FileProcedures, BuilderDecryptRefusals) {
  Bytes enc_other;
  {
    std::string p = make("o.bin", testutil::bytes_of("abc"));
    uint8_t other[24];
    make_password_key("other", other);
    ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, other, kCryptEncrypt));
    enc_other = testutil::read_file(p);
  }
  Bytes no_signature(100, 'x');
  struct Case {
    const char* name;
    Bytes content;
    int code;
  } cases[] = {
      {"short", Bytes(63, 0), 8025},
      {"nosig", no_signature, 8064},
      {"otherpw", enc_other, 8051},
  };
  for (const Case& c : cases) {
    std::string p = make(c.name, c.content);
    // Each refusal returns its own code and must leave the file's bytes unchanged, create no .TMP
    // beside it, and show no message box.
    EXPECT_EQ(c.code, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptDecrypt)) << c.name;
    EXPECT_EQ(c.content, testutil::read_file(p)) << c.name;
    EXPECT_FALSE(pf::file_exists((p + ".TMP").c_str()));
  }
  EXPECT_TRUE(g_boxes.empty());
}

// An empty file encrypts to the 64-byte tail alone and decrypts back to zero bytes.
TEST_F(FileProcedures, EmptyPlaintextDecryptsToEmptyFile) {
  std::string p = make("empty", Bytes());
  ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt));
  ASSERT_EQ(64u, testutil::read_file(p).size());
  ASSERT_EQ(0, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptDecrypt));
  EXPECT_TRUE(testutil::read_file(p).empty());
}

TEST_F(FileProcedures, BuilderOpenFailures) {
  std::string missing = dir.file("missing.txt");
  // A missing file returns 8001 + 5 and shows exactly one box, with this caption, the error icon
  // and text that names the path.
  EXPECT_EQ(8001 + 5, CryptFileInPlace(missing.c_str(), file_key, password_key, kCryptEncrypt));
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("Error Opening File", g_boxes[0].caption);
  EXPECT_EQ("Cannot open " + missing + ": Access is denied.\n\nMake sure the file is not currently in use.",
            g_boxes[0].text);
  EXPECT_TRUE(g_boxes[0].flags & pf::kBoxIconError);

  // A file that someone else holds open exclusively.
  g_boxes.clear();
  std::string p = make("busy.txt", testutil::bytes_of("busy"));
  pf::File holder;
  // The exclusive read handle makes the procedure's own open fail. The file must stay untouched
  // and exactly one box is shown.
  ASSERT_TRUE(pf::file_open(&holder, p.c_str(), pf::kOpenRead | pf::kOpenExclusive, nullptr));
  EXPECT_EQ(8001 + 11, CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt));
  pf::file_close(&holder, nullptr);
  EXPECT_EQ(1u, g_boxes.size());
  EXPECT_EQ(testutil::bytes_of("busy"), testutil::read_file(p));

  // The temporary name taken by a directory: it cannot be created.
  g_boxes.clear();
  p = make("blocked.txt", testutil::bytes_of("blocked"));
  // A directory occupies the temporary name, so creating the temporary file fails. The test
  // accepts any code from 8077 to 8088, a box captioned "ERROR: open" whose text is the source
  // path, and an unchanged source.
  ASSERT_EQ(0u, pf::make_directory(dir.file("blocked.TMP").c_str()));
  int code = CryptFileInPlace(p.c_str(), file_key, password_key, kCryptEncrypt);
  EXPECT_GE(code, 8077);
  EXPECT_LE(code, 8088);
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("ERROR: open", g_boxes[0].caption);
  EXPECT_EQ(p, g_boxes[0].text);
  EXPECT_EQ(testutil::bytes_of("blocked"), testutil::read_file(p));
}

// The 16-byte file must grow by exactly the 56 bytes that build_export_trailer produces. A missing
// exe returns 6 with an "Open EXE error" box.
TEST_F(FileProcedures, ExportTrailerIsAppended) {
  std::string exe = make("DATA.EXE", testutil::bytes_of("stub and archive"));
  ASSERT_EQ(0, AppendExportTrailer(exe.c_str(), file_key, password_key));
  Bytes got = testutil::read_file(exe);
  ASSERT_EQ(16u + 56u, got.size());
  uint8_t want[56];
  build_export_trailer(file_key, password_key, want);
  EXPECT_EQ(0, memcmp(got.data() + 16, want, 56));
  EXPECT_EQ(6, AppendExportTrailer(dir.file("nope.exe").c_str(), file_key, password_key));
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("Open EXE error", g_boxes[0].text);
}

// A failed open tells its cause by its code: 8001 for access denied, 8002
// for a bad path, 8006 for a missing file (the rest of the block below).
TEST_F(FileProcedures, OpenFailuresTellTheirCause) {
  // The 5000-character name is expected to fail with 8002, like the file taken for a folder. The
  // plain file must be unchanged after all three cases.
  std::string file = make("plain.txt", testutil::bytes_of("plain"));
  ASSERT_EQ(0u, pf::make_directory(dir.file("folder").c_str()));
  struct Case {
    const char* what;
    std::string path;
    int code;
  } cases[] = {
      {"a folder", dir.file("folder"), 8001},
      {"a file taken for a folder", file + pf::kSeparator + "inner.txt", 8002},
      {"no room for the temporary name", dir.file(std::string(5000, 'n')), 8002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_boxes.clear();
    EXPECT_EQ(c.code, CryptFileInPlace(c.path.c_str(), file_key, password_key, kCryptEncrypt));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("Error Opening File", g_boxes[0].caption);
  }
  EXPECT_EQ(testutil::bytes_of("plain"), testutil::read_file(file));
}

}  // namespace
