#include "builder/dialogs/builder_app.h"

#include "builder/dialogs/file_list_dialog.h"

int RunBuilderApp(WindowBackend& backend, ExportRequest& request, const BuilderSteps& steps) {
  if (!steps.checkInstallation() || !steps.selfTest()) return 1;
  if (steps.reportInterruptedRuns) steps.reportInterruptedRuns();
  FileListDialog files(backend, request);
  files.DoModal();
  if (request.proceed) {
    ProgressDialog progress(backend);
    progress.CreateModeless();
    steps.runExport(request, progress);
    progress.Destroy();
    request.archivePath.clear();
    request.files.clear();
  }
  return 0;
}
