// The builder's windows with FLTK. Each dialog template becomes a window laid
// out from its dialog units through one conversion (base units of the
// dialog font), with the template's captions, initial states and control
// ids (kept as each widget's user data). Modal windows run FLTK's event loop
// until they end; the progress window is repainted by the export itself.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "builder/dialogs/automation.h"
#include "builder/dialogs/help.h"
#include "common/bytes.h"
#include "platform/desktop.h"
#include "platform/gui/fltk/picture.h"
#include "platform/gui/window_system.h"
#include "platform/platform.h"

// The bytes of the dialogs' bitmap file, linked into the program; DialogPicture decodes them once.
extern const unsigned char kPictureBitmap[];
extern const unsigned kPictureBitmapSize;

namespace {

const Fl_Font kFont = FL_HELVETICA;
const int kFontSize = 12;
const double kTick = 0.05;  // seconds between two automation steps

class FltkBackend;
// The one backend, set by its constructor and cleared by its destructor; windows and static
// callbacks reach the backend's lists through it, so every window has to be destroyed while the
// backend still exists.
FltkBackend* g_backend = nullptr;

// Labels are drawn as given: "@" would start a symbol.
std::string LabelText(const std::string& text) {
  // Every "@" is doubled, so "a@b" becomes "a@@b", which FLTK draws as a plain "a@b";
  // FltkWindow::Text undoes the doubling.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

// Control ids and message box results are stored as the widget's user data pointer and cast back
// here, so an id of -1 comes back as -1.
int WidgetId(Fl_Widget* w) { return (int)(intptr_t)w->user_data(); }

// A group box: an engraved frame whose caption interrupts its top line.
class GroupFrame : public Fl_Box {
 public:
  GroupFrame(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  void draw() override {
    fl_font(labelfont(), labelsize());
    int lineHeight = fl_height();
    bool captioned = label() && *label();
    // The frame starts half a text line below the box's top, so its upper edge runs through the
    // middle of the caption: for a line height of 14 it begins 7 pixels down.
    int top = y() + lineHeight / 2;
    draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - (top - y()), color());
    if (!captioned) return;
    // A strip of background colour, 4 pixels wider than the caption and starting 6 pixels in,
    // covers the frame line; the caption is drawn from 8 pixels in, which leaves a 2-pixel gap on
    // each side.
    int width = (int)fl_width(label()) + 4;
    fl_color(color());
    fl_rectf(x() + 6, y(), width, lineHeight);
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(label(), x() + 8, y() + lineHeight - fl_descent());
  }
};

// The base units of the dialog font, measured once.
BaseUnits DialogBaseUnits() {
  static BaseUnits units;
  // x is 0 only before the first measurement, so the font is measured once per process; the width
  // of all 52 letters and the line height go to BaseUnitsOfFont.
  if (units.x == 0) {
    fl_font(kFont, kFontSize);
    units = BaseUnitsOfFont((int)fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), fl_height());
  }
  return units;
}

const Picture& DialogPicture() {
  // Decoded at first use and kept for the rest of the process, so every window places the same
  // pixels.
  static Picture picture = DecodeBitmap(kPictureBitmap, kPictureBitmapSize);
  return picture;
}

// Writes what a shown window displays as a binary PPM file.
bool SnapWindow(Fl_Window* win, const std::string& path) {
  // Fl::flush draws any pending damage first, and make_current makes the window the drawing
  // target, so fl_read_image reads this window's pixels from its own origin.
  if (!win || !win->shown()) return false;
  Fl::flush();
  win->make_current();
  // A new array of RGB triples, freed below with delete[] whether or not the file could be
  // written.
  uchar* pixels = fl_read_image(nullptr, 0, 0, win->w(), win->h());
  if (!pixels) return false;
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  if (f) {
    fprintf(f, "P6\n%d %d\n255\n", win->w(), win->h());
    // The raw RGB rows follow the PPM header; ok holds only if every pixel was written and the
    // close succeeded. A 200 by 100 window needs 20000 triples, 60000 bytes.
    ok = fwrite(pixels, 3, (size_t)win->w() * win->h(), f) == (size_t)win->w() * win->h();
    ok = fclose(f) == 0 && ok;
  }
  delete[] pixels;
  return ok;
}

void CentreOn(Fl_Window* win, Fl_Window* over) {
  // Centred over the owner while it is on screen, otherwise on the whole screen: a 300-pixel box
  // over a 500-pixel owner at x 100 lands at x 200.
  if (over && over->shown())
    win->position(over->x() + (over->w() - win->w()) / 2, over->y() + (over->h() - win->h()) / 2);
  else
    win->position((Fl::w() - win->w()) / 2, (Fl::h() - win->h()) / 2);
}

class FltkWindow;

// A message box: an icon, the text and OK, or Yes and No. Buttons carry
// the results' numbers as ids.
class MessageWindow {
 public:
  MessageWindow(Fl_Window* owner, const std::string& caption, const std::string& text, unsigned flags) {
    fl_font(kFont, kFontSize);
    std::string shown = LabelText(text);
    int tw = 360, th = 0;
    // The text is measured wrapped at 360 pixels; when it still comes out wider, the width is set
    // back to 360 and measured again so the height fits that width.
    fl_measure(shown.c_str(), tw, th, 0);
    if (tw > 360) {
      tw = 360;
      th = 0;
      fl_measure(shown.c_str(), tw, th, 0);
    }
    // Room for the icon column, margins and the button row, at least 220 pixels wide: a 100-pixel,
    // 14-pixel-high text gives 220 by 102, since the text counts as at least 32 high and 70 is
    // added.
    int width = std::max(tw + 90, 220), height = std::max(th, 32) + 70;
    win_ = new Fl_Double_Window(width, height);
    win_->copy_label(caption.c_str());
    // A Yes/No box is a question and shows "?"; otherwise the icon is "X" for the error icon flag
    // and "!" for any other.
    bool question = flags & pf::kBoxYesNo;
    Fl_Box* icon = new Fl_Box(16, 16, 32, 32, question ? "?" : (flags & pf::kBoxIconMask) == pf::kBoxIconError ? "X" : "!");
    icon->box(FL_OVAL_BOX);
    icon->color(question ? fl_rgb_color(0, 64, 160) : fl_rgb_color(200, 40, 30));
    icon->labelcolor(FL_WHITE);
    icon->labelfont(FL_HELVETICA_BOLD);
    icon->labelsize(20);
    Fl_Box* body = new Fl_Box(64, 16, width - 80, std::max(th, 32));
    body->copy_label(shown.c_str());
    body->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_TOP);
    // The button row sits 38 pixels above the bottom; buttons are 78 by 26.
    int by = height - 38;
    if (question) {
      // Yes is the default, drawn as a Return button that Enter presses, unless kBoxDefaultSecond
      // makes No the default.
      AddButton(width / 2 - 84, by, "Yes", pf::kBoxResultYes, !(flags & pf::kBoxDefaultSecond));
      AddButton(width / 2 + 6, by, "No", pf::kBoxResultNo, flags & pf::kBoxDefaultSecond);
    } else {
      AddButton((width - 78) / 2, by, "OK", pf::kBoxResultOk, true);
    }
    win_->end();
    win_->set_modal();
    // The window's user data becomes this box, which Pressed reads back; the callback also
    // replaces FLTK's default close, so the close box only hides the window.
    win_->callback(Closed, this);
    // The result when the window is closed without a button: No for a question, OK otherwise.
    result_ = question ? pf::kBoxResultNo : pf::kBoxResultOk;
    CentreOn(win_, owner);
  }
  ~MessageWindow() { delete win_; }

