// Everything the stub says to the user while it works: the overwrite
// question, the per-file progress lines and the spinner.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "stub/shell/shell.h"

ShellState g_shell = {};

namespace {

// The length of the well-formed UTF-8 sequence at p (n bytes available)
// when it encodes a printable character, else 0. The C1 controls
// (U+0080 to U+009F) do not count: terminals may act on them.
size_t utf8_printable(const unsigned char* p, size_t n) {
  unsigned c = p[0];
  size_t length;
  unsigned low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    if (c == 0xC2) low = 0xA0;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; i++)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return length;
}

}  // namespace

size_t screen_text(const char* text, size_t n, bool lines, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  // Bytes above 0x7F: on a UTF-8 console they must make printable
  // characters; on a Windows code page they are characters; elsewhere the
  // C1 range (0x80 to 0x9F) may steer the terminal.
  const bool utf8 = pf::con_utf8();
  const unsigned char* p = (const unsigned char*)text;
  char* o = out;
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    size_t keep = 0;
    if (c >= 0x20 && c < 0x7F)
      keep = 1;
    else if (lines && (c == '\n' || c == '\t' || (c == '\r' && i + 1 < n && p[i + 1] == '\n')))
      keep = 1;
    else if (c >= 0x80)
      keep = utf8 ? utf8_printable(p + i, n - i) : (pf::kDriveLetters || c >= 0xA0) ? 1 : 0;
    if (keep) {
      memcpy(o, p + i, keep);
      o += keep;
      i += keep;
    } else {
      *o++ = '<', *o++ = kHex[c >> 4], *o++ = kHex[c & 15], *o++ = '>';
      i++;
    }
  }
  *o = 0;
  return (size_t)(o - out);
}

const char* shown(const char* text) {
  static char buf[4 * kShownMax + 1];
  size_t n = strlen(text);
  screen_text(text, n < kShownMax ? n : kShownMax, false, buf);
  return buf;
}

char next_spinner_char() {
  static const char kSpinner[4] = {'-', '\\', '|', '/'};
  if (++g_shell.spinner > 3) g_shell.spinner = 0;
  return kSpinner[g_shell.spinner];
}

static void spinner_tick() {
  pf::con_putc(next_spinner_char());
  pf::con_putc('\b');
  pf::con_flush();
}

void echo_answer(int key) {
  if (key >= 0) pf::con_putc((char)key);
  pf::con_putc('\n');
}

int confirm_overwrite(EntryInfo* entry, int32_t, int32_t) {
  if (g_shell.overwrite_all) return 1;
  printf("Overwrite %s (Yes/No/All)? ", shown(entry->name));
  int key = pf::con_read_key();
  echo_answer(key);
  key = key >= 0 ? toupper(key) : key;
  if (key == 'Y') return 1;
  if (key == 'A') {
    g_shell.overwrite_all = true;
    return 1;
  }
  return 0;
}

// Puts the entry's name on the console once, for messages that need it.
static void show_name(const EntryInfo* entry) {
  if (!g_shell.name_shown) printf("%s  ", shown(entry->name));
  g_shell.name_shown = true;
}

int progress_handler(EntryInfo* entry, int32_t event, int32_t value) {
  const bool testing = g_shell.mode == kModeTest;
  // What ends a line goes to the screen at once; a name that starts one
  // goes with what follows it (its spinner, "done.", a message), which
  // comes soon after, so that a small file costs one write.
  bool starts_line = false;
  // An interrupt stops the entry (or the scan) at the engine's next step.
  if (pf::interrupted()) entry->abort = kAbortRequest;
  switch (event) {
    case CX_BADCRC:
      printf("CRC-32 error\n");
      g_shell.failed_entries++;
      break;
    case CX_BADMEM:
      printf("Memory allocation error - Skipping.\n");
      g_shell.failed_entries++;
      break;
    case CX_DISKFULL:
      show_name(entry);
      printf("Not enough disk space - Skipping.\n");
      g_shell.failed_entries++;
      break;
    case CX_PROTECTED:  // an entry this stub cannot extract: passed over
      g_shell.failed_entries++;
      break;
    case EV_EXTRACTING:
      if (value == 0 && !testing) {
        printf("Extracting %s  ", shown(entry->name));
        g_shell.name_shown = true;
        starts_line = true;
      } else if (value != 0) {
        spinner_tick();
      }
      break;
    case EV_UNSTORING:
      if (!testing) {
        printf("Unstoring %s  ", shown(entry->name));
        g_shell.name_shown = true;
        starts_line = true;
      }
      break;
    case EV_DONE:
      if (!testing) {
        printf("done.\n");
        g_shell.entry_done = true;
      }
      break;
    case EV_BAD_METHOD:
      printf("Unknown compression method - Skipping.\n");
      g_shell.failed_entries++;
      break;
    case EV_NAME:
      if (value == 0) {
        printf("%s  ", shown(entry->name));
        starts_line = true;
      } else {
        spinner_tick();
      }
      break;
    default:  // EV_SCAN and the rest
      break;
  }
  if (!starts_line) pf::con_flush();
  return 0;
}
