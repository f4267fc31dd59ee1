// The windowed run's sequence: start-up checks before any window, the report
// of interrupted runs before the file list, no export after Exit.
#include <gtest/gtest.h>

#include "builder/dialogs/builder_app.h"
#include "script_backend.h"

namespace {

struct Trace {
  std::vector<std::string> calls;
  bool installed = true, selfTestPasses = true;
  BuilderSteps Steps() {
    return {[this] { return calls.push_back("check"), installed; },
            [this] { return calls.push_back("self-test"), selfTestPasses; },
            [this] { calls.push_back("report"); },
            [this](const ExportRequest&, ProgressDialog&) { return calls.push_back("export"), 0; }};
  }
};

TEST(BuilderApp, AFailedStartUpCheckEndsTheRunBeforeAnyWindow) {
  struct Case {
    bool installed, selfTestPasses;
    std::vector<std::string> calls;
  } cases[] = {
      {false, true, {"check"}},
      {true, false, {"check", "self-test"}},
  };
  for (const Case& c : cases) {
    ScriptBackend backend;
    ExportRequest request;
    Trace trace;
    trace.installed = c.installed;
    trace.selfTestPasses = c.selfTestPasses;
    EXPECT_EQ(RunBuilderApp(backend, request, trace.Steps()), 1);
    EXPECT_EQ(trace.calls, c.calls);
    EXPECT_TRUE(backend.windowsOpened.empty());
  }
}

TEST(BuilderApp, ExitEndsTheRunWithoutAnExport) {
  ScriptBackend backend;
  ExportRequest request;
  Trace trace;
  backend.Play({Check([&] { EXPECT_EQ(trace.calls, (std::vector<std::string>{"check", "self-test", "report"})); }),
                Click(kIdCancel)});
  EXPECT_EQ(RunBuilderApp(backend, request, trace.Steps()), 0);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"check", "self-test", "report"}));
  EXPECT_EQ(backend.windowsOpened, std::vector<int>{kFileListTemplate});
}

}  // namespace