  int Run() {
    // Runs FLTK's loop until a button or the close box hides the window, then returns the result
    // they left.
    win_->show();
    while (win_->shown()) Fl::wait();
    return result_;
  }
  void Press(int button) {
    // Finds the button whose user data is the result number and runs its callback as a click
    // would; nothing happens when no child matches.
    for (int i = 0; i < win_->children(); i++)
      if (win_->child(i)->user_data() == (void*)(intptr_t)button) return win_->child(i)->do_callback();
  }
  void Dismiss() { win_->hide(); }  // the result is No, or OK
  Fl_Window* window() { return win_; }

 private:
  void AddButton(int x, int y, const char* label, int result, bool isDefault) {
    Fl_Button* b = isDefault ? new Fl_Return_Button(x, y, 78, 26, label) : new Fl_Button(x, y, 78, 26, label);
    b->callback(Pressed);
    b->user_data((void*)(intptr_t)result);
  }
  static void Pressed(Fl_Widget* w, void*) {
    // The window's user data is this MessageWindow, set with the close callback in the
    // constructor.
    auto* box = static_cast<MessageWindow*>(w->window()->user_data());
    box->result_ = WidgetId(w);
    box->win_->hide();
  }
  static void Closed(Fl_Widget*, void* self) { static_cast<MessageWindow*>(self)->win_->hide(); }

