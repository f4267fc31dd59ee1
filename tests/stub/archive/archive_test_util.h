// Shared pieces of the archive tests: a fixture that leaves the process-wide
// file table, handlers and heap as it found them, an event recorder for the
// progress handler, an allocator that refuses large blocks, and sparse
// archives beyond 4 GiB.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/entry.h"
#include "stub/archive/heap.h"
#include "support/archive_builder.h"
#include "support/test_util.h"

namespace archive_test {

namespace ab = archive_builder;
using testutil::Bytes;

struct Event {
  int32_t code;
  int32_t value;
  bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.code << ", " << e.value << "}";
}

// Every event the progress handler receives, in order; on_event may act on
// them (set the abort word, say).
inline std::vector<Event> g_events;
inline std::function<void(EntryInfo*, int32_t, int32_t)> g_on_event;

inline int record_event(EntryInfo* entry, int32_t code, int32_t value) {
  g_events.push_back({code, value});
  if (g_on_event) g_on_event(entry, code, value);
  return 0;
}

inline std::vector<Event> events_with(int32_t code) {
  std::vector<Event> out;
  for (const Event& e : g_events)
    if (e.code == code) out.push_back(e);
  return out;
}

// Blocks of heap_limit bytes or more are refused (0: no limit).
inline size_t g_heap_limit = 0;
inline void* limited_alloc(size_t size) {
  return g_heap_limit && size >= g_heap_limit ? nullptr : malloc(size);
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_start();
    set_handler(HANDLER_PROGRESS, record_event);
    g_events.clear();
    g_on_event = nullptr;
  }
  void TearDown() override {
    for (int h = 0; h < kArcSlots; h++) arc_close(h);
    set_handler(HANDLER_PROGRESS, nullptr);
    set_handler(HANDLER_OVERWRITE, nullptr);
    engine_stop();
    g_on_event = nullptr;
    g_heap_alloc = malloc;
    g_heap_limit = 0;
  }

  // Refuses blocks of limit bytes or more until the test ends.
  void limit_heap(size_t limit) {
    g_heap_limit = limit;
    g_heap_alloc = limited_alloc;
  }

  std::string write(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testutil::write_file(path, bytes);
    return path;
  }

  // Opens a file for reading; fails the test when it cannot.
  int open_read(const std::string& path) {
    int h = arc_open(path.c_str(), ARC_READ);
    EXPECT_GE(h, 0) << path;
    return h;
  }

  testutil::TempDir dir_;
};

// A sparse file: each part written at its offset, the rest holes.
struct Part {
  int64_t offset;
  Bytes bytes;
};
inline bool write_sparse(const std::string& path, const std::vector<Part>& parts) {
  pf::File f;
  if (!pf::file_open(&f, path.c_str(), pf::kOpenWrite | pf::kOpenCreate, nullptr)) return false;
  bool ok = true;
  for (const Part& p : parts)
    ok = ok && pf::file_seek(f, p.offset, pf::kSeekSet, nullptr) == p.offset &&
         pf::file_write(f, p.bytes.data(), (uint32_t)p.bytes.size(), nullptr);
  return pf::file_close(&f, nullptr) && ok;
}

// Three entries whose headers lie at 0, past 3 GiB and past 6 GiB: two
// entries of 3 GiB of holes, then a small Stored one.
struct HugeArchive {
  static constexpr uint32_t kBig = 0xC0000000u;
  ab::Entry first, second, last;
  int64_t last_header = 0, last_data = 0;

  HugeArchive() {
    first.name = "ONE";
    first.compressed_size = first.original_size = kBig;
    second = first;
    second.name = "TWO";
    last = ab::stored("THREE", testutil::bytes_of("beyond four gigabytes"));
  }
  bool write(const std::string& path) {
    Bytes h1 = ab::header(first), h2 = ab::header(second), h3 = ab::entry(last);
    int64_t second_at = (int64_t)h1.size() + kBig;
    last_header = second_at + (int64_t)h2.size() + kBig;
    last_data = last_header + (int64_t)ab::header(last).size();
    return write_sparse(path, {{0, h1}, {second_at, h2}, {last_header, h3}});
  }
};

}  // namespace archive_test
