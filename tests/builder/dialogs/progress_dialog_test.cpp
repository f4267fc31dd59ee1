// The progress window: bars clamped to 0..100, a repaint for every change
// and none for a value already shown; the export's figures on it.
#include <gtest/gtest.h>

#include <functional>

#include "builder/dialogs/progress_dialog.h"
#include "builder/progress.h"
#include "script_backend.h"

namespace {

TEST(ProgressDialog, ShowsEachChangeOnceAndFullBarsBeyond100) {
  ScriptBackend backend;
  ProgressDialog progress(backend);
  progress.CreateModeless();
  ScriptWindow& w = *backend.window(kProgressTemplate);
  EXPECT_EQ(w.control(kIdEncryptionBar).progress, 0);
  w.progressLog.clear();
  int repaints = w.repaints;

  progress.ShowFile("/data/a.txt");
  progress.ShowEncryption(33);
  progress.ShowEncryption(33);
  progress.ShowCompression(140);
  progress.ShowCompression(101);
  progress.ShowFile("/data/a.txt");
  EXPECT_EQ(w.control(kIdFileName).text, "/data/a.txt");
  EXPECT_EQ(w.progressLog, (std::vector<std::pair<int, int>>{{kIdEncryptionBar, 33}, {kIdCompressionBar, 100}}));
  EXPECT_EQ(w.repaints - repaints, 3);
  // The hidden buttons do nothing: the export cannot be stopped here.
  EXPECT_FALSE(w.control(kIdOk).visible);
  EXPECT_FALSE(w.control(kIdCancel).visible);
  progress.Destroy();
  EXPECT_EQ(backend.window(kProgressTemplate), nullptr);
}


// The export's progress operations drive the window: the encryption bar
// after each backup, encryption and restore, the compression bar as the
// library reports bytes (the encrypted files run past the total).
TEST(ProgressDialog, ShowsTheExportsFigures) {
  using Op = std::function<void()>;
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::vector<std::pair<int, int>> shown;  // (bar, position) as they change
  } cases[] = {
      {"one file: backup, encryption, restore",
       {[] { ProgressBegin(1000); }, [] { ProgressAddBytes(1000); }, [] { ProgressAddBytes(1000); },
        [] { ProgressAddBytes(1000); }},
       {{kIdEncryptionBar, 33}, {kIdEncryptionBar, 66}, {kIdEncryptionBar, 100}}},
      {"files of 100 and 300 bytes",
       {[] { ProgressBegin(400); }, [] { ProgressAddBytes(100); }, [] { ProgressAddBytes(100); },
        [] { ProgressAddBytes(300); }, [] { ProgressAddBytes(300); }, [] { ProgressAddBytes(100); },
        [] { ProgressAddBytes(300); }},
       {{kIdEncryptionBar, 8}, {kIdEncryptionBar, 16}, {kIdEncryptionBar, 41}, {kIdEncryptionBar, 66},
        {kIdEncryptionBar, 75}, {kIdEncryptionBar, 100}}},
      {"the library's bytes, past the total",
       {[] { ProgressBegin(200); }, [] { ProgressResetCompression(); },
        [] { OnCompressionEvent(nullptr, 1, 0); }, [] { OnCompressionEvent(nullptr, 1, 100); },
        [] { OnCompressionEvent(nullptr, 1, 0); }, [] { OnCompressionEvent(nullptr, 1, 164); }},
       {{kIdCompressionBar, 50}, {kIdCompressionBar, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBackend backend;
    ProgressDialog progress(backend);
    progress.CreateModeless();
    ScriptWindow& w = *backend.window(kProgressTemplate);
    w.progressLog.clear();
    ProgressAttach(&progress);
    for (const Op& op : c.ops) op();
    ProgressAttach(nullptr);
    EXPECT_EQ(w.progressLog, c.shown);
  }
}

}  // namespace