  Fl_Double_Window* win_;
  int result_;
};

class FltkBackend : public WindowBackend, public AutomationTarget {
 public:
  FltkBackend();
  ~FltkBackend() override;

  std::unique_ptr<DialogWindow> MakeWindow(int templateId, DialogHandler& handler) override;
  int ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                 unsigned flags) override;
  std::vector<std::string> OpenFiles(DialogWindow* owner, const OpenFileRequest& request) override;
  Rect PictureSize(int) override { return {0, 0, DialogPicture().width, DialogPicture().height}; }
  void ShowHelp(int context) override { pf::open_with_viewer(HelpPagePath(context).c_str()); }

  int ActiveDialog() override;
  bool BoxOpen() override { return !boxes_.empty(); }
  bool FileDialogOpen() override { return ChooserWindow() != nullptr; }
  void Click(int id) override;
  void Type(int id, const std::string& text) override;
  void Select(int id, const std::vector<int>& indices) override;
  // boxes_.back() needs at least one open box; it is the innermost one.
  void PressBoxButton(int button) override { boxes_.back()->Press(button); }
  void DismissBox() override { boxes_.back()->Dismiss(); }
  void ChooseFiles(const std::vector<std::string>& paths) override;
  bool Snap(int templateId, const std::string& path) override;

  std::vector<FltkWindow*> windows_;  // open, in the order they were shown
  std::unique_ptr<Automation> automation_;

 private:
  static void Tick(void*);
  static int PlatformBox(const char* caption, const char* text, unsigned flags);
  Fl_Window* ChooserWindow();
  FltkWindow* Find(int templateId);

  // Message boxes now running, innermost last; each one lives on ShowMessageBox's stack only while
  // it runs.
  std::vector<MessageWindow*> boxes_;
  // True only while OpenFiles shows the chooser; ActiveDialog and ChooserWindow read it.
  bool choosing_ = false;
};

class FltkWindow : public DialogWindow {
 public:
  FltkWindow(int templateId, DialogHandler& handler);
  ~FltkWindow() override;

  int RunModal() override;
  void ShowModeless() override;
  // Only marks the end; RunModal's loop sees ended_ after the event during which End was called.
  void End(int result) override {
    ended_ = true;
    result_ = result;
  }
  void Repaint() override;
  void SetTitle(const std::string& title) override { win_->copy_label(title.c_str()); }
  void CenterOnScreen() override { CentreOn(win_, nullptr); }
  void SetText(int id, const std::string& text) override;
  std::string Text(int id) override;
  void LimitText(int id, int chars) override {
    if (auto* in = Input(id)) in->maximum_size(chars);
  }
  void Enable(int id, bool enabled) override {
    if (Fl_Widget* w = Widget(id)) enabled ? w->activate() : w->deactivate();
  }
  void Show(int id, bool shown) override {
    if (Fl_Widget* w = Widget(id)) shown ? w->show() : w->hide();
  }
  void Focus(int id) override {
    if (Fl_Widget* w = Widget(id)) w->take_focus();
  }
  Rect ControlRect(int id) override {
    Fl_Widget* w = Widget(id);
    return w ? Rect{w->x(), w->y(), w->w(), w->h()} : Rect{};
  }
  void PlacePicture(int resource, int x, int y) override;
  int ListCount(int id) override { return List(id) ? List(id)->size() : 0; }
  std::string ListItem(int id, int index) override {
    const char* text = List(id) ? List(id)->text(index + 1) : nullptr;
    return text ? text : "";
  }
  void ListAdd(int id, const std::string& item) override;
  void ListDelete(int id, int index) override {
    if (List(id)) List(id)->remove(index + 1);
  }
  std::vector<int> ListSelection(int id) override;
  // The list's scroll bar follows its widest entry by itself.
  void ListSetHorizontalExtent(int, int) override {}
  void SetProgress(int id, int position) override {
    if (auto* bar = dynamic_cast<Fl_Progress*>(Widget(id))) bar->value((float)position);
  }

