/*
 * Lets the user gather files into a list control and start the export. Browse adds chosen paths,
 * warning on any already listed; Remove and Remove All delete entries, and their buttons are
 * enabled only while there is something to delete. Encrypt Files runs the PasswordDialog, which
 * fills the shared request. It then mirrors the destination and password into two hidden statics
 * and goes through OnOK, which copies the list into the request and sets proceed.
 */
#include "builder/dialogs/file_list_dialog.h"

#include "builder/dialogs/password_dialog.h"
#include "common/bytes.h"
#include "platform/platform.h"

namespace {

const char kError[] = "ERROR";
const char kNoFiles[] = "You must first select files for Sealpost!";

// Two paths name the same entry: without regard to letter case where the
// file system ignores it, byte for byte elsewhere.
bool SamePathText(const std::string& a, const std::string& b) {
  // Whether case is ignored follows pf::kDriveLetters; paths of unequal length never match.
  if (!pf::kDriveLetters) return a == b;
  return a.size() == b.size() && ascii_equal_nocase(a.data(), b.data(), a.size());
}


}  // namespace

FileListDialog::FileListDialog(WindowBackend& backend, ExportRequest& request)
    : PanelDialog(backend, kFileListTemplate, DialogTitle("Sealpost")), request_(request) {}

void FileListDialog::OnInitDialog() {
  PanelDialog::OnInitDialog();
  window().CenterOnScreen();
  // Both removal buttons start disabled, the list being empty at first.
  window().Enable(kIdRemove, false);
  window().Enable(kIdRemoveAll, false);
}

bool FileListDialog::DoDataExchange(bool save) {
  if (!PanelDialog::DoDataExchange(save)) return false;
  if (save) {
    destinationValue_ = window().Text(kIdDestinationValue);
    passwordValue_ = window().Text(kIdPasswordValue);
  } else {
    window().SetText(kIdDestinationValue, destinationValue_);
    window().SetText(kIdPasswordValue, passwordValue_);
  }
  return true;
}

void FileListDialog::OnCommand(int id) {
  switch (id) {
    case kIdBrowse: return OnBrowse();
    case kIdRemove: return OnRemove();
    case kIdRemoveAll: return OnRemoveAll();
    case kIdEncryptFiles: return OnEncryptFiles();
    case kIdHelp: return backend_.ShowHelp(kHelpFileList);
    default: return PanelDialog::OnCommand(id);
  }
}

void FileListDialog::OnSelectionChange(int id) {
  // Any selection change in the list enables Remove; a removal disables it again.
  if (id == kIdFileList) window().Enable(kIdRemove, true);
}

bool FileListDialog::ListHolds(const std::string& path) {
  for (int i = 0, n = window().ListCount(kIdFileList); i < n; i++)
    if (SamePathText(window().ListItem(kIdFileList, i), path)) return true;
  return false;
}

void FileListDialog::OnBrowse() {
  window().ListSetHorizontalExtent(kIdFileList, 1000);
  OpenFileRequest request;
  request.multiple = true;
  request.mustExist = true;
  request.filter = "All FIles (*.*)||";
  request.nameBufferChars = 256000;
  for (const std::string& path : backend_.OpenFiles(&window(), request)) {
    // Each path is checked against the list as it grows, so a duplicate within one choice is
    // warned about too.
    if (ListHolds(path))
      Box("WARNING", "File " + path + " has already been selected!");
    else
      window().ListAdd(kIdFileList, path);
  }
  if (window().ListCount(kIdFileList) > 0) window().Enable(kIdRemoveAll, true);
}

void FileListDialog::OnRemove() {
  std::vector<int> selected = window().ListSelection(kIdFileList);
  if ((int)selected.size() > kMostRemovedAtOnce) {
    // Past the limit nothing is removed at all.
    Box(kError, "You cannot select more than 100 files!");
    return;
  }
  // Deleting from the end of the selection back keeps the indices still to go in place, given that
  // the selection lists them in ascending order.
  for (size_t i = selected.size(); i-- > 0;) window().ListDelete(kIdFileList, selected[i]);
  if (window().ListCount(kIdFileList) == 0) window().Enable(kIdRemoveAll, false);
  window().Enable(kIdRemove, false);
}

void FileListDialog::OnRemoveAll() {
  for (int i = window().ListCount(kIdFileList); i-- > 0;) window().ListDelete(kIdFileList, i);
  window().Enable(kIdRemove, false);
  window().Enable(kIdRemoveAll, false);
}

void FileListDialog::OnEncryptFiles() {
  if (window().ListCount(kIdFileList) == 0) {
    Box(kError, kNoFiles);
    return;
  }
  PasswordDialog password(backend_, request_);
  password.DoModal();
  // A cancel there has cleared the request and leaves this dialog open.
  if (!password.accepted()) return;
  destinationValue_ = request_.export_path;
  passwordValue_ = request_.password;
  if (!UpdateData(false)) {
    Box(kError, "Error updating dialog box data");
    return;
  }
  OnOK();
}

void FileListDialog::OnOK() {
  int count = window().ListCount(kIdFileList);
  if (count == 0) {
    Box(kError, kNoFiles);
  } else if (request_.archive_path.empty()) {
    Box(kError, "Sealpost file name required!");
  } else if (request_.password.empty()) {
    Box(kError, "Password was not entered!");
  } else {
    // Walking the list from its last entry puts the files in the request in reverse list order.
    for (int i = count; i-- > 0;) request_.files.push_back(window().ListItem(kIdFileList, i));
    request_.proceed = true;
    window().End(kIdOk);
  }
}

void FileListDialog::OnCancel() {
  request_.files.clear();
  request_.proceed = false;
  window().End(kIdCancel);
}
