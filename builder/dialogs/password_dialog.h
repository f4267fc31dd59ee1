// The password and destination dialog: the password twice and the name of
// the export; OK checks them and fills the request.
#pragma once

#include <string>

#include "builder/dialogs/dialog.h"
#include "builder/dialogs/export_request_standin.h"

class PasswordDialog : public PanelDialog {
 public:
  PasswordDialog(WindowBackend& backend, ExportRequest& request);

  void OnInitDialog() override;
  void OnCommand(int id) override;
  // False once the dialog was cancelled.
  bool accepted() const { return accepted_; }

 protected:
  bool DoDataExchange(bool save) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void OnBrowse();

  ExportRequest& request_;
  bool accepted_ = false;
  std::string password_;
  std::string confirmation_;
  std::string destination_;
};

// The most characters each of the dialog's edits takes.
constexpr int kMostFieldChars = 256;
