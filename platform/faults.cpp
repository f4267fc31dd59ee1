// The counting side of fault injection (built with SEAL_FAULTS only).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/fault_point.h"

namespace pf {

namespace {

enum class Mode { kFail, kStop, kInterrupt };

struct Faults {
  bool ready = false;
  unsigned long at = 0;     // 0: act nowhere, only count
  unsigned long count = 0;  // operations so far
  Mode mode = Mode::kFail;
  const char* count_file = nullptr;
  bool no_links = false;
};

Faults g_faults;

void write_count() {
  if (!g_faults.count_file) return;
  FILE* f = fopen(g_faults.count_file, "w");
  if (!f) return;
  fprintf(f, "%lu\n", g_faults.count);
  fclose(f);
}

// Reads the environment once, at the first counted operation or link query; an unset or empty
// SEAL_FAULT_AT leaves at as 0.
void read_settings() {
  g_faults.ready = true;
  const char* at = getenv("SEAL_FAULT_AT");
  if (at && *at) g_faults.at = strtoul(at, nullptr, 10);
  const char* mode = getenv("SEAL_FAULT_MODE");
  if (mode && strcmp(mode, "stop") == 0) g_faults.mode = Mode::kStop;
  if (mode && strcmp(mode, "interrupt") == 0) g_faults.mode = Mode::kInterrupt;
  const char* links = getenv("SEAL_FAULT_NO_LINKS");
  g_faults.no_links = links && strcmp(links, "1") == 0;
  const char* file = getenv("SEAL_FAULT_COUNT");
  if (file && *file) {
    g_faults.count_file = file;
    // The count is written through atexit, so only at a normal exit; a stop ends the process
    // without writing it.
    atexit(write_count);
  }
}

}  // namespace

bool fault_point() {
  if (!g_faults.ready) read_settings();
  unsigned long k = ++g_faults.count;
  // With at 0, or before operation at, the operation is only counted and goes ahead.
  if (g_faults.at == 0 || k < g_faults.at) return false;
  switch (g_faults.mode) {
    // Only operation at fails and later ones succeed: with at 3, only the third operation fails.
    case Mode::kFail: return k == g_faults.at;
    case Mode::kStop: fault_stop_process();
    // An interrupt comes at operation at and at every later one, and each of those operations
    // still runs.
    case Mode::kInterrupt: fault_raise_interrupt(); return false;
  }
  return false;
}

bool fault_links_refused() {
  if (!g_faults.ready) read_settings();
  return g_faults.no_links;
}

}  // namespace pf
