// The password dialog through the scripted backend: its start, Cancel,
// Browse, Help, and OK carrying out the export's checks on the form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "builder/dialogs/password_dialog.h"
#include "platform/platform.h"
#include "script_backend.h"
#include "support/test_util.h"

namespace {

// Each test gets a fresh backend and request; the accepted flag copies what the dialog reported
// once it closed.
class Password : public testing::Test {
 protected:
  int Run(std::vector<Step> steps) {
    backend.Play(std::move(steps));
    PasswordDialog dialog(backend, request);
    int result = dialog.DoModal();
    // accepted() has to be read here, while the dialog object still exists.
    accepted = dialog.accepted();
    return result;
  }
  // There is no null check here, so this may only be called from a Check step, while the password
  // window is open.
  ScriptWindow& window() { return *backend.window(kPasswordTemplate); }

  ScriptBackend backend;
  ExportRequest request;
  bool accepted = false;
};

TEST_F(Password, OpensCentredWithEmptyFieldsOfAtMost256Characters) {
  Run({Check([this] {
         ScriptWindow& w = window();
         EXPECT_EQ(w.title, "Keywarden for Hard Disk - Encrypt Files");
         EXPECT_TRUE(w.centred);
         EXPECT_FALSE(w.control(kIdNote).visible);
         for (int edit : {kIdPassword, kIdConfirmation, kIdDestination}) {
           EXPECT_EQ(w.control(edit).text, "") << edit;
           // Each of the three edits is limited to 256 characters; the scripted window truncates
           // typed text to this limit.
           EXPECT_EQ(w.control(edit).limit, 256) << edit;
         }
       }),
       Click(kIdHelp), Click(kIdCancel)});
  EXPECT_EQ(backend.help, std::vector<int>{kHelpPassword});
}

TEST_F(Password, CancelEmptiesTheRequest) {
  // Every field starts out non-empty, so the check below can only pass if Cancel actively empties
  // each of them.
  request = {"C:\\OUT\\OLD.ORV", "C:\\OUT\\OLD.EXE", {"C:\\A"}, "old", false};
  int result = Run({Type(kIdPassword, "abc"), Click(kIdCancel)});
  EXPECT_EQ(result, kIdCancel);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(request.archive_path.empty() && request.export_path.empty() && request.files.empty() &&
              request.password.empty());
}

TEST_F(Password, BrowseReplacesTheDestinationWithWhatTheDialogReturns) {
  // A chosen file replaces the typed name. The second Browse is cancelled, so it returns nothing,
  // and the destination becomes empty rather than keeping its old text.
  Run({Type(kIdDestination, "typed.exe"), Click(kIdBrowseDestination), Files({"/out/chosen.EXE"}),
       Check([this] { EXPECT_EQ(window().control(kIdDestination).text, "/out/chosen.EXE"); }),
       Click(kIdBrowseDestination), Files({}),
       Check([this] { EXPECT_EQ(window().control(kIdDestination).text, ""); }), Click(kIdCancel)});
  ASSERT_EQ(backend.fileRequests.size(), 2u);
  const OpenFileRequest& r = backend.fileRequests[0];
  // Browse for a destination asks for a single file, with an .EXE filter and EXE as the default
  // extension.
  EXPECT_FALSE(r.multiple);
  EXPECT_EQ(r.filter, "Self Extracting File (*.EXE)|*.EXE||");
  EXPECT_EQ(r.defaultExtension, "EXE");
}


// A path as typed, with the system's separators.
std::string Typed(std::string path) {
  // Tests write paths with '/', and the dialog sees them with the platform's separator, so the
  // same cases run on every system.
  for (char& c : path)
    if (c == '/') c = pf::kSeparator;
  return path;
}

// A path as the checks store it: upper-cased where names ignore case.
std::string Stored(std::string path) {
  path = Typed(path);
  for (char& c : path)
    if (pf::kDriveLetters && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return path;
}

// OK with what the user typed: the messages the dialog shows (owned by it,
// captioned "ERROR"), the edits it empties, where the focus goes, and
// whether it closes with the request filled.
TEST_F(Password, OkCarriesOutEveryCheckOnTheForm) {
  testutil::TempDir tmp;
  std::string dir = tmp.path().string() + "/";
  // out/ exists, while new/ does not, so only the new/sub cases meet the question about a missing
  // folder.
  std::filesystem::create_directory(tmp.path() / "out");
  const int P = kIdPassword, C = kIdConfirmation, D = kIdDestination;
  // In a case, focus 0 means the dialog set no focus (the scripted window starts at 0). emptied
  // lists the edits the dialog itself clears, besides those typed empty. archive and exported are
  // checked only when the dialog closes.
  struct Case {
    const char* what;
    std::string password, confirmation, destination;
    std::vector<int> answers;  // to the question about a missing folder
    std::vector<std::string> boxes;
    std::vector<int> emptied;
    int focus;
    bool closes;
    std::string archive, exported;  // below the scratch folder
  } cases[] = {
      {"no password", "", "", "out/d.exe", {}, {"ERROR: Please enter the Password."}, {}, P, false, "", ""},
      {"nine characters", "123456789", "123456789", "out/d.exe", {},
       {"ERROR: The Password must be up to 8 characters."}, {P}, P, false, "", ""},
      {"no confirmation", "secret", "", "out/d.exe", {}, {"ERROR: Please enter Password Confirmation."}, {}, C,
       false, "", ""},
      {"letter case differs", "secret", "Secret", "out/d.exe", {},
       {"ERROR: Password mismatch. Please enter again."}, {P, C}, P, false, "", ""},
      {"no destination", "secret", "secret", "", {}, {"ERROR: Please enter the Destination file name!"}, {D}, D,
       false, "", ""},
      {"two dots in the name", "secret", "secret", "out/d.x.exe", {},
       {"ERROR: Incorrect Destination Name. Please Enter Again."}, {}, 0, false, "", ""},
      {"a folder, no name", "secret", "secret", "out/", {}, {}, {}, 0, false, "", ""},
      {"wildcard", "secret", "secret", "out/*.exe", {}, {"ERROR: No wildcards allowed. Please enter single file name."},
       {D}, D, false, "", ""},
      {"not .EXE", "secret", "secret", "out/d.zip", {}, {"ERROR: The Sealpost file extension must be .EXE."}, {D}, D,
       false, "", ""},
      {"missing folder, No", "secret", "secret", "new/sub/d.exe", {pf::kBoxResultNo},
       {"ERROR: No directory. Press Yes to create a new directory. Press No to enter new name."}, {D}, D, false, "",
       ""},
      {"missing folder, Yes", "secret", "secret", "new/sub/d.exe", {pf::kBoxResultYes},
       {"ERROR: No directory. Press Yes to create a new directory. Press No to enter new name."}, {}, 0, true,
       "new/sub/d.ORV", "new/sub/d.exe"},
      {"eight characters, no extension", "12345678", "12345678", "out/data", {}, {}, {}, 0, true, "out/data.ORV",
       "out/data.EXE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own backend, so its boxes and its leftover-step check belong to that case
    // alone.
    ScriptBackend b;
    ExportRequest r;
    std::vector<Step> steps = {Type(P, c.password), Type(C, c.confirmation),
                               Type(D, c.destination.empty() ? "" : Typed(dir + c.destination)), Click(kIdOk)};
    // The answers follow OK because a Yes/No box takes the next step of the script as its reply.
    for (int a : c.answers) steps.push_back(Answer(a));
    std::map<int, std::string> texts;
    int focus = 0;
    // A refused OK leaves the dialog open, so the form is read and then cancelled. A dialog that
    // closes has used up the script already.
    if (!c.closes) {
      steps.push_back(Check([&] {
        for (int id : {P, C, D}) texts[id] = b.window(kPasswordTemplate)->control(id).text;
        focus = b.window(kPasswordTemplate)->focus;
      }));
      steps.push_back(Click(kIdCancel));
    }
    b.Play(steps);
    PasswordDialog dialog(b, r);
    int result = dialog.DoModal();
    EXPECT_EQ(b.BoxTexts(), c.boxes);
    for (const BoxShown& box : b.boxes) EXPECT_EQ(box.owner, kPasswordTemplate);
    if (!c.answers.empty()) {
      // A case with an answer must have asked its last box as a Yes/No question.
      EXPECT_EQ(b.boxes.back().flags & pf::kBoxYesNo, (unsigned)pf::kBoxYesNo);
    }
    EXPECT_EQ(result, c.closes ? kIdOk : kIdCancel);
    if (c.closes) {
      // The dialog stores the paths as Stored renders them. For "eight characters, no extension"
      // it adds .ORV and .EXE to out/data.
      EXPECT_EQ(r.archive_path, Stored(dir + c.archive));
      EXPECT_EQ(r.export_path, Stored(dir + c.exported));
      EXPECT_EQ(r.password, c.password);
      continue;
    }
    for (int id : {P, C, D}) {
      bool emptied = std::find(c.emptied.begin(), c.emptied.end(), id) != c.emptied.end();
      // An edit is empty if the dialog cleared it or if the case typed nothing into it.
      EXPECT_EQ(texts[id].empty(), emptied || (id == P && c.password.empty()) ||
                                       (id == C && c.confirmation.empty()) || (id == D && c.destination.empty()))
          << id;
    }
    EXPECT_EQ(focus, c.focus);
  }
}

TEST_F(Password, CancelAfterARefusedOkLeavesTheRequestEmpty) {
  testutil::TempDir tmp;
  // The .zip destination makes OK refuse, so the request is never filled before Cancel.
  Run({Type(kIdPassword, "secret"), Type(kIdConfirmation, "secret"),
       Type(kIdDestination, tmp.path().string() + "/d.zip"), Click(kIdOk), Click(kIdCancel)});
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(request.archive_path.empty() && request.export_path.empty() && request.password.empty());
}

}  // namespace
