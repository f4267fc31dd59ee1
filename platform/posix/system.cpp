// Message boxes, interrupts, random bytes and the clock on POSIX.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <errno.h>
#include <signal.h>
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

static volatile sig_atomic_t g_interrupted = 0;

static void on_interrupt(int) { g_interrupted = 1; }

// Without SA_RESTART, so that a blocking read of the terminal (a password
// being typed) returns and the program sees the flag.
bool catch_interrupts() {
  struct sigaction sa;
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0 &&
         sigaction(SIGHUP, &sa, nullptr) == 0;
}

bool interrupted() { return g_interrupted != 0; }

#ifdef SEAL_FAULTS
void fault_stop_process() { _exit(137); }
void fault_raise_interrupt() { raise(SIGINT); }
#endif

}  // namespace pf
