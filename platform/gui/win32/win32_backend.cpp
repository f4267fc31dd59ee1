// The builder's windows as Win32 dialogs made from the templates of the
// resource script. Modal dialogs run the system's dialog loop; the progress
// window is modeless and repainted by the export itself, which dispatches
// nothing but its paint messages. Every dialog and static is drawn on the
// light grey of the program, with one brush kept for the process's life.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <commdlg.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/dialogs/automation.h"
#include "builder/dialogs/help.h"
#include "platform/desktop.h"
#include "platform/gui/window_system.h"
#include "platform/platform.h"

namespace {

const COLORREF kDialogGrey = RGB(192, 192, 192);
const UINT kTickMs = 50;  // between two automation steps
// Controls of the system's file-open dialog.
const int kFileNameCombo = 0x047c, kFileNameEdit = 0x0480;

HBRUSH GreyBrush() {
  // Created on first use and never deleted; dialogs and statics paint their backgrounds with it,
  // so it has to stay valid while any dialog exists.
  static HBRUSH brush = CreateSolidBrush(kDialogGrey);
  return brush;
}

class Win32Backend;
Win32Backend* g_backend = nullptr;

class Win32Window : public DialogWindow {
 public:
  // The dialog itself is made by RunModal or ShowModeless; hwnd_ is set when it receives
  // WM_INITDIALOG.
  Win32Window(int templateId, DialogHandler& handler) : templateId_(templateId), handler_(handler) {}
  ~Win32Window() override;

  int RunModal() override;
  void ShowModeless() override;
  void End(int result) override {
    // EndDialog makes DialogBoxParamA in RunModal return result; a modeless window is closed only
    // by the destructor.
    if (modal_) EndDialog(hwnd_, result);
  }
  void Repaint() override;
  void SetTitle(const std::string& title) override { SetWindowTextA(hwnd_, title.c_str()); }
  void CenterOnScreen() override;
  void SetText(int id, const std::string& text) override { SetDlgItemTextA(hwnd_, id, text.c_str()); }
  std::string Text(int id) override;
  void LimitText(int id, int chars) override { SendDlgItemMessageA(hwnd_, id, EM_LIMITTEXT, chars, 0); }
  void Enable(int id, bool enabled) override { EnableWindow(GetDlgItem(hwnd_, id), enabled); }
  void Show(int id, bool shown) override { ShowWindow(GetDlgItem(hwnd_, id), shown ? SW_SHOW : SW_HIDE); }
  // With TRUE as lParam, wParam is the control's handle; the dialog moves focus there as keyboard
  // navigation would.
  void Focus(int id) override { SendMessageA(hwnd_, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(hwnd_, id), TRUE); }
  Rect ControlRect(int id) override;
  void PlacePicture(int resource, int x, int y) override;
  int ListCount(int id) override { return (int)SendDlgItemMessageA(hwnd_, id, LB_GETCOUNT, 0, 0); }
  std::string ListItem(int id, int index) override;
  void ListAdd(int id, const std::string& item) override {
    SendDlgItemMessageA(hwnd_, id, LB_ADDSTRING, 0, (LPARAM)item.c_str());
  }
  void ListDelete(int id, int index) override { SendDlgItemMessageA(hwnd_, id, LB_DELETESTRING, index, 0); }
  std::vector<int> ListSelection(int id) override;
  void ListSetHorizontalExtent(int id, int pixels) override {
    SendDlgItemMessageA(hwnd_, id, LB_SETHORIZONTALEXTENT, pixels, 0);
  }
  void SetProgress(int id, int position) override { SendDlgItemMessageA(hwnd_, id, PBM_SETPOS, position, 0); }

  HWND hwnd() const { return hwnd_; }
  int templateId() const { return templateId_; }
  bool modal() const { return modal_; }

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  INT_PTR Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Paint();

