// The three walks over the archive (listing, extraction, test) and the
// decryption pass that ends every run.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cipher/decrypt_stream.h"
#include "cipher/format.h"
#include "common/bytes.h"
#include "common/export_layout.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/reader.h"
#include "stub/archive/tail_keeper.h"
#include "stub/shell/shell.h"

namespace {

// --- listing ---------------------------------------------------------------

// Rules are drawn with the box characters of code page 437; a UTF-8 terminal
// gets the same characters in UTF-8.
void print_rule(unsigned char cp437, const char* utf8, const int* groups, int count) {
  const bool u = pf::con_utf8();
  for (int g = 0; g < count; g++) {
    if (g) pf::con_putc(' ');
    for (int i = 0; i < groups[g]; i++) {
      if (u)
        pf::con_puts(utf8);
      else
        pf::con_putc((char)cp437);
    }
  }
}

void print_entry_line(const EntryInfo* e) {
  printf("%9s ", format_count(e->original_size));
  printf("%9s ", format_count(e->compressed_size));
  time_t t = (time_t)e->mtime;
  const struct tm* tm = e->mtime >= 0 ? localtime(&t) : nullptr;
  // A time the C library cannot convert (before 1970) shows as zeros.
  unsigned mon = tm ? (unsigned)tm->tm_mon + 1 : 0, day = tm ? (unsigned)tm->tm_mday : 0;
  unsigned year = tm ? (unsigned)tm->tm_year : 0, hour = tm ? (unsigned)tm->tm_hour : 0;
  unsigned min = tm ? (unsigned)tm->tm_min : 0;
  printf("%3u%%  %02u/%02u/%02u %02u:%02u %08lx %s %s\n", ratio_percent(e), mon, day, year, hour,
         min, (unsigned long)e->crc32, method_name(e->method), shown(e->name));
}

// --- decoding without writing ------------------------------------------------

// Decodes the entry at the archive's position into a TailKeeper, sending
// the events to `progress` (null: none). Nothing is written, so the free
// space of any disk does not matter (the engine leaves the test out for a
// sink). Returns extract_entry's status.
int decode_entry(EntryInfo* e, TailKeeper* keeper, Handler progress) {
  memset(keeper, 0, sizeof *keeper);
  e->output = arc_open_sink(keep_tail, keeper);
  if (e->output < 0) return e->output;
  int status = extract_entry_with(e, progress);
  arc_close(e->output);
  e->output = -1;
  return status;
}

// Decoded entries that can hold an encrypted file's tail.
bool holds_tail(const EntryInfo* e, const TailKeeper* k) {
  return k->total >= (uint64_t)kTailSize && k->total == e->original_size;
}

// The files are decrypted while they are extracted, into this stream.
DecryptStream g_stream;

// Planned entries by size, the smallest first (in archive order where
// sizes are equal).
int compare_sizes(const void* a, const void* b) {
  uint32_t i = *(const uint32_t*)a, j = *(const uint32_t*)b;
  uint32_t x = g_shell.plan[i].size, y = g_shell.plan[j].size;
  return x != y ? (x < y ? -1 : 1) : (i < j ? -1 : i > j);
}

// Does the password open the files? Every file of an export carries the
// same key fields, so one file's tail tells: that of the smallest entry
// that decodes whole and has a signature (nothing is written, nothing is
// shown). Entries are tried from the smallest up, so that a damaged one
// does not keep the key from the others. 1 yes, and the stream is keyed
// with the file key; 0 no; -1 no file tells (then every file fails its own
// tail check).
int check_password(EntryInfo* walk) {
  ShellState& s = g_shell;
  uint32_t* order = (uint32_t*)malloc(((size_t)s.planned + 1) * sizeof(uint32_t));
  if (!order) return -1;
  uint32_t m = 0;
  for (uint32_t i = 0; i < s.planned; i++)
    if (s.plan[i].decodable && s.plan[i].size >= (uint32_t)kTailSize) order[m++] = i;
  qsort(order, m, sizeof *order, compare_sizes);
  int known = -1;
  TailKeeper keeper;
  for (uint32_t k = 0; k < m && known < 0 && !pf::interrupted(); k++) {
    EntryInfo e = {};
    e.archive = walk->archive;
    e.end = walk->end;
    if (arc_seek(e.archive, s.plan[order[k]].header, 0) < 0 || read_entry(&e) != 0) continue;
    if (decode_entry(&e, &keeper, nullptr) != 0 || !holds_tail(&e, &keeper) ||
        !is_signature(keeper.tail + kTailSignature))
      continue;
    known = check_tail_stub(keeper.tail, s.password_key, s.key_area) ? 1 : 0;
    if (known) decrypt_stream_key(&g_stream, keeper.tail, s.key_area);
  }
  free(order);
  return known;
}

// The free-space test of the extraction: the volume that holds the working
// folder is asked once (by the engine's own query), and what the run has
// kept since is counted down from its answer.
int64_t run_free_space(const char*, int drive) {
  FreeSpace& f = g_shell.space;
  if (!f.asked) {
    f.free = f.ask(g_shell.work.folder, drive);
    f.asked = true;
  }
  if (f.free < 0) return -1;
  return (uint64_t)f.free > f.written ? f.free - (int64_t)f.written : 0;
}

// Says why an entry is passed over, and counts it where the exit status
// looks (skipped_entries or failed_entries).
void report_skip(const EntryInfo* e, const char* why, uint32_t* count) {
  if (!g_shell.name_shown) printf("%s  ", shown(e->name));
  printf("%s - Skipping.\n", why);
  (*count)++;
}

const char* const kSkipMessages[] = {
    nullptr,
    "Unsafe file name",
    "File name too long",
    "Conflicts with another entry",
    "Conflicts with what the destination holds",
};

// Opens the export for a walk over its entries, which end where its
// trailer begins. The handle, or -1.
int open_walk(EntryInfo* e, const char* archive_path) {
  e->archive = arc_open(archive_path, ARC_READ);
  if (e->archive < 0) return -1;
  set_walk_end(e, kTrailerSize);
  return e->archive;
}

// After a walk: one that stopped before the archive's end has met damage,
// and the entries behind it cannot be read.
void check_walk_end(const EntryInfo* e) {
  if (walk_complete(e)) return;
  printf("Damaged archive: no entry can be read at offset %lld, before its end at offset %lld.\n",
         (long long)e->header_offset, (long long)e->end);
  g_shell.walk_damaged = true;
}

}  // namespace

