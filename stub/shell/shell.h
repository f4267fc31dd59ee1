// The self-extractor's shell: command line, console dialogue, the listing,
// the extraction walk, the test walk and the decryption pass. Procedural,
// with the run's state in one process-wide record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cipher/format.h"
#include "stub/archive/entry.h"

enum RunMode : int { kModeExtract = 3, kModeTest = 5, kModeView = 6 };

// Exit statuses. The negative ones end the run before any file is touched.
enum ExitStatus : int {
  kExitOk = 0,            // everything extracted and decrypted (or listed, tested)
  kExitPassFailed = 1,    // the decryption pass failed: no extracted file was kept
  kExitWrongPassword = 2, // the password does not open the files: nothing written
  kExitIncomplete = 3,    // some entries are damaged or could not be extracted, or
                          // the entries end before the archive does
  kExitUsage = 4,         // the command line cannot be used
  kExitCancelled = -1,    // no archive to open, no preamble, or not confirmed
  kExitNoArchive = -4,
};

// One extracted file waiting for the decryption pass. It is written under a
// temporary name beside its target and takes the target's place, with the
// entry's read-only attribute and times, only when the whole pass succeeds.
struct Extracted {
  char* temp;
  char* target;
  int16_t mode;
  int32_t mtime;
};

struct ShellState {
  int mode;
  bool overwrite_all;  // answered A, or -O on the command line
  int spinner;         // position in the spinner text, runs on across entries
  char password[64];   // the typed line, zero-filled (at most 63 characters)
  uint8_t password_key[kKeySize];  // made once from the typed line
  uint8_t key_area[kKeySize];      // the file key, unwrapped by the key checks

  // The extracted-file list, in extraction order; it has no fixed limit.
  Extracted* files;
  uint32_t file_count;
  uint32_t file_capacity;

  // The entry being written: what EV_DONE registers.
  const char* current_temp;
  int16_t current_mode;
  int32_t current_mtime;
  bool name_shown;  // the entry's name is already on the console

  uint32_t failed_entries;  // damaged, skipped or not created
  bool walk_damaged;        // a walk stopped before the archive's end
  bool pass_failed;         // the decryption pass failed for any reason
};

extern ShellState g_shell;

// Console dialogue.
// Text for the screen. Names and texts from an export may hold bytes that
// steer the terminal; each such byte is shown as "<1B>" (two hexadecimal
// digits): control characters (with lines, a line feed, a tab and a
// carriage return before a line feed are kept), and bytes above 0x7F that
// make no printable character in the console's character set (on a UTF-8
// console an ill-formed sequence or a C1 control, on a single-byte one
// outside Windows the C1 range 0x80 to 0x9F). screen_text writes the n
// bytes of text to out (room for 4 n + 1) and returns the length; shown
// returns a name or path (its first kShownMax bytes) in a static buffer,
// valid until the next call.
constexpr size_t kShownMax = 1024;
size_t screen_text(const char* text, size_t n, bool lines, char* out);
const char* shown(const char* text);
int confirm_overwrite(EntryInfo* entry, int32_t, int32_t);
int progress_handler(EntryInfo* entry, int32_t event, int32_t value);
char next_spinner_char();
void echo_answer(int key);

// Listing, extraction, test and decryption pass.
const char* format_count(uint32_t value);
uint32_t ratio_percent(const EntryInfo* entry);
int list_archive(const char* archive_path);
int extract_archive(const char* archive_path, const char* destination);
int test_archive(const char* archive_path);
void make_dirs(const char* path);
void decrypt_all();
int delete_file(const char* path);
// An entry name (length bytes, which may hold a zero byte) that the stub
// skips: one that would write outside the destination, one this system
// cannot create as named (on Windows a device name, say), one with a
// control character (entry_name_faults).
bool unsafe_name(const char* name, size_t length);