  int templateId_;
  DialogHandler& handler_;
  HWND hwnd_ = nullptr;
  bool modal_ = false;
  HBITMAP picture_ = nullptr;
  int pictureX_ = 0, pictureY_ = 0;
};

class Win32Backend : public WindowBackend, public AutomationTarget {
 public:
  Win32Backend();
  ~Win32Backend() override;

  std::unique_ptr<DialogWindow> MakeWindow(int templateId, DialogHandler& handler) override {
    return std::make_unique<Win32Window>(templateId, handler);
  }
  int ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                 unsigned flags) override;
  std::vector<std::string> OpenFiles(DialogWindow* owner, const OpenFileRequest& request) override;
  Rect PictureSize(int resource) override;
  void ShowHelp(int context) override { pf::open_with_viewer(HelpPagePath(context).c_str()); }

  int ActiveDialog() override;
  bool BoxOpen() override { return OtherDialog(false) != nullptr; }
  bool FileDialogOpen() override { return OtherDialog(true) != nullptr; }
  void Click(int id) override;
  void Type(int id, const std::string& text) override;
  void Select(int id, const std::vector<int>& indices) override;
  void PressBoxButton(int button) override;
  void DismissBox() override {
    HWND box = OtherDialog(false);
    PressBoxButton(GetDlgItem(box, IDNO) ? IDNO : IDOK);
  }
  void ChooseFiles(const std::vector<std::string>& paths) override;
  bool Snap(int templateId, const std::string& path) override;

  HWND TopModal() const;
  std::vector<Win32Window*> windows_;  // shown, in the order they were shown
  std::unique_ptr<Automation> automation_;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  static int PlatformBox(const char* caption, const char* text, unsigned flags);
  HWND OtherDialog(bool fileDialog);
  Win32Window* Find(int templateId);

  // The thread timer's id; 0 when no script runs.
  UINT_PTR timer_ = 0;
};

Win32Window::~Win32Window() {
  // A modal dialog was already destroyed when DialogBoxParamA returned, so only a modeless one is
  // destroyed here.
  std::erase(g_backend->windows_, this);
  if (hwnd_ && !modal_) DestroyWindow(hwnd_);
  if (picture_) DeleteObject(picture_);
}

int Win32Window::RunModal() {
  modal_ = true;
  // The dialog stays above, and keeps input from, the one that opened it.
  HWND owner = g_backend->TopModal();
  // This window joins windows_ only at WM_INITDIALOG, so TopModal found the previous modal dialog;
  // the object reaches Proc as lParam, and the call returns the value given to EndDialog.
  return (int)DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), owner, Proc, (LPARAM)this);
}

void Win32Window::ShowModeless() {
  // WM_INITDIALOG arrives during CreateDialogParamA, so hwnd_ is set before ShowWindow uses it;
  // without an owner the progress window stands on its own.
  CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), nullptr, Proc, (LPARAM)this);
  ShowWindow(hwnd_, SW_SHOW);
  Repaint();
}

// With no message loop running, the export brings its changes to the
// screen here; uncovered parts are drawn again too. Only paint messages are
// dispatched, so no input reaches any window meanwhile.
void Win32Window::Repaint() {
  // Invalid parts of the window and its controls are painted at once; WM_PAINT for any other
  // window of the thread follows, such as a dialog uncovered when a box closed.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&msg);
  // With a script running, it is told the compression bar's position.
  if (g_backend->automation_ && templateId_ == kProgressTemplate)
    g_backend->automation_->ProgressShown(
        *g_backend, (int)SendDlgItemMessageA(hwnd_, kIdCompressionBar, PBM_GETPOS, 0, 0));
}

