// The windowed run's sequence: the start-up before any window, the report
// of interrupted runs before the file list, no export after Exit.
#include <gtest/gtest.h>

#include "builder/dialogs/builder_app.h"
#include "script_backend.h"

namespace {

// Records, in call order, each step RunBuilderApp invokes, so the tests can compare the whole
// sequence.
struct Trace {
  std::vector<std::string> calls;
  bool startsUp = true;
  BuilderSteps Steps() {
    // The comma operator logs the call and then returns its result: startsUp for the start-up
    // step, 0 for the export step.
    return {[this] { return calls.push_back("start-up"), startsUp; }, [this] { calls.push_back("report"); },
            [this](const ExportRequest&, ProgressDialog&) { return calls.push_back("export"), 0; }};
  }
};

TEST(BuilderApp, AFailedStartUpEndsTheRunBeforeAnyWindow) {
  ScriptBackend backend;
  ExportRequest request;
  Trace trace;
  trace.startsUp = false;
  // A refused start-up makes RunBuilderApp return kStartUpRefused, before any window opens.
  EXPECT_EQ(RunBuilderApp(backend, request, trace.Steps()), kStartUpRefused);
  EXPECT_EQ(trace.calls, std::vector<std::string>{"start-up"});
  EXPECT_TRUE(backend.windowsOpened.empty());
}

TEST(BuilderApp, ExitEndsTheRunWithoutAnExport) {
  ScriptBackend backend;
  ExportRequest request;
  Trace trace;
  // The check runs inside the window's scripted play, so start-up and report must already be
  // logged; Cancel then exits.
  backend.Play({Check([&] { EXPECT_EQ(trace.calls, (std::vector<std::string>{"start-up", "report"})); }),
                Click(kIdCancel)});
  EXPECT_EQ(RunBuilderApp(backend, request, trace.Steps()), 0);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"start-up", "report"}));
  // Only the file list window opened, and no export was logged.
  EXPECT_EQ(backend.windowsOpened, std::vector<int>{kFileListTemplate});
}

}  // namespace