const char* format_count(uint32_t value) {
  static char text[16];
  char* p = text;
  bool started = false;
  for (uint32_t unit = 1000000000u; unit >= 1; unit /= 1000) {
    uint32_t group = value / unit % 1000;
    if (!started && group == 0 && unit > 1) continue;
    if (!started) {
      p += sprintf(p, "%u", (unsigned)group);  // the first group without leading zeros
      started = true;
    } else {
      p += sprintf(p, "%03u", (unsigned)group);
    }
    if (unit > 1) *p++ = ',';
  }
  *p = 0;
  return text;
}

uint32_t ratio_percent(const EntryInfo* entry) {
  if (entry->original_size == 0) return 100;
  return (uint32_t)((uint64_t)entry->compressed_size * 100 / entry->original_size);
}

bool output_path(const char* destination, const char* name, char* out, size_t cap) {
  size_t d = strlen(destination), n = strlen(name);
  bool sep = d > 0 && !is_either_separator(destination[d - 1]) &&
             !(pf::kDriveLetters && destination[d - 1] == ':');
  if (d + sep + n + 1 > cap) return false;
  memcpy(out, destination, d);
  if (sep) out[d++] = pf::kSeparator;
  for (size_t i = 0; i <= n; i++) out[d + i] = is_either_separator(name[i]) ? pf::kSeparator : name[i];
  return true;
}

// A length that cannot be told does not fit (on Windows the ANSI calls
// cannot even tell the length of a path beyond their limit).
bool path_fits_system(const char* path) {
  size_t n = pf::full_path_length(path);
  return n > 0 && n <= pf::kPathMax;
}

bool unsafe_name(const char* name, size_t length) {
  return entry_name_faults(name, length) & name_faults_unsafe(pf::kDriveLetters);
}

