// What only the builder asks of the system on Win32: message boxes, random
// bytes, the clock, a tag for the running user, the system directory.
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

bool user_tag(char* buf, size_t cap) {
  DWORD n = (DWORD)cap;
  return GetUserNameA(buf, &n) != 0;
}

bool system_directory(char* buf, size_t cap) {
  UINT n = GetSystemDirectoryA(buf, (UINT)cap);
  return n > 0 && n < cap;
}

}  // namespace pf
