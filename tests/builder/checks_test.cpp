// The checks before an export (password, destination, the folder probe and
// CreateDirectoryPath) and the start-up's name for the stub.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/export_checks.h"
#include "builder/startup.h"
#include "common/bytes.h"
#include "platform/platform.h"
#include "source_files.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Upper-cases each character with ascii_upper, so expected paths can be compared with the ones the
// checks store on platforms where names ignore case.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ascii_upper);
  return s;
}

// Each test gets its own scratch folder in tmp_, so files and folders made by one test are never
// seen by another.
class Checks : public testing::Test {
 protected:
  // The scratch folder with a separator, and names below it as the checks
  // store them (upper-cased where names ignore case).
  std::string dir() const { return tmp_.path().string() + pf::kSeparator; }
  // Builds the path the checks are expected to store: the scratch folder, then rel with '/' turned
  // into the native separator. On drive-letter systems the whole string is upper-cased, scratch
  // folder included. For example, rel "data.ORV" becomes "<scratch>\DATA.ORV" there and stays
  // "<scratch>/data.ORV" on POSIX.
  std::string stored(const std::string& rel) const {
    std::string p = dir() + rel;
    for (char& c : p)
      if (c == '/') c = pf::kSeparator;
    return pf::kDriveLetters ? upper(p) : p;
  }
  TempDir tmp_;
};

TEST_F(Checks, PasswordAndDestination) {
  const std::string longest(256, 'p'), too_long(257, 'p');
  fs::create_directory(tmp_.path() / "my.dir");
  struct Case {
    const char* what;
    std::string password, confirmation, destination;
    std::vector<bool> answers;
    std::vector<std::string> messages;
    // emptied is a mask of the fields the check cleared, such as kPasswordField |
    // kConfirmationField. focus is the one field that takes the cursor, 0 where none is named.
    unsigned emptied, focus;
    std::string archive, exported;  // below the scratch folder; "" for none
    // The number of times the missing-folder question must be asked; only the two "missing folder"
    // cases expect 1.
    int questions = 0;
    bool posix_only = false, windows_only = false;
  } cases[] = {
      {"accepted", "12345678", "12345678", "data.exe", {}, {}, 0, 0, "data.ORV", "data.exe"},
      {"no password", "", "", "data.exe", {}, {"Please enter the Password."}, 0, kPasswordField, "", ""},
      {"nine characters", "123456789", "123456789", "data.exe", {},
       {"The Password must be up to 8 characters."}, kPasswordField, kPasswordField, "", ""},
      {"no confirmation", "secret", "", "data.exe", {}, {"Please enter Password Confirmation."}, 0,
       kConfirmationField, "", ""},
      {"letter case differs", "secret", "Secret", "data.exe", {}, {"Password mismatch. Please enter again."},
       kPasswordField | kConfirmationField, kPasswordField, "", ""},
      {"a field over 256 characters", too_long, too_long, "data.exe", {},
       {"Please enter no more than 256 characters.", "Error updating dialog box data."}, 0, kPasswordField, "", ""},
      {"no destination", "s", "s", "", {}, {"Please enter the Destination file name!"}, kDestinationField,
       kDestinationField, "", ""},
      {"two dots in the name", "s", "s", "data.old.exe", {}, {"Incorrect Destination Name. Please Enter Again."},
       0, 0, "", ""},
      {"a dot in a folder: refused where names ignore case", "s", "s", "my.dir/data.exe", {},
       {"Incorrect Destination Name. Please Enter Again."}, 0, 0, "", "", 0, false, true},
      {"a dot in a folder: fine on POSIX", "s", "s", "my.dir/data.exe", {}, {}, 0, 0, "my.dir/data.ORV",
       "my.dir/data.exe", 0, true},
      {"a folder, no file name", "s", "s", "sub/", {}, {}, 0, 0, "", ""},
      {"a wildcard", "s", "s", "d*.exe", {}, {"No wildcards allowed. Please enter single file name."},
       kDestinationField, kDestinationField, "", ""},
      {"another extension", "s", "s", "data.zip", {}, {"The Sealpost file extension must be .EXE."},
       kDestinationField, kDestinationField, "", ""},
      {"no extension", "s", "s", "data", {}, {}, 0, 0, "data.ORV", "data.EXE"},
      {"a trailing dot", "s", "s", "data.", {}, {}, 0, 0, "data.ORV", "data.EXE"},
      {"the extension in any case", "s", "s", "Data.Exe", {}, {}, 0, 0, "Data.ORV", "Data.Exe"},
      {"a missing folder, No", "s", "s", "new/sub/data.exe", {false}, {}, kDestinationField, kDestinationField,
       "new/sub/data.ORV", "new/sub/data.exe", 1},
      {"a missing folder, Yes", "s", "s", "new/sub/data.exe", {true}, {}, 0, 0, "new/sub/data.ORV",
       "new/sub/data.exe", 1},
  };
  for (const Case& c : cases) {
    // pf::kDriveLetters decides which platform is running; a case meant only for the other
    // platform is skipped.
    if ((c.posix_only && pf::kDriveLetters) || (c.windows_only && !pf::kDriveLetters)) continue;
    SCOPED_TRACE(c.what);
    std::vector<bool> answers = c.answers;
    int asked = 0;
    // Stands in for the Yes/No dialog. It checks the caption and text, counts the call, and pops
    // the next queued answer; once the queue is empty it answers No.
    auto ask = [&](const char* caption, const std::string& text) {
      EXPECT_STREQ("ERROR", caption);
      EXPECT_EQ("No directory. Press Yes to create a new directory. Press No to enter new name.", text);
      asked++;
      bool yes = !answers.empty() && answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return yes;
    };
    ExportRequest r;
    // An empty destination is passed on empty, so "no destination" reaches the check as typed.
    // Every other destination is placed below the scratch folder and given native separators.
    std::string destination = c.destination.empty() ? "" : dir() + c.destination;
    std::replace(destination.begin(), destination.end(), '/', pf::kSeparator);
    CheckResult result = CheckPasswordAndDestination(c.password, c.confirmation, destination, ask, &r);
    // Acceptance is derived from the table: no message, no emptied field and an exported path. "a
    // folder, no file name" has neither messages nor emptied fields but exports nothing, so it
    // must be refused without a message.
    bool accepted = c.messages.empty() && c.emptied == 0 && !c.exported.empty();
    EXPECT_EQ(accepted, result.accepted);
    EXPECT_EQ(c.messages, result.messages);
    EXPECT_EQ(c.emptied, result.emptied);
    EXPECT_EQ(c.focus, result.focus);
    EXPECT_EQ(c.questions, asked);
    if (accepted) {
      EXPECT_EQ(stored(c.archive), r.archive_path);
      EXPECT_EQ(stored(c.exported), r.export_path);
      EXPECT_EQ(c.password, r.password);
      // The accepted export's folder must exist afterwards; in "a missing folder, Yes" the check
      // itself had to create new/sub.
      EXPECT_TRUE(pf::is_directory(fs::path(r.export_path).parent_path().string().c_str()));
    } else {
      // A refused request must not keep the password.
      EXPECT_EQ("", r.password);
    }
  }
  // Checked once after every case has run: none of the checks, the folder probe included, left a
  // file behind in the scratch folder.
  EXPECT_EQ(std::vector<std::string>{}, sources::files_below(tmp_.path()));  // no probe left
}

