// The engine: handler slots, extract_entry for both methods with its skip
// rules, events and failures, the handler it reports to, skip_entry and the
// drive helpers.
#include "stub/archive/engine.h"

#include <gtest/gtest.h>
#include <string.h>

#include "stub/archive/reader.h"
#include "stub/archive/status.h"
#include "tests/stub/archive/archive_test_util.h"

namespace {

using namespace archive_test;
using testutil::bytes_of;

// The two worked Crushed streams: four 'A's from single-symbol codes, and
// "abcabcabcabc" from three literals and a match of 9 at distance 3.
const Bytes kFourA = {0x00, 0x04, 0x00, 0x00, 0x04, 0x10, 0x00};
const Bytes kAbc = {0x00, 0x04, 0x28, 0x05, 0x30, 0x71, 0x37, 0x91, 0xD3, 0x00, 0x8D, 0x80};
// kFourA with a block of 12288 symbols: three full chunks of 'A'.
const Bytes kManyA = {0x30, 0x00, 0x00, 0x00, 0x04, 0x10, 0x00};

const Event kDone = {EV_DONE, 0};
const Event kUnstoring = {EV_UNSTORING, 0};

int64_t g_free = -1;
int64_t fixed_free_space(const char*, int) { return g_free; }

class Engine : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    g_free = -1;
    saved_query_ = g_free_space;
  }
  void TearDown() override {
    g_free_space = saved_query_;
    ArchiveTest::TearDown();
  }

  // Writes an archive of the entries followed by a Stored entry "NEXT",
  // reads the first header and opens an output file (or output_path).
  void open(const std::vector<ab::Entry>& entries, const std::string& output_path = "") {
    std::vector<ab::Entry> all = entries;
    all.push_back(ab::stored("NEXT", bytes_of("next")));
    archive_ = ab::archive(all);
    memset(&e_, 0, sizeof e_);
    e_.archive = open_read(write("a.arq", archive_));
    ASSERT_EQ(read_entry(&e_), 0);
    out_path_ = output_path.empty() ? dir_.file("out.bin") : output_path;
    e_.output = arc_open(out_path_.c_str(), ARC_CREATE | ARC_WRITE);
    ASSERT_GE(e_.output, 0);
    snprintf(e_.name, sizeof e_.name, "%s", out_path_.c_str());
  }

  // Closes the output and returns what was written to it.
  Bytes output() {
    arc_close(e_.output);
    e_.output = -1;
    return testutil::read_file(out_path_);
  }

  // The archive stands at the header of the entry after the first.
  void expect_at_next_entry() {
    EntryInfo next = {};
    next.archive = e_.archive;
    EXPECT_EQ(read_entry(&next), 0);
    EXPECT_STREQ(next.name, "NEXT");
  }

  Bytes archive_;
  EntryInfo e_;
  std::string out_path_;
  FreeSpaceQuery saved_query_ = nullptr;
};

TEST_F(Engine, HandlerSlots) {
  EXPECT_EQ(get_handler(HANDLER_PROGRESS), record_event);
  EXPECT_EQ(set_handler(HANDLER_OVERWRITE, record_event), 0);
  EXPECT_EQ(set_handler(HANDLER_PROGRESS, nullptr), 0);
  EXPECT_EQ(get_handler(HANDLER_PROGRESS), nullptr);
  EXPECT_EQ(get_handler(HANDLER_OVERWRITE), record_event);
  for (int id : {99, 102, 0, -1}) {
    EXPECT_EQ(set_handler(id, record_event), CX_BADARG);
    EXPECT_EQ(get_handler(id), nullptr);
  }
  EXPECT_EQ(get_handler(HANDLER_PROGRESS), nullptr);
  EXPECT_EQ(get_handler(HANDLER_OVERWRITE), record_event);
}

// extract_entry_with reports to the handler it is given, or to none, and
// leaves the registered one alone.
std::vector<Event> g_other_events;
int record_other(EntryInfo*, int32_t code, int32_t value) {
  g_other_events.push_back({code, value});
  return 0;
}

