// The password and destination dialog: the password twice and the name of
// the export; OK checks them and fills the request.
#pragma once

#include <string>
#include <vector>

#include "builder/dialogs/dialog.h"
#include "builder/export_request.h"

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
  struct Field {
    int id;         // the edit
    unsigned field; // as the checks name it
    std::string* value;
  };
  std::vector<Field> Fields();

  ExportRequest& request_;
  bool accepted_ = false;
  std::string password_;
  std::string confirmation_;
  std::string destination_;
};
