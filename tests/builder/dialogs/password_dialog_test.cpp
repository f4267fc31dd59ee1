// The password dialog through the scripted backend: its start, Cancel,
// Browse and Help.
#include <gtest/gtest.h>

#include "builder/dialogs/password_dialog.h"
#include "script_backend.h"

namespace {

class Password : public testing::Test {
 protected:
  int Run(std::vector<Step> steps) {
    backend.Play(std::move(steps));
    PasswordDialog dialog(backend, request);
    int result = dialog.DoModal();
    accepted = dialog.accepted();
    return result;
  }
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
           EXPECT_EQ(w.control(edit).limit, 256) << edit;
         }
       }),
       Click(kIdHelp), Click(kIdCancel)});
  EXPECT_EQ(backend.help, std::vector<int>{kHelpPassword});
}

TEST_F(Password, CancelEmptiesTheRequest) {
  request = {"C:\\OUT\\OLD.ORV", {"C:\\A"}, "old", false};
  int result = Run({Type(kIdPassword, "abc"), Click(kIdCancel)});
  EXPECT_EQ(result, kIdCancel);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(request.archivePath.empty() && request.files.empty() && request.password.empty());
}

TEST_F(Password, BrowseReplacesTheDestinationWithWhatTheDialogReturns) {
  Run({Type(kIdDestination, "typed.exe"), Click(kIdBrowseDestination), Files({"/out/chosen.EXE"}),
       Check([this] { EXPECT_EQ(window().control(kIdDestination).text, "/out/chosen.EXE"); }),
       Click(kIdBrowseDestination), Files({}),
       Check([this] { EXPECT_EQ(window().control(kIdDestination).text, ""); }), Click(kIdCancel)});
  ASSERT_EQ(backend.fileRequests.size(), 2u);
  const OpenFileRequest& r = backend.fileRequests[0];
  EXPECT_FALSE(r.multiple);
  EXPECT_EQ(r.filter, "Self Extracting File (*.EXE)|*.EXE||");
  EXPECT_EQ(r.defaultExtension, "EXE");
}

}  // namespace
