// The progress window: bars clamped to 0..100, a repaint for every change
// and none for a value already shown.
#include <gtest/gtest.h>

#include "builder/dialogs/progress_dialog.h"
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
  progress.SetEncryptionBar(33);
  progress.SetEncryptionBar(33);
  progress.SetCompressionBar(140);
  progress.SetCompressionBar(101);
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

}  // namespace
