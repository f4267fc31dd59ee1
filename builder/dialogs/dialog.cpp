/*
 * Dialog owns its backend window only while it is shown: DoModal makes, runs and drops it, and
 * CreateModeless keeps it until Destroy. Initialisation pushes members to the controls; OK pulls
 * them back and ends only when the exchange accepts them. FramedDialog retitles the window on each
 * exchange, and PanelDialog adds the note and places the picture.
 */
#include "builder/dialogs/dialog.h"

#include <utility>

Dialog::Dialog(WindowBackend& backend, int templateId) : backend_(backend), templateId_(templateId) {}

Dialog::~Dialog() = default;

int Dialog::DoModal() {
  window_ = backend_.MakeWindow(templateId_, *this);
  int result = window_->RunModal();
  // The window is dropped here, so window() has nothing to refer to once DoModal returns.
  window_.reset();
  return result;
}

void Dialog::CreateModeless() {
  window_ = backend_.MakeWindow(templateId_, *this);
  window_->ShowModeless();
}

void Dialog::Destroy() { window_.reset(); }

void Dialog::OnInitDialog() { UpdateData(false); }

void Dialog::OnCommand(int id) {
  if (id == kIdOk) OnOK();
  if (id == kIdCancel) OnCancel();
}

bool Dialog::DoDataExchange(bool) { return true; }

void Dialog::OnOK() {
  if (UpdateData(true)) window_->End(kIdOk);
}

void Dialog::OnCancel() { window_->End(kIdCancel); }

int Dialog::Box(const std::string& caption, const std::string& text, unsigned flags) {
  // The owner is the dialog's window, or null when none is shown.
  return backend_.ShowMessageBox(window_.get(), caption, text, flags);
}

FramedDialog::FramedDialog(WindowBackend& backend, int templateId, std::string title)
    : Dialog(backend, templateId), title_(std::move(title)) {}

bool FramedDialog::DoDataExchange(bool save) {
  window().SetTitle(title_);
  return Dialog::DoDataExchange(save);
}

PanelDialog::PanelDialog(WindowBackend& backend, int templateId, std::string title, std::string note)
    : FramedDialog(backend, templateId, std::move(title)), note_(std::move(note)) {}

void PanelDialog::OnInitDialog() {
  FramedDialog::OnInitDialog();
  window().SetText(kIdNote, note_);
  window().Show(kIdNote, !note_.empty());
  Rect at = CentrePictureInBand(window().ControlRect(kIdLeftFrame), window().ControlRect(kIdRightFrame),
                                backend_.PictureSize(kPictureResource));
  window().PlacePicture(kPictureResource, at.x, at.y);
}

Rect CentrePictureInBand(const Rect& leftFrame, const Rect& rightFrame, const Rect& picture) {
  // E.g. a left frame at y 10, a right frame at x 200, y 90, width 120, and an 80 by 40 picture:
  // the band is 200,10,120,80 and the picture lands at 220,30.
  Rect band{rightFrame.x, leftFrame.y, rightFrame.w, rightFrame.y - leftFrame.y};
  return {band.x + (band.w - picture.w) / 2, band.y + (band.h - picture.h) / 2, picture.w, picture.h};
}

std::string DialogTitle(const std::string& name) { return "Keywarden for Hard Disk - " + name; }
