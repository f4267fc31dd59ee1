/*
 * A scripted user drives dialog handlers without any display. Each ScriptWindow copies its
 * template's controls into a map and registers itself with the backend. In RunModal it hands the
 * script's steps to its handler until End is called. Message boxes and file-open requests are
 * logged, and when they need a reply they take the next step, which must be an Answer or a Files
 * step. Every window shares the backend's one script cursor, so nested modal windows consume steps
 * in script order. The backend's destructor requires the whole script to have been used.
 */
#include "script_backend.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"

// Step is built positionally in field order: kind, id, text, indices, files, check.
Step Click(int id) { return {Step::kClick, id, {}, {}, {}, {}}; }
Step Type(int id, std::string text) { return {Step::kType, id, std::move(text), {}, {}, {}}; }
// A Select step always targets the file list control.
Step Select(std::vector<int> indices) { return {Step::kSelect, kIdFileList, {}, std::move(indices), {}, {}}; }
Step Answer(int button) { return {Step::kAnswer, button, {}, {}, {}, {}}; }
Step Files(std::vector<std::string> paths) { return {Step::kFiles, 0, {}, {}, std::move(paths), {}}; }
Step Check(std::function<void()> check) { return {Step::kCheck, 0, {}, {}, {}, std::move(check)}; }

ScriptWindow::ScriptWindow(ScriptBackend& backend, int id, DialogHandler& handler)
    : templateId(id), backend_(backend), handler_(handler) {
  const DialogTemplate* t = FindTemplate(id);
  EXPECT_NE(t, nullptr) << "no template " << id;
  // A missing template is recorded as a failure, and the window stays empty and unregistered.
  if (!t) return;
  title = t->title;
  for (const ControlTemplate& c : t->controls) {
    ControlState& s = controls_[c.id];
    s.text = c.caption;
    s.enabled = !(c.flags & DF_DISABLED);
    s.visible = c.flags & DF_VISIBLE;
  }
  // Registration lets window() find this window; the destructor removes it again, while
  // windowsOpened keeps the history.
  backend_.open_.push_back(this);
  backend_.windowsOpened.push_back(id);
}

ScriptWindow::~ScriptWindow() { std::erase(backend_.open_, this); }

ControlState& ScriptWindow::control(int id) {
  auto it = controls_.find(id);
  if (it == controls_.end()) {
    ADD_FAILURE() << "template " << templateId << " has no control " << id;
    // An unknown control is reported, and a default entry is created so that the caller can go on.
    return controls_[id];
  }
  return it->second;
}

int ScriptWindow::RunModal() {
  // The handler sets its controls up before any user step is applied.
  handler_.OnInitDialog();
  while (!ended_) {
    Step step;
    if (!backend_.NextStep(&step)) {
      ADD_FAILURE() << "the script ended while dialog " << templateId << " was open";
      // A script that runs out ends the window as if cancelled, so a short script cannot loop
      // forever.
      return kIdCancel;
    }
    Apply(step);
  }
  return result_;
}

// A modeless window only initialises; it takes no steps.
void ScriptWindow::ShowModeless() { handler_.OnInitDialog(); }

void ScriptWindow::End(int result) {
  // The modal loop sees this only after the current Apply returns, so the handler finishes its
  // command first.
  ended_ = true;
  result_ = result;
}

void ScriptWindow::Apply(const Step& step) {
  switch (step.kind) {
    case Step::kClick: {
      ControlState& c = control(step.id);
      // A user can press only what is shown and enabled.
      EXPECT_TRUE(c.visible && c.enabled) << "button " << step.id << " of " << templateId << " cannot be pressed";
      if (c.visible && c.enabled) handler_.OnCommand(step.id);
      break;
    }
    case Step::kType: {
      ControlState& c = control(step.id);
      // A limit below zero means none. With a limit of 256, a 300-character text keeps its first
      // 256 characters.
      c.text = c.limit >= 0 ? step.text.substr(0, (size_t)c.limit) : step.text;
      break;
    }
    case Step::kSelect:
      // The selection is replaced as a whole, and only then is the handler told about it.
      control(step.id).selected = std::set<int>(step.indices.begin(), step.indices.end());
      handler_.OnSelectionChange(step.id);
      break;
    case Step::kCheck:
      step.check();
      break;
    default:
      // Answer and Files steps are only taken by a box or file dialog, so reaching the window
      // means the dialog asked nothing at that point.
      ADD_FAILURE() << "step " << step.kind << " came while no question or file dialog was open";
  }
}

