// The builder's run with windows: the start-up checks, the file list and at
// most one export with the progress window, then the end. The checks, the
// self-test and the export are the pipeline's; they show their own messages
// (as message boxes, while the windows are up).
#pragma once

#include <functional>

#include "builder/dialogs/export_request_standin.h"
#include "builder/dialogs/progress_dialog.h"
#include "builder/dialogs/window_backend.h"

struct BuilderSteps {
  // The program's own path, its stub and folder; false ends the run.
  std::function<bool()> checkInstallation;
  // The cipher self-test; false ends the run.
  std::function<bool()> selfTest;
  // The report on exports that were interrupted before they could clean up,
  // shown before the file list.
  std::function<void()> reportInterruptedRuns;
  // The export, shown by the progress window; its result is not used.
  std::function<int(const ExportRequest&, ProgressDialog&)> runExport;
};

// Runs the sequence; returns 0 when it ran to its end, 1 when a start-up
// check ended it.
int RunBuilderApp(WindowBackend& backend, ExportRequest& request, const BuilderSteps& steps);
