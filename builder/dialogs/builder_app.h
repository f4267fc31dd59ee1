// The builder's run with windows: the start-up checks, the file list and at
// most one export with the progress window, then the end. The checks and
// the export are the pipeline's; they show their own messages (as message
// boxes, while the windows are up).
#pragma once

#include <functional>

#include "builder/dialogs/progress_dialog.h"
#include "builder/dialogs/window_backend.h"
#include "builder/export_request.h"

struct BuilderSteps {
  // The program's own path, its stub and folder, the cipher self-test;
  // false ends the run.
  std::function<bool()> startUp;
  // The report on exports that were interrupted before they could clean up,
  // shown before the file list.
  std::function<void()> reportInterruptedRuns;
  // The export, shown by the progress window; returns its result.
  std::function<int(const ExportRequest&, ProgressDialog&)> runExport;
};

// What ended a run that the start-up refused.
constexpr int kStartUpRefused = -1;

// Runs the sequence: the export's result, 0 when the user left without one,
// kStartUpRefused when the start-up ended the run.
int RunBuilderApp(WindowBackend& backend, ExportRequest& request, const BuilderSteps& steps);
