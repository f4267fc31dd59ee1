// The dialog classes' common ground: Dialog (a window made from a template,
// run modally or shown modeless), FramedDialog (the title and the frame of
// group boxes and buttons that the builder's dialogs share) and PanelDialog
// (the picture beside the controls and the note edit).
#pragma once

#include <memory>
#include <string>

#include "builder/dialogs/window_backend.h"

class Dialog : public DialogHandler {
 public:
  Dialog(WindowBackend& backend, int templateId);
  ~Dialog() override;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Makes the window, runs it until it ends and returns the code it ended
  // with (kIdOk or kIdCancel for the buttons of those ids).
  int DoModal();
  // Makes the window and shows it without running events; Destroy ends it.
  void CreateModeless();
  void Destroy();

  void OnInitDialog() override;
  void OnCommand(int id) override;
  void OnSelectionChange(int) override {}

 protected:
  // Moves data between the controls and the members: from the members to
  // the controls when save is false. False when a value was refused (the
  // user has been told).
  virtual bool DoDataExchange(bool save);
  bool UpdateData(bool save) { return DoDataExchange(save); }
  virtual void OnOK();
  virtual void OnCancel();

  // A message box owned by this dialog.
  int Box(const std::string& caption, const std::string& text, unsigned flags = 0);

  DialogWindow& window() { return *window_; }
  WindowBackend& backend_;

 private:
  int templateId_;
  std::unique_ptr<DialogWindow> window_;
};

// Group boxes left (1016) and right (61294), OK, Help and Cancel, and a
// title that every data exchange puts on the window.
class FramedDialog : public Dialog {
 public:
  FramedDialog(WindowBackend& backend, int templateId, std::string title);

 protected:
  bool DoDataExchange(bool save) override;

 private:
  std::string title_;
};

// Paints the picture centred in the band above the right group box, beside
// the top of the left one, and shows the note edit when there is a note.
class PanelDialog : public FramedDialog {
 public:
  PanelDialog(WindowBackend& backend, int templateId, std::string title, std::string note = {});
  void OnInitDialog() override;

 private:
  std::string note_;
};

// The band spans the right frame horizontally and runs from the top of the
// left frame to the top of the right one; the picture is centred in it.
Rect CentrePictureInBand(const Rect& leftFrame, const Rect& rightFrame, const Rect& picture);

// The title of the builder's dialogs: the product's name and the dialog's.
std::string DialogTitle(const std::string& name);
