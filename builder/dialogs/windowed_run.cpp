#include "builder/dialogs/windowed_run.h"

#include "builder/command_line.h"
#include "builder/dialogs/builder_app.h"
#include "builder/pipeline.h"
#include "builder/progress.h"
#include "builder/recovery.h"
#include "builder/startup.h"
#include "platform/gui/window_system.h"

bool RunWithWindows(int* status) {
  std::unique_ptr<WindowBackend> backend = OpenWindowSystem();
  if (!backend) return false;
  // Before anything else: what interrupted exports left. Interrupts are not
  // caught yet, so that one still ends the program while the file list is
  // open; a recovery cut short is taken up again by the next start.
  RecoveryReport recovered = RecoverInterruptedRuns();
  BuilderSetup setup;
  ExportRequest request;
  BuilderSteps steps{
      [&setup] { return StartBuilder("", &setup); },
      // The report, once the program is known to run, before the file list.
      [&backend, &recovered] {
        std::string text = RecoveryReportText(recovered);
        if (!text.empty()) backend->ShowMessageBox(nullptr, "WARNING", text, pf::kBoxOk | pf::kBoxIconWarning);
      },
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
