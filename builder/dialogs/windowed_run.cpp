#include "builder/dialogs/windowed_run.h"

#include "builder/command_line.h"
#include "builder/dialogs/builder_app.h"
#include "builder/pipeline.h"
#include "builder/progress.h"
#include "builder/startup.h"
#include "platform/gui/window_system.h"

namespace {

// The report on exports that an interruption left unfinished goes here,
// before the file list: one message box captioned "WARNING". Nothing is
// recorded about interrupted runs yet, so there is nothing to report.
void ReportInterruptedRuns() {}

}  // namespace

bool RunWithWindows(int* status) {
  std::unique_ptr<WindowBackend> backend = OpenWindowSystem();
  if (!backend) return false;
  BuilderSetup setup;
  ExportRequest request;
  BuilderSteps steps{
      [&setup] { return StartBuilder("", &setup); },
      ReportInterruptedRuns,
      [&setup](const ExportRequest& r, ProgressDialog& progress) {
        // While no file is touched an interrupt simply ends the program;
        // from here on it stops the export, which restores every file.
        pf::catch_interrupts();
        ProgressAttach(&progress);
        int result = RunExport(r, ExportSetup{setup.stub_path, setup.app_directory});
        ProgressAttach(nullptr);
        return result;
      },
  };
  int result = RunBuilderApp(*backend, request, steps);
  *status = result == kStartUpRefused ? kExitCannotStart : result;
  return true;
}