  int templateId() const { return templateId_; }
  Fl_Window* window() { return win_; }
  DialogHandler& handler() { return handler_; }
  bool modal() const { return modal_; }
  Fl_Widget* Widget(int id) {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
  }
  Fl_Input_* Input(int id) { return dynamic_cast<Fl_Input_*>(Widget(id)); }
  Fl_Browser* List(int id) { return dynamic_cast<Fl_Browser*>(Widget(id)); }

 private:
  static void Pressed(Fl_Widget* w, void*);
  static void Closed(Fl_Widget*, void* self);

  int templateId_;
  DialogHandler& handler_;
  Fl_Double_Window* win_ = nullptr;
  std::map<int, Fl_Widget*> widgets_;
  std::map<int, std::string> captions_;  // of controls that show none
  // Made by PlacePicture and deleted with the window.
  Fl_RGB_Image* picture_ = nullptr;
  bool modal_ = false;
  bool ended_ = false;
  int result_ = 0;
};

FltkWindow::FltkWindow(int templateId, DialogHandler& handler) : templateId_(templateId), handler_(handler) {
  // The window and every control take their rectangles from dialog units, all turned into pixels
  // with the same base units of the dialog font.
  const DialogTemplate* t = FindTemplate(templateId);
  BaseUnits base = DialogBaseUnits();
  Rect frame = DialogUnitsToPixels(t->units, base);
  win_ = new Fl_Double_Window(frame.x, frame.y, frame.w, frame.h);
  win_->copy_label(t->title);
  win_->xclass("Tessaly");
  for (const ControlTemplate& c : t->controls) {
    Rect r = DialogUnitsToPixels(c.units, base);
    Fl_Widget* w = nullptr;
    switch (c.kind) {
      case CK_GROUP:
        w = new GroupFrame(r.x, r.y, r.w, r.h);
        break;
      case CK_BUTTON:
        // The template's default button becomes a Return button, which Enter presses.
        w = (c.flags & DF_DEFAULT) ? new Fl_Return_Button(r.x, r.y, r.w, r.h) : new Fl_Button(r.x, r.y, r.w, r.h);
        w->callback(Pressed);
        break;
      case CK_LIST: {
        auto* list = new Fl_Multi_Browser(r.x, r.y, r.w, r.h);
        // Format and column characters are turned off, so entries containing "@" or tabs are shown
        // as they are.
        list->format_char(0);
        list->column_char(0);
        // Horizontal and vertical scroll bars follow the template's flags: both, one or none.
        list->has_scrollbar((uchar)(((c.flags & DF_HSCROLL) ? Fl_Browser_::HORIZONTAL : 0) |
                                    ((c.flags & DF_VSCROLL) ? Fl_Browser_::VERTICAL : 0)));
        // The callback runs on every change of selection, so OnSelectionChange follows each click.
        list->when(FL_WHEN_CHANGED);
        list->callback(Pressed);
        w = list;
        break;
      }
      case CK_EDIT:
        w = (c.flags & DF_PASSWORD) ? new Fl_Secret_Input(r.x, r.y, r.w, r.h) : new Fl_Input(r.x, r.y, r.w, r.h);
        static_cast<Fl_Input_*>(w)->textsize(kFontSize);
        break;
      case CK_TEXT:
        // Static text is drawn from the top left, wrapped and clipped to its box.
        w = new Fl_Box(FL_FLAT_BOX, r.x, r.y, r.w, r.h, nullptr);
        w->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        break;
      case CK_NOTE:
        // A note is read-only multi-line text on the window's background colour.
        w = new Fl_Multiline_Output(r.x, r.y, r.w, r.h);
        w->color(FL_BACKGROUND_COLOR);
        break;
      case CK_PROGRESS: {
        auto* bar = new Fl_Progress(r.x, r.y, r.w, r.h);
        // Positions 0 to 100 fill the bar from empty to full; SetProgress with 50 fills half.
        bar->minimum(0);
        bar->maximum(100);
        bar->selection_color(fl_rgb_color(0, 0, 128));
        w = bar;
        break;
      }
    }
    w->labelfont(kFont);
    w->labelsize(kFontSize);
    w->user_data((void*)(intptr_t)c.id);
    // Progress bars and lists keep their caption aside, where Text can read it but nothing draws
    // it; inputs get the caption as their starting text; every other widget shows it as a label
    // with "@" doubled.
    if (c.kind == CK_PROGRESS || c.kind == CK_LIST)
      captions_[c.id] = c.caption;
    else if (Fl_Input_* in = dynamic_cast<Fl_Input_*>(w))
      in->value(c.caption);
    else
      w->copy_label(LabelText(c.caption).c_str());
    // Hidden unless the template makes it visible; without a tab stop the widget never shows
    // keyboard focus.
    if (!(c.flags & DF_VISIBLE)) w->hide();
    if (c.flags & DF_DISABLED) w->deactivate();
    if (!(c.flags & DF_TABSTOP)) w->clear_visible_focus();
    // A control with id -1 is built and shown but cannot be reached by id; a repeated id maps to
    // the last control that has it.
    if (c.id != -1) widgets_[c.id] = w;
  }
  win_->end();
  // The window's user data becomes this FltkWindow, which Pressed reads through a control's
  // window; the callback also replaces FLTK's default of hiding the window when it is closed.
  win_->callback(Closed, this);
}

