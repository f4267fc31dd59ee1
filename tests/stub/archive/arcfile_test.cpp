// The 20-slot file layer: open modes, slot allocation, bad handles, binary
// streams and 64-bit positions.
#include "stub/archive/arcfile.h"

#include <gtest/gtest.h>
#include <string.h>

#include "stub/archive/status.h"
#include "tests/stub/archive/archive_test_util.h"

namespace {

using namespace archive_test;
using testutil::bytes_of;

// Each TEST_F gets a fresh fixture, so the first open in a test takes slot 0, as several tests
// below expect.
class ArcFile : public ArchiveTest {};

// Bytes that text-mode streams would change: CR LF, LF, Ctrl-Z.
const Bytes kOld = bytes_of(std::string("ab\r\ncd\n\x1a" "ef"));
// kOld is 10 bytes: a, b, CR, LF, c, d, LF, Ctrl-Z, e, f. Its literal is split after \x1a so the
// escape does not take in the hex digits e and f. kNew is 3 bytes.
const Bytes kNew = bytes_of("XY\n");

// One row per flag combination, giving whether the stream reads back after the write and the bytes
// the file must hold afterwards.
struct ModeCase {
  int flags;
  bool can_read;  // the old content (or, with create, what was written) reads back
  Bytes after;    // file content after writing kNew at the start position
};

// overwritten is kNew then kOld from index 3: "XY\n" + "\ncd\n\x1aef", 3 + 7 = 10 bytes. That is
// the same length as kOld, because read-write does not truncate. appended is kOld then kNew, 13
// bytes.
TEST_F(ArcFile, OpenModesFollowTheFlagTable) {
  Bytes replaced = kNew;
  Bytes overwritten = kNew;
  overwritten.insert(overwritten.end(), kOld.begin() + 3, kOld.end());
  Bytes appended = kOld;
  appended.insert(appended.end(), kNew.begin(), kNew.end());
  const ModeCase cases[] = {
      {ARC_READ, true, kOld},                             // r: writes fail
      {ARC_WRITE, false, replaced},                       // w
      {ARC_READ | ARC_WRITE, true, overwritten},          // r+: no truncation
      {ARC_APPEND, false, appended},                      // a
      {ARC_APPEND | ARC_READ, true, appended},            // a+
      {ARC_APPEND | ARC_WRITE, false, appended},          // a
      {ARC_CREATE, false, replaced},                      // w
      {ARC_CREATE | ARC_WRITE, false, replaced},          // w (output files)
      {ARC_CREATE | ARC_READ, true, replaced},            // w+
      {ARC_CREATE | ARC_APPEND | ARC_READ, true, replaced},  // create wins: w+
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.flags);
    // Each row starts from a fresh copy of kOld. The previous row's close frees slot 0, so every
    // open must return 0.
    std::string path = write("mode.bin", kOld);
    int h = arc_open(path.c_str(), c.flags);
    ASSERT_EQ(h, 0);
    uint32_t wrote = arc_write(h, kNew.data(), (uint32_t)kNew.size());
    // Only plain ARC_READ refuses the write; every other row accepts all 3 bytes.
    EXPECT_EQ(wrote, c.flags == ARC_READ ? 0u : kNew.size());
    if (c.can_read) {
      uint8_t buf[32] = {};
      // Reading back from 0 shows the whole content through the same handle; with append, the
      // write still landed at the end.
      ASSERT_EQ(arc_seek(h, 0, 0), 0);
      uint32_t got = arc_read(h, buf, sizeof buf);
      EXPECT_EQ(Bytes(buf, buf + got), c.after);
    }
    ASSERT_EQ(arc_close(h), 0);
    // After the close, the file on disk must hold the same bytes.
    EXPECT_EQ(testutil::read_file(path), c.after);
  }
}

// Null or empty names and flag values 0 and 16 are bad arguments. A missing file, or a missing
// folder on the path, is a plain error.
TEST_F(ArcFile, RefusesMissingNamesModesAndFiles) {
  std::string path = write("x.bin", kOld);
  EXPECT_EQ(arc_open(nullptr, ARC_READ), CX_BADARG);
  EXPECT_EQ(arc_open("", ARC_READ), CX_BADARG);
  EXPECT_EQ(arc_open(path.c_str(), 0), CX_BADARG);
  EXPECT_EQ(arc_open(path.c_str(), 16), CX_BADARG);
  EXPECT_EQ(arc_open(dir_.file("missing.bin").c_str(), ARC_READ), CX_ERROR);
  EXPECT_EQ(arc_open(dir_.file("no/such/dir.bin").c_str(), ARC_CREATE | ARC_WRITE), CX_ERROR);
  // None of that took a slot.
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), 0);
}

