// Interrupts on Win32: console control events only set a flag.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <windows.h>

namespace pf {

static volatile LONG g_interrupted = 0;

void note_interrupt() { InterlockedExchange(&g_interrupted, 1); }

// Runs on a thread of its own. Ctrl-C and Ctrl-Break are only noted. When
// the console is closed or the user logs off, the system ends the process
// once this returns (or a few seconds later): waiting here gives the main
// thread that time to clean up, and its exit ends the wait.
static BOOL WINAPI on_console_event(DWORD event) {
  note_interrupt();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    Sleep(10000);
  return TRUE;
}

bool catch_interrupts() { return SetConsoleCtrlHandler(on_console_event, TRUE) != 0; }

bool interrupted() { return InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }

#ifdef SEAL_FAULTS
void fault_stop_process() {
  TerminateProcess(GetCurrentProcess(), 137);
  for (;;) Sleep(INFINITE);
}
void fault_raise_interrupt() { on_console_event(CTRL_C_EVENT); }
#endif

}  // namespace pf
