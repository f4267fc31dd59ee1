// Console on Win32: standard output through C stdio; keys from the console
// input in raw mode, or from standard input when that is not a console (the
// reading itself in console_stdio.h).
#include "platform/console_stdio.h"
#include "platform/platform.h"

#include <windows.h>

namespace pf {

void note_interrupt();  // interrupts.cpp: counts as Ctrl-C

void con_write(const char* text, size_t n) { fwrite(text, 1, n, stdout); }
void con_puts(const char* text) { fputs(text, stdout); }
void con_putc(char c) { putc(c, stdout); }
void con_flush() { fflush(stdout); }

static HANDLE console_input(DWORD* mode) {
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, mode)) return nullptr;
  return h;
}

int con_read_line(char* buf, size_t cap, bool echo) {
  con_flush();
  if (interrupted()) return -1;
  DWORD mode = 0;
  HANDLE h = echo ? nullptr : console_input(&mode);
  if (h) SetConsoleMode(h, mode & ~(DWORD)ENABLE_ECHO_INPUT);
  int n = stdin_read_line(buf, cap);
  if (h) {
    SetConsoleMode(h, mode);
    con_putc('\n');  // the Enter key was not echoed
  }
  return n;
}

int con_read_key() {
  con_flush();
  if (interrupted()) return -1;
  DWORD mode = 0;
  if (console_input(&mode)) {
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
      DWORD saved = 0;
      GetConsoleMode(in, &saved);
      SetConsoleMode(in, 0);
      int key = -1;
      for (;;) {
        INPUT_RECORD rec;
        DWORD got = 0;
        if (!ReadConsoleInputA(in, &rec, 1, &got) || got == 0) break;
        // Keys that yield no character (function keys, Shift) are passed over.
        if (rec.EventType == KEY_EVENT && rec.Event.KeyEvent.bKeyDown &&
            rec.Event.KeyEvent.uChar.AsciiChar != 0) {
          key = (unsigned char)rec.Event.KeyEvent.uChar.AsciiChar;
          break;
        }
      }
      SetConsoleMode(in, saved);
      CloseHandle(in);
      // In raw mode Ctrl-C comes as a key; it still means an interrupt.
      if (key == 3) {
        note_interrupt();
        return -1;
      }
      return key;
    }
  }
  return stdin_read_answer();
}

bool con_utf8() { return GetConsoleOutputCP() == CP_UTF8; }

bool is_terminal(int stream) {
  static const DWORD kStd[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (stream < 0 || stream > 2) return false;
  HANDLE h = GetStdHandle(kStd[stream]);
  DWORD mode;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode);
}

}  // namespace pf