// A file of the probe's name that was there before shows that the folder
// exists, and is the user's: it stays as it was.
TEST_F(Checks, ProbeLeavesAnEarlierFileOfItsNameAlone) {
  // The file is written before the probe runs, so the probe finds a file of its own name already
  // there.
  testutil::write_file(dir() + "ALABALAN.IZA", "the user's");
  // Any question fails the test: the folder exists, so the probe has no reason to ask.
  auto never = [](const char*, const std::string&) {
    ADD_FAILURE() << "asked";
    return false;
  };
  EXPECT_TRUE(ProbeDestinationDirectory(dir(), never).accepted);
  EXPECT_EQ(testutil::bytes_of("the user's"), testutil::read_file(dir() + "ALABALAN.IZA"));
}

// CreateDirectoryPath treats the last component as a file name and makes the folders before it. It
// returns 0 when they were made or were there already, 1 with no separator, 4 when a file is in
// the way, and 2 for a drive that does not exist.
TEST_F(Checks, CreateDirectoryPathCodes) {
  testutil::write_file(dir() + "file", "a file, not a folder");
  std::string missing_drive;
  // Looks for a drive letter from Q to Y that has no root folder. On POSIX the loop never runs; if
  // every letter exists, missing_drive also stays empty.
  for (char d = 'Q'; pf::kDriveLetters && d <= 'Y' && missing_drive.empty(); d++)
    if (!pf::is_directory((std::string(1, d) + ":\\").c_str())) missing_drive = std::string(1, d) + ":\\NEW\\X";
  struct Case {
    const char* what;
    std::string path;
    int code;
  } cases[] = {
      {"every level made", dir() + "a/b/c/x", 0},
      {"all there already", dir() + "a/b/x", 0},
      {"no separator", "x", 1},
      {"a file in the way", dir() + "file/sub/x", 4},
      {"a drive that does not exist", missing_drive, 2},
  };
  for (const Case& c : cases) {
    // An empty path means no missing drive was found, so that case is skipped rather than run with
    // a meaningless path.
    if (c.path.empty()) continue;
    SCOPED_TRACE(c.what);
    std::string p = c.path;
    for (char& ch : p)
      if (ch == '/') ch = pf::kSeparator;
    // Cases run in order: "all there already" relies on the first case having made a/b.
    EXPECT_EQ(c.code, CreateDirectoryPath(p));
  }
  // The final x was taken as a file name: a/b/c exists, but no x was made in it.
  EXPECT_TRUE(fs::is_directory(tmp_.path() / "a" / "b" / "c"));
  EXPECT_FALSE(fs::exists(tmp_.path() / "a" / "b" / "c" / "x"));
}

// The stub path swaps the program's extension for ".STB", or adds it where there is none. A
// trailing dot counts as an empty extension ("tessaly." becomes "tessaly.STB"). Dots in folder
// names such as ".local" or "My.Dir" are not extensions.
TEST(Startup, StubPathBesideTheProgram) {
  struct Case {
    const char* program;
    const char* stub;
  } posix[] = {
      {"/usr/bin/tessaly", "/usr/bin/tessaly.STB"},
      {"/home/u/.local/bin/tessaly", "/home/u/.local/bin/tessaly.STB"},
      {"/opt/t/tessaly.bin", "/opt/t/tessaly.STB"},
      {"/opt/t/tessaly.", "/opt/t/tessaly.STB"},
  },
    windows[] = {
        {"C:\\DIR\\NAME.EXE", "C:\\DIR\\NAME.STB"},
        {"C:\\My.Dir\\Tessaly.exe", "C:\\My.Dir\\Tessaly.STB"},
        {"C:\\My.Dir\\Tessaly", "C:\\My.Dir\\Tessaly.STB"},
    };
  // Only the table for the running platform is checked, chosen by whether paths carry drive
  // letters.
  for (const Case& c : pf::kDriveLetters ? std::vector<Case>(std::begin(windows), std::end(windows))
                                         : std::vector<Case>(std::begin(posix), std::end(posix)))
    EXPECT_EQ(c.stub, StubPathFor(c.program)) << c.program;
}

}  // namespace
