// The self-extractor's top level: options, banner, password, the archive in
// the program's own file, one mode action, the decryption pass.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/bytes.h"
#include "common/export_layout.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/reader.h"
#include "stub/shell/shell.h"

namespace {

constexpr size_t kArchivePathCap = kPathCapacity + 1;  // the longest path kept, and its end

struct Options {
  int mode = kModeExtract;
  bool show_usage = false;            // "?", "H" or "--help"
  const char* bad_option = nullptr;   // the first unrecognized option
  bool no_overwrite_prompt = false;
  int plain = 0;  // index of the first argument that is not an option
};

// On Windows "/" also starts an option; on Linux it starts an absolute path.
bool starts_option(const char* arg) { return arg[0] == '-' || (pf::kDriveLetters && arg[0] == '/'); }

// Option letters count wherever they stand; an unrecognized one counts as
// a usage error only before the first plain argument (after it, it is
// passed over). Every word after "--" is a plain argument; only the first
// plain argument is used.
Options scan_options(int argc, char** argv) {
  static const char kHelp[] = "--help";
  Options o;
  bool options_end = false;
  for (int i = 1; i < argc; i++) {
    char* arg = argv[i];
    if (pf::kDriveLetters)
      for (char* p = arg; *p; p++) *p = (char)toupper((unsigned char)*p);
    if (options_end || !starts_option(arg)) {
      if (o.plain == 0) o.plain = i;
      continue;
    }
    if (strcmp(arg, "--") == 0) {
      options_end = true;
      continue;
    }
    if (strlen(arg) == sizeof kHelp - 1 && ascii_equal_nocase(arg, kHelp, sizeof kHelp - 1)) {
      o.show_usage = true;
      continue;
    }
    for (const char* p = arg + 1; *p; p++) {
      switch (toupper((unsigned char)*p)) {
        case '?': case 'H': o.show_usage = true; continue;
        case 'O': o.no_overwrite_prompt = true; continue;
        case 'T': o.mode = kModeTest; continue;
        case 'V': o.mode = kModeView; continue;
      }
      if (!o.bad_option && o.plain == 0) o.bad_option = arg;
      break;
    }
  }
  return o;
}

void print_banner() {
  printf("\nSealpost File Export v.1.1%43s02-06-98\n", "");
  printf("Orvano secure file export. All rights reserved.\n");
}

void print_usage(const char* program) {
  const char* base = program;
  for (const char* p = program; *p; p++)
    if (is_either_separator(*p)) base = p + 1;
  printf("\nUsage: %s [options] [destination directory]\n", shown(base));
  printf("  -V  list the files in this export\n");
  printf("  -T  test: decode every file, check it and the password, write nothing\n");
  printf("  -O  overwrite existing files without asking\n");
  printf("  -?  -H  --help  show this text\n");
  printf("Letters may be combined (-OV)%s.\n", pf::kDriveLetters ? "; \"/\" starts options too" : "");
  printf("Without -V or -T the files are extracted into the destination (default: the\n");
  printf("current directory) and decrypted with the password.\n");
  printf("Exit status:\n");
  printf("    0  every file extracted and decrypted (or listed, or tested)\n");
  printf("    1  decryption failed: no extracted file was kept\n");
  printf("    2  wrong password: nothing was written\n");
  printf("    3  some entries are damaged or could not be written, or the archive\n");
  printf("       is damaged after the last entry read; the others were extracted\n");
  printf("    4  unknown option, or a destination too long\n");
  printf("    5  some entries were skipped: unsafe or too long names, or conflicts\n");
  printf("       with other entries or with the destination; the others were extracted\n");
  printf("  130  interrupted (Ctrl-C or a request to end): nothing was changed,\n");
  printf("       and what the run had extracted was removed\n");
  printf("   -1  cancelled, or no archive found in this file\n");
  printf("   -4  this file cannot be found\n");
  printf("   -5  the archive's first entry cannot be read (-6 likewise)\n");
  if (!pf::kDriveLetters) printf("  (A shell sees -1, -4, -5 and -6 as 255, 252, 251 and 250.)\n");
  printf("  When several apply: 2, then 1, 3, 5. Existing files are replaced only\n");
  printf("  after every extracted file has been decrypted.\n");
}

// The program's own file, which holds the archive.
bool program_path(char** argv, char* out) {
  if (pf::kDriveLetters) {
    // Taken from the command line as typed, upper-cased; a bare name gets
    // the extension ".exe".
    static const char kProgramExtension[] = ".exe";
    size_t n = strlen(argv[0]);
    if (n + sizeof kProgramExtension > kArchivePathCap) return false;
    for (size_t i = 0; i <= n; i++) out[i] = (char)toupper((unsigned char)argv[0][i]);
    while (n > 0 && out[n - 1] == ' ') out[--n] = 0;
    if (!strchr(out, '.')) strcat(out, kProgramExtension);
    return true;
  }
  return pf::self_path(out, kArchivePathCap);
}

[[noreturn]] void stop(int status) {
  engine_stop();
  pf::con_flush();
  exit(status);
}

// The next field of `size` bytes (at most 4), little-endian; bytes missing
// at the end of the file read as 0.
uint32_t read_field(int handle, int size) {
  uint8_t b[4] = {0, 0, 0, 0};
  arc_read(handle, b, (uint32_t)size);
  return load_le32(b);
}

// What a stored destination is worth.
enum StoredDestination { kStoredNone, kStoredUsable, kStoredUnsafe, kStoredTooLong };

// Reads the preamble from `position`, just behind its signature: a stored
// destination directory (used when the user names none, if it is safe as
// an entry name would be) and a message printed once.
bool read_preamble(int archive, int64_t position, char* destination, StoredDestination* stored) {
  constexpr int kTotalSize = kPreambleDestinationLength - kPreambleTotal;
  constexpr int kLengthSize = kPreambleDestination - kPreambleDestinationLength;
  if (arc_seek(archive, position, 0) < 0) return false;
  read_field(archive, kTotalSize);  // the builder's size total, not needed here
  uint32_t d = read_field(archive, kLengthSize);
  destination[0] = 0;
  if (d >= kDestinationCap) {
    *stored = kStoredTooLong;
    if (arc_seek(archive, d, 1) < 0) return false;
  } else {
    if (d > 0 && arc_read(archive, destination, d) != d) return false;
    destination[d] = 0;
    *stored = d == 0 ? kStoredNone : unsafe_name(destination, d) ? kStoredUnsafe : kStoredUsable;
    // Separated as entry names are: by either separator.
    if (*stored == kStoredUsable)
      for (char* p = destination; *p; p++)
        if (is_either_separator(*p)) *p = pf::kSeparator;
  }
  uint32_t m = read_field(archive, kLengthSize);
  if (m > 0) {
    // Shown with its lines, and with whatever could steer the terminal
    // escaped (up to four bytes for one).
    char* message = (char*)malloc(5 * (size_t)m + 1);
    if (!message) return false;
    uint32_t got = arc_read(archive, message, m);
    pf::con_write(message + m, screen_text(message, got, true, message + m));
    free(message);
  }
  return true;
}

// Says where the files go: the destination, or the current folder.
void show_destination(const char* destination) {
  char here[kShownMax];
  if (*destination)
    printf("Destination folder: %s\n", shown(destination));
  else if (pf::current_directory(here, sizeof here))
    printf("Destination folder: %s (the current folder)\n", shown(here));
  else
    printf("Destination folder: the current folder\n");
}

// Ends a run that an interrupt cut short, once nothing of the run is left.
[[noreturn]] void stop_interrupted() {
  printf("\nInterrupted: nothing was changed.\n");
  stop(kExitInterrupted);
}

int wait_for_key_and_exit(int status) {
  printf("\nPress a key..");
  pf::con_flush();
  pf::con_read_key();
  exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = scan_options(argc, argv);
  ShellState& s = g_shell;
  s.mode = opt.mode;
  s.overwrite_all = opt.no_overwrite_prompt;

  char archive_path[kArchivePathCap] = {0};
  char destination[kDestinationCap] = {0};
  bool have_path = program_path(argv, archive_path);

  print_banner();
  if (opt.bad_option) {
    pf::con_flush();
    fprintf(stderr, "Unknown option: %s\n", shown(opt.bad_option));
    print_usage(have_path ? archive_path : argv[0]);
    return kExitUsage;
  }
  if (opt.show_usage) {
    print_usage(have_path ? archive_path : argv[0]);
    return kExitOk;
  }
  // From here an interrupt ends nothing at once: it is noted, and the run
  // stops at its next safe point, having removed what it made.
  pf::catch_interrupts();
  printf("\nEnter password: ");
  pf::con_read_line(s.password, sizeof s.password, false);
  if (pf::interrupted()) stop_interrupted();
  // The password key: the line's first bytes as typed, then zeros (the
  // line buffer is zero-filled).
  memcpy(s.password_key, s.password, kKeySize);
  printf("\n");

  engine_start();
  if (!opt.no_overwrite_prompt) set_handler(HANDLER_OVERWRITE, confirm_overwrite);
  set_handler(HANDLER_PROGRESS, progress_handler);

  int check = have_path ? check_archive(archive_path) : CX_NOEXIST;
  if (check == CX_BADARCHIVE || check == CX_BADHEADER) {
    printf("Bad archive\n");
    stop(check);
  }
  if (check == CX_NOEXIST) {
    printf("Archive does not exists");
    stop(kExitNoArchive);
  }
  int archive = arc_open(archive_path, ARC_READ);
  if (archive < 0) stop(kExitCancelled);
  int64_t preamble = find_preamble(nullptr, archive);
  if (preamble < 0) {
    arc_close(archive);
    printf("Unable to locate archive preamble.\n");
    stop(kExitCancelled);
  }
  StoredDestination stored = kStoredNone;
  bool preamble_ok = read_preamble(archive, preamble, destination, &stored);
  arc_close(archive);
  if (!preamble_ok) {
    printf("Unable to locate archive preamble.\n");
    stop(kExitCancelled);
  }

  switch (opt.mode) {
    case kModeExtract: {
      if (opt.plain) {
        if (strlen(argv[opt.plain]) >= kDestinationCap) {
          printf("Destination directory name too long.\n");
          stop(kExitUsage);
        }
        strcpy(destination, argv[opt.plain]);
      } else if (stored == kStoredUnsafe || stored == kStoredTooLong) {
        // The export's own destination obeys the rules of its entries'
        // names: it stays below the current folder.
        if (stored == kStoredUnsafe)
          printf("The destination stored in this export, %s, is unsafe: it is ignored.\n", shown(destination));
        else
          printf("The destination stored in this export is too long: it is ignored.\n");
        destination[0] = 0;
      }
      // Every file passes through the working folder in the destination:
      // its paths must fit before anything is asked or made.
      if (!work_paths_fit(destination)) {
        printf("Destination directory name too long.\n");
        stop(kExitUsage);
      }
      show_destination(destination);
      printf("Are you sure you wish to decrypt this archive (Y/N)? ");
      int key = pf::con_read_key();
      echo_answer(key);
      if (pf::interrupted()) stop_interrupted();
      if (key < 0 || toupper(key) != 'Y') stop(kExitCancelled);
      printf("Searching archive: %s\n\n", shown(archive_path));
      extract_archive(archive_path, destination);
      break;
    }
    case kModeView:
      list_archive(archive_path);
      break;
    case kModeTest:
      test_archive(archive_path);
      break;
  }

  set_handler(HANDLER_OVERWRITE, nullptr);
  set_handler(HANDLER_PROGRESS, nullptr);
  engine_stop();

  // The pass also removes what an interrupted extraction made. Once the
  // files are being put in place the run completes.
  if (!pf::interrupted()) printf("\nDecrypting file(s)...");
  pf::con_flush();
  decrypt_all();
  if (pf::interrupted() && !s.placed) stop_interrupted();
  printf("done.");

  int status = kExitOk;
  if (s.wrong_password)
    status = kExitWrongPassword;
  else if (s.pass_failed)
    status = kExitPassFailed;
  else if (s.failed_entries || s.walk_damaged)
    status = kExitIncomplete;
  else if (s.skipped_entries)
    status = kExitSkipped;
  return wait_for_key_and_exit(status);
}