void Win32Window::CenterOnScreen() {
  RECT r, area;
  GetWindowRect(hwnd_, &r);
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  // The window is centred in the work area: an area 1920 wide and a window 400 wide give a left
  // edge of 760.
  int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string Win32Window::Text(int id) {
  HWND control = GetDlgItem(hwnd_, id);
  // One more character for the terminator; the string is then cut to the number of characters
  // actually copied.
  std::string text((size_t)GetWindowTextLengthA(control) + 1, '\0');
  text.resize((size_t)GetWindowTextA(control, text.data(), (int)text.size()));
  return text;
}

Rect Win32Window::ControlRect(int id) {
  RECT r;
  GetWindowRect(GetDlgItem(hwnd_, id), &r);
  // Both corners go from screen to dialog client coordinates before width and height are taken.
  MapWindowPoints(nullptr, hwnd_, (POINT*)&r, 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32Window::PlacePicture(int resource, int x, int y) {
  // The bitmap is loaded only once; later calls only move it.
  if (!picture_) picture_ = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource));
  pictureX_ = x;
  pictureY_ = y;
  // The whole client area is invalidated and erased, so the picture is drawn only at its new
  // place.
  InvalidateRect(hwnd_, nullptr, TRUE);
}

std::string Win32Window::ListItem(int id, int index) {
  LRESULT n = SendDlgItemMessageA(hwnd_, id, LB_GETTEXTLEN, index, 0);
  // LB_ERR for an index outside the list gives an empty string.
  if (n == LB_ERR) return {};
  std::string text((size_t)n + 1, '\0');
  n = SendDlgItemMessageA(hwnd_, id, LB_GETTEXT, index, (LPARAM)text.data());
  text.resize(n == LB_ERR ? 0 : (size_t)n);
  return text;
}

std::vector<int> Win32Window::ListSelection(int id) {
  LRESULT n = SendDlgItemMessageA(hwnd_, id, LB_GETSELCOUNT, 0, 0);
  if (n <= 0) return {};
  std::vector<int> items((size_t)n);
  // LB_GETSELITEMS fills at most n indices; they are sorted ascending, the order the FLTK side
  // yields them in.
  n = SendDlgItemMessageA(hwnd_, id, LB_GETSELITEMS, (WPARAM)n, (LPARAM)items.data());
  items.resize(n < 0 ? 0 : (size_t)n);
  std::sort(items.begin(), items.end());
  return items;
}

void Win32Window::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  // The picture is copied at its full size onto the dialog at the stored place; controls draw
  // themselves.
  if (picture_) {
    BITMAP info;
    GetObjectA(picture_, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture_);
    BitBlt(dc, pictureX_, pictureY_, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
  }
  EndPaint(hwnd_, &ps);
}

INT_PTR CALLBACK Win32Window::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The Win32Window arrives as the lParam of WM_INITDIALOG and is stored in DWLP_USER; messages
  // before it, such as WM_SETFONT, find no pointer and get the default handling.
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32Window*>(lp);
    SetWindowLongPtrA(hwnd, DWLP_USER, lp);
    self->hwnd_ = hwnd;
    g_backend->windows_.push_back(self);
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (!self) return FALSE;
  INT_PTR result = self->Handle(msg, wp, lp);
  // After WM_DESTROY is handled the window leaves windows_ and the pointer is cleared, so later
  // messages to the dying window never reach the object.
  if (msg == WM_DESTROY) {
    std::erase(g_backend->windows_, self);
    SetWindowLongPtrA(hwnd, DWLP_USER, 0);
  }
  return result;
}

