// Console on POSIX: standard output through C stdio, line and key input from
// standard input (raw terminal mode when it is a terminal; the reading itself
// in console_stdio.h).
#include "platform/console_stdio.h"
#include "platform/platform.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

namespace pf {

void con_write(const char* text, size_t n) { fwrite(text, 1, n, stdout); }
void con_puts(const char* text) { fputs(text, stdout); }
void con_putc(char c) { putc(c, stdout); }
void con_flush() { fflush(stdout); }

// On a terminal stdin is read unbuffered, so that a raw-mode key read never
// finds characters that stdio took ahead of time.
static bool stdin_is_tty() {
  static int tty = -1;
  if (tty < 0) {
    tty = isatty(0) ? 1 : 0;
    if (tty) setvbuf(stdin, nullptr, _IONBF, 0);
  }
  return tty == 1;
}

int con_read_line(char* buf, size_t cap, bool echo) {
  con_flush();
  if (interrupted()) return -1;
  bool tty = stdin_is_tty();
  struct termios saved;
  bool quiet = tty && !echo && tcgetattr(0, &saved) == 0;
  if (quiet) {
    struct termios t = saved;
    t.c_lflag &= ~(tcflag_t)ECHO;
    t.c_lflag |= ECHONL;
    tcsetattr(0, TCSANOW, &t);
  }
  int n = stdin_read_line(buf, cap);
  if (quiet) tcsetattr(0, TCSANOW, &saved);
  return n;
}

int con_read_key() {
  con_flush();
  if (interrupted()) return -1;
  if (stdin_is_tty()) {
    struct termios saved, t;
    if (tcgetattr(0, &saved) == 0) {
      t = saved;
      t.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(0, TCSANOW, &t);
      unsigned char ch;
      ssize_t r = read(0, &ch, 1);
      tcsetattr(0, TCSANOW, &saved);
      return r == 1 ? ch : -1;
    }
  }
  // No terminal: one answer per input line, its first character.
  return stdin_read_answer();
}

bool is_terminal(int stream) { return stream >= 0 && stream <= 2 && isatty(stream); }

bool con_utf8() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* name : names) {
    const char* v = getenv(name);
    if (v && *v) return strcasestr(v, "utf-8") || strcasestr(v, "utf8");
  }
  return false;
}

}  // namespace pf
