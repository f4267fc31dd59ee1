// Message boxes, random bytes and the clock on Win32.
#include "platform/platform.h"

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

}  // namespace pf
