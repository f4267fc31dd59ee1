/*
 * Runs the start-up, the interrupted-run report and the file list modally; only when the list set
 * proceed does the export run under a modeless progress window, after which the request's paths
 * and files are cleared.
 */
#include "builder/dialogs/builder_app.h"

#include "builder/dialogs/file_list_dialog.h"

int RunBuilderApp(WindowBackend& backend, ExportRequest& request, const BuilderSteps& steps) {
  if (!steps.startUp()) return kStartUpRefused;
  steps.reportInterruptedRuns();
  FileListDialog files(backend, request);
  files.DoModal();
  int result = 0;
  if (request.proceed) {
    ProgressDialog progress(backend);
    progress.CreateModeless();
    result = steps.runExport(request, progress);
    progress.Destroy();
    request.archive_path.clear();
    request.export_path.clear();
    request.files.clear();
  }
  return result;
}
