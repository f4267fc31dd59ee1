// Nothing of the user's is lost, whichever file operation of an export
// fails: tessaly_faults (tessaly on the platform layer with fault injection)
// makes one export of three files once for every operation k of it, failing
// the k-th. After every run each source is as it was (content, time,
// attributes), or its restore and the copy back both failed and a message
// names the backup that holds it; a failed run leaves no export, a
// successful one leaves nothing else; nothing is left behind that no
// message names. The same runs with interrupts from operation k on must all
// end with status 130, every file restored and nothing left.
// The same export stopped abruptly at each operation must be undone by the
// next start.
// SEAL_FAULTS_PROGRAM names the program (the native one by default);
// SEAL_TESSALY_RUNNER=wine runs a Windows one under Wine.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "program.h"

namespace {

namespace fs = std::filesystem;
using program::Outcome;
using sources::FileState;
using testutil::Bytes;

// The statuses a run may end with.
bool known_status(int s) { return (s >= 0 && s <= 13) || s == 65 || s == 130; }

class Faults : public testing::Test {
 protected:
  Faults()
      : s_(program::env_or("SEAL_FAULTS_PROGRAM", SEAL_DEFAULT_FAULTS_PROGRAM),
           program::env_or("SEAL_TESSALY_RUNNER", "") == "wine") {
    testutil::write_file(s_.path("PW"), "secret\n");
    Bytes text;
    while (text.size() < 70000) {
      std::string line = "a line of text number " + std::to_string(text.size()) + "\n";
      text.insert(text.end(), line.begin(), line.end());
    }
    // Three sizes: within one copy buffer, several, and more than the
    // archive library's block; one of them read-only.
    s_.make_sources({{"a.txt", testutil::bytes_of("alpha\n")},
                     {"sub/b.bin", testutil::random_bytes(5000, 3)},
                     {"sub/c.txt", text}});
    pf::set_attributes(s_.path("src/sub/b.bin").c_str(), pf::kAttrReadOnly);
    pristine_ = s_.states();
    args_ = {"--yes", "-o", s_.arg("OUT/DATA.EXE"), "--password-file", "PW"};
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented, the stub is too large to head an export that reads back.
    args_.push_back("--stub");
    args_.push_back(fake_stub_.file("FAKE.STB"));
    testutil::write_file(args_.back(), std::string(4000, 's'));
#endif
    for (const std::string& a : s_.sources()) args_.push_back(a);
  }

  // Every run writes its count of operations as it exits, which shows that
  // it ran. Wine very rarely reports status 0 for a program that never
  // started (no output, no count): such a run is made again.
  Outcome run(unsigned long k, const char* mode) {
    std::string env = env_ + "SEAL_FAULT_AT=" + std::to_string(k) + " SEAL_FAULT_MODE=" + mode + " SEAL_FAULT_COUNT=RAN";
    for (int attempt = 0;; attempt++) {
      Outcome o = s_.run(args_, "", env);
      bool ran = fs::exists(s_.path("RAN"));
      fs::remove(s_.path("RAN"));
      if (ran || o.status != 0 || attempt == 2) return o;
      printf("operation %lu: the program did not start; again\n", k);
    }
  }

  // The number of file operations of an export without faults.
  // A first run leaves the folders that every later one finds (the
  // backups' folder, whose check at start-up is an operation of its own).
  unsigned long count_operations() {
    s_.run(args_);
    reset();
    Outcome o = s_.run(args_, "", env_ + "SEAL_FAULT_AT=0 SEAL_FAULT_COUNT=COUNT");
    EXPECT_EQ(0, o.status) << o.err;
    unsigned long n = strtoul(program::without_cr(testutil::read_file(s_.path("COUNT"))).c_str(), nullptr, 10);
    fs::remove(s_.path("COUNT"));
    reset();
    return n;
  }

  // Sources back as they were, everything else made by a run removed.
  void reset() {
    for (size_t i = 0; i < pristine_.size(); i++) {
      std::string p = s_.path(s_.source_names()[i]);
      if (s_.state_of(s_.source_names()[i]) == pristine_[i]) continue;
      pf::make_writable(p.c_str());
      fs::remove(p);
      testutil::write_file(p, pristine_[i].bytes);
      pf::FileTimes t;
      t.modified = t.accessed = pristine_[i].modified;
      pf::set_times(p.c_str(), t);
      pf::set_attributes(p.c_str(), s_.wine() ? pristine_[i].attributes & pf::kAttrReadOnly : pristine_[i].attributes);
    }
    for (const std::string& f : s_.leftovers({"PW"})) {
      pf::make_writable(s_.path(f).c_str());
      fs::remove(s_.path(f));
    }
  }