Rect ScriptWindow::ControlRect(int id) {
  const ControlTemplate* c = FindControl(*FindTemplate(templateId), id);
  if (!c) return {};
  // Dialog units are scaled by a fixed 2 pixels each, for example units x 7 become 14 pixels; an
  // unknown control gives an empty rect.
  return {c->units.x * 2, c->units.y * 2, c->units.w * 2, c->units.h * 2};
}

void ScriptWindow::PlacePicture(int resource, int x, int y) {
  EXPECT_EQ(resource, kPictureResource);
  Rect size = backend_.PictureSize(resource);
  picture = {x, y, size.w, size.h};
}

std::string ScriptWindow::ListItem(int id, int index) {
  ControlState& c = control(id);
  if (index < 0 || index >= (int)c.items.size()) {
    ADD_FAILURE() << "no list entry " << index;
    return {};
  }
  return c.items[(size_t)index];
}

void ScriptWindow::ListAdd(int id, const std::string& item) {
  ControlState& c = control(id);
  // upper_bound keeps the list sorted and places an equal entry after the existing ones. Selected
  // indices at or after the insert point move up by one: with {a, c} and {1} selected, adding b at
  // index 1 leaves {2} selected.
  auto at = std::upper_bound(c.items.begin(), c.items.end(), item, ListSortsBefore);
  int index = (int)(at - c.items.begin());
  c.items.insert(at, item);
  std::set<int> moved;
  for (int s : c.selected) moved.insert(s >= index ? s + 1 : s);
  c.selected = moved;
}

void ScriptWindow::ListDelete(int id, int index) {
  ControlState& c = control(id);
  ASSERT_TRUE(index >= 0 && index < (int)c.items.size()) << "no list entry " << index;
  c.items.erase(c.items.begin() + index);
  std::set<int> moved;
  for (int s : c.selected)
    if (s != index) moved.insert(s > index ? s - 1 : s);
  c.selected = moved;
}

std::vector<int> ScriptWindow::ListSelection(int id) {
  const std::set<int>& s = control(id).selected;
  return {s.begin(), s.end()};
}

void ScriptWindow::SetProgress(int id, int position) {
  // An out-of-range position is flagged as a failure but is still recorded and logged.
  EXPECT_TRUE(position >= 0 && position <= 100) << position;
  control(id).progress = position;
  progressLog.emplace_back(id, position);
}

void ScriptBackend::Play(std::vector<Step> script) {
  script_ = std::move(script);
  // Play restarts the cursor, so a new script replaces any steps left over.
  next_ = 0;
}

ScriptBackend::~ScriptBackend() {
  EXPECT_EQ(next_, script_.size()) << "steps of the script were left over";
}

std::unique_ptr<DialogWindow> ScriptBackend::MakeWindow(int templateId, DialogHandler& handler) {
  return std::make_unique<ScriptWindow>(*this, templateId, handler);
}

bool ScriptBackend::NextStep(Step* step) {
  if (next_ >= script_.size()) return false;
  *step = script_[next_++];
  return true;
}

int ScriptBackend::ShowMessageBox(DialogWindow* owner, const std::string& caption, const std::string& text,
                              unsigned flags) {
  // The owner is logged by its template id, or 0 when there is none; owners come from MakeWindow,
  // so they are ScriptWindows.
  boxes.push_back({owner ? static_cast<ScriptWindow*>(owner)->templateId : 0, caption, text, flags});
  // A box without Yes/No returns OK without consuming a step.
  if (!(flags & pf::kBoxYesNo)) return pf::kBoxResultOk;
  Step step;
  if (!NextStep(&step) || step.kind != Step::kAnswer) {
    ADD_FAILURE() << "no answer in the script for \"" << text << "\"";
    return pf::kBoxResultNo;
  }
  // The Answer step's id is returned as the button pressed.
  return step.id;
}

std::vector<std::string> ScriptBackend::OpenFiles(DialogWindow*, const OpenFileRequest& request) {
  fileRequests.push_back(request);
  Step step;
  if (!NextStep(&step) || step.kind != Step::kFiles) {
    ADD_FAILURE() << "no file-open answer in the script";
    return {};
  }
  return step.files;
}

ScriptWindow* ScriptBackend::window(int templateId) {
  // The search runs from the newest window backward, so the innermost window of that template is
  // found.
  for (size_t i = open_.size(); i-- > 0;)
    if (open_[i]->templateId == templateId) return open_[i];
  return nullptr;
}

std::vector<std::string> ScriptBackend::BoxTexts() const {
  std::vector<std::string> out;
  for (const BoxShown& b : boxes) out.push_back(b.caption + ": " + b.text);
  return out;
}
