// A user's part read from a script, so that tests can drive the real windows
// through the paths a user's input takes. The environment names the script
// (TESSALY_AUTOMATION) and the folder for pictures of the windows
// (TESSALY_SNAPSHOTS, the current folder by default). One action a line:
//
//   click DIALOG ID          press a button of the dialog of that template
//   type DIALOG ID TEXT      replace an edit's text by the rest of the line
//   select DIALOG ID INDEX.. select list entries
//   files PATH...            choose these files in the open file-open dialog
//   answer BUTTON            press a button of the open message box
//                            (1 OK, 6 Yes, 7 No)
//   snap DIALOG NAME         save a picture of the dialog as NAME.ppm
//   snap-progress NAME BAR   save a picture of the progress window when its
//                            second bar (compression) first reaches BAR;
//                            armed from the start, wherever it stands
//   hand-over                leave the windows to the user from here on
//
// Each action waits until the window it needs is the one that takes input.
// Until the script is handed over, a message box that it does not answer
// is closed after a while with No, or OK, so that a run that went astray
// still ends (its files restored), and the log names it. Blank lines and lines starting with "#"
// are passed over.
#pragma once

#include <memory>
#include <string>
#include <vector>

// What the backend does for the script, on its real windows.
class AutomationTarget {
 public:
  virtual ~AutomationTarget() = default;
  // The template of the innermost dialog of ours, when it takes input (no
  // message box or file-open dialog above it); 0 otherwise.
  virtual int ActiveDialog() = 0;
  virtual bool BoxOpen() = 0;
  virtual bool FileDialogOpen() = 0;
  virtual void Click(int id) = 0;  // on the active dialog
  virtual void Type(int id, const std::string& text) = 0;
  virtual void Select(int id, const std::vector<int>& indices) = 0;
  virtual void PressBoxButton(int button) = 0;
  // Closes the open message box with its No button, or its OK button.
  virtual void DismissBox() = 0;
  virtual void ChooseFiles(const std::vector<std::string>& paths) = 0;
  // Writes a picture of the window of that template as a binary PPM file.
  virtual bool Snap(int templateId, const std::string& path) = 0;
};

class Automation {
 public:
  // The script the environment names; nullptr when none is named. A script
  // that cannot be read ends the program with a message.
  static std::unique_ptr<Automation> FromEnvironment();
  explicit Automation(const std::string& script, std::string snapshots = ".");

  // Plays the next action when the windows are ready for it. The backend
  // calls this from a timer while its windows take input.
  void Tick(AutomationTarget& target);
  // The progress window shows its second bar at this position.
  void ProgressShown(AutomationTarget& target, int bar);
  bool Finished() const { return next_ >= actions_.size(); }

 private:
  struct Action {
    std::string verb;
    std::vector<std::string> args;
    std::string rest;  // the text of "type"
  };
  bool Ready(AutomationTarget& target, const Action& a);
  void Play(AutomationTarget& target, const Action& a);

  std::vector<Action> actions_;
  size_t next_ = 0;
  int boxTicks_ = 0;  // ticks for which a box has waited for no answer
  bool handedOver_ = false;
  std::string snapshots_;
  std::string progressName_;
  int progressBar_ = -1;
};
