/*
 * Parses a script into a queue of actions and plays them, one per timer tick, on an
 * AutomationTarget. Snap-progress lines are not queued; they arm a single picture that
 * ProgressShown takes when the compression bar gets there. Tick checks for a hand-over, closes a
 * message box that has waited too long for an answer, and plays the next action only once Ready
 * sees its window taking input.
 */
#include "builder/dialogs/automation.h"

#include <stdio.h>
#include <stdlib.h>

#include <sstream>

#include "builder/dialogs/templates.h"

namespace {
// About three seconds at the backends' pace of a tick every 50 ms.
constexpr int kUnansweredBoxTicks = 60;
}  // namespace

std::unique_ptr<Automation> Automation::FromEnvironment() {
  const char* path = getenv("TESSALY_AUTOMATION");
  // An empty variable counts as unset; a named script that cannot be opened ends the program with
  // status 2.
  if (!path || !*path) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "automation: cannot read %s\n", path);
    exit(2);
  }
  std::string script;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) script.append(buf, n);
  fclose(f);
  const char* dir = getenv("TESSALY_SNAPSHOTS");
  return std::make_unique<Automation>(script, dir && *dir ? dir : ".");
}

Automation::Automation(const std::string& script, std::string snapshots) : snapshots_(std::move(snapshots)) {
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    Action a;
    // A blank line gives no verb and is skipped, as is one whose first word starts with '#'.
    if (!(words >> a.verb) || a.verb[0] == '#') continue;
    // Type takes just two arguments, so the rest of the line, inner spaces included, is its text:
    // 'type 5 7 hi  there' gives the text 'hi  there' once the one leading space is dropped.
    int fields = a.verb == "type" ? 2 : 1000;
    for (std::string w; (int)a.args.size() < fields && words >> w;) a.args.push_back(w);
    if (a.verb == "type") {
      std::getline(words, a.rest);
      if (!a.rest.empty() && a.rest[0] == ' ') a.rest.erase(0, 1);
    }
    // Only a two-argument snap-progress is kept out of the queue; a later one overrides the
    // earlier.
    if (a.verb == "snap-progress" && a.args.size() == 2) {
      progressName_ = a.args[0];
      progressBar_ = atoi(a.args[1].c_str());
      continue;
    }
    actions_.push_back(a);
  }
}

void Automation::Tick(AutomationTarget& target) {
  if (handedOver_) return;
  if (!Finished() && actions_[next_].verb == "hand-over") {
    fprintf(stderr, "automation: hand-over\n");
    handedOver_ = true;
    return;
  }
  bool answered = !Finished() && actions_[next_].verb == "answer";
  // Counts consecutive ticks with a box open and no answer due next; it runs after the last action
  // too, so a late box also gets closed.
  boxTicks_ = target.BoxOpen() && !answered ? boxTicks_ + 1 : 0;
  if (boxTicks_ > kUnansweredBoxTicks) {
    fprintf(stderr, "automation: closing a message box the script does not answer\n");
    boxTicks_ = 0;
    target.DismissBox();
    return;
  }
  if (Finished() || !Ready(target, actions_[next_])) return;
  // The action may open a window whose own event loop ticks again: the
  // script moves on before it is played.
  const Action& a = actions_[next_++];
  fprintf(stderr, "automation: %s", a.verb.c_str());
  for (const std::string& w : a.args) fprintf(stderr, " %s", w.c_str());
  fprintf(stderr, "%s\n", a.verb == "type" ? " ..." : "");
  Play(target, a);
}

void Automation::ProgressShown(AutomationTarget& target, int bar) {
  // Fires once: with 50 armed, reports of 30, 55 and 80 snap only at 55, after which the bar stays
  // disarmed.
  if (progressBar_ < 0 || bar < progressBar_) return;
  progressBar_ = -1;
  target.Snap(kProgressTemplate, snapshots_ + "/" + progressName_ + ".ppm");
  fprintf(stderr, "automation: snap-progress %s at %d\n", progressName_.c_str(), bar);
}

namespace {
// A missing or unparsable argument reads as 0.
int Number(const std::vector<std::string>& args, size_t i) { return i < args.size() ? atoi(args[i].c_str()) : 0; }
}  // namespace

bool Automation::Ready(AutomationTarget& target, const Action& a) {
  if (a.verb == "answer") return target.BoxOpen();
  if (a.verb == "files") return target.FileDialogOpen();
  return target.ActiveDialog() == Number(a.args, 0);
}

void Automation::Play(AutomationTarget& target, const Action& a) {
  int id = Number(a.args, 1);
  if (a.verb == "answer") {
    target.PressBoxButton(Number(a.args, 0));
  } else if (a.verb == "files") {
    target.ChooseFiles(a.args);
  } else if (a.verb == "click") {
    target.Click(id);
  } else if (a.verb == "type") {
    target.Type(id, a.rest);
  } else if (a.verb == "select") {
    std::vector<int> indices;
    for (size_t i = 2; i < a.args.size(); i++) indices.push_back(Number(a.args, i));
    target.Select(id, indices);
  } else if (a.verb == "snap") {
    std::string path = snapshots_ + "/" + (a.args.size() > 1 ? a.args[1] : "window") + ".ppm";
    if (!target.Snap(Number(a.args, 0), path)) fprintf(stderr, "automation: cannot write %s\n", path.c_str());
  } else {
    fprintf(stderr, "automation: unknown action %s\n", a.verb.c_str());
  }
}
