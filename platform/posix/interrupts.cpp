// Interrupts on POSIX: SIGINT, SIGTERM and SIGHUP only set a flag.
#include "platform/platform.h"
#include "platform/fault_point.h"

#include <signal.h>
#include <unistd.h>

namespace pf {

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