  // Checks one run; true when it left every source intact.
  bool check(unsigned long k, const Outcome& o, bool interrupted) {
    SCOPED_TRACE("operation " + std::to_string(k) + ", status " + std::to_string(o.status) + "\n" + o.err);
    EXPECT_TRUE(known_status(o.status));
    EXPECT_TRUE(!interrupted || o.status == 130);
    EXPECT_EQ(o.status == 0, fs::exists(s_.path("OUT/DATA.EXE")));
    bool intact = true;
    std::vector<std::string> named_backups;
    for (size_t i = 0; i < pristine_.size(); i++) {
      if (s_.state_of(s_.source_names()[i]) == pristine_[i]) continue;
      intact = false;
      // Lost unless a message names a backup that holds it.
      bool held = false;
      for (const std::string& f : s_.leftovers()) {
        std::string base = fs::path(f).filename().string();
        if (base.rfind("KB", 0) == 0 && o.err.find("You have a copy of the file in") != std::string::npos &&
            o.err.find(base) != std::string::npos && testutil::read_file(s_.path(f)) == pristine_[i].bytes)
          held = true;
      }
      EXPECT_TRUE(held) << s_.source_names()[i] << " is neither intact nor held by a named backup";
    }
    if (o.err.find("ERROR #8154") != std::string::npos) {
      // The failed final rename keeps the backup and names it.
      EXPECT_NE(std::string::npos, o.err.find("You have a copy of the file in")) << "8154 without the backup's name";
    }
    std::vector<std::string> keep = {"PW"};
    if (o.status == 0) keep.push_back("OUT/DATA.EXE");
    for (const std::string& f : s_.leftovers(keep)) {
      std::string base = fs::path(f).filename().string();
      bool named = o.status != 0 && !interrupted && o.err.find(base) != std::string::npos;
      EXPECT_TRUE(named) << f << " left behind" << (o.status != 0 ? " without a word" : "");
    }
    return intact;
  }

  // One run for every operation k of the export, each checked; the number
  // of runs that left every source intact.
  unsigned long sweep(unsigned long n, const char* mode) {
    unsigned long intact = 0;
    for (unsigned long k = 1; k <= n; k++) {
      intact += check(k, run(k, mode), strcmp(mode, "interrupt") == 0);
      reset();
    }
    return intact;
  }
  // Stops the export at every operation k, each followed by the next
  // start; the number of stops after which every source was as it was.
  unsigned long stop_sweep(unsigned long n);

  const char* where() const { return s_.wine() ? "Windows program under Wine" : "native"; }