// Slots are handed out from 0 upward, and with all kArcSlots taken the next open gets CX_NOSLOT.
// After freeing 7 and then 3, the next opens take 3 first, the lowest free one, then 7.
TEST_F(ArcFile, TakesTheLowestFreeSlotAndRefusesTheTwentyFirst) {
  std::string path = write("x.bin", kOld);
  for (int i = 0; i < kArcSlots; i++) ASSERT_EQ(arc_open(path.c_str(), ARC_READ), i);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), CX_NOSLOT);
  ASSERT_EQ(arc_close(7), 0);
  ASSERT_EQ(arc_close(3), 0);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), 3);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), 7);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), CX_NOSLOT);
}

// After limit_heap(1), copying the name fails with CX_BADMEM. After limit_heap(0), the open
// succeeds in slot 0, so the failed one took no slot.
TEST_F(ArcFile, NoRoomForTheNameCopyLeavesTheSlotFree) {
  std::string path = write("x.bin", kOld);
  limit_heap(1);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), CX_BADMEM);
  limit_heap(0);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), 0);
}

// A closed slot, a negative number, kArcSlots itself and a large number each fail in that call's
// own way: CX_BADHANDLE for close, 0 bytes for read and write, -1 for the rest.
TEST_F(ArcFile, BadHandlesReadAsNothing) {
  std::string path = write("x.bin", kOld);
  int h = open_read(path);
  ASSERT_EQ(arc_close(h), 0);
  uint8_t buf[4];
  for (int bad : {-1, h, kArcSlots, 1000}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(arc_close(bad), CX_BADHANDLE);
    EXPECT_EQ(arc_read(bad, buf, 4), 0u);
    EXPECT_EQ(arc_write(bad, buf, 4), 0u);
    EXPECT_EQ(arc_getc(bad), -1);
    EXPECT_EQ(arc_tell(bad), -1);
    EXPECT_EQ(arc_seek(bad, 0, 0), -1);
    EXPECT_EQ(arc_flush(bad), -1);
  }
  // A null buffer or a zero length reads nothing and leaves the position at 0.
  h = open_read(path);
  EXPECT_EQ(arc_read(h, nullptr, 4), 0u);
  EXPECT_EQ(arc_read(h, buf, 0), 0u);
  EXPECT_EQ(arc_tell(h), 0);
}

// Origins 0, 1 and 2 count from the start, the current position and the end, and seek returns the
// new position. In kOld, 3 then 2 more gives 5, the 'd'. Two back from the end at 10 gives 8, then
// 'e', 'f', and -1 at the end. A negative result or origin 3 fails and leaves the position at 10.
TEST_F(ArcFile, SeeksFromEachOriginAndReadsBytesToTheEnd) {
  int h = open_read(write("x.bin", kOld));
  EXPECT_EQ(arc_seek(h, 3, 0), 3);
  EXPECT_EQ(arc_seek(h, 2, 1), 5);
  EXPECT_EQ(arc_getc(h), 'd');
  EXPECT_EQ(arc_seek(h, -2, 2), 8);
  EXPECT_EQ(arc_getc(h), 'e');
  EXPECT_EQ(arc_getc(h), 'f');
  EXPECT_EQ(arc_getc(h), -1);
  EXPECT_EQ(arc_tell(h), 10);
  EXPECT_EQ(arc_seek(h, -1, 0), -1);
  EXPECT_EQ(arc_seek(h, 0, 3), -1);
  EXPECT_EQ(arc_tell(h), 10);
}

// A read-only slot flushes cleanly until a write fails; the next flush then returns -1.
TEST_F(ArcFile, FlushReportsAFailedWrite) {
  std::string path = write("x.bin", kOld);
  int h = arc_open(path.c_str(), ARC_READ);
  EXPECT_EQ(arc_flush(h), 0);
  EXPECT_EQ(arc_write(h, kNew.data(), 3), 0u);
  EXPECT_EQ(arc_flush(h), -1);
}

// Collects what a sink slot writes, up to room bytes.
struct Sink {
  Bytes got;
  size_t room;
};
// A write that would pass room is refused whole; none of it is kept.
bool to_sink(void* ctx, const void* data, uint32_t n) {
  Sink* s = (Sink*)ctx;
  if (s->got.size() + n > s->room) return false;
  s->got.insert(s->got.end(), (const uint8_t*)data, (const uint8_t*)data + n);
  return true;
}