FltkWindow::~FltkWindow() {
  // The window leaves the backend's list first, so automation no longer finds it; Fl::flush then
  // takes it off the screen, since no event loop may be running to do so.
  std::erase(g_backend->windows_, this);
  win_->hide();
  delete win_;
  delete picture_;
  Fl::flush();
}

void FltkWindow::SetText(int id, const std::string& text) {
  Fl_Widget* w = Widget(id);
  if (!w) return;
  // Inputs take the text as their value; kept captions change without being drawn; any other
  // widget gets a new label, with "@" doubled, and is redrawn.
  if (Fl_Input_* in = Input(id)) {
    in->value(text.c_str());
  } else if (captions_.count(id)) {
    captions_[id] = text;
  } else {
    w->copy_label(LabelText(text).c_str());
    w->redraw();
  }
}

std::string FltkWindow::Text(int id) {
  // Reverses LabelText: each "@@" in a label counts once, so the label "a@@b" reads back as "a@b".
  if (Fl_Input_* in = Input(id)) return in->value();
  if (captions_.count(id)) return captions_[id];
  Fl_Widget* w = Widget(id);
  if (!w || !w->label()) return {};
  std::string out, shown = w->label();
  for (size_t i = 0; i < shown.size(); i++) {
    out += shown[i];
    if (shown[i] == '@' && i + 1 < shown.size() && shown[i + 1] == '@') i++;
  }
  return out;
}

void FltkWindow::PlacePicture(int, int x, int y) {
  const Picture& p = DialogPicture();
  // No picture is placed when the built-in bitmap could not be decoded.
  if (p.width == 0) return;
  picture_ = new Fl_RGB_Image(p.rgb.data(), p.width, p.height, 3);
  Fl_Box* box = new Fl_Box(x, y, p.width, p.height);
  box->image(picture_);
  // The box takes -1 as its id, like controls without one, and is added after the template's
  // widgets, so it is drawn above them.
  box->user_data((void*)(intptr_t)-1);
  win_->add(box);
}

