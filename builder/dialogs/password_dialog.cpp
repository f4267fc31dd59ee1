/*
 * Edits the password, its confirmation and the destination through one table of fields. OK pulls
 * the edits and hands them to the export's shared checks, which may fill the request and ask
 * yes/no questions through message boxes. It then applies what the checks return and ends the
 * dialog only when they accept. Cancel empties the request and marks the dialog not accepted.
 */
#include "builder/dialogs/password_dialog.h"

#include "builder/export_checks.h"
#include "platform/platform.h"

PasswordDialog::PasswordDialog(WindowBackend& backend, ExportRequest& request)
    : PanelDialog(backend, kPasswordTemplate, DialogTitle("Encrypt Files")), request_(request) {}

void PasswordDialog::OnInitDialog() {
  PanelDialog::OnInitDialog();
  window().CenterOnScreen();
  // Set on opening so that only Cancel turns it false.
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
  for (const Field& f : Fields()) {
    if (save) {
      *f.value = window().Text(f.id);
    } else {
      window().SetText(f.id, *f.value);
      // The length limit is applied each time the members are pushed to the edits.
      window().LimitText(f.id, (int)kFieldMax);
    }
  }
  return true;
}

// The checks are the export's own, shared with the command line; what they
// return is carried out here: messages, emptied fields, the focus.
void PasswordDialog::OnOK() {
  UpdateData(true);
  auto ask = [this](const char* caption, const std::string& text) {
    return Box(caption, text, pf::kBoxYesNo) == pf::kBoxResultYes;
  };
  CheckResult r = CheckPasswordAndDestination(password_, confirmation_, destination_, ask, &request_);
  for (const std::string& message : r.messages) Box("ERROR", message);
  for (const Field& f : Fields()) {
    // emptied and focus are bit sets tested with each field's flag, so one result can clear both
    // password edits at once.
    if (r.emptied & f.field) {
      f.value->clear();
      window().SetText(f.id, {});
    }
    if (r.focus & f.field) window().Focus(f.id);
  }
  if (r.accepted) window().End(kIdOk);
}

std::vector<PasswordDialog::Field> PasswordDialog::Fields() {
  return {{kIdPassword, kPasswordField, &password_},
          {kIdConfirmation, kConfirmationField, &confirmation_},
          {kIdDestination, kDestinationField, &destination_}};
}

void PasswordDialog::OnCancel() {
  request_.archive_path.clear();
  request_.export_path.clear();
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
  // An empty choice clears the destination.
  destination_ = chosen.empty() ? std::string() : chosen.front();
  window().SetText(kIdDestination, destination_);
}