int list_archive(const char* archive_path) {
  static const int kHead[] = {9, 9, 5, 8, 5, 8, 7, 18};
  static const int kFoot[] = {9, 9, 5};
  EntryInfo e = {};
  int archive = open_walk(&e, archive_path);
  if (archive < 0) return -1;
  printf("Searching archive: %s\n\n", shown(archive_path));
  printf("Original Compressed\n");
  printf("   Size      Size   Ratio   Date    Time  CRC-32  Method  Filename\n");
  pf::con_flush();
  print_rule(0xC4, "\xE2\x94\x80", kHead, 8);
  pf::con_putc('\n');

  uint32_t total_original = 0, total_compressed = 0, files = 0;
  for (int s = first_entry(&e); s == 0 && !pf::interrupted(); s = next_entry(&e)) {
    total_original += e.original_size;
    total_compressed += e.compressed_size;
    files++;
    print_entry_line(&e);
    pf::con_flush();
  }
  print_rule(0xCD, "\xE2\x95\x90", kFoot, 3);
  pf::con_puts("                                 ");
  static const int kTail[] = {8};
  print_rule(0xCD, "\xE2\x95\x90", kTail, 1);
  pf::con_putc('\n');
  EntryInfo totals = {};
  totals.original_size = total_original;
  totals.compressed_size = total_compressed;
  printf("%9s ", format_count(total_original));
  printf("%9s %3u%%", format_count(total_compressed), ratio_percent(&totals));
  printf("                                  %u files\n", files);
  if (!pf::interrupted()) check_walk_end(&e);
  arc_close(archive);
  return 0;
}

size_t folder_length(const char* path) {
  size_t n = strlen(path);
  while (n > 0 && !is_either_separator(path[n - 1]) && !(pf::kDriveLetters && path[n - 1] == ':')) n--;
  return n;
}

void make_dirs(const char* path) {
  char dir[kPathCapacity + 1];
  size_t n = folder_length(path);
  if (n == 0 || n > kPathCapacity) return;
  memcpy(dir, path, n);
  dir[n] = 0;
  if (pf::kDriveLetters && n == 2 && dir[1] == ':') return;
  if (pf::is_directory(dir)) return;
  for (size_t i = 1; i < n; i++) {
    if (!is_either_separator(dir[i])) continue;
    char c = dir[i];
    dir[i] = 0;
    pf::make_directory(dir);  // most of them exist already
    dir[i] = c;
  }
}

// Extracts entry number index (from 0), whose header was just read, into
// its file in the working folder, as the plan says.
void extract_one(EntryInfo* e, uint32_t index) {
  ShellState& s = g_shell;
  PlannedEntry& p = s.plan[index];
  // Skipped for its name: shown as it stands in the archive; otherwise by
  // its target.
  if (p.skip == kSkipUnsafe || p.skip == kSkipTooLong) {
    report_skip(e, kSkipMessages[p.skip], &s.skipped_entries);
    return;
  }
  output_path(s.destination, s.names + p.name, e->name, sizeof e->name);
  e->name_length = (int32_t)strlen(e->name);
  if (p.skip != kSkipNone) {
    report_skip(e, kSkipMessages[p.skip], &s.skipped_entries);
    return;
  }
  if (p.existed && !confirm_overwrite(e, 0, 0)) return;
  char temp[kWorkPathCap];
  if (!open_workspace()) {
    report_skip(e, "Cannot create the working folder", &s.failed_entries);
    return;
  }
  // The file is new in the working folder (never an existing name or a
  // link), and takes the entry's plaintext as it is decoded.
  pf::File file;
  if (!work_file(index + 1, temp, sizeof temp) || !pf::file_open(&file, temp, pf::kOpenNew, nullptr)) {
    report_skip(e, "Cannot create file", &s.failed_entries);
    return;
  }
  decrypt_stream_begin(&g_stream, file, e->original_size);
  e->output = arc_open_sink(decrypt_stream_take, &g_stream, decrypt_stream_flush);
  if (e->output < 0) {
    pf::file_close(&file, nullptr);
    delete_file(temp);
    report_skip(e, "Cannot create file", &s.failed_entries);
    return;
  }
  p.mode = e->mode;
  s.entry_done = false;
  int status = extract_entry(e);
  arc_close(e->output);
  e->output = -1;
  // Only an entry that came out whole and checked goes on; a damaged one
  // never takes the place of anything. Its tail is checked now, and what
  // the check found is reported by the decryption pass; a file whose tail
  // fails is not kept.
  p.extracted = status == 0 && s.entry_done;
  if (p.extracted) p.tail = decrypt_stream_check(&g_stream, s.password_key);
  bool kept = p.extracted && p.tail == kTailOpens;
  if (kept) {
    pf::FileTimes times;
    times.modified = times.accessed = (int64_t)e->mtime * 1000000000;
    pf::file_set_times(file, times);
    s.space.written += g_stream.written;
  }
  pf::file_close(&file, nullptr);
  if (!kept) delete_file(temp);
}

