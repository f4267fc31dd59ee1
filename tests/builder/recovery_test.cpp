// Recovery in-process: a journal whose run still holds it is left alone;
// once the run is gone, the file it encrypted comes back from its backup,
// and the beginning of another's encrypted form, which the run was writing
// beside it when it ended, goes. An unfinished export goes; a file made
// under its name since is the user's and stays.
#include <gtest/gtest.h>

#include <cstdio>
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
  // Another file, its encrypted form cut short after a page.
  const std::string other = dir + "notes.txt", other_backup = dir + "KB2", cut = dir + "notes.TMP";
  const Bytes other_plain = testutil::random_bytes(9000, 12);
  testutil::write_file(other, other_plain);
  testutil::write_file(other_backup, other_plain);
  ASSERT_EQ(0, CryptFileInPlace(other_backup.c_str(), file_key, password_key, kCryptEncrypt));
  Bytes head = testutil::read_file(other_backup);
  testutil::write_file(cut, Bytes(head.begin(), head.begin() + 4096));
  testutil::write_file(other_backup, other_plain);
  Bytes first(other_plain.begin(), other_plain.begin() + 512);
  CryptHead(file_key, password_key, first.data());

  JournalWriter journal;
  std::string reason;
  ASSERT_TRUE(journal.Create(dir, &reason)) << reason;
  journal.AddTail(ContentCrc::of(trailer, sizeof trailer));
  journal.AddSource(JournalSource{source, backup, plain.size(), before.times, before.attributes,
                                  ContentCrc::of(plain.data(), plain.size())});
  pf::FileTimes other_times;
  uint32_t other_attributes = 0;
  ASSERT_TRUE(pf::get_times(other.c_str(), &other_times) && pf::get_attributes(other.c_str(), &other_attributes));
  journal.AddSource(JournalSource{other, other_backup, other_plain.size(), other_times, other_attributes,
                                  ContentCrc::of(other_plain.data(), other_plain.size()),
                                  ContentCrc::of(first.data(), first.size())});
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
  EXPECT_EQ(other_plain, testutil::read_file(other));
  EXPECT_FALSE(pf::file_exists(cut.c_str()));
  EXPECT_FALSE(pf::file_exists(other_backup.c_str()));
}