// Slot 0 holds a file, so the sink gets 1. With room 5, "abc" fits, "def" would make 6 and fails,
// and "de" makes exactly 5. A sink cannot be read, positioned or told, yet it flushes cleanly and
// does not count as writing to disk, unlike the file in slot 0. Sinks share the slot table with
// files: the next file gets 2, closing the sink frees 1, and sinks fill 3 up to the last slot.
TEST_F(ArcFile, SinkSlotsTakeWritesOnly) {
  std::string path = write("x.bin", kOld);
  ASSERT_EQ(open_read(path), 0);
  Sink sink{{}, 5};
  EXPECT_EQ(arc_open_sink(nullptr, &sink), CX_BADARG);
  int h = arc_open_sink(to_sink, &sink);
  ASSERT_EQ(h, 1);
  EXPECT_EQ(arc_write(h, "abc", 3), 3u);
  EXPECT_EQ(arc_write(h, "def", 3), 0u);  // no room: a failed write
  EXPECT_EQ(arc_write(h, "de", 2), 2u);
  EXPECT_EQ(sink.got, bytes_of("abcde"));
  uint8_t buf[4];
  EXPECT_EQ(arc_read(h, buf, 4), 0u);
  EXPECT_EQ(arc_getc(h), -1);
  EXPECT_EQ(arc_tell(h), -1);
  EXPECT_EQ(arc_seek(h, 0, 0), -1);
  EXPECT_EQ(arc_flush(h), 0);
  EXPECT_TRUE(arc_is_sink(h));
  EXPECT_FALSE(arc_writes_disk(h));
  EXPECT_TRUE(arc_writes_disk(0));
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), 2);
  EXPECT_EQ(arc_close(h), 0);
  EXPECT_EQ(arc_close(h), CX_BADHANDLE);
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), 1);
  for (int i = 3; i < kArcSlots; i++) ASSERT_EQ(arc_open_sink(to_sink, &sink), i);
  EXPECT_EQ(arc_open_sink(to_sink, &sink), CX_NOSLOT);
}

// A sink with a flush writes to a disk: arc_flush passes on what the flush
// says.
bool flush_result = true;
// Appends '!' so each call shows in got, then reports flush_result.
bool flush_sink(void* ctx) {
  ((Sink*)ctx)->got.push_back('!');
  return flush_result;
}

// Given a flush callback, a sink counts as writing to disk. arc_flush returns 0 when the callback
// reports true and -1 when it reports false. "ab!!" shows both flushes reached it after the write.
// A closed slot no longer writes to disk, and flush_result is reset for later tests.
TEST_F(ArcFile, ASinkWithAFlush) {
  Sink sink{{}, 100};
  int h = arc_open_sink(to_sink, &sink, flush_sink);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(arc_is_sink(h));
  EXPECT_TRUE(arc_writes_disk(h));
  EXPECT_EQ(arc_write(h, "ab", 2), 2u);
  EXPECT_EQ(arc_flush(h), 0);
  flush_result = false;
  EXPECT_EQ(arc_flush(h), -1);
  flush_result = true;
  EXPECT_EQ(sink.got, bytes_of("ab!!"));
  EXPECT_EQ(arc_close(h), 0);
  EXPECT_FALSE(arc_writes_disk(h));
}

// far is 5 GiB + 3, that is 5368709123. write_sparse puts kNew there, so the file is far + 3 bytes
// long. Stepping back 2^32 from far + 1 lands at 1073741828, and the 'Q' written there must read
// back at that offset. Stepping forward 2^32 - 1 from just after it returns to far + 1, the 'Y'.
TEST_F(ArcFile, PositionsBeyondFourGigabytes) {
  const int64_t far = (int64_t{5} << 30) + 3;
  std::string path = dir_.file("sparse.bin");
  ASSERT_TRUE(write_sparse(path, {{far, kNew}}));
  int h = arc_open(path.c_str(), ARC_READ | ARC_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(arc_seek(h, 0, 2), far + 3);
  EXPECT_EQ(arc_seek(h, far, 0), far);
  EXPECT_EQ(arc_getc(h), 'X');
  EXPECT_EQ(arc_tell(h), far + 1);
  // Writing there goes where the position says.
  EXPECT_EQ(arc_seek(h, -(int64_t{1} << 32), 1), far + 1 - (int64_t{1} << 32));
  EXPECT_EQ(arc_write(h, "Q", 1), 1u);
  EXPECT_EQ(arc_seek(h, (int64_t{1} << 32) - 1, 1), far + 1);
  EXPECT_EQ(arc_getc(h), 'Y');
  EXPECT_EQ(arc_seek(h, far + 1 - (int64_t{1} << 32), 0), far + 1 - (int64_t{1} << 32));
  EXPECT_EQ(arc_getc(h), 'Q');
}

}  // namespace
