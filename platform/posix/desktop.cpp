// Documents open with xdg-open, which hands them to the desktop's viewer.
#include "platform/desktop.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pf {

// The viewer outlives the program: xdg-open is started from a child that
// ends at once, so no zombie is left behind and nothing is waited for.
bool open_with_viewer(const char* path) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    const char* argv[] = {"xdg-open", path, nullptr};
    pid_t viewer;
    int rc = posix_spawnp(&viewer, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ);
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A POSIX program keeps the streams it was started with.
void attach_parent_console() {}

}  // namespace pf