void FltkWindow::ListAdd(int id, const std::string& item) {
  Fl_Browser* list = List(id);
  if (!list) return;
  // The item goes before the first line it sorts before, keeping the list in ListSortsBefore
  // order; lines count from 1, and an item that sorts after every line is appended.
  for (int line = 1; line <= list->size(); line++) {
    if (ListSortsBefore(item, list->text(line))) {
      list->insert(line, item.c_str());
      return;
    }
  }
  list->add(item.c_str());
}

std::vector<int> FltkWindow::ListSelection(int id) {
  std::vector<int> out;
  if (Fl_Browser* list = List(id))
    for (int line = 1; line <= list->size(); line++)
      if (list->selected(line)) out.push_back(line - 1);
  return out;
}

int FltkWindow::RunModal() {
  // modal_ is set before anything else, so Closed treats the close box as Cancel and ActiveDialog
  // counts this window.
  modal_ = true;
  // The handler fills the controls before the window is shown; the window joins windows_ just
  // before showing, so automation finds it as the newest modal window.
  handler_.OnInitDialog();
  win_->set_modal();
  g_backend->windows_.push_back(this);
  win_->show();
  while (!ended_) Fl::wait();
  // The window is hidden and leaves windows_ before the result returns; the FltkWindow itself
  // lives on until its owner deletes it.
  win_->hide();
  std::erase(g_backend->windows_, this);
  return result_;
}

void FltkWindow::ShowModeless() {
  handler_.OnInitDialog();
  g_backend->windows_.push_back(this);
  win_->show();
  // The window is drawn once it is mapped; until then the export waits.
  while (!win_->visible_r() || win_->damage()) {
    // Each wait lasts at most 0.05 seconds; a return of 0 means nothing happened in that time, and
    // the loop then stops rather than wait for a window that is never drawn.
    if (!Fl::wait(0.05)) break;
  }
  Repaint();
}

// With no event loop running, the export brings its changes to the screen
// here, and uncovered parts are drawn again; input to the window is ignored.
void FltkWindow::Repaint() {
  // Fl::check handles the pending events without waiting, which draws the changed widgets; when a
  // script runs, it is then told the compression bar's position.
  Fl::check();
  if (g_backend->automation_ && templateId_ == kProgressTemplate)
    if (auto* bar = dynamic_cast<Fl_Progress*>(Widget(kIdCompressionBar)))
      g_backend->automation_->ProgressShown(*g_backend, (int)bar->value());
}

// Controls keep their ids as user data; the window keeps its FltkWindow.
void FltkWindow::Pressed(Fl_Widget* w, void*) {
  // The control's window carries the FltkWindow as user data; lists report a selection change and
  // every other control with a callback, which among template controls only buttons get, reports a
  // command with its id.
  auto* window = static_cast<FltkWindow*>(w->window()->user_data());
  if (dynamic_cast<Fl_Browser*>(w))
    window->handler_.OnSelectionChange(WidgetId(w));
  else
    window->handler_.OnCommand(WidgetId(w));
}

// The close box and Escape cancel a modal dialog; the progress window stays.
void FltkWindow::Closed(Fl_Widget*, void* self) {
  auto* window = static_cast<FltkWindow*>(self);
  // Only a modal dialog reacts, and its handler decides whether it ends; since this callback
  // replaces FLTK's default, the progress window ignores its close box.
  if (window->modal_) window->handler_.OnCommand(kIdCancel);
}

FltkBackend::FltkBackend() {
  // g_backend is set before anything can call back; message boxes asked for through the platform
  // layer reach ShowMessageBox through PlatformBox.
  g_backend = this;
  Fl::scheme("gtk+");
  Fl::background(192, 192, 192);
  Fl::foreground(0, 0, 0);
  pf::set_message_box_hook(PlatformBox);
  // When the environment names a script, Tick steps it every kTick seconds.
  automation_ = Automation::FromEnvironment();
  if (automation_) {
    // The script drives the chooser's own widgets, which the desktop's
    // dialog would not show.
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    Fl::add_timeout(kTick, Tick, this);
  }
}

