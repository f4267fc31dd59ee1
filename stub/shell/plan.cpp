// The plan of an extraction: before anything is written, every entry is
// looked at once, and those that cannot be extracted safely are marked to
// be skipped: unsafe names, paths too long for the system, two entries
// that want the same name (or one wants as a folder the name the other
// gives a file), and names that meet a folder, a file or a link in the
// destination where they cannot go.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "common/bytes.h"
#include "platform/platform.h"
#include "stub/archive/reader.h"
#include "stub/shell/shell.h"

namespace {

// Makes room for `more` items behind the `count` used in a growing array
// of *capacity items; false when memory is short.
template <typename T>
bool room_for(T** items, size_t* capacity, size_t count, size_t more) {
  if (count + more <= *capacity) return true;
  size_t want = *capacity ? *capacity : 64;
  while (want < count + more) {
    if (want > SIZE_MAX / 2 / sizeof(T)) return false;
    want *= 2;
  }
  T* grown = (T*)realloc(*items, want * sizeof(T));
  if (!grown) return false;
  *items = grown;
  *capacity = want;
  return true;
}

// Adds the entry just read to the plan, with a copy of its name.
PlannedEntry* plan_add(const char* name) {
  ShellState& s = g_shell;
  size_t n = strlen(name) + 1;
  if (s.planned == UINT32_MAX || !room_for(&s.plan, &s.plan_capacity, s.planned, 1) ||
      !room_for(&s.names, &s.names_capacity, s.names_size, n))
    return nullptr;
  PlannedEntry* p = &s.plan[s.planned++];
  *p = PlannedEntry{};
  p->name = s.names_size;
  memcpy(s.names + s.names_size, name, n);
  s.names_size += n;
  return p;
}

// What the destination holds on the way to target, whose entry part starts
// at `from`: every folder of that part must be absent or a folder (no file,
// no link), and the target itself anything but a folder. *existed tells
// whether the target's name is taken.
uint8_t destination_conflict(char* target, size_t from, bool* existed) {
  *existed = false;
  for (size_t i = from; target[i]; i++) {
    if (target[i] != pf::kSeparator) continue;
    target[i] = 0;
    pf::PathKind kind = pf::path_kind(target);
    target[i] = pf::kSeparator;
    if (kind == pf::kKindAbsent) return kSkipNone;  // nothing deeper exists either
    if (kind != pf::kKindDirectory) return kSkipDestinationConflict;
  }
  pf::PathKind kind = pf::path_kind(target);
  if (kind == pf::kKindDirectory) return kSkipDestinationConflict;
  *existed = kind != pf::kKindAbsent;
  return kSkipNone;
}

uint8_t plan_entry(const EntryInfo* e, const char* destination, bool* existed) {
  *existed = false;
  if (unsafe_name(e->name, (size_t)e->name_length)) return kSkipUnsafe;
  char target[kPathCapacity + 1];
  if (!output_path(destination, e->name, target, sizeof target) || !path_fits_system(target))
    return kSkipTooLong;
  size_t first = strcspn(e->name, "\\");
  if (is_work_folder_name(e->name, first, g_shell.work.tag)) return kSkipDestinationConflict;
  return destination_conflict(target, strlen(target) - strlen(e->name), existed);
}

// Names compare part by part: the separator sorts before every other
// character, so a name is followed at once by the names inside it; where
// paths carry drive letters, letter case does not count.
int name_key(unsigned char c) {
  if (c == '\\') return 1;
  return pf::kDriveLetters ? (unsigned char)ascii_upper((char)c) : c;
}

const unsigned char* planned_name(uint32_t i) {
  return (const unsigned char*)g_shell.names + g_shell.plan[i].name;
}

int compare_planned(const void* a, const void* b) {
  const unsigned char* x = planned_name(*(const uint32_t*)a);
  const unsigned char* y = planned_name(*(const uint32_t*)b);
  for (;; x++, y++) {
    int kx = name_key(*x), ky = name_key(*y);
    if (kx != ky || kx == 0) return kx - ky;
  }
}

// Marks the entries whose names meet: the same name twice (both), and a
// name another needs as a folder (the one that would be a file). Every
// entry with a usable name counts, also one that meets the destination
// (which keeps that reason).
bool mark_entry_conflicts() {
  ShellState& s = g_shell;
  uint32_t* order = (uint32_t*)malloc(((size_t)s.planned + 1) * sizeof(uint32_t));
  if (!order) return false;
  uint32_t m = 0;
  for (uint32_t i = 0; i < s.planned; i++)
    if (s.plan[i].skip == kSkipNone || s.plan[i].skip == kSkipDestinationConflict) order[m++] = i;
  qsort(order, m, sizeof *order, compare_planned);
  auto mark = [&](uint32_t i) {
    if (s.plan[i].skip == kSkipNone) s.plan[i].skip = kSkipEntryConflict;
  };
  for (uint32_t k = 0; k + 1 < m; k++) {
    const unsigned char *x = planned_name(order[k]), *y = planned_name(order[k + 1]);
    while (*x && name_key(*x) == name_key(*y)) x++, y++;
    if (*x) continue;
    if (!*y) mark(order[k + 1]);  // the same name
    if (!*y || *y == '\\') mark(order[k]);
  }
  free(order);
  return true;
}

}  // namespace

bool plan_extraction(EntryInfo* e, const char* destination) {
  release_plan();
  for (int status = first_entry(e); status == 0 && !pf::interrupted(); status = next_entry(e)) {
    PlannedEntry* p = plan_add(e->name);
    if (!p) return false;
    p->header = e->header_offset;
    p->size = e->original_size;
    p->decodable = (e->method == kMethodStored || e->method == kMethodCrushed) && !(e->flags & kFlagNotExtractable);
    p->skip = plan_entry(e, destination, &p->existed);
  }
  return mark_entry_conflicts();
}

void release_plan() {
  ShellState& s = g_shell;
  free(s.plan);
  free(s.names);
  s.plan = nullptr;
  s.names = nullptr;
  s.planned = s.plan_capacity = 0;
  s.names_size = s.names_capacity = 0;
}