int extract_archive(const char* archive_path, const char* destination) {
  ShellState& s = g_shell;
  EntryInfo e = {};
  if (open_walk(&e, archive_path) < 0) return -1;
  e.output = -1;
  s.destination = destination;
  s.work.tag = export_tag(e.archive);
  // The entries are found by a scan from the start, once for the plan and
  // once for the extraction.
  arc_seek(e.archive, 0, 0);
  if (!plan_extraction(&e, destination)) {
    printf("Memory allocation error - nothing extracted.\n");
    s.failed_entries++;
    arc_close(e.archive);
    return 0;
  }
  // The password is checked on the smallest file before anything is
  // written; a wrong one leaves the user's files as they are.
  if (check_password(&e) == 0) {
    s.wrong_password = true;
    arc_close(e.archive);
    return 0;
  }
  remove_leftovers(destination, s.work.tag);
  s.space = FreeSpace{g_free_space, false, -1, 0};
  g_free_space = run_free_space;
  arc_seek(e.archive, 0, 0);
  uint32_t index = 0;
  for (int status = first_entry(&e); status == 0 && index < s.planned && !pf::interrupted();
       status = next_entry(&e), index++) {
    s.name_shown = false;
    extract_one(&e, index);
  }
  g_free_space = s.space.ask;
  if (!pf::interrupted()) check_walk_end(&e);
  arc_close(e.archive);
  return 0;
}

// Decodes every entry without writing anything and checks its CRC-32, its
// encrypted-file tail and, on the smallest file, the password.
int test_archive(const char* archive_path) {
  EntryInfo e = {};
  if (open_walk(&e, archive_path) < 0) return -1;
  ShellState& s = g_shell;
  uint32_t tested = 0, smallest = 0;
  bool have_tail = false;
  uint8_t tail[kTailSize];
  TailKeeper keeper;
  for (int status = first_entry(&e); status == 0 && !pf::interrupted(); status = next_entry(&e)) {
    tested++;
    printf("Testing %s  ", shown(e.name));
    s.name_shown = true;
    pf::con_flush();
    if (unsafe_name(e.name, (size_t)e.name_length)) {
      report_skip(&e, kSkipMessages[kSkipUnsafe], &s.skipped_entries);
      continue;
    }
    uint32_t failed = s.failed_entries;
    int r = decode_entry(&e, &keeper, get_handler(HANDLER_PROGRESS));
    if (r != 0 || s.failed_entries != failed) {
      if (s.failed_entries == failed) {  // a failure that sent no event of its own
        printf("failed.\n");
        s.failed_entries++;
      }
      continue;
    }
    if (!holds_tail(&e, &keeper) || !is_signature(keeper.tail + kTailSignature)) {
      printf("not an encrypted file.\n");
      s.failed_entries++;
      continue;
    }
    printf("ok.\n");
    if (!have_tail || e.original_size < smallest) {
      memcpy(tail, keeper.tail, kTailSize);
      smallest = e.original_size;
      have_tail = true;
    }
  }
  if (!pf::interrupted()) check_walk_end(&e);
  arc_close(e.archive);
  if (have_tail && !check_tail_stub(tail, s.password_key, s.key_area)) s.wrong_password = true;
  printf("\n%u file(s) tested, %u with errors", tested, s.failed_entries);
  if (s.skipped_entries) printf(", %u skipped for unsafe names", s.skipped_entries);
  printf(".\n");
  return 0;
}