FltkBackend::~FltkBackend() {
  Fl::remove_timeout(Tick, this);
  pf::set_message_box_hook(nullptr);
  g_backend = nullptr;
}

std::unique_ptr<DialogWindow> FltkBackend::MakeWindow(int templateId, DialogHandler& handler) {
  return std::make_unique<FltkWindow>(templateId, handler);
}

int FltkBackend::ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                            unsigned flags) {
  // With a script running, each box's caption and text are logged to standard error.
  if (automation_) fprintf(stderr, "automation: box %s: %s\n", caption.c_str(), text.c_str());
  // The box lives in this frame; while Run loops, automation reaches it through boxes_, and it is
  // popped before it goes out of scope.
  MessageWindow box(owner ? static_cast<FltkWindow*>(owner)->window() : nullptr, caption, text, flags);
  boxes_.push_back(&box);
  int result = box.Run();
  boxes_.pop_back();
  return result;
}

int FltkBackend::PlatformBox(const char* caption, const char* text, unsigned flags) {
  // The platform hook passes no owner, so the box is centred on the screen.
  return g_backend->ShowMessageBox(nullptr, caption, text, flags);
}

namespace {

// "Description|pattern|...||" as FLTK's "description\tpattern" lines. A
// pattern matches letters in either case; an empty one matches every file.
std::string ChooserFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at every "|"; text after the last bar is dropped. "Bitmaps|*.bmp||" gives "Bitmaps",
  // "*.bmp" and an empty part.
  for (size_t bar; (bar = filter.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(filter.substr(start, bar - start));
  std::string out;
  // Pairs are taken while both halves exist, and an empty description ends the list; the example
  // yields "Bitmaps\t*.[Bb][Mm][Pp]\n".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    std::string pattern;
    for (char c : parts[i + 1]) {
      // Each letter becomes a bracket of both cases, so "bmp" matches "BMP" and "Bmp" too.
      if (ascii_is_alpha(c))
        pattern.append(1, '[').append(1, ascii_upper(c)).append(1, ascii_lower(c)).append(1, ']');
      else
        pattern += c;
    }
    out += parts[i] + "\t" + (pattern.empty() ? "*" : pattern) + "\n";
  }
  return out;
}

}  // namespace

