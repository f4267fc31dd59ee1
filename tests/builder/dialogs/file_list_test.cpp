// The file list through the scripted backend: its start, Browse with
// duplicates, Remove and Remove All with their button states, Exit, Help,
// the refusals of Encrypt Files and its hand-over to the export.
#include <gtest/gtest.h>

#include "builder/dialogs/file_list_dialog.h"
#include "platform/platform.h"
#include "script_backend.h"
#include "support/test_util.h"

namespace {

using Strings = std::vector<std::string>;

// Each test gets a fresh backend and request; Run and window() are the only ways the tests reach
// the dialog, and window() is meant for Check steps, while the dialog is still open.
class FileList : public testing::Test {
 protected:
  // Runs the dialog with the user's part and returns the code it ended with.
  int Run(std::vector<Step> steps) {
    // The script must be in place before DoModal, because the window's modal loop pulls every user
    // step from the backend while it runs.
    backend.Play(std::move(steps));
    FileListDialog dialog(backend, request);
    return dialog.DoModal();
  }
  ScriptWindow& window() {
    ScriptWindow* w = backend.window(kFileListTemplate);
    // Throwing rather than returning a null reference makes a Check that runs after the window
    // closed fail the test with a message; gtest reports an uncaught exception as a failure.
    if (!w) throw std::runtime_error("the file list is not open");
    return *w;
  }
  // The entries and the two remove buttons at this point of the script.
  Step Expect(Strings entries, bool remove, bool removeAll) {
    // The values are captured by copy because the lambda runs later, when the script reaches this
    // step, after Expect has returned.
    return Check([this, entries, remove, removeAll] {
      EXPECT_EQ(window().control(kIdFileList).items, entries);
      EXPECT_EQ(window().control(kIdRemove).enabled, remove) << "Remove";
      EXPECT_EQ(window().control(kIdRemoveAll).enabled, removeAll) << "Remove All";
    });
  }

