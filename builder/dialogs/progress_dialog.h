// The progress window: the file being handled and two bars, shown modeless
// while the export runs. No events are dispatched meanwhile, so every change
// is repainted at once; unchanged values cost nothing.
#pragma once

#include <string>

#include "builder/dialogs/dialog.h"
#include "builder/progress.h"

class ProgressDialog : public Dialog, public ProgressView {
 public:
  explicit ProgressDialog(WindowBackend& backend);

  void OnInitDialog() override;
  void OnCommand(int) override {}  // the window offers no way to stop the export

  void ShowFile(const std::string& name) override;
  // Bar positions; above 100 shows a full bar.
  void ShowEncryption(int percent) override;
  void ShowCompression(int percent) override;

 private:
  void SetBar(int id, int position, int& shown);

  std::string file_;
  int encryption_ = 0;
  int compression_ = 0;
};
