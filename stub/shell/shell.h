// The self-extractor's shell: command line, console dialogue, the listing,
// the extraction walk, the test walk and the decryption pass. Procedural,
// with the run's state in one process-wide record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cipher/format.h"
#include "platform/platform.h"
#include "stub/archive/engine.h"
#include "stub/archive/entry.h"

enum RunMode : int { kModeExtract = 3, kModeTest = 5, kModeView = 6 };

// Exit statuses, one for each outcome; when several apply, the first of
// 2, 1, 3, 5 in that order. The negative ones end the run before any file
// is touched.
enum ExitStatus : int {
  kExitOk = 0,            // everything extracted and decrypted (or listed, tested)
  kExitPassFailed = 1,    // the decryption pass failed: no extracted file was kept
  kExitWrongPassword = 2, // the password does not open the files: nothing written
  kExitIncomplete = 3,    // some entries are damaged or could not be written, or
                          // the entries end before the archive does
  kExitUsage = 4,         // the command line cannot be used
  kExitSkipped = 5,       // some entries were skipped for their names or for
                          // conflicts; the others were extracted
  kExitInterrupted = 130, // an interrupt came before the files were put in
                          // place: what the run made was removed
  kExitCancelled = -1,    // no archive to open, no preamble, or not confirmed
  kExitNoArchive = -4,
};

// The destination a run may be given: 253 characters and the terminator.
constexpr size_t kDestinationCap = 254;

// Why an extraction passes over an entry. Decided for every entry before
// anything is written (plan_extraction).
enum SkipReason : uint8_t {
  kSkipNone = 0,
  kSkipUnsafe,               // unsafe_name
  kSkipTooLong,              // its path, made full, is too long for the system
  // Another entry has the same name (in this system's letter case), or
  // needs the name as a folder.
  kSkipEntryConflict,
  // The destination holds a folder where the file goes, or a file or a
  // link where a folder of its path goes, or the name is that of the run's
  // working folder.
  kSkipDestinationConflict,
};

// One entry of an extraction, in archive order.
struct PlannedEntry {
  size_t name;      // offset of the entry's name in ShellState::names
  int64_t header;   // where its header starts in the archive
  uint32_t size;    // its original size
  uint8_t skip;     // SkipReason
  bool decodable;   // a method the engine knows, and not flagged to be
                    // passed over
  bool existed;     // its target's name was taken when planned: the user
                    // is asked, and the file replaces what is there
  bool extracted;   // decoded whole into the working folder and checked:
                    // waits for the decryption pass
  uint8_t tail;     // TailCheck of an extracted file: kTailOpens when its
                    // plaintext is there
  int16_t mode;
};

// The private working folder of an extraction: "<destination>/.sx<tag>-<n>",
// made by the run alone and open to its owner alone. Entry number i (from
// 1) is decrypted there, as it is extracted, into the file "<i>", and moved
// to its target only when the whole pass has succeeded. While the run uses the
// folder it holds the folder's lock file open and locked, so a later run of
// the same export into the same destination tells a folder in use from
// one left by a run that was killed, and removes only the latter.
constexpr size_t kWorkPathCap = kDestinationCap + 32;  // a file's path in it
struct Workspace {
  uint32_t tag;                 // names the export: the CRC-32 of its trailer
  char folder[kWorkPathCap];    // the folder while it exists, else empty
  pf::File lock;                // its lock file, held while the run uses it
  size_t made_from;             // the destination folders the run made: those
                                // whose paths are at least this long (0: none)
};

// The free-space test of an extraction: the volume is asked once, and what
// the run has kept since is counted down from its answer.
struct FreeSpace {
  FreeSpaceQuery ask;  // the engine's query, put back after the run
  bool asked;
  int64_t free;        // the answer; -1 unknown
  uint64_t written;    // bytes of the files the run has kept
};

struct ShellState {
  int mode;
  bool overwrite_all;  // answered A, or -O on the command line
  int spinner;         // position in the spinner text, runs on across entries
  char password[64];   // the typed line, zero-filled (at most 63 characters)
  uint8_t password_key[kKeySize];  // made once from the typed line
  uint8_t key_area[kKeySize];      // the file key, unwrapped by the key checks
  bool wrong_password;             // the password does not open the files

  // The extraction: where files go, the plan of every entry with the
  // entries' names, the working folder.
  const char* destination;
  PlannedEntry* plan;
  uint32_t planned;
  size_t plan_capacity;
  char* names;
  size_t names_size, names_capacity;
  Workspace work;
  FreeSpace space;

  bool name_shown;  // the entry's name is already on the console
  bool entry_done;  // EV_DONE came for the entry being extracted

  uint32_t failed_entries;   // damaged, or could not be written
  uint32_t skipped_entries;  // skipped for their names or for conflicts
  bool walk_damaged;         // a walk stopped before the archive's end
  bool pass_failed;          // the decryption pass failed for any reason
  bool placed;               // the finished files were put in place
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
// Extracts into the working folder every entry the plan lets through,
// decrypting each as it is extracted, then leaves the decryption pass to
// put them in place.
int extract_archive(const char* archive_path, const char* destination);
int test_archive(const char* archive_path);
// The length of a path's folder part, up to and including its last
// separator (or drive colon); 0 for a bare name.
size_t folder_length(const char* path);
void make_dirs(const char* path);
// The decryption pass: reports the extracted files whose decryption failed
// and, when none did, moves them all to their targets; then removes the
// working folder.
void decrypt_all();
int delete_file(const char* path);
// An entry name (length bytes, which may hold a zero byte) that the stub
// skips: one that would write outside the destination, one this system
// cannot create as named (on Windows a device name, say), one with a
// control character (entry_name_faults).
bool unsafe_name(const char* name, size_t length);
// destination + separator + name, with the archive's "\\" turned into the
// system's separator, into out (cap bytes). False when it does not fit.
bool output_path(const char* destination, const char* name, char* out, size_t cap);
// The path is short enough for the system's file calls once made full.
bool path_fits_system(const char* path);

// The plan (plan.cpp): walks the entries of the archive open on entry
// (its walk end set) and decides for each, before anything is written,
// whether it is extracted: its name, its length, conflicts with other
// entries and with what the destination holds. Prints nothing. False when
// memory is short.
bool plan_extraction(EntryInfo* entry, const char* destination);
void release_plan();

// The working folder (workspace.cpp).
// The export's tag: the CRC-32 of the trailer at the end of the archive.
uint32_t export_tag(int archive);
// Whether the name's first part (length bytes) is that of a working folder
// of this export.
bool is_work_folder_name(const char* part, size_t length, uint32_t tag);
// Whether every file path in a working folder in the destination fits the
// system.
bool work_paths_fit(const char* destination);
// Removes the working folders that earlier runs of this export left in the
// destination when they were killed (those in use stay).
void remove_leftovers(const char* destination, uint32_t tag);
// Makes the working folder, and the destination when it is missing; true
// when it is there.
bool open_workspace();
// The path of entry number index's file in the working folder.
bool work_file(uint32_t index, char* out, size_t cap);
// Removes the working folder with what is left in it, and the destination
// folders the run made when they are empty.
void close_workspace();