INT_PTR Win32Window::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      handler_.OnInitDialog();
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wp), code = HIWORD(wp);
      HWND control = GetDlgItem(hwnd_, id);
      // Selection changes are passed on only from the file list; other notifications go
      // unanswered.
      if (code == LBN_SELCHANGE && id == kIdFileList) {
        handler_.OnSelectionChange(id);
      } else if (code == BN_CLICKED) {
        // Enter and Escape name buttons too; only one that can be pressed
        // acts (the progress window's hidden Cancel does not).
        if (control && IsWindowVisible(control) && IsWindowEnabled(control)) handler_.OnCommand(id);
      }
      return TRUE;
    }
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_CTLCOLORDLG:
      // The dialog's own background is painted with the grey brush.
      return (INT_PTR)GreyBrush();
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = (HDC)wp;
      // Statics and buttons draw black text on grey.
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, kDialogGrey);
      // The note's text is drawn without a background of its own, straight onto the grey.
      if (GetDlgCtrlID((HWND)lp) == kIdNote) SetBkMode(dc, TRANSPARENT);
      return (INT_PTR)GreyBrush();
    }
  }
  // FALSE leaves the message to the dialog manager's default handling.
  return FALSE;
}

Win32Backend::Win32Backend() {
  g_backend = this;
  // The progress bar's window class has to be registered before a template using it can be made.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  pf::set_message_box_hook(PlatformBox);
  automation_ = Automation::FromEnvironment();
  // A thread timer without a window: its callback runs from whichever message loop this thread is
  // in, modal dialog loops and message boxes included, so the script keeps stepping while a dialog
  // waits.
  if (automation_) timer_ = SetTimer(nullptr, 0, kTickMs, Tick);
}

Win32Backend::~Win32Backend() {
  if (timer_) KillTimer(nullptr, timer_);
  pf::set_message_box_hook(nullptr);
  g_backend = nullptr;
}

int Win32Backend::ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                             unsigned flags) {
  if (automation_) fprintf(stderr, "automation: box %s: %s\n", caption.c_str(), text.c_str());
  HWND parent = owner ? static_cast<Win32Window*>(owner)->hwnd() : nullptr;
  // Without a parent the box is brought to the foreground, so it does not open behind other
  // programs.
  return MessageBoxA(parent, text.c_str(), caption.c_str(), flags | (parent ? 0 : MB_SETFOREGROUND));
}

int Win32Backend::PlatformBox(const char* caption, const char* text, unsigned flags) {
  return g_backend->ShowMessageBox(nullptr, caption, text, flags);
}

std::vector<std::string> Win32Backend::OpenFiles(DialogWindow* owner, const OpenFileRequest& request) {
  // "Description|pattern|...||" with NULs for the bars; an empty pattern
  // matches every file.
  std::string filter;
  size_t start = 0;
  for (int field = 0;; field++) {
    size_t bar = request.filter.find('|', start);
    if (bar == std::string::npos) break;
    std::string part = request.filter.substr(start, bar - start);
    start = bar + 1;
    // An empty description ends the list and an empty pattern becomes "*.*": "Text|*.txt|All||"
    // gives "Text", "*.txt", "All" and "*.*", each closed by a NUL.
    if (field % 2 == 0 && part.empty()) break;
    filter += (field % 2 == 1 && part.empty() ? "*.*" : part) + '\0';
  }
  // The last NUL doubles the one before it, which ends the whole list.
  filter += '\0';
  // At least 2 characters; nameBufferChars limits how many names fit.
  std::vector<char> names(std::max<size_t>(request.nameBufferChars, 2), '\0');
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner ? static_cast<Win32Window*>(owner)->hwnd() : nullptr;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = names.data();
  ofn.nMaxFile = (DWORD)names.size();
  ofn.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
  ofn.Flags = OFN_EXPLORER | (request.multiple ? OFN_ALLOWMULTISELECT : 0) |
              (request.mustExist ? OFN_FILEMUSTEXIST : 0) | (request.hideReadOnly ? OFN_HIDEREADONLY : 0);
  if (!GetOpenFileNameA(&ofn)) return {};
  // Several files come as the folder, then each name, each ending in a NUL.
  std::vector<std::string> out;
  const char* first = names.data();
  // A single file comes as one full path, so the character before nFileOffset is a separator; only
  // with several files is it the NUL after the folder: "C:\d" NUL "a.txt" NUL "b.txt" NUL NUL
  // gives C:\d\a.txt and C:\d\b.txt.
  if (ofn.nFileOffset == 0 || names[ofn.nFileOffset - 1] != '\0') {
    out.push_back(first);
    return out;
  }
  std::string folder = first;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  for (const char* name = first + ofn.nFileOffset; *name; name += strlen(name) + 1) out.push_back(folder + name);
  return out;
}