  ScriptBackend backend;
  ExportRequest request;
};

TEST_F(FileList, OpensCentredWithRemoveDisabledAndExitsWithoutExport) {
  int result = Run({Check([this] {
                      ScriptWindow& w = window();
                      EXPECT_EQ(w.title, "Keywarden for Hard Disk - Sealpost");
                      EXPECT_TRUE(w.centred);
                      for (int hidden : {kIdNote, kIdOk, kIdViewLog, kIdDestinationValue, kIdPasswordValue})
                        EXPECT_FALSE(w.control(hidden).visible) << hidden;
                      // The picture is centred between the right frame's sides
                      // and between the tops of the two frames.
                      Rect left = w.ControlRect(kIdLeftFrame), right = w.ControlRect(kIdRightFrame);
                      // Both sides are doubled so a centre at a half pixel still compares exactly.
                      // With the backend's 40-pixel picture and a right frame at x 432 and width
                      // 126, the picture must sit at x 475: 2 * 475 + 40 = 990 = 2 * 432 + 126.
                      EXPECT_EQ(w.picture.x * 2 + w.picture.w, right.x * 2 + right.w);
                      // The picture's centre is the midpoint of the two frame tops. With tops at
                      // 14 and 114 and the backend's 30-pixel height, 2 * y + 30 = 128, so y is
                      // 49.
                      EXPECT_EQ(w.picture.y * 2 + w.picture.h, left.y + right.y);
                    }),
                    Expect({}, false, false), Click(kIdHelp), Click(kIdCancel)});
  EXPECT_EQ(result, kIdCancel);
  EXPECT_FALSE(request.proceed);
  EXPECT_TRUE(request.files.empty());
  // Help is pressed exactly once in the script, so exactly one request with the file list's help
  // context is expected.
  EXPECT_EQ(backend.help, std::vector<int>{kHelpFileList});
  EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(FileList, BrowseAddsSortedEntriesAndWarnsOncePerDuplicate) {
  // Entries go in through the list model's sorted insert, so the expectation is in sorted order
  // whatever order the file dialog returned. Remove stays disabled because nothing is selected,
  // while Remove All follows whether the list has entries.
  Run({Click(kIdBrowse), Files({"/d/b.txt", "/d/A.TXT.BAK"}), Expect({"/d/A.TXT.BAK", "/d/b.txt"}, false, true),
       Click(kIdBrowse), Files({"/d/c.txt", "/d/b.txt", "/d/A.TXT"}),
       Expect({"/d/A.TXT", "/d/A.TXT.BAK", "/d/b.txt", "/d/c.txt"}, false, true), Click(kIdCancel)});
  // Only the second /d/b.txt is a duplicate. /d/A.TXT is a different name from /d/A.TXT.BAK, so it
  // is added without a warning.
  EXPECT_EQ(backend.BoxTexts(), Strings{"WARNING: File /d/b.txt has already been selected!"});
  // The warning's owner is stored as a template id, so this checks that the box belongs to the
  // file list and not to another window.
  EXPECT_EQ(backend.boxes[0].owner, kFileListTemplate);
  ASSERT_EQ(backend.fileRequests.size(), 2u);
  const OpenFileRequest& r = backend.fileRequests[0];
  EXPECT_TRUE(r.multiple && r.mustExist && r.hideReadOnly);
  EXPECT_EQ(r.filter, "All FIles (*.*)||");
  // The request asks for several files that must already exist, in a name buffer of 256000
  // characters.
  EXPECT_EQ(r.nameBufferChars, 256000u);
}

TEST_F(FileList, DuplicatesFollowTheFileSystemsLetterCase) {
  Run({Click(kIdBrowse), Files({"C:\\Docs\\a.txt", "c:\\docs\\A.TXT"}), Click(kIdCancel)});
  Strings warned;
  // Where paths carry drive letters, names compare regardless of letter case and the second
  // spelling is a duplicate. Elsewhere the two names are two different files and nothing is shown.
  if (pf::kDriveLetters) warned = {"WARNING: File c:\\docs\\A.TXT has already been selected!"};
  EXPECT_EQ(backend.BoxTexts(), warned);
}

TEST_F(FileList, CancelledBrowseAddsNothingAndLeavesRemoveAllDisabled) {
  // An empty Files step is what the backend returns when the user cancels the file-open dialog.
  Run({Click(kIdBrowse), Files({}), Expect({}, false, false), Click(kIdCancel)});
  EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(FileList, RemoveDeletesTheSelectedEntriesAndWaitsForTheNextSelection) {
  // Selecting entries 0 and 2 picks /a and /c, so Remove leaves /b. The list model drops deleted
  // entries from the selection, so Remove turns disabled again until the next Select.
  Run({Click(kIdBrowse), Files({"/a", "/b", "/c"}), Select({0, 2}), Expect({"/a", "/b", "/c"}, true, true),
       Click(kIdRemove), Expect({"/b"}, false, true), Select({0}), Click(kIdRemove), Expect({}, false, false),
       Click(kIdCancel)});
  EXPECT_TRUE(backend.boxes.empty());
}

TEST_F(FileList, RemoveTakesAtMostOneHundredSelectedEntries) {
  struct Case {
    int selected;
    size_t left;
    Strings boxes;
  } cases[] = {
      {100, 1, {}},
      {101, 101, {"ERROR: You cannot select more than 100 files!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    // Each case needs its own backend and request: the backend's destructor checks that its script
    // was used up, and the boxes of one case must not show up in the next.
    ScriptBackend b;
    ExportRequest r;
    Strings files;
    std::vector<int> all;
    // Every name has the same number of digits, so the sorted list keeps the order in which the
    // names were made.
    for (int i = 0; i < 101; i++) files.push_back("/f" + std::to_string(1000 + i));
    for (int i = 0; i < c.selected; i++) all.push_back(i);
    size_t left = 0;
    bool removeEnabled = true;
    // The Check reads the list while the dialog is still open, before the closing Cancel.
    b.Play({Click(kIdBrowse), Files(files), Select(all), Click(kIdRemove), Check([&] {
              left = b.window(kFileListTemplate)->control(kIdFileList).items.size();
              removeEnabled = b.window(kFileListTemplate)->control(kIdRemove).enabled;
            }),
            Click(kIdCancel)});
    FileListDialog(b, r).DoModal();
    EXPECT_EQ(left, c.left);
    // With 100 selected, everything selected goes and Remove loses its selection. With 101, the
    // removal is refused, so the selection and the enabled button both stay.
    EXPECT_EQ(removeEnabled, c.selected > 100);
    EXPECT_EQ(b.BoxTexts(), c.boxes);
  }
}

TEST_F(FileList, RemoveAllEmptiesTheListAndDisablesBothButtons) {
  // Only one entry is selected, yet Remove All still empties the whole list.
  Run({Click(kIdBrowse), Files({"/a", "/b"}), Select({1}), Click(kIdRemoveAll), Expect({}, false, false),
       Click(kIdCancel)});
}

TEST_F(FileList, EncryptFilesWithAnEmptyListSaysSoAndOpensNoPasswordDialog) {
  int result = Run({Click(kIdEncryptFiles), Click(kIdCancel)});
  EXPECT_EQ(result, kIdCancel);
  EXPECT_EQ(backend.BoxTexts(), Strings{"ERROR: You must first select files for Sealpost!"});
  EXPECT_EQ(backend.boxes[0].owner, kFileListTemplate);
  // Only the file list's template was ever opened, which proves that the empty list stopped the
  // password dialog from being created.
  EXPECT_EQ(backend.windowsOpened, std::vector<int>{kFileListTemplate});
}

TEST_F(FileList, ACancelledPasswordDialogKeepsTheListAndTheDialogOpen) {
  // The first Cancel reaches the nested password dialog, because its modal loop takes the next
  // step. The second Cancel reaches the file list, once control has come back to it.
  Run({Click(kIdBrowse), Files({"/a", "/b"}), Click(kIdEncryptFiles), Click(kIdCancel),
       Expect({"/a", "/b"}, false, true), Click(kIdCancel)});
  EXPECT_EQ(backend.windowsOpened, (std::vector<int>{kFileListTemplate, kPasswordTemplate}));
  EXPECT_FALSE(request.proceed);
  // A cancelled password dialog empties the request, so nothing from the list reaches it.
  EXPECT_TRUE(request.archive_path.empty() && request.password.empty() && request.files.empty());
  EXPECT_TRUE(backend.boxes.empty());
}

}  // namespace

namespace {

// Encrypt Files through an accepted password dialog: the list goes to the
// request from its last entry to its first, and the file list closes.
TEST_F(FileList, EncryptFilesHandsTheListOverInReverseOrder) {
  testutil::TempDir tmp;
  std::string destination = tmp.path().string() + "/data.exe";
  // The Type steps go to the nested password dialog. Its OK closes both dialogs, so the script
  // ends there without a Cancel for the file list.
  int result = Run({Click(kIdBrowse), Files({"/d/B", "/d/C", "/d/A"}), Click(kIdEncryptFiles),
                    Type(kIdPassword, "pw"), Type(kIdConfirmation, "pw"), Type(kIdDestination, destination),
                    Click(kIdOk)});
  EXPECT_EQ(result, kIdOk);
  EXPECT_TRUE(request.proceed);
  // The list holds /d/A, /d/B and /d/C in sorted order, so handing it over from the last entry to
  // the first gives C, B, A.
  EXPECT_EQ(request.files, (Strings{"/d/C", "/d/B", "/d/A"}));
  EXPECT_EQ(request.password, "pw");
  // The password dialog works out the export path from the destination, so it is only checked to
  // be filled.
  EXPECT_FALSE(request.export_path.empty());
  EXPECT_TRUE(backend.boxes.empty());
}

}  // namespace
