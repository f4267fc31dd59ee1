// The file list: the user collects the files to export, then starts the
// export with Encrypt Files, which asks for the password and destination.
#pragma once

#include <string>

#include "builder/dialogs/dialog.h"
#include "builder/export_request.h"

class FileListDialog : public PanelDialog {
 public:
  FileListDialog(WindowBackend& backend, ExportRequest& request);

  void OnInitDialog() override;
  void OnCommand(int id) override;
  void OnSelectionChange(int id) override;

 protected:
  bool DoDataExchange(bool save) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnBrowse();
  void OnRemove();
  void OnRemoveAll();
  void OnEncryptFiles();
  bool ListHolds(const std::string& path);

  ExportRequest& request_;
  std::string destinationValue_;  // hidden static 1069
  std::string passwordValue_;     // hidden static 1070
};

// At most this many entries go in one Remove.
constexpr int kMostRemovedAtOnce = 100;
