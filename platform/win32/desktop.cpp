// Documents open with the shell's association for their type.
#include "platform/desktop.h"

#include <stdio.h>
#include <windows.h>

namespace pf {

bool open_with_viewer(const char* path) {
  return (INT_PTR)ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL) > 32;
}

namespace {
bool leads_somewhere(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}
}  // namespace

// A program linked for the windowed subsystem starts without a console: its
// output would be lost when it was started from one. Streams the caller
// redirected are kept; the others are reopened on the parent's console.
void attach_parent_console() {
  bool in = leads_somewhere(STD_INPUT_HANDLE), out = leads_somewhere(STD_OUTPUT_HANDLE),
       err = leads_somewhere(STD_ERROR_HANDLE);
  if ((in && out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!in) freopen("CONIN$", "r", stdin);
  if (!out) freopen("CONOUT$", "w", stdout);
  if (!err) freopen("CONOUT$", "w", stderr);
}

}  // namespace pf