Rect Win32Backend::PictureSize(int resource) {
  HBITMAP bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(resource));
  BITMAP info = {};
  // A missing resource gives a size of 0 by 0.
  if (bitmap) GetObjectA(bitmap, sizeof info, &info), DeleteObject(bitmap);
  return {0, 0, (int)info.bmWidth, (int)info.bmHeight};
}

HWND Win32Backend::TopModal() const {
  // The newest modal dialog, which is also the owner of the next one.
  for (size_t i = windows_.size(); i-- > 0;)
    if (windows_[i]->modal()) return windows_[i]->hwnd();
  return nullptr;
}

Win32Window* Win32Backend::Find(int templateId) {
  for (size_t i = windows_.size(); i-- > 0;)
    if (windows_[i]->templateId() == templateId) return windows_[i];
  return nullptr;
}

// A dialog of the thread that is not ours: the file-open dialog (with its
// file name box) or a message box.
namespace {
struct DialogSearch {
  const std::vector<Win32Window*>* ours;
  bool fileDialog;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<DialogSearch*>(lp);
  char cls[16] = "";
  GetClassNameA(hwnd, cls, sizeof cls);
  // Only visible windows of the standard dialog class are candidates, and the program's own
  // dialogs are skipped.
  if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  for (Win32Window* w : *s->ours)
    if (w->hwnd() == hwnd) return TRUE;
  // The file dialog is told apart by its file name control; a message box has neither of them.
  bool isFileDialog = GetDlgItem(hwnd, kFileNameCombo) || GetDlgItem(hwnd, kFileNameEdit);
  if (isFileDialog != s->fileDialog) return TRUE;
  s->found = hwnd;
  // FALSE stops the enumeration at the first match.
  return FALSE;
}
}  // namespace

HWND Win32Backend::OtherDialog(bool fileDialog) {
  DialogSearch search = {&windows_, fileDialog, nullptr};
  // Only top-level windows of this thread are looked at.
  EnumThreadWindows(GetCurrentThreadId(), MatchDialog, (LPARAM)&search);
  return search.found;
}

int Win32Backend::ActiveDialog() {
  HWND top = TopModal();
  // A dialog counts as active only while shown and enabled (a box or file dialog it owns disables
  // it) and while no box or file dialog is up.
  if (!top || !IsWindowVisible(top) || !IsWindowEnabled(top) || BoxOpen() || FileDialogOpen()) return 0;
  for (Win32Window* w : windows_)
    if (w->hwnd() == top) return w->templateId();
  return 0;
}

// A click reaches the dialog as the command its button sends.
void Win32Backend::Click(int id) {
  HWND dialog = TopModal();
  // Sent directly, so the call returns only when the command is handled; Handle still ignores a
  // hidden or disabled button.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// Typing: the edit's text is selected, then each character arrives as a key
// would bring it.
void Win32Backend::Type(int id, const std::string& text) {
  HWND edit = GetDlgItem(TopModal(), id);
  SendMessageA(TopModal(), WM_NEXTDLGCTL, (WPARAM)edit, TRUE);
  // The whole old text is selected and cleared, then each character is sent with a repeat count of
  // 1.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, WM_CLEAR, 0, 0);
  for (char c : text) SendMessageA(edit, WM_CHAR, (WPARAM)(unsigned char)c, 1);
}

void Win32Backend::Select(int id, const std::vector<int>& indices) {
  HWND dialog = TopModal(), list = GetDlgItem(dialog, id);
  // FALSE with index -1 clears the whole selection; LB_SETSEL sends no notification, so
  // LBN_SELCHANGE is sent to the dialog here.
  SendMessageA(list, LB_SETSEL, FALSE, -1);
  for (int i : indices) SendMessageA(list, LB_SETSEL, TRUE, i);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), (LPARAM)list);
}

