// What the dialogs' logic needs from a window system: windows made from the
// dialog templates, their controls, message boxes, the file-open dialog and
// help. The Win32 and FLTK backends draw real windows; the tests use a
// scripted one. The logic never sees a widget.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "builder/dialogs/templates.h"

// What a dialog's logic hears from its window.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  // The window and its controls exist; nothing is shown yet.
  virtual void OnInitDialog() = 0;
  // A button was pressed. Cancel (2) also stands for Escape and the close box.
  virtual void OnCommand(int id) = 0;
  // The selection of a list box changed.
  virtual void OnSelectionChange(int id) = 0;
};

// One window made from a dialog template. Control operations name the
// control by its id.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // Shows the window and dispatches events until End; returns End's code.
  virtual int RunModal() = 0;
  // Shows the window and returns at once: no events are dispatched while
  // the caller works, so Repaint brings changes to the screen.
  virtual void ShowModeless() = 0;
  virtual void End(int result) = 0;
  virtual void Repaint() = 0;

  virtual void SetTitle(const std::string& title) = 0;
  virtual void CenterOnScreen() = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string Text(int id) = 0;
  // An edit takes at most this many characters.
  virtual void LimitText(int id, int chars) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual void Show(int id, bool shown) = 0;
  virtual void Focus(int id) = 0;
  // A control's place in the window's client area, in pixels.
  virtual Rect ControlRect(int id) = 0;
  // Paints a picture resource with its top left corner at (x, y), pixels.
  virtual void PlacePicture(int resource, int x, int y) = 0;

  // A sorted list box with extended multiple selection.
  virtual int ListCount(int id) = 0;
  virtual std::string ListItem(int id, int index) = 0;
  virtual void ListAdd(int id, const std::string& item) = 0;  // keeps the order
  virtual void ListDelete(int id, int index) = 0;
  virtual std::vector<int> ListSelection(int id) = 0;  // ascending indices
  virtual void ListSetHorizontalExtent(int id, int pixels) = 0;

  virtual void SetProgress(int id, int position) = 0;  // 0 to 100
};

// The system's file-open dialog.
struct OpenFileRequest {
  bool multiple = false;       // several files may be chosen
  bool mustExist = false;      // only existing files are accepted
  bool hideReadOnly = true;    // no read-only check box
  // Filters as "description|pattern|...||"; an empty pattern shows every file.
  std::string filter;
  std::string defaultExtension;  // added to a name typed without one
  size_t nameBufferChars = 260;  // room for the chosen names
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual std::unique_ptr<DialogWindow> MakeWindow(int templateId, DialogHandler& handler) = 0;
  // A message box (flags and result as pf::message_box); owner may be null.
  virtual int ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                         unsigned flags) = 0;
  // Full paths in the order the dialog gives them; empty when cancelled.
  virtual std::vector<std::string> OpenFiles(DialogWindow* owner, const OpenFileRequest& request) = 0;
  // A picture resource's size in pixels.
  virtual Rect PictureSize(int resource) = 0;
  // Opens the help page of a context.
  virtual void ShowHelp(int context) = 0;
};

// The order of a sorted list box: without regard to letter case, and by
// bytes between entries that differ only in case.
bool ListSortsBefore(const std::string& a, const std::string& b);
