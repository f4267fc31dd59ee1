// Recovery in-process: a journal whose run still holds it is left alone;
// once the run is gone, the file it encrypted comes back from its backup.
#include <gtest/gtest.h>

#include <string>

#include "builder/file_utils.h"
#include "builder/journal.h"
#include "builder/recovery.h"
#include "cipher/crypt_file.h"
#include "cipher/format.h"
#include "platform/platform.h"
#include "source_files.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;

TEST(Recovery, AJournalWhoseRunLivesIsLeftAloneUntilTheRunIsGone) {
  testutil::TempDir tmp;
  const std::string dir = tmp.path().string() + pf::kSeparator;
  const std::string source = dir + "report.txt", backup = dir + "KB1";
  const Bytes plain = testutil::random_bytes(5000, 11);
  sources::make_file(source, plain);
  pf::FileStatus before;
  pf::File f;
  ASSERT_TRUE(pf::file_open(&f, source.c_str(), pf::kOpenRead, nullptr));
  ASSERT_TRUE(pf::file_status(f, &before, nullptr));
  pf::file_close(&f, nullptr);
  testutil::write_file(backup, plain);

  // A run that has encrypted the file and still lives.
  uint8_t file_key[kKeySize], password_key[kKeySize], trailer[kTrailerSize];
  pf::random_bytes(file_key, sizeof file_key);
  make_password_key("secret", password_key);
  build_export_trailer(file_key, password_key, trailer);
  JournalWriter journal;
  std::string reason;
  ASSERT_TRUE(journal.Create(dir, &reason)) << reason;
  journal.AddTail(ContentCrc::of(trailer, sizeof trailer));
  journal.AddSource(JournalSource{source, backup, plain.size(), before.times, before.attributes,
                                  ContentCrc::of(plain.data(), plain.size())});
  ASSERT_TRUE(journal.Commit(true, &reason)) << reason;
  ASSERT_EQ(0, CryptFileInPlace(source.c_str(), file_key, password_key, kCryptEncrypt));
  const Bytes encrypted = testutil::read_file(source);

  RecoveryReport live = RecoverInterruptedRunsIn({dir});
  EXPECT_TRUE(live.Empty());
  EXPECT_EQ(encrypted, testutil::read_file(source));
  EXPECT_TRUE(pf::file_exists(journal.path().c_str()));
  EXPECT_TRUE(pf::file_exists(backup.c_str()));

  journal.Close();  // the run ends without a word
  RecoveryReport done = RecoverInterruptedRunsIn({dir});
  EXPECT_EQ(std::vector<std::string>{journal.path()}, done.journals);
  EXPECT_EQ(std::vector<std::string>{source}, done.restored);
  EXPECT_TRUE(done.Complete());
  EXPECT_NE(std::string::npos, RecoveryReportText(done).find(source));
  EXPECT_TRUE(sources::state_of(source) == (sources::FileState{plain, before.times.modified, before.attributes}));
  EXPECT_FALSE(pf::file_exists(journal.path().c_str()));
  EXPECT_FALSE(pf::file_exists(backup.c_str()));
}

}  // namespace
