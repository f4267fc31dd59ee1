#include "builder/dialogs/password_dialog.h"

PasswordDialog::PasswordDialog(WindowBackend& backend, ExportRequest& request)
    : PanelDialog(backend, kPasswordTemplate, DialogTitle("Encrypt Files")), request_(request) {}

void PasswordDialog::OnInitDialog() {
  PanelDialog::OnInitDialog();
  window().CenterOnScreen();
  accepted_ = true;
}

void PasswordDialog::OnCommand(int id) {
  switch (id) {
    case kIdBrowseDestination: return OnBrowse();
    case kIdHelp: return backend_.ShowHelp(kHelpPassword);
    default: return PanelDialog::OnCommand(id);
  }
}

bool PasswordDialog::DoDataExchange(bool save) {
  if (!PanelDialog::DoDataExchange(save)) return false;
  struct Field {
    int id;
    std::string* value;
  } fields[] = {{kIdPassword, &password_}, {kIdConfirmation, &confirmation_}, {kIdDestination, &destination_}};
  for (Field& f : fields) {
    if (!save) {
      window().SetText(f.id, *f.value);
      window().LimitText(f.id, kMostFieldChars);
      continue;
    }
    std::string text = window().Text(f.id);
    if ((int)text.size() > kMostFieldChars) {
      Box("Tessaly", "Please enter no more than " + std::to_string(kMostFieldChars) + " characters.");
      window().Focus(f.id);
      return false;
    }
    *f.value = text;
  }
  return true;
}

void PasswordDialog::OnOK() {
  if (!UpdateData(true)) {
    Box("ERROR", "Error updating dialog box data.");
    return;
  }
  // The checks of the password and the destination come with the pipeline.
  window().End(kIdOk);
}

void PasswordDialog::OnCancel() {
  request_.archivePath.clear();
  request_.password.clear();
  request_.files.clear();
  accepted_ = false;
  window().End(kIdCancel);
}

void PasswordDialog::OnBrowse() {
  OpenFileRequest request;
  request.filter = "Self Extracting File (*.EXE)|*.EXE||";
  request.defaultExtension = "EXE";
  std::vector<std::string> chosen = backend_.OpenFiles(&window(), request);
  destination_ = chosen.empty() ? std::string() : chosen.front();
  window().SetText(kIdDestination, destination_);
}