int delete_file(const char* path) {
  if (pf::remove_file(path) == 0) return 0;
  if (!pf::make_writable(path)) {
    printf("\n%s %s", "ERROR! Cannot change file attributes.", shown(path));
    return 1;
  }
  return pf::remove_file(path) == 0 ? 0 : 1;
}

namespace {

// Moves a finished file to its target, replacing what is there only when
// the plan found something there (and the user agreed): a name taken since
// is never replaced. A read-only file in the way is made writable for the
// move, and stays read-only when the move fails all the same.
bool move_into_place(const char* temp, const char* target, bool replace) {
  if (pf::move_file(temp, target, replace) == 0) return true;
  uint32_t attributes = 0;
  if (!replace || !pf::get_attributes(target, &attributes) || !(attributes & pf::kAttrReadOnly) ||
      !pf::make_writable(target))
    return false;
  if (pf::move_file(temp, target, true) == 0) return true;
  pf::set_attributes(target, attributes);
  return false;
}

// Puts every decrypted file in its target's place (the entry's times came
// with it), with the entry's read-only attribute. A file that cannot go
// there is reported and counted; it goes with the working folder.
void place_all() {
  ShellState& s = g_shell;
  s.placed = true;
  char target[kPathCapacity + 1], temp[kWorkPathCap], folder[kPathCapacity + 1] = "";
  size_t folder_made = 0;
  for (uint32_t i = 0; i < s.planned; i++) {
    const PlannedEntry& p = s.plan[i];
    if (!p.extracted || !work_file(i + 1, temp, sizeof temp)) continue;
    output_path(s.destination, s.names + p.name, target, sizeof target);
    // Files of one folder mostly follow each other: its folders are made
    // (or found) once for them.
    size_t n = folder_length(target);
    if (n != folder_made || memcmp(target, folder, n) != 0) {
      make_dirs(target);
      memcpy(folder, target, n);
      folder_made = n;
    }
    if (!move_into_place(temp, target, p.existed)) {
      printf("\n%s %s", "ERROR! Cannot put file in place:", shown(target));
      s.failed_entries++;
      continue;
    }
    if (!(p.mode & kModeOwnerWrite)) pf::set_attributes(target, pf::kAttrReadOnly | pf::kAttrArchive);
  }
}

// What the decryption of a file says when its tail fails the check.
const char* const kTailMessages[] = {
    nullptr,
    "ERROR! File so small that even no tail.",
    "ERROR! The file has no signature.",
    nullptr,  // a wrong password: the pass says so once
    "ERROR! The file was encrypted with another key.",
};

}  // namespace

void decrypt_all() {
  ShellState& s = g_shell;
  bool failure = false;
  char temp[kWorkPathCap], target[kPathCapacity + 1];
  // Every file was deciphered while it was extracted, and its tail checked:
  // the pass reports what the checks found, in order, as the decryption of
  // each file would have, and stops at a wrong password.
  for (uint32_t i = 0; i < s.planned; i++) {
    const PlannedEntry& p = s.plan[i];
    if (!p.extracted || !work_file(i + 1, temp, sizeof temp)) continue;
    if (pf::interrupted()) break;
    if (p.tail == kTailOpens) continue;
    failure = true;
    if (p.tail == kTailWrongPassword) {
      s.wrong_password = true;
      break;
    }
    printf("\n%s %s", kTailMessages[p.tail], shown(temp));
    output_path(s.destination, s.names + p.name, target, sizeof target);
    printf("\nMSG_24 %s", shown(target));
  }
  // The moves are short and hold interrupts off: an interrupt either comes
  // before them (nothing placed) or after them (the run completed).
  if (!failure && !pf::interrupted()) place_all();
  close_workspace();
  release_plan();
  s.pass_failed = failure;
  if (s.wrong_password) printf("\nERROR! WrongPassword. Cannot decrypt files.");
}
