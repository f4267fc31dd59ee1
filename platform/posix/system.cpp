// What only the builder asks of the system on POSIX: message boxes, random
// bytes, the clock, a tag for the running user.
#include "platform/platform.h"

#include <errno.h>
#include <stdio.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace pf {

static MessageBoxHook g_box_hook = nullptr;

void set_message_box_hook(MessageBoxHook hook) { g_box_hook = hook; }

// Without a window system: the box goes to standard error as "CAPTION: text",
// and a Yes/No question is put to the controlling terminal (No without one).
int message_box(const char* caption, const char* text, unsigned flags) {
  if (g_box_hook) return g_box_hook(caption, text, flags);
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", caption, text);
  if (!(flags & kBoxYesNo)) return kBoxResultOk;
  FILE* tty = fopen("/dev/tty", "r+");
  if (!tty) return kBoxResultNo;
  fputs("Yes or No? ", tty);
  fflush(tty);
  int c = getc(tty);
  fclose(tty);
  return (c == 'y' || c == 'Y') ? kBoxResultYes : kBoxResultNo;
}

bool random_bytes(void* buf, size_t n) {
  unsigned char* p = (unsigned char*)buf;
  while (n > 0) {
    ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += r, n -= (size_t)r;
  }
  return true;
}

int64_t now_seconds() { return (int64_t)time(nullptr); }

bool user_tag(char* buf, size_t cap) {
  int n = snprintf(buf, cap, "%lu", (unsigned long)geteuid());
  return n > 0 && (size_t)n < cap;
}

bool system_directory(char*, size_t) { return false; }

}  // namespace pf
