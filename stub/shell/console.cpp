// Everything the stub says to the user while it works: the overwrite
// question, the per-file progress lines and the spinner.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "stub/shell/shell.h"

ShellState g_shell = {};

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
  printf("Overwrite %s (Yes/No/All)? ", entry->name);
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

// Registers the entry just completed for the decryption pass.
static void register_file(const EntryInfo* entry) {
  ShellState& s = g_shell;
  if (!s.current_temp) return;
  if (s.file_count == s.file_capacity) {
    uint32_t capacity = s.file_capacity ? 2 * s.file_capacity : 64;
    Extracted* grown = (Extracted*)realloc(s.files, capacity * sizeof(Extracted));
    if (!grown) {
      printf("\n%s %s", "ERROR decrypting file", "Memory allocation failed");
      return;
    }
    s.files = grown;
    s.file_capacity = capacity;
  }
  char* temp = (char*)malloc(strlen(s.current_temp) + 1);
  char* target = (char*)malloc(strlen(entry->name) + 1);
  if (!temp || !target) {
    free(temp);
    free(target);
    printf("\n%s %s", "ERROR decrypting file", "Memory allocation failed");
    return;
  }
  strcpy(temp, s.current_temp);
  strcpy(target, entry->name);
  s.files[s.file_count++] = Extracted{temp, target, s.current_mode, s.current_mtime};
}

// Puts the entry's name on the console once, for messages that need it.
static void show_name(const EntryInfo* entry) {
  if (!g_shell.name_shown) printf("%s  ", entry->name);
  g_shell.name_shown = true;
}

int progress_handler(EntryInfo* entry, int32_t event, int32_t value) {
  const bool testing = g_shell.mode == kModeTest;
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
        printf("Extracting %s  ", entry->name);
        g_shell.name_shown = true;
      } else if (value != 0) {
        spinner_tick();
      }
      break;
    case EV_UNSTORING:
      if (!testing) {
        printf("Unstoring %s  ", entry->name);
        g_shell.name_shown = true;
      }
      break;
    case EV_DONE:
      if (!testing) {
        printf("done.\n");
        register_file(entry);
      }
      break;
    case EV_BAD_METHOD:
      printf("Unknown compression method - Skipping.\n");
      g_shell.failed_entries++;
      break;
    case EV_NAME:
      if (value == 0)
        printf("%s  ", entry->name);
      else
        spinner_tick();
      break;
    default:  // EV_SCAN and the rest
      break;
  }
  pf::con_flush();
  return 0;
}
