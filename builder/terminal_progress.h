// The command line's progress: both bars and the name of the current file
// on one line of standard error, redrawn in place.
#pragma once

#include <string>

#include "builder/progress.h"

class TerminalProgress : public ProgressView {
 public:
  void ShowFile(const std::string& name) override;
  void ShowEncryption(int percent) override;
  void ShowCompression(int percent) override;
  // Clears the line, so that a message starts on a line of its own; the
  // next update draws it again.
  void Clear();

 private:
  void Draw();
  std::string file_;
  int encryption_ = 0;
  int compression_ = 0;
  bool drawn_ = false;
};
