// The shell's pieces on their own: counts, ratios, names, the progress texts.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/handlers.h"
#include "stub/archive/reader.h"
#include "stub/shell/shell.h"
#include "support/archive_builder.h"
#include "support/encrypted.h"
#include "support/test_util.h"

namespace {

TEST(Shell, FormatCount) {
  struct Case {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0"},           {5, "5"},           {999, "999"},
               {1000, "1,000"},    {1001, "1,001"},    {999999, "999,999"},
               {1000000, "1,000,000"}, {1234567, "1,234,567"}, {20003000, "20,003,000"},
               {4294967295u, "4,294,967,295"}};
  for (const Case& c : cases) EXPECT_STREQ(c.text, format_count(c.value)) << c.value;
}

TEST(Shell, RatioPercent) {
  struct Case {
    uint32_t compressed, original, ratio;
  } cases[] = {{0, 0, 100}, {7, 0, 100}, {50, 100, 50}, {99, 100, 99}, {150, 100, 150},
               {4000000000u, 4000000000u, 100}, {1, 3, 33}};
  for (const Case& c : cases) {
    EntryInfo e = {};
    e.compressed_size = c.compressed;
    e.original_size = c.original;
    EXPECT_EQ(c.ratio, ratio_percent(&e)) << c.compressed << "/" << c.original;
  }
}

TEST(Shell, SpinnerRunsOn) {
  g_shell.spinner = 0;
  std::string seen;
  for (int i = 0; i < 6; i++) seen += next_spinner_char();
  EXPECT_EQ("\\|/-\\|", seen);
}

TEST(Shell, UnsafeNames) {
  struct Case {
    std::string name;
    bool posix;    // unsafe on POSIX
    bool windows;  // unsafe on Windows
  } cases[] = {
      {"A.TXT", false, false},       {"DIR\\A.TXT", false, false}, {"a/b/c", false, false},
      {"..A", false, false},         {"A\\..B\\C", false, false}, {"A\\.B", false, false},
      // leaving the destination
      {"..", true, true},            {"..\\A", true, true},        {"A\\..\\..\\B", true, true},
      {"A/../B", true, true},        {"A\\..", true, true},        {"\\A", true, true},
      {"/etc/passwd", true, true},   {"C:A.TXT", true, true},       {"c:\\x", true, true},
      // not creatable everywhere: a drive or stream colon, empty and "." parts
      {"1:x", true, true},           {"A\\B:S", true, true},       {"A\\\\B", true, true},
      {"A\\.\\B", true, true},      {"", true, true},
      // control characters, a zero byte among them
      {"A\x1B[2JB", true, true},    {"A\nB", true, true},          {"A\rB", true, true},
      {"A\x7F", true, true},        {std::string("A\0B", 3), true, true},
      // device names in any part, with any extension, blanks or dots
      {"NUL", false, true},          {"con", false, true},          {"sub\\nul.txt", false, true},
      {"sub/com1.txt", false, true}, {"sub\\aux", false, true},     {"LPT9.a.b", false, true},
      {"Com0", false, true},         {"NUL .txt", false, true},     {"prn.", false, true},
      {"conin$", false, true},       {"CONOUT$.log", false, true},  {"COM\xB9", false, true},
      {"NULL", false, false},        {"COM10", false, false},       {"ACON", false, false},
      {"COMA.txt", false, false},    {"nul_x", false, false},       {"auxiliary", false, false},
      // what Windows would drop or refuse
      {"A.", false, true},           {"A ", false, true},           {"A..", false, true},
      {"dir.\\B", false, true},      {"A?", false, true},           {"A*B", false, true},
      {"A<B>", false, true},         {"A|B", false, true},          {"A\"B", false, true},
  };
  for (const Case& c : cases) {
    bool want = pf::kDriveLetters ? c.windows : c.posix;
    EXPECT_EQ(want, unsafe_name(c.name.data(), c.name.size())) << c.name;
  }
}

std::string handler_output(EntryInfo* e, int32_t event, int32_t value) {
  testing::internal::CaptureStdout();
  progress_handler(e, event, value);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(Shell, ProgressTexts) {
  EntryInfo e = {};
  strcpy(e.name, "out/A.TXT");
  g_shell = ShellState{};
  g_shell.mode = kModeExtract;
  struct Case {
    int32_t event, value;
    const char* text;
  } cases[] = {
      {3, 0, "Extracting out/A.TXT  "},
      {3, 4096, "\\\b"},
      {5, 0, "Unstoring out/A.TXT  "},
      {-7, 0x1234, "CRC-32 error\n"},
      {-3, 0, "Memory allocation error - Skipping.\n"},
      {8, 0, "Unknown compression method - Skipping.\n"},
      {9, 0, "out/A.TXT  "},
      {9, 1, "|\b"},
      {50, 0, ""},
      {-29, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, handler_output(&e, c.event, c.value)) << c.event;
  // A name not yet shown comes before the disk-space message.
  g_shell.name_shown = false;
  EXPECT_EQ("out/A.TXT  Not enough disk space - Skipping.\n", handler_output(&e, -33, -1));
  EXPECT_EQ("Not enough disk space - Skipping.\n", handler_output(&e, -33, -1));
}

// EV_DONE only marks the entry as whole: what comes after it (a CRC-32
// error) may still fail it, so the walk decides what is kept.
TEST(Shell, DoneMarksTheEntryOnly) {
  g_shell = ShellState{};
  g_shell.mode = kModeExtract;
  EntryInfo e = {};
  strcpy(e.name, "A.TXT");
  EXPECT_EQ("done.\n", handler_output(&e, 7, 0));
  EXPECT_TRUE(g_shell.entry_done);
  // Testing decodes without writing: nothing is said.
  g_shell = ShellState{};
  g_shell.mode = kModeTest;
  EXPECT_EQ("", handler_output(&e, 7, 0));
  EXPECT_FALSE(g_shell.entry_done);
}

// The plan decides, before anything is written, which entries are skipped:
// unsafe names, names too long, names that meet another entry's, names that
// meet what the destination holds.
TEST(Shell, PlanFindsConflictsBeforeAnythingIsWritten) {
  namespace fs = std::filesystem;
  testutil::TempDir dir;
  fs::create_directories(dir.path() / "dest" / "dir");
  testutil::write_file(dir.file("dest/taken"), "user's");
  testutil::write_file(dir.file("dest/file"), "user's");
  testutil::write_file(dir.file("dest/dir/inside"), "user's");
  if (!pf::kDriveLetters) fs::create_directory_symlink(dir.path(), dir.path() / "dest" / "link");
  const std::string long_name(250, 'x');
  struct Case {
    const char* name;
    uint8_t skip;
    bool existed;
  } cases[] = {
      {"fresh", kSkipNone, false},
      {"taken", kSkipNone, true},  // asked about, then replaced
      {"dir\\inside", kSkipNone, true},
      {"dir\\new\\deeper", kSkipNone, false},
      {"..\\up", kSkipUnsafe, false},
      {"dir", kSkipDestinationConflict, false},          // a folder where the file goes
      {"file\\below", kSkipDestinationConflict, false},  // a file where a folder goes
      {"same", kSkipEntryConflict, false},               // the same name twice
      {"same", kSkipEntryConflict, false},
      {"folder", kSkipEntryConflict, false},             // another entry needs it as a folder
      {"folder\\inside", kSkipNone, false},
      {long_name.c_str(), kSkipTooLong, false},
  };
  std::vector<archive_builder::Entry> entries;
  for (const Case& c : cases) {
    entries.push_back(archive_builder::stored(c.name, {}));
    entries.back().origin = 3;
  }
  if (!pf::kDriveLetters) {
    entries.push_back(archive_builder::stored("link\\out", {}));
    entries.back().origin = 3;
  }
  std::string path = dir.file("plan.arq");
  testutil::write_file(path, archive_builder::archive(entries));
  std::string dest = dir.file("dest");
  g_shell = ShellState{};
  EntryInfo e = {};
  e.archive = arc_open(path.c_str(), ARC_READ);
  ASSERT_GE(e.archive, 0);
  ASSERT_TRUE(set_walk_end(&e, 0));
  ASSERT_TRUE(plan_extraction(&e, dest.c_str()));
  arc_close(e.archive);
  ASSERT_EQ(entries.size(), g_shell.planned);
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(g_shell.names + g_shell.plan[i].name);
    EXPECT_EQ(cases[i].skip, g_shell.plan[i].skip);
    EXPECT_EQ(cases[i].existed, g_shell.plan[i].existed);
  }
  if (!pf::kDriveLetters) {
    EXPECT_EQ(kSkipDestinationConflict, g_shell.plan[std::size(cases)].skip);  // a link
  }
  release_plan();
  // Nothing was written: the destination holds what it held.
  size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(dir.file("dest")); it != fs::recursive_directory_iterator(); ++it)
    count++;
  EXPECT_EQ(pf::kDriveLetters ? 4u : 5u, count);
}

// The free-space test of an extraction asks the volume of the working
// folder once, and counts down what the run keeps: an entry that no longer
// fits is skipped, the others are decrypted and put in place.
std::vector<std::string> g_asked;
int64_t two_files_of_room(const char* path, int) {
  g_asked.push_back(path);
  return 2100;
}

TEST(Shell, FreeSpaceIsAskedOnceAndCountedDown) {
  using testutil::Bytes;
  namespace ab = archive_builder;
  testutil::TempDir dir;
  testutil::RunKeys keys = testutil::run_keys("secret");
  std::vector<ab::Entry> entries;
  for (const char* name : {"A", "B", "C"}) {
    entries.push_back(ab::stored(name, testutil::encrypt_bytes(Bytes(1000, (uint8_t)name[0]), keys)));
    entries.back().origin = 3;
  }
  uint8_t trailer[kTrailerSize];
  build_export_trailer(keys.file, keys.password, trailer);
  std::string path = dir.file("DATA.EXE");
  testutil::write_file(path, ab::export_file(testutil::bytes_of("stub image"), entries, Bytes(trailer, trailer + kTrailerSize)));
  std::string dest = dir.file("out");

  g_shell = ShellState{};
  g_shell.mode = kModeExtract;
  memcpy(g_shell.password_key, keys.password, kKeySize);
  engine_start();
  set_handler(HANDLER_PROGRESS, progress_handler);
  FreeSpaceQuery saved = g_free_space;
  g_free_space = two_files_of_room;
  g_asked.clear();
  testing::internal::CaptureStdout();
  extract_archive(path.c_str(), dest.c_str());
  std::string work = g_shell.work.folder;
  decrypt_all();
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(&two_files_of_room, g_free_space);  // the query it found is back
  g_free_space = saved;
  set_handler(HANDLER_PROGRESS, nullptr);
  engine_stop();

  EXPECT_EQ(std::vector<std::string>{work}, g_asked);
  std::string sep(1, pf::kSeparator);
  EXPECT_NE(std::string::npos, out.find(dest + sep + "C  Not enough disk space - Skipping.\n")) << out;
  EXPECT_EQ(1u, g_shell.failed_entries);
  EXPECT_EQ(Bytes(1000, 'A'), testutil::read_file(dest + sep + "A"));
  EXPECT_EQ(Bytes(1000, 'B'), testutil::read_file(dest + sep + "B"));
  EXPECT_FALSE(pf::file_exists((dest + sep + "C").c_str()));
}

TEST(Shell, OverwriteAllAnswersWithoutAsking) {
  g_shell = ShellState{};
  g_shell.overwrite_all = true;
  EntryInfo e = {};
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, confirm_overwrite(&e, 0, 0));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(Shell, MakeDirsAndDeleteFile) {
  testutil::TempDir dir;
  std::string sep(1, pf::kSeparator);
  std::string file = dir.path().string() + sep + "a" + sep + "b" + sep + "c" + sep + "f.txt";
  make_dirs(file.c_str());
  EXPECT_TRUE(pf::is_directory((dir.path().string() + sep + "a" + sep + "b" + sep + "c").c_str()));
  testutil::write_file(file, "x");
  ASSERT_TRUE(pf::set_attributes(file.c_str(), pf::kAttrReadOnly));
  EXPECT_EQ(0, delete_file(file.c_str()));
  EXPECT_FALSE(pf::file_exists(file.c_str()));
  EXPECT_EQ(1, delete_file(file.c_str()));
}

}  // namespace
