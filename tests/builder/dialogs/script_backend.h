// A window backend without a display for the dialogs' tests: windows are
// models of their templates' controls, and a script plays the user (clicks,
// typed text, list selections, answers to questions and to the file-open
// dialog). Message boxes, help requests and file-open requests are logged.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "builder/dialogs/window_backend.h"

struct Step {
  enum Kind { kClick, kType, kSelect, kAnswer, kFiles, kCheck } kind;
  int id = 0;                       // control (click, type, select) or answer
  std::string text;                 // typed text
  std::vector<int> indices;         // selected list entries
  std::vector<std::string> files;   // what the file-open dialog returns
  std::function<void()> check;      // run between the user's actions
};
Step Click(int id);
Step Type(int id, std::string text);
Step Select(std::vector<int> indices);  // in the file list
Step Answer(int button);                // to the next Yes/No question
Step Files(std::vector<std::string> paths);
Step Check(std::function<void()> check);

struct ControlState {
  std::string text;
  bool enabled = true;
  bool visible = true;
  int limit = -1;
  std::vector<std::string> items;
  std::set<int> selected;
  int progress = 0;
};

class ScriptWindow : public DialogWindow {
 public:
  ScriptWindow(class ScriptBackend& backend, int templateId, DialogHandler& handler);
  ~ScriptWindow() override;

  int RunModal() override;
  void ShowModeless() override;
  void End(int result) override;
  void Repaint() override { repaints++; }
  void SetTitle(const std::string& title) override { this->title = title; }
  void CenterOnScreen() override { centred = true; }
  void SetText(int id, const std::string& text) override { control(id).text = text; }
  std::string Text(int id) override { return control(id).text; }
  void LimitText(int id, int chars) override { control(id).limit = chars; }
  void Enable(int id, bool enabled) override { control(id).enabled = enabled; }
  void Show(int id, bool shown) override { control(id).visible = shown; }
  void Focus(int id) override { focus = id; }
  Rect ControlRect(int id) override;
  void PlacePicture(int resource, int x, int y) override;
  int ListCount(int id) override { return (int)control(id).items.size(); }
  std::string ListItem(int id, int index) override;
  void ListAdd(int id, const std::string& item) override;
  void ListDelete(int id, int index) override;
  std::vector<int> ListSelection(int id) override;
  void ListSetHorizontalExtent(int, int pixels) override { horizontalExtent = pixels; }
  void SetProgress(int id, int position) override;

  // What a test reads.
  ControlState& control(int id);
  int templateId;
  std::string title;
  bool centred = false;
  int focus = 0;
  int repaints = 0;
  int horizontalExtent = 0;
  Rect picture;
  std::vector<std::pair<int, int>> progressLog;  // (control, position) in order

 private:
  void Apply(const Step& step);

  ScriptBackend& backend_;
  DialogHandler& handler_;
  std::map<int, ControlState> controls_;
  bool ended_ = false;
  int result_ = 0;
};

struct BoxShown {
  int owner;  // template id of the owning window, 0 for none
  std::string caption;
  std::string text;
  unsigned flags;
};

class ScriptBackend : public WindowBackend {
 public:
  ScriptBackend() = default;
  ~ScriptBackend() override;
  // The user's part from here on.
  void Play(std::vector<Step> script);

  std::unique_ptr<DialogWindow> MakeWindow(int templateId, DialogHandler& handler) override;
  int ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                 unsigned flags) override;
  std::vector<std::string> OpenFiles(DialogWindow* owner, const OpenFileRequest& request) override;
  Rect PictureSize(int) override { return {0, 0, 40, 30}; }
  void ShowHelp(int context) override { help.push_back(context); }

  // The open window of that template, innermost first; nullptr when none.
  ScriptWindow* window(int templateId);
  // Every message box shown, as "CAPTION: text".
  std::vector<std::string> BoxTexts() const;

  std::vector<BoxShown> boxes;
  std::vector<int> help;
  std::vector<OpenFileRequest> fileRequests;
  std::vector<int> windowsOpened;  // template ids in order

 private:
  friend class ScriptWindow;
  bool NextStep(Step* step);

  std::vector<Step> script_;
  size_t next_ = 0;
  std::vector<ScriptWindow*> open_;
};