void Win32Backend::PressBoxButton(int button) {
  HWND box = OtherDialog(false);
  // Posted, so the box's own loop handles it after this tick returns.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(box, button));
}

// The names go into the dialog's file name box and the dialog's OK takes
// them. Several files of one folder: the folder is opened first, then their
// names go in quoted, as a user would type them.
void Win32Backend::ChooseFiles(const std::vector<std::string>& paths) {
  HWND dialog = OtherDialog(true);
  // Whichever of the two file name controls the dialog has.
  int box = GetDlgItem(dialog, kFileNameCombo) ? kFileNameCombo : kFileNameEdit;
  auto ok = [dialog](bool wait) {
    WPARAM command = MAKEWPARAM(IDOK, BN_CLICKED);
    if (wait)
      SendMessageA(dialog, WM_COMMAND, command, (LPARAM)GetDlgItem(dialog, IDOK));
    else
      PostMessageA(dialog, WM_COMMAND, command, (LPARAM)GetDlgItem(dialog, IDOK));
  };
  std::string names = paths.empty() ? "" : paths[0];
  if (paths.size() > 1) {
    // The first path's folder, up to and including its last backslash.
    std::string folder = paths[0].substr(0, paths[0].find_last_of('\\') + 1);
    SetDlgItemTextA(dialog, box, folder.c_str());
    // Sent and waited for, so the dialog has moved into the folder before the names are typed.
    ok(true);
    names.clear();
    // Each name is the path with the folder's length cut off, quoted and followed by a space:
    // C:\d\a.txt and C:\d\b.txt give "a.txt" and "b.txt", both quoted.
    for (const std::string& p : paths) names.append("\"").append(p, folder.size()).append("\" ");
  }
  SetDlgItemTextA(dialog, box, names.c_str());
  // Posted, so the dialog takes the names in its own loop after this tick returns.
  ok(false);
}

// The window's inside as the screen shows it, as a binary PPM file.
bool Win32Backend::Snap(int templateId, const std::string& path) {
  Win32Window* w = Find(templateId);
  if (!w) return false;
  HWND hwnd = w->hwnd();
  // Pending painting is done first, so the copy shows the current state.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r;
  GetClientRect(hwnd, &r);
  MapWindowPoints(hwnd, nullptr, (POINT*)&r, 2);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copied from the screen, so anything covering the window is captured with it.
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for the rows top down, as PPM stores them.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgrx((size_t)width * height * 4);
  bool ok = GetDIBits(memory, bitmap, 0, height, bgrx.data(), &info, DIB_RGB_COLORS) == height;
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  FILE* f = ok ? fopen(path.c_str(), "wb") : nullptr;
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (size_t i = 0; i < bgrx.size(); i += 4) {
    // Each 4-byte blue-green-red-unused pixel becomes one RGB triple.
    unsigned char rgb[3] = {bgrx[i + 2], bgrx[i + 1], bgrx[i]};
    fwrite(rgb, 1, 3, f);
  }
  return fclose(f) == 0;
}

void CALLBACK Win32Backend::Tick(HWND, UINT, UINT_PTR, DWORD) {
  // Ticks do nothing without a backend and a script.
  if (g_backend && g_backend->automation_) g_backend->automation_->Tick(*g_backend);
}

}  // namespace

// Without a display (Wine with no X server) no window can be made.
std::unique_ptr<WindowBackend> OpenWindowSystem() {
  // A 1-by-1 hidden static window shows whether windows can be made at all; it is destroyed at
  // once.
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                               nullptr);
  if (!probe) return nullptr;
  DestroyWindow(probe);
  return std::make_unique<Win32Backend>();
}