TEST(Recovery, OnlyTheRunsOwnExportIsRemoved) {
  testutil::TempDir tmp;
  const std::string dir = tmp.path().string() + pf::kSeparator;
  const std::string stub = dir + "tessaly.STB", exe = dir + "data.exe";
  const Bytes stub_bytes = testutil::random_bytes(100000, 21);
  testutil::write_file(stub, stub_bytes);
  Bytes whole = stub_bytes;
  whole.insert(whole.end(), 5000, 'a');
  struct {
    const char* what;
    Bytes export_bytes;
    bool removed;
  } cases[] = {
      {"nothing written yet", {}, true},
      {"the stub cut short", Bytes(stub_bytes.begin(), stub_bytes.begin() + 70000), true},
      {"the stub and part of the archive", whole, true},
      {"a file of the user's made since", testutil::random_bytes(3000, 22), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::write_file(exe, c.export_bytes);
    {
      JournalWriter journal;
      std::string reason;
      ASSERT_TRUE(journal.Create(dir, &reason)) << reason;
      journal.AddExport(exe, stub);
      ASSERT_TRUE(journal.Commit(true, &reason)) << reason;
    }
    RecoveryReport report = RecoverInterruptedRunsIn({dir});
    EXPECT_EQ(1u, report.journals.size());
    EXPECT_EQ(!c.removed, pf::file_exists(exe.c_str()));
    EXPECT_EQ(c.removed, report.Complete());
    EXPECT_NE(std::string::npos, RecoveryReportText(report).find(exe));
    pf::remove_file(exe.c_str());
  }
}

// The encrypted form of a file whose backup is a second name of it is not
// put on the disk before it takes the file's place. When the machine stops
// before the system writes it, the file comes back empty or as zero bytes,
// with the time the run gave it (the file's own): recovery puts it back
// from its backup. A file emptied since (another time) is the user's.
TEST(Recovery, AnEncryptedFormThatNeverReachedTheDiskIsUndone) {
  const Bytes plain = testutil::random_bytes(3000, 31);
  const int64_t later = 2000000000LL * 1000000000LL;
  struct {
    const char* what;
    Bytes left;         // what the file holds after the machine stopped
    bool own_time;      // with the time the run gave it
    Bytes temp;         // what its temporary name holds ({} for no file)
    bool restored;
  } cases[] = {
      {"empty", {}, true, {}, true},
      {"zero bytes of the encrypted length", Bytes(plain.size() + kTailSize, 0), true, {}, true},
      {"empty, beside a temporary file of zero bytes", {}, true, Bytes(800, 0), true},
      {"emptied by the user since", {}, false, {}, false},
      {"zero bytes of another length", Bytes(100, 0), true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir tmp;
    const std::string dir = tmp.path().string() + pf::kSeparator;
    const std::string source = dir + "a.txt", backup = dir + "KB1", temp = dir + "a.TMP";
    sources::make_file(source, plain);
    const sources::FileState before = sources::state_of(source);
    std::error_code linked;
    std::filesystem::create_hard_link(source, backup, linked);
    if (linked) testutil::write_file(backup, plain);
    pf::FileTimes times;
    ASSERT_TRUE(pf::get_times(source.c_str(), &times));

    JournalWriter journal;
    std::string reason;
    ASSERT_TRUE(journal.Create(dir, &reason)) << reason;
    uint8_t trailer[kTrailerSize] = {};
    journal.AddTail(ContentCrc::of(trailer, sizeof trailer));
    journal.AddSource(JournalSource{source, backup, plain.size(), times, before.attributes,
                                    ContentCrc::of(plain.data(), plain.size())});
    ASSERT_TRUE(journal.Commit(true, &reason)) << reason;
    journal.Close();

    ASSERT_EQ(0u, pf::remove_file(source.c_str()));
    testutil::write_file(source, c.left);
    pf::FileTimes left_times = times;
    if (!c.own_time) left_times.modified = later;
    ASSERT_TRUE(pf::set_times(source.c_str(), left_times));
    if (!c.temp.empty()) testutil::write_file(temp, c.temp);

    RecoveryReport report = RecoverInterruptedRunsIn({dir});
    EXPECT_EQ(1u, report.journals.size());
    EXPECT_EQ(c.restored, report.Complete()) << RecoveryReportText(report);
    if (c.restored) {
      EXPECT_TRUE(sources::state_of(source) == before);
      EXPECT_FALSE(pf::file_exists(backup.c_str()));
    } else {
      EXPECT_EQ(c.left, testutil::read_file(source));
      EXPECT_EQ(plain, testutil::read_file(backup));
    }
    EXPECT_FALSE(pf::file_exists(temp.c_str()));
  }
}

// A file changed in place before the run encrypted it, whose backup is a
// second name of it: the backup is the file itself, and only that name
// goes.
TEST(Recovery, ALinkedBackupOfAFileNeverReplacedOnlyLosesItsName) {
  testutil::TempDir tmp;
  const std::string dir = tmp.path().string() + pf::kSeparator;
  const std::string source = dir + "a.txt", backup = dir + "KB1";
  const Bytes plain = testutil::random_bytes(2000, 32), changed = testutil::bytes_of("changed in place");
  sources::make_file(source, plain);
  std::error_code linked;
  std::filesystem::create_hard_link(source, backup, linked);
  if (linked) GTEST_SKIP() << "no hard links here";
  pf::FileTimes times;
  uint32_t attributes = 0;
  ASSERT_TRUE(pf::get_times(source.c_str(), &times) && pf::get_attributes(source.c_str(), &attributes));
  {
    JournalWriter journal;
    std::string reason;
    ASSERT_TRUE(journal.Create(dir, &reason)) << reason;
    journal.AddSource(JournalSource{source, backup, plain.size(), times, attributes,
                                    ContentCrc::of(plain.data(), plain.size())});
    ASSERT_TRUE(journal.Commit(true, &reason)) << reason;
  }
  {
    std::FILE* f = std::fopen(source.c_str(), "r+b");  // the same file, not a new one
    ASSERT_NE(nullptr, f);
    std::fwrite(changed.data(), 1, changed.size(), f);
    std::fclose(f);
  }
  const sources::FileState now = sources::state_of(source);
  RecoveryReport report = RecoverInterruptedRunsIn({dir});
  EXPECT_EQ(1u, report.journals.size());
  EXPECT_TRUE(report.Complete()) << RecoveryReportText(report);
  EXPECT_TRUE(sources::state_of(source) == now);
  EXPECT_FALSE(pf::file_exists(backup.c_str()));
}

}  // namespace
