// tessaly killed for real (SIGKILL) at random moments of an export of a few
// hundred files, each time followed by the next start's recovery: every
// source must be as it was, with its times and attributes, and nothing of
// the run left (a run that finished before the kill keeps its export).
// SEAL_TESSALY names the program (the native one by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "program.h"

namespace {

namespace fs = std::filesystem;
using program::Outcome;
using sources::FileState;
using testutil::Bytes;

class Crash : public testing::Test {
 protected:
  Crash() : s_(program::env_or("SEAL_TESSALY", SEAL_DEFAULT_TESSALY), false) {
    testutil::write_file(s_.path("PW"), "secret\n");
    // 300 files in seven folders: most small, some of 100 kB, some empty,
    // some read-only; text-like, so that the archive compresses them.
    std::mt19937 gen(17);
    std::vector<std::pair<std::string, Bytes>> files;
    for (int i = 0; i < 300; i++) {
      size_t size = i % 10 == 0 ? 100000 : i % 37 == 0 ? 0 : gen() % 20000;
      Bytes b(size);
      for (uint8_t& c : b) c = (uint8_t)("etaoin shrdlu\n"[gen() % 14]);
      files.push_back({"d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat", b});
    }
    s_.make_sources(files);
    for (size_t i = 0; i < files.size(); i += 13) pf::set_attributes(s_.path(s_.source_names()[i]).c_str(), pf::kAttrReadOnly);
    pristine_ = s_.states();
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented, the stub is too large to head an export that reads back.
    args_.insert(args_.begin(), {"--stub", "FAKE.STB"});
    testutil::write_file(s_.path("FAKE.STB"), std::string(4000, 's'));
#endif
  }

  std::vector<std::string> args_ = {"--yes", "-q", "-o", "OUT/DATA.EXE", "--password-file", "PW", "-r", "src"};

  // Starts an export and kills it after `seconds`; the status the shell
  // saw: 137 when the kill came first, 0 when the export had finished.
  int export_killed_after(double seconds) {
    std::string rc = s_.path("rc");
    std::string cmd = "cd " + program::quoted(s_.root().string()) + " && TMPDIR=" + program::quoted(s_.path("tmp")) +
                      " ./bin/tessaly";
    for (const std::string& a : args_) cmd += " " + program::quoted(a);
    cmd += " >/dev/null 2>&1 & pid=$!; sleep " + std::to_string(seconds) +
           "; kill -9 $pid 2>/dev/null; wait $pid; echo $? >" + program::quoted(rc);
    EXPECT_EQ(0, std::system(cmd.c_str()));
    int status = atoi(program::without_cr(testutil::read_file(rc)).c_str());
    fs::remove(rc);
    return status;
  }

  // Everything a run or a recovery left, but the empty probe files that a
  // later run takes for what they show (see faults_test.cpp).
  std::vector<std::string> left(const std::vector<std::string>& keep) {
    std::vector<std::string> out;
    for (const std::string& f : s_.leftovers(keep)) {
      std::string base = fs::path(f).filename().string();
      if ((base == "ALABALAN.IZA" || base == "BUNAK") && fs::file_size(s_.path(f)) == 0) continue;
      out.push_back(f);
    }
    return out;
  }

  program::Scratch s_;
  std::vector<FileState> pristine_;
};

TEST_F(Crash, KilledAtRandomMomentsAndRecoveredByTheNextStart) {
  // How long a whole export takes here.
  auto t0 = std::chrono::steady_clock::now();
  Outcome first = s_.run(args_);
  ASSERT_EQ(0, first.status) << first.err;
  double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(pristine_ == s_.states());
  fs::remove(s_.path("OUT/DATA.EXE"));

  std::mt19937 gen(std::random_device{}());
  const int kRuns = 20;
  int killed = 0, recovered = 0;
  for (int run = 0; run < kRuns; run++) {
    // The moments spread over the export (its whole time includes starting a shell).
    double delay = std::uniform_real_distribution<double>(0.0, 0.8 * whole)(gen);
    int status = export_killed_after(delay);
    Outcome o = s_.run({"--recover"});
    SCOPED_TRACE("run " + std::to_string(run) + ", killed after " + std::to_string(delay) + " s of " +
                 std::to_string(whole) + ", status " + std::to_string(status) + "\n" + o.err);
    EXPECT_TRUE(status == 137 || status == 0);
    killed += status == 137;
    EXPECT_EQ(0, o.status);
    bool intact = pristine_ == s_.states();
    EXPECT_TRUE(intact);
    // A run killed after its journal went had done all its work: its export
    // stays, as that of a run that finished before the kill.
    std::vector<std::string> keep = {"PW", "FAKE.STB"};
    if (status == 0 || o.err.empty()) keep.push_back("OUT/DATA.EXE");
    std::vector<std::string> rest = left(keep);
    EXPECT_EQ(std::vector<std::string>{}, rest);
    recovered += intact && rest.empty() && o.status == 0;
    fs::remove(s_.path("OUT/DATA.EXE"));
  }
  RecordProperty("kills", killed);
  RecordProperty("runs_recovered", recovered);
  printf("kill -9: %d runs (%d killed during the export, of %.2f s), %d recovered every file\n", kRuns, killed, whole,
         recovered);
  EXPECT_EQ(kRuns, recovered);
}

// Two builders at once, with one backups' folder: neither takes the
// other's backup names, and neither's start takes the other's journal for
// that of an interrupted run. (Their exports go to folders of their own:
// two probes of one folder at once may take each other's probe file for a
// sign that the folder is missing, and ask.)
TEST_F(Crash, TwoBuildersAtOnceKeepApart) {
  fs::create_directories(s_.path("OUT0"));
  fs::create_directories(s_.path("OUT1"));
  for (int round = 0; round < 3; round++) {
    std::string cmd = "cd " + program::quoted(s_.root().string()) + " && export TMPDIR=" + program::quoted(s_.path("tmp")) + ";";
    for (const char* half : {"0", "1"}) {
      std::vector<std::string> args = args_;
      *std::find(args.begin(), args.end(), "OUT/DATA.EXE") = std::string("OUT") + half + "/HALF.EXE";
      args.pop_back();  // the folders: d0 to d3, and d4 to d6
      for (int d = half[0] == '0' ? 0 : 4; d < (half[0] == '0' ? 4 : 7); d++) args.push_back("src/d" + std::to_string(d));
      cmd += " ./bin/tessaly";
      for (const std::string& a : args) cmd += " " + program::quoted(a);
      cmd += " >" + program::quoted(s_.path(std::string("err") + half)) + " 2>&1 &";
    }
    cmd += " wait";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    EXPECT_TRUE(pristine_ == s_.states());
    EXPECT_EQ((std::vector<std::string>{"OUT0/HALF.EXE", "OUT1/HALF.EXE"}), left({"PW", "FAKE.STB", "err0", "err1"}));
    EXPECT_EQ(Bytes{}, testutil::read_file(s_.path("err0")));
    EXPECT_EQ(Bytes{}, testutil::read_file(s_.path("err1")));
    fs::remove(s_.path("OUT0/HALF.EXE"));
    fs::remove(s_.path("OUT1/HALF.EXE"));
  }
}

}  // namespace
