// Message boxes, interrupts, random bytes and the clock on Win32.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <time.h>
#include <windows.h>

extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);  // RtlGenRandom

namespace pf {

static MessageBoxHook g_box_hook = nullptr;

void set_message_box_hook(MessageBoxHook hook) { g_box_hook = hook; }

int message_box(const char* caption, const char* text, unsigned flags) {
  if (g_box_hook) return g_box_hook(caption, text, flags);
  return MessageBoxA(nullptr, text, caption, flags | MB_SETFOREGROUND);
}

bool random_bytes(void* buf, size_t n) {
  unsigned char* p = (unsigned char*)buf;
  while (n > 0) {
    ULONG step = n > 0x10000 ? 0x10000 : (ULONG)n;
    if (!SystemFunction036(p, step)) return false;
    p += step, n -= step;
  }
  return true;
}

int64_t now_seconds() { return (int64_t)time(nullptr); }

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
