// Whole export files, arbitrary bytes, through what the stub does with them:
// the archive check, the preamble scan, the listing walk and the extraction
// walk (ending where an export's trailer begins) with extract_entry for
// every entry, every other one decrypted as the stub decrypts it (into
// /dev/null, with its tail checked), plus a scan for a pattern taken from the
// input.
//
// Work per input stays bounded: output goes to a sink that refuses writes
// once 1 MiB has been taken for the input (the entry then ends as on a full
// disk), the progress handler aborts an entry after 128 KiB, and walks stop
// after 4096 entries.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>
#include <string>

#include "cipher/decrypt_stream.h"
#include "cipher/format.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/reader.h"

namespace {

constexpr uint64_t kOutputBudget = 1 << 20;
constexpr int32_t kEntryBudget = 128 << 10;
constexpr int kMaxEntries = 4096;

uint64_t g_room;  // output bytes the sink still takes for this input

bool take_output(void*, const void*, uint32_t n) {
  if (n > g_room) return false;
  g_room -= n;
  return true;
}

int on_event(EntryInfo* e, int32_t event, int32_t value) {
  if (event == EV_EXTRACTING && value >= kEntryBudget) e->abort = kAbortRequest;
  return 0;
}

namespace fs = std::filesystem;
fs::path g_scratch;

void remove_scratch() {
  std::error_code ec;
  fs::remove_all(g_scratch, ec);
}

// The input goes to a file in a directory of this process's own, removed
// at exit.
std::string scratch_file() {
  g_scratch = fs::temp_directory_path() / ("fuzz-export-" + std::to_string(std::random_device{}()));
  fs::create_directories(g_scratch);
  atexit(remove_scratch);
  return (g_scratch / "input.exe").string();
}

bool write_input(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// The stream the stub decrypts with, keyed for a run of the password below
// (its tail made from a fixed file key), and the place its plaintext goes.
DecryptStream g_stream;
uint8_t g_password[kKeySize] = {'f', 'u', 'z', 'z'};
pf::File g_null;

void key_stream() {
  uint8_t file_key[kKeySize], tail[kTailSize] = {};
  for (int i = 0; i < kKeySize; i++) file_key[i] = (uint8_t)(7 * i + 1);
  build_export_trailer(file_key, g_password, tail + kTailTrailer);
  decrypt_stream_key(&g_stream, tail, file_key);
  pf::file_open(&g_null, "/dev/null", pf::kOpenWrite, nullptr);
}

// As the stub walks an export: entries end where the trailer begins, and
// after each one, whatever happened to it, the walk goes on behind its data.
void extraction_walk(int archive) {
  EntryInfo e;
  memset(&e, 0, sizeof e);
  e.archive = archive;
  set_walk_end(&e, kTrailerSize);
  int n = 0;
  for (int r = first_entry(&e); r == 0 && n < kMaxEntries; r = next_entry(&e), n++) {
    e.abort = 0;
    bool decrypt = n % 2 == 1;
    if (decrypt) decrypt_stream_begin(&g_stream, g_null, e.original_size);
    e.output = decrypt ? arc_open_sink(decrypt_stream_take, &g_stream, decrypt_stream_flush)
                       : arc_open_sink(take_output, nullptr);
    if (e.output < 0) continue;
    int status = extract_entry(&e);
    arc_close(e.output);
    if (decrypt && status == 0) decrypt_stream_check(&g_stream, g_password);
  }
  walk_complete(&e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratch_file();
  static bool started = [] {
    engine_start();
    set_handler(HANDLER_PROGRESS, on_event);
    key_stream();
    return true;
  }();
  (void)started;
  if (!write_input(path, data, size)) return 0;
  g_room = kOutputBudget;

  check_archive(path.c_str());
  int h = arc_open(path.c_str(), ARC_READ);
  if (h < 0) return 0;
  find_preamble(nullptr, h);

  // A pattern of 1 to 8 bytes from the input, searched in the whole file.
  if (size > 1) {
    int length = 1 + data[0] % 8;
    if ((size_t)length < size) scan_for_signature(h, data + 1, length, 0);
  }

  EntryInfo e;
  memset(&e, 0, sizeof e);
  e.archive = h;
  int n = 0;
  for (int r = first_entry(&e); r == 0 && n < kMaxEntries; r = next_entry(&e)) n++;

  arc_seek(h, 0, 0);
  extraction_walk(h);
  arc_close(h);
  return 0;
}