  std::string env_;  // more settings for every run, each followed by a space
  program::Scratch s_;
  testutil::TempDir fake_stub_;
  std::vector<FileState> pristine_;
  std::vector<std::string> args_;
};

TEST_F(Faults, EveryFileOperationOfAnExportMayFailAndNothingIsLost) {
  unsigned long n = count_operations(), intact = sweep(n, "fail");
  RecordProperty("fault_points", (int)n);
  RecordProperty("runs_leaving_every_file_intact", (int)intact);
  printf("fault injection (%s): %lu fault points, %lu runs left every file intact\n", where(), n, intact);
  EXPECT_GT(n, 50u);
  EXPECT_EQ(n, intact);
}

TEST_F(Faults, InterruptsFromAnyOperationOnRestoreEveryFile) {
  unsigned long n = count_operations(), intact = sweep(n, "interrupt");
  RecordProperty("interrupt_points", (int)n);
  printf("interrupts (%s): %lu points, %lu runs restored every file\n", where(), n, intact);
  EXPECT_EQ(n, intact);
}

// The process ends at the k-th operation at once, as a kill would end it:
// nothing cleaned up. The next start (--recover) must leave every source
// as it was, content, time and attributes, and nothing else of the run:
// no backup, no journal, no working archive, no export, nothing beside the
// sources. Only the two empty probe files that show a folder can be
// written may stay, when the stop falls between their making and their
// deletion: both are made before the run has a journal (the destination's
// during the input checks, the backups' folder's as the journal's place
// is chosen), and a later run takes either for what it shows.
unsigned long Faults::stop_sweep(unsigned long n) {
  unsigned long recovered = 0;
  for (unsigned long k = 1; k <= n; k++) {
    Outcome stopped = run(k, "stop");
    Outcome o = s_.run({"--recover"});
    SCOPED_TRACE("stopped at operation " + std::to_string(k) + "\n" + stopped.err + o.err);
    EXPECT_EQ(137, stopped.status);
    EXPECT_EQ(0, o.status);
    // Stopped after its journal went, the run had done all its work: its
    // export stays.
    bool finished = o.err.empty() && fs::exists(s_.path("OUT/DATA.EXE"));
    std::vector<std::string> left;
    for (const std::string& f : s_.leftovers(finished ? std::vector<std::string>{"PW", "OUT/DATA.EXE"}
                                                      : std::vector<std::string>{"PW"})) {
      std::string base = fs::path(f).filename().string();
      bool probe = (base == "ALABALAN.IZA" || base == "BUNAK") && fs::file_size(s_.path(f)) == 0;
      if (!probe) left.push_back(f);
    }
    EXPECT_EQ(std::vector<std::string>{}, left);
    bool intact = pristine_ == s_.states();
    EXPECT_TRUE(intact);
    recovered += intact && left.empty() && o.status == 0;
    reset();
  }
  return recovered;
}

TEST_F(Faults, AnExportStoppedAtAnyOperationIsUndoneByTheNextStart) {
  unsigned long n = count_operations(), recovered = stop_sweep(n);
  RecordProperty("stop_points", (int)n);
  RecordProperty("stops_recovered", (int)recovered);
  printf("abrupt stops (%s): %lu stop points, %lu recovered every file\n", where(), n, recovered);
  EXPECT_EQ(n, recovered);
}

// Natively the backups are second names of the sources; where the system
// refuses links they are copies, the encrypted forms are flushed and the
// restore decrypts. The same three sweeps on that way, natively (the
// Windows program's backups are always copies, which the sweeps above
// cover under Wine).
TEST_F(Faults, WithBackupsAsCopiesNothingIsLostEither) {
  if (s_.wine()) GTEST_SKIP() << "the Windows program's backups are always copies";
  env_ = "SEAL_FAULT_NO_LINKS=1 ";
  unsigned long n = count_operations();
  unsigned long failed = sweep(n, "fail"), interrupted = sweep(n, "interrupt"), stopped = stop_sweep(n);
  printf("backups as copies (%s): %lu points; intact after %lu failures, %lu interrupts, %lu stops\n", where(), n,
         failed, interrupted, stopped);
  EXPECT_EQ(n, failed);
  EXPECT_EQ(n, interrupted);
  EXPECT_EQ(n, stopped);
}

// A stop that leaves every source encrypted, then the two cases recovery
// must not resolve on its own: the user changed a file since, or a backup
// no longer holds what was recorded. Both files stay as they are and the
// report names them; every other file is restored, and the next start
// ends with status 67.
TEST_F(Faults, RecoveryKeepsAChangedFileOrADamagedBackupAndNamesBoth) {
  unsigned long n = count_operations();
  struct Case {
    const char* what;
    size_t file;  // the source concerned (its backup is KB<file + 1>)
    bool damage_backup;
  } cases[] = {{"a file changed since", 0, false}, {"a damaged backup", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first stop at which every source is encrypted.
    unsigned long k = n / 3;
    for (; k <= n; k++) {
      EXPECT_EQ(137, run(k, "stop").status);
      bool all = true;
      for (size_t i = 0; i < pristine_.size(); i++)
        all = all && s_.state_of(s_.source_names()[i]).bytes.size() == pristine_[i].bytes.size() + 64;
      if (all) break;
      reset();
    }
    ASSERT_LE(k, n);
    const std::string name = s_.source_names()[c.file], source = s_.path(name);
    std::string backup;
    for (const std::string& f : s_.leftovers())
      if (fs::path(f).filename() == "KB" + std::to_string(c.file + 1)) backup = f;
    ASSERT_FALSE(backup.empty());
    Bytes kept;
    if (c.damage_backup) {
      Bytes b = testutil::read_file(s_.path(backup));
      b[b.size() / 2] ^= 0x55;
      testutil::write_file(s_.path(backup), b);
      kept = testutil::read_file(source);
    } else {
      pf::make_writable(source.c_str());
      kept = testutil::bytes_of("changed by the user\n");
      testutil::write_file(source, kept);
    }
    Outcome o = s_.run({"--recover"});
    EXPECT_EQ(67, o.status) << o.err;
    EXPECT_NE(std::string::npos, o.err.find(s_.arg(name))) << o.err;
    EXPECT_NE(std::string::npos, o.err.find(s_.arg(backup))) << o.err;
    EXPECT_EQ(kept, testutil::read_file(source));
    for (size_t i = 0; i < pristine_.size(); i++) {
      if (i == c.file) continue;
      EXPECT_TRUE(pristine_[i] == s_.state_of(s_.source_names()[i])) << s_.source_names()[i];
    }
    EXPECT_EQ((std::vector<std::string>{"PW", backup}), s_.leftovers());
    reset();
  }
}

}  // namespace