std::vector<std::string> FltkBackend::OpenFiles(DialogWindow*, const OpenFileRequest& request) {
  // When a script runs, this is FLTK's own chooser, since the constructor turned the desktop's
  // dialog off.
  Fl_Native_File_Chooser chooser;
  chooser.title("Open");
  chooser.type(request.multiple ? Fl_Native_File_Chooser::BROWSE_MULTI_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.filter(ChooserFilter(request.filter).c_str());
  // choosing_ covers only the show call, during which FLTK runs its own loop and automation ticks
  // can find the chooser.
  choosing_ = true;
  int rc = chooser.show();
  choosing_ = false;
  std::vector<std::string> out;
  // Any non-zero result, cancel or error, gives no files.
  if (rc != 0) return out;
  // nameBufferChars is a budget: each path takes its length plus one, so 20 characters leave 7
  // after a 12-character path, and a path that does not fit empties the whole result.
  size_t room = request.nameBufferChars;
  for (int i = 0; i < chooser.count(); i++) {
    std::string path = chooser.filename(i);
    if (path.empty()) continue;
    // The extension is added only when the name after the last "/" has no dot (with no "/", npos +
    // 1 is 0 and the whole path is searched); with extension "txt", "/home/x.d/notes" becomes
    // "/home/x.d/notes.txt" while "/home/notes.md" stays.
    if (!request.defaultExtension.empty() && path.find('.', path.rfind('/') + 1) == std::string::npos)
      path += "." + request.defaultExtension;
    if (path.size() + 1 > room) return {};  // more than the dialog has room for
    room -= path.size() + 1;
    out.push_back(path);
  }
  return out;
}

FltkWindow* FltkBackend::Find(int templateId) {
  // Searched newest first, so the most recently shown window of a template is found.
  for (size_t i = windows_.size(); i-- > 0;)
    if (windows_[i]->templateId() == templateId) return windows_[i];
  return nullptr;
}

int FltkBackend::ActiveDialog() {
  // No dialog is active while a message box or the chooser is up; otherwise the newest modal
  // window decides, and when it is not shown the result is 0, not an older modal window below it.
  if (!boxes_.empty() || choosing_) return 0;
  for (size_t i = windows_.size(); i-- > 0;)
    if (windows_[i]->modal()) return windows_[i]->window()->shown() ? windows_[i]->templateId() : 0;
  return 0;
}

void FltkBackend::Click(int id) {
  // Only the active dialog's controls can be reached, and a hidden or disabled control ignores the
  // click, as a user could not press it either.
  FltkWindow* w = Find(ActiveDialog());
  Fl_Widget* b = w ? w->Widget(id) : nullptr;
  if (b && b->visible() && b->active()) b->do_callback();
}

void FltkBackend::Type(int id, const std::string& text) {
  FltkWindow* w = Find(ActiveDialog());
  if (Fl_Input_* in = w ? w->Input(id) : nullptr) {
    // The input takes focus, then its old text is cleared and the new text inserted.
    in->take_focus();
    in->value("");
    in->insert(text.c_str());
  }
}

void FltkBackend::Select(int id, const std::vector<int>& indices) {
  FltkWindow* w = Find(ActiveDialog());
  Fl_Browser* list = w ? w->List(id) : nullptr;
  if (!list) return;
  // The selection is replaced, not added to; indices count from 0 and lines from 1, and the
  // callback reports the change as a click would.
  list->deselect();
  for (int i : indices) list->select(i + 1);
  list->do_callback();
}

// The first widget of a kind inside a group, at any depth.
template <class T>
T* FindInside(Fl_Group* group) {
  // Depth first: a group's own children come before the children of the groups inside it.
  for (int i = 0; i < group->children(); i++) {
    if (auto* hit = dynamic_cast<T*>(group->child(i))) return hit;
    if (Fl_Group* inner = group->child(i)->as_group())
      if (T* hit = FindInside<T>(inner)) return hit;
  }
  return nullptr;
}

// The chooser that FLTK shows in place of the desktop's dialog: a window
// with a file name input.
Fl_Window* FltkBackend::ChooserWindow() {
  // Only during OpenFiles; the chooser is the shown window holding a file name input.
  if (!choosing_) return nullptr;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->shown() && FindInside<Fl_File_Input>(w)) return w;
  return nullptr;
}

// Types the first path into the chooser's name input and presses OK: the
// chooser takes one typed name, so a script adds files one Browse at a time.
void FltkBackend::ChooseFiles(const std::vector<std::string>& paths) {
  Fl_Window* chooser = ChooserWindow();
  if (!chooser) return;
  if (paths.size() > 1) fprintf(stderr, "automation: this chooser takes one file at a time\n");
  // Only the first path is used, and an empty list clears the name.
  FindInside<Fl_File_Input>(chooser)->value(paths.empty() ? "" : paths[0].c_str());
  if (Fl_Return_Button* ok = FindInside<Fl_Return_Button>(chooser)) ok->do_callback();
}

bool FltkBackend::Snap(int templateId, const std::string& path) {
  FltkWindow* w = Find(templateId);
  // Find rather than ActiveDialog, so the modeless progress window can be captured too.
  return w && SnapWindow(w->window(), path);
}

void FltkBackend::Tick(void* self) {
  // Rescheduled before the step runs, so ticks keep coming while a step opens a modal window that
  // runs its own loop.
  Fl::repeat_timeout(kTick, Tick, self);
  auto* backend = static_cast<FltkBackend*>(self);
  backend->automation_->Tick(*backend);
}

}  // namespace

std::unique_ptr<WindowBackend> OpenWindowSystem() {
  // Without an X display no window can be made and nullptr is returned; otherwise FLTK is handed
  // the display opened here.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  fl_open_display(display);
  return std::make_unique<FltkBackend>();
}
