// The console input both sides read alike through C stdio: a line, and an
// answer where no console gives single keys. Included by each side's
// console.cpp only.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace pf {

// Reads standard input up to a line feed, which is not stored (nor a
// carriage return before it); keeps at most cap - 1 bytes and a terminator
// (the rest of a longer line is dropped). The length, or -1 at end of input
// before any character.
inline int stdin_read_line(char* buf, size_t cap) {
  size_t n = 0;
  int c = EOF;
  bool any = false;
  while ((c = getc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (n + 1 < cap) buf[n++] = (char)c;
  }
  if (n > 0 && buf[n - 1] == '\r') n--;
  if (cap) buf[n] = 0;
  return any ? (int)n : -1;
}

// One answer per input line: its first character ('\n' for a carriage
// return), with the rest of the line dropped; -1 at end of input.
inline int stdin_read_answer() {
  int first = getc(stdin);
  if (first == EOF) return -1;
  for (int c = first; c != '\n' && c != EOF;) c = getc(stdin);
  return first == '\r' ? '\n' : first;
}

}  // namespace pf