TEST_F(Engine, EventsGoToTheHandlerGiven) {
  const Bytes data = bytes_of("payload");
  for (Handler given : {(Handler)record_other, (Handler) nullptr}) {
    open({ab::stored("F", data)});
    g_events.clear();
    g_other_events.clear();
    EXPECT_EQ(extract_entry_with(&e_, given), 0);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(g_other_events, given ? (std::vector<Event>{kUnstoring, kDone}) : std::vector<Event>{});
    EXPECT_EQ(get_handler(HANDLER_PROGRESS), record_event);
    EXPECT_EQ(output(), data);
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

// ---------------------------------------------------------------------------
// Stored

TEST_F(Engine, StoredEntryIsCopiedAndChecked) {
  Bytes data = testutil::random_bytes(10000, 7);
  open({ab::stored("F", data)});
  EXPECT_EQ(extract_entry(&e_), 0);
  EXPECT_EQ(g_events, (std::vector<Event>{kUnstoring, kDone}));
  EXPECT_EQ(output(), data);
  expect_at_next_entry();
}

TEST_F(Engine, StoredProgressEveryEighthChunk) {
  struct {
    uint32_t size;
    size_t heap_limit;  // 0: the full 4096-byte buffer
    std::vector<int32_t> values;
  } cases[] = {
      {0, 0, {}},
      {32767, 0, {}},
      {32768, 0, {32768}},
      {70000, 0, {32768, 65536}},
      {4096, 257, {2048, 4096}},  // 256-byte chunks
      {20000, 4096, {16384}},     // 2048-byte chunks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, heap limit " << c.heap_limit);
    Bytes data = testutil::random_bytes(c.size, c.size);
    open({ab::stored("F", data)});
    g_events.clear();
    limit_heap(c.heap_limit);
    EXPECT_EQ(extract_entry(&e_), 0);
    std::vector<int32_t> values;
    for (const Event& ev : events_with(EV_EXTRACTING)) values.push_back(ev.value);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(g_events.back(), kDone);
    EXPECT_EQ(output(), data);
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

TEST_F(Engine, StoredFailures) {
  Bytes data = testutil::random_bytes(5000, 3);
  ab::Entry wrong_crc = ab::stored("F", data);
  wrong_crc.crc = ab::crc32(data) ^ 1;
  ab::Entry empty_bad_crc = ab::stored("F", {});
  empty_bad_crc.crc = 1;
  struct {
    const char* what;
    ab::Entry entry;
    int status;
    std::vector<Event> events;
    size_t written;
  } cases[] = {
      {"CRC mismatch: done, then -7 with the computed CRC", wrong_crc, CX_BADCRC,
       {kUnstoring, kDone, {CX_BADCRC, (int32_t)ab::crc32(data)}}, 5000},
      {"an empty entry's CRC is 0", empty_bad_crc, CX_BADCRC, {kUnstoring, kDone, {CX_BADCRC, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open({c.entry});
    g_events.clear();
    EXPECT_EQ(extract_entry(&e_), c.status);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(output().size(), c.written);
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

TEST_F(Engine, StoredArchiveEndingEarly) {
  // The data stops after 5000 of 9000 bytes: whole 4096-byte chunks are
  // written, the short one is not, and the CRC comparison reports it.
  Bytes data = testutil::random_bytes(9000, 5);
  Bytes whole = ab::entry(ab::stored("F", data));
  Bytes file(whole.begin(), whole.end() - 4000);
  memset(&e_, 0, sizeof e_);
  e_.archive = open_read(write("short.arq", file));
  ASSERT_EQ(read_entry(&e_), 0);
  out_path_ = dir_.file("out.bin");
  e_.output = arc_open(out_path_.c_str(), ARC_CREATE | ARC_WRITE);
  EXPECT_EQ(extract_entry(&e_), CX_BADCRC);
  ASSERT_EQ(g_events.size(), 3u);
  EXPECT_EQ(g_events[1], kDone);
  EXPECT_EQ(g_events[2].code, CX_BADCRC);
  EXPECT_EQ(output(), Bytes(data.begin(), data.begin() + 4096));
}

TEST_F(Engine, StoredWithoutAnyBuffer) {
  open({ab::stored("F", bytes_of("some data"))});
  limit_heap(256);
  EXPECT_EQ(extract_entry(&e_), CX_BADMEM);
  EXPECT_EQ(g_events, (std::vector<Event>{kUnstoring, {CX_BADMEM, 0}}));
  EXPECT_TRUE(output().empty());
  expect_at_next_entry();
}

// ---------------------------------------------------------------------------
// Crushed

TEST_F(Engine, CrushedEntries) {
  ab::Entry padded = ab::crushed("F", kFourA, 4);
  padded.data.resize(kFourA.size() + 13);
  struct {
    const char* what;
    ab::Entry entry;
    Bytes expect;
    std::vector<Event> events;
  } cases[] = {
      {"single-symbol codes", ab::crushed("F", kFourA, 4), bytes_of("AAAA"), {{EV_EXTRACTING, 0}, kDone}},
      {"literals and a match", ab::crushed("F", kAbc, 12), bytes_of("abcabcabcabc"),
       {{EV_EXTRACTING, 0}, kDone}},
      {"three chunks", ab::crushed("F", kManyA, 12288), Bytes(12288, 'A'),
       {{EV_EXTRACTING, 0}, {EV_EXTRACTING, 4096}, {EV_EXTRACTING, 8192}, kDone}},
      {"empty", ab::crushed("F", {}, 0), {}, {kDone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open({c.entry});
    g_events.clear();
    EXPECT_EQ(extract_entry(&e_), 0);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(output(), c.expect);
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

TEST_F(Engine, CrushedReadAheadIsGivenBack) {
  // With stored bytes to spare the decoder has taken 11 of them when the
  // four bytes are out: its 32 bits of look-ahead behind the 52 bits read.
  // The archive must stand right behind those 11, and the CRC cover them.
  Bytes stream = kFourA;
  stream.resize(stream.size() + 13, 0);
  ab::Entry entry = ab::crushed("F", stream, 4);
  entry.crc = ab::crc32(stream.data(), 11);
  open({entry});
  int64_t start = arc_tell(e_.archive);
  EXPECT_EQ(extract_entry(&e_), 0);
  EXPECT_EQ(g_events, (std::vector<Event>{{EV_EXTRACTING, 0}, kDone}));
  EXPECT_EQ(arc_tell(e_.archive), start + 11);
  EXPECT_EQ(output(), bytes_of("AAAA"));
}

TEST_F(Engine, CrushedFailuresAreReportedAsCrcErrors) {
  // The CRC-32 is that of the stored bytes, not of the file.
  ab::Entry file_crc = ab::crushed("F", kAbc, 12);
  file_crc.crc = ab::crc32(bytes_of("abcabcabcabc"));
  // A block of 0 symbols is never written: the decoder gives up.
  ab::Entry damaged = ab::crushed("F", Bytes(7, 0), 4);
  struct {
    const char* what;
    ab::Entry entry;
    Bytes written;
    int64_t crc;  // the value sent with -7, when known
  } cases[] = {
      {"CRC of the file", file_crc, bytes_of("abcabcabcabc"), ab::crc32(kAbc)},
      {"damaged stream", damaged, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open({c.entry});
    g_events.clear();
    EXPECT_EQ(extract_entry(&e_), CX_BADCRC);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[0], (Event{EV_EXTRACTING, 0}));
    EXPECT_EQ(g_events[1], kDone);
    EXPECT_EQ(g_events[2].code, CX_BADCRC);
    if (c.crc >= 0) {
      EXPECT_EQ((uint32_t)g_events[2].value, c.crc);
    }
    EXPECT_EQ(output(), c.written);
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

TEST_F(Engine, CrushedWithoutAWindow) {
  open({ab::crushed("F", kAbc, 12)});
  limit_heap(4096);
  EXPECT_EQ(extract_entry(&e_), CX_BADMEM);
  EXPECT_EQ(g_events, (std::vector<Event>{{CX_BADMEM, 0}}));
  EXPECT_TRUE(output().empty());
  expect_at_next_entry();
}

// ---------------------------------------------------------------------------
// Rules that apply to both methods

TEST_F(Engine, EntriesSkippedByFlagsOrMethod) {
  struct {
    uint8_t method, flags;
    std::vector<Event> events;
  } cases[] = {
      {1, 0x04, {{CX_PROTECTED, 0}}},
      {1, 0x05, {{CX_PROTECTED, 0}}},
      {2, 0xFF, {{CX_PROTECTED, 0}}},
      {3, 0x04, {{CX_PROTECTED, 0}}},
      {3, 0x00, {{EV_BAD_METHOD, 0}}},
      {0, 0x00, {{EV_BAD_METHOD, 0}}},
      {255, 0x03, {{EV_BAD_METHOD, 0}}},
      {1, 0x03, {kUnstoring, kDone}},  // other flag bits do not matter
      {1, 0xFB, {kUnstoring, kDone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << (int)c.method << " flags " << (int)c.flags);
    ab::Entry entry = ab::stored("F", bytes_of("stored data"));
    entry.method = c.method;
    entry.flags = c.flags;
    open({entry});
    g_events.clear();
    EXPECT_EQ(extract_entry(&e_), 0);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(output().empty(), c.events.size() == 1);
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

TEST_F(Engine, FreeSpaceTest) {
  g_free_space = fixed_free_space;
  struct {
    int64_t free;
    uint32_t size;
    bool extracted;
  } cases[] = {
      {-1, 100, true},  // unknown: go on
      {100, 100, true},
      {99, 100, false},
      {0, 0, true},
      {0, 1, false},
      {0xFFFFFFFFll, 0xFFFFFFFFu, true},  // compared as 64-bit numbers
      {0xFFFFFFFEll, 0xFFFFFFFFu, false},
  };
  const int drive = path_drive(dir_.file("out.bin").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.free << " free for " << c.size);
    g_free = c.free;
    ab::Entry entry = ab::stored("F", Bytes(c.size > 100 ? 100 : c.size, 'x'));
    entry.original_size = c.size;
    entry.compressed_size = c.size > 100 ? 100 : c.size;
    entry.crc = c.size > 100 ? 0 : ab::crc32(entry.data);
    entry.method = c.size > 100 ? 9 : 1;  // the huge ones are not copied
    open({entry});
    g_events.clear();
    int status = extract_entry(&e_);
    if (c.extracted) {
      EXPECT_EQ(status, 0);
      EXPECT_NE(g_events.front().code, CX_DISKFULL);
    } else {
      EXPECT_EQ(status, CX_DISKFULL);
      EXPECT_EQ(g_events, (std::vector<Event>{{CX_DISKFULL, drive}}));
      EXPECT_TRUE(output().empty());
    }
    expect_at_next_entry();
    arc_close(e_.archive);
  }
}

// Decoding into a sink without a flush writes to no disk: however little
// space there is, the entry is decoded. A sink with a flush stands for a
// file on a disk: the free-space test applies, and its flush comes before
// EV_DONE, failing the entry as a full disk does when it fails.
bool take_all(void*, const void*, uint32_t) { return true; }
int g_flushes = 0;
bool g_flush_works = true;
bool count_flush(void*) {
  g_flushes++;
  return g_flush_works;
}

TEST_F(Engine, SinksAndFreeSpace) {
  g_free_space = fixed_free_space;
  const int drive = path_drive(dir_.file("out.bin").c_str());
  struct {
    const char* what;
    ArcFlush flush;
    bool flush_works;
    int64_t free;
    int status;
    std::vector<Event> events;
  } cases[] = {
      {"no flush, no room", nullptr, true, 0, 0, {kUnstoring, kDone}},
      {"a flush, no room", count_flush, true, 0, CX_DISKFULL, {{CX_DISKFULL, drive}}},
      {"a flush, room", count_flush, true, 5000, 0, {kUnstoring, kDone}},
      {"a flush that fails", count_flush, false, -1, CX_DISKFULL, {kUnstoring, {CX_DISKFULL, drive}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_free = c.free;
    g_flushes = 0;
    g_flush_works = c.flush_works;
    open({ab::stored("F", testutil::random_bytes(5000, 3))});
    arc_close(e_.output);
    e_.output = arc_open_sink(take_all, nullptr, c.flush);
    ASSERT_GE(e_.output, 0);
    EXPECT_EQ(arc_writes_disk(e_.output), c.flush != nullptr);
    g_events.clear();
    EXPECT_EQ(extract_entry(&e_), c.status);
    EXPECT_EQ(g_events, c.events);
    EXPECT_EQ(g_flushes, c.flush && c.events.size() > 1 ? 1 : 0);
    expect_at_next_entry();
    arc_close(e_.output);
    arc_close(e_.archive);
  }
}

TEST_F(Engine, TheFreeSpaceQueryGetsTheOutputPathAndItsDrive) {
  static std::string g_path;
  static int g_drive;
  g_free_space = [](const char* path, int drive) -> int64_t {
    g_path = path;
    g_drive = drive;
    return -1;
  };
  open({ab::stored("F", bytes_of("x"))});
  EXPECT_EQ(extract_entry(&e_), 0);
  EXPECT_EQ(g_path, out_path_);
  EXPECT_EQ(g_drive, path_drive(out_path_.c_str()));
}

TEST_F(Engine, AbortFromTheHandler) {
  struct {
    const char* what;
    ab::Entry entry;
    int32_t at_event, at_value;
    size_t written;
    bool at_next_entry;  // where the archive is left
  } cases[] = {
      {"Stored, at the first progress event", ab::stored("F", testutil::random_bytes(70000, 1)),
       EV_EXTRACTING, 32768, 32768, false},
      {"Stored, before the copy", ab::stored("F", testutil::random_bytes(70000, 1)), EV_UNSTORING, 0, 0,
       true},
      // The chunk whose event sets the word is still decoded and written.
      {"Crushed, at the second chunk", ab::crushed("F", kManyA, 12288), EV_EXTRACTING, 4096, 8192,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open({c.entry});
    g_events.clear();
    static int32_t s_event, s_value;
    s_event = c.at_event, s_value = c.at_value;
    g_on_event = [](EntryInfo* e, int32_t event, int32_t value) {
      if (event == s_event && value == s_value) e->abort = kAbortRequest;
    };
    EXPECT_EQ(extract_entry(&e_), CX_ABORTED);
    EXPECT_EQ(g_events.back(), (Event{c.at_event, c.at_value}));  // no EV_DONE, no -7
    EXPECT_EQ(output().size(), c.written);
    if (c.at_next_entry) expect_at_next_entry();
    g_on_event = nullptr;
    arc_close(e_.archive);
  }
}

// Takes writes until `room` bytes have been written.
size_t g_room = 0;
bool limited_sink(void*, const void*, uint32_t n) {
  if (n > g_room) return false;
  g_room -= n;
  return true;
}

TEST_F(Engine, WriteFailures) {
  // A sink with room for some chunks fails in the middle of the entry; a
  // read-only stream fails its first write; /dev/full takes writes into the
  // stream's buffer and fails when they reach it.
  enum Output { kSink, kReadOnly, kDevFull };
  struct Case {
    const char* what;
    ab::Entry entry;
    Output output;
  };
  std::vector<Case> cases = {
      {"Stored, third chunk", ab::stored("F", testutil::random_bytes(20000, 2)), kSink},
      {"Crushed, third chunk", ab::crushed("F", kManyA, 12288), kSink},
      {"Stored, read-only output", ab::stored("F", testutil::random_bytes(9000, 2)), kReadOnly},
      {"Crushed, read-only output", ab::crushed("F", kManyA, 12288), kReadOnly},
  };
  if (pf::file_exists("/dev/full")) {
    cases.push_back({"Stored, full device, large", ab::stored("F", testutil::random_bytes(70000, 2)), kDevFull});
    cases.push_back({"Stored, full device, small", ab::stored("F", testutil::random_bytes(100, 2)), kDevFull});
    cases.push_back({"Crushed, full device", ab::crushed("F", kAbc, 12), kDevFull});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open({c.entry});
    arc_close(e_.output);
    g_room = 8192;
    e_.output = c.output == kSink       ? arc_open_sink(limited_sink, nullptr)
                : c.output == kReadOnly ? arc_open(out_path_.c_str(), ARC_READ)
                                        : arc_open("/dev/full", ARC_CREATE | ARC_WRITE);
    ASSERT_GE(e_.output, 0);
    g_events.clear();
    EXPECT_EQ(extract_entry(&e_), CX_DISKFULL);
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back(), (Event{CX_DISKFULL, path_drive(e_.name)}));
    EXPECT_TRUE(events_with(EV_DONE).empty());
    if (c.output == kSink) {
      EXPECT_EQ(g_room, 0u);  // two chunks went out first
    }
    expect_at_next_entry();
    arc_close(e_.output);
    arc_close(e_.archive);
  }
}

TEST_F(Engine, BadHandlesAreRefusedQuietly) {
  open({ab::stored("F", bytes_of("x"))});
  g_events.clear();
  for (auto [archive, output] : {std::pair{-1, e_.output}, std::pair{e_.archive, -1}}) {
    EntryInfo e = e_;
    e.archive = archive;
    e.output = output;
    EXPECT_EQ(extract_entry(&e), CX_BADHANDLE);
  }
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(arc_tell(e_.archive), (int64_t)ab::header(ab::stored("F", {})).size());
}

TEST_F(Engine, SkipAndExtractBeyondFourGigabytes) {
  HugeArchive huge;
  std::string path = dir_.file("huge.arq");
  ASSERT_TRUE(huge.write(path));
  memset(&e_, 0, sizeof e_);
  e_.archive = open_read(path);
  for (const char* name : {"ONE", "TWO"}) {
    ASSERT_EQ(read_entry(&e_), 0);
    EXPECT_STREQ(e_.name, name);
    EXPECT_EQ(skip_entry(&e_), 0);
  }
  ASSERT_EQ(read_entry(&e_), 0);
  EXPECT_STREQ(e_.name, "THREE");
  out_path_ = dir_.file("out.bin");
  e_.output = arc_open(out_path_.c_str(), ARC_CREATE | ARC_WRITE);
  EXPECT_EQ(extract_entry(&e_), 0);
  EXPECT_EQ(output(), huge.last.data);
  EXPECT_EQ(arc_tell(e_.archive), huge.last_data + (int64_t)huge.last.data.size());
}

TEST_F(Engine, SkipEntryFailsOnAClosedArchive) {
  EntryInfo e = {};
  e.archive = 5;
  EXPECT_EQ(skip_entry(&e), CX_ERROR);
}

TEST_F(Engine, PathDrive) {
  if (!pf::kDriveLetters) {
    for (const char* p : {"C:\\x", "c:", "/tmp/x", "x", ""}) EXPECT_EQ(path_drive(p), -1) << p;
    EXPECT_EQ(drive_free_bytes(2), -1);
    return;
  }
  EXPECT_EQ(path_drive("A:\\x"), 0);
  EXPECT_EQ(path_drive("c:\\dir\\x"), 2);
  EXPECT_EQ(path_drive("Z:x"), 25);
  EXPECT_EQ(path_drive("x"), pf::current_drive());
  EXPECT_EQ(path_drive("\\dir\\x"), pf::current_drive());
  EXPECT_EQ(path_drive(""), pf::current_drive());
  EXPECT_GE(drive_free_bytes(pf::current_drive()), 0);
}

}  // namespace
