// tessaly: the export builder's program. Without arguments it opens its
// windows where there is a display; otherwise see command_line.h.
#include "builder/command_line.h"
#include "builder/dialogs/windowed_run.h"
#include "platform/desktop.h"

int main(int argc, char** argv) {
  pf::attach_parent_console();
  int status = 0;
  if (argc == 1 && RunWithWindows(&status)) return status;
  return RunCommandLine(argc, argv);
}
