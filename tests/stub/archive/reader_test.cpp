// The reader: signature scan, entry headers, the entry walk, the archive check.
#include "stub/archive/reader.h"

#include <gtest/gtest.h>
#include <string.h>

#include "platform/platform.h"
#include "stub/archive/status.h"
#include "tests/stub/archive/archive_test_util.h"

namespace {

using namespace archive_test;
using testutil::bytes_of;

class Reader : public ArchiveTest {
 protected:
  // A file of filler bytes (never 0x67) with bytes put at given offsets.
  std::string filler_with(size_t size, const std::vector<Part>& parts, const std::string& name = "f.bin") {
    // Each case starts as `size` bytes of 0x11 filler, then has its parts copied in at their
    // offsets. A later part overwrites an earlier one where they overlap.
    Bytes b(size, 0x11);
    for (const Part& p : parts) {
      // A part that reaches past `size` grows the file with more filler, so the file ends where
      // its furthest part ends. With size 30 and a signature at 26, the file stays exactly 30
      // bytes and the signature is its last four.
      if (b.size() < p.offset + p.bytes.size()) b.resize(p.offset + p.bytes.size(), 0x11);
      std::copy(p.bytes.begin(), p.bytes.end(), b.begin() + p.offset);
    }
    // The bytes go to a fresh file under `name` in the test directory; its path is returned for
    // `open_read`.
    return write(name, b);
  }
};

// Both signatures are four bytes long, which is the pattern length every scan call below passes.
const Bytes kSig(ab::kEntrySignature, ab::kEntrySignature + 4);
const Bytes kPre(ab::kPreambleSignature, ab::kPreambleSignature + 4);

// Joins the pieces in the order given, so `cat({a, b})` puts `b` directly behind `a`.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) ab::append(out, p);
  return out;
}

// ---------------------------------------------------------------------------
// Signature scan

struct ScanCase {
  const char* what;
  size_t size;
  std::vector<Part> parts;
  // Absolute offset that the handle is seeked to before the scan; the scan must start here and
  // restore it.
  int64_t start;
  // Absolute offset of the match from the file's start, or -5 where the case has no complete match
  // inside the window.
  int64_t expect;
};

// The first block covers bytes 0..6143. So the case at 6142 spans a block boundary, and a partial
// match ending at 6143 must hand over to the real match at 6144. A match counts only if its last
// byte lies inside the window, counted from the start position. A signature at window_end-4 ends
// on the window's last byte and is found; at window_end-3 it is not. From start 200, a signature
// at window_end+100 ends at window_end+103, which is below 200+window_end, so it is found.
TEST_F(Reader, ScanFindsTheFirstSignatureInItsWindow) {
  const int64_t window_end = kScanWindow;
  const ScanCase cases[] = {
      {"at the start", 100, {{0, kSig}}, 0, 0},
      {"first of two", 9000, {{7000, kSig}, {500, kSig}}, 0, 500},
      {"across two blocks", 9000, {{6142, kSig}}, 0, 6142},
      {"after a partial match", 9000, {{40, {0x67, 0x67, 0x57, 0x04, 0x01}}}, 0, 41},
      {"after a longer partial match", 9000, {{40, {0x67, 0x57, 0x04, 0x67, 0x57, 0x04, 0x01}}}, 0, 43},
      {"partial match ending a block", 9000, {{6141, {0x67, 0x57, 0x04, 0x67, 0x57, 0x04, 0x01}}}, 0, 6144},
      {"an unfinished one is not a match", 9000, {{100, {0x67, 0x57, 0x04}}, {6143, {0x67, 0x57}}}, 0,
       -5},
      {"the preamble's is another", 9000, {{100, kPre}}, 0, -5},
      {"ending in the last block", 250000, {{window_end - 4, kSig}}, 0, window_end - 4},
      {"ending beyond the window", 250000, {{window_end - 3, kSig}}, 0, -5},
      {"offsets count from the file's start", 9000, {{10, kSig}, {5000, kSig}}, 11, 5000},
      {"window counts from the position", 250000, {{window_end + 100, kSig}}, 200, window_end + 100},
      {"at the end of a short file", 30, {{26, kSig}}, 0, 26},
      {"empty file", 0, {}, 0, -5},
  };
  // Every case writes the same file name, so each iteration replaces the previous case's file
  // before opening it.
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    int h = open_read(filler_with(c.size, c.parts));
    ASSERT_EQ(arc_seek(h, c.start, 0), c.start);
    EXPECT_EQ(scan_for_signature(h, kSig.data(), 4, kScanLimit), c.expect);
    EXPECT_EQ(arc_tell(h), c.start);  // the position is put back
    arc_close(h);
  }
}

// The text is scanned from position 0 with a limit of 0, which the block-count test shows means no
// window. Each expected value is the offset where the pattern starts. "abcab" is shorter than its
// pattern "abcabd", and the expected result there is -7, not the -5 seen elsewhere.
TEST_F(Reader, ScanMatchesAnyPattern) {
  // Patterns whose bytes repeat need the fall-back to a shorter prefix.
  struct {
    std::string text, pattern;
    int64_t expect;
  } cases[] = {
      {"xxaaab", "aab", 3}, {"abababc", "ababc", 2}, {"aabaabaaab", "aabaaab", 3},
      {"abcab", "abcabd", -7}, {"z", "z", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.pattern);
    int h = open_read(write("p.bin", bytes_of(c.text)));
    EXPECT_EQ(scan_for_signature(h, (const uint8_t*)c.pattern.data(), (int)c.pattern.size(), 0),
              c.expect);
    arc_close(h);
  }
}

// Every block read raises one EV_SCAN event, so the event count is the block count. Without a
// limit, 300000 bytes take 48 full 6144-byte blocks (294912 bytes) plus one of 5088, giving 49.
// The window stops this at 33. A heap cap of 3072 leaves 1536-byte blocks: 7000 bytes need four
// full blocks (6144) and one of 856, giving 5. A cap of 768 leaves 384-byte blocks, giving 19.
TEST_F(Reader, ScanSendsOneEventPerBlock) {
  struct {
    const char* what;
    size_t size;
    int64_t limit;
    size_t heap_limit;
    size_t events;
  } cases[] = {
      {"short file: one block of its length", 100, kScanLimit, 0, 1},
      {"block and a bit", 7000, kScanLimit, 0, 2},
      {"window of 33 blocks", 300000, kScanLimit, 0, 33},
      {"no limit", 300000, 0, 0, 49},
      {"memory short: 1536-byte blocks", 7000, kScanLimit, 3072, 5},
      {"memory short: 384-byte blocks", 7000, kScanLimit, 768, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_events.clear();
    // A cap of 0 is used by the first four cases and leaves the default 6144-byte blocks. The
    // other caps force smaller blocks.
    limit_heap(c.heap_limit);
    int h = open_read(filler_with(c.size, {}));
    // The filler has no signature, so each scan runs to its limit or to the end of the file.
    EXPECT_EQ(scan_for_signature(h, kSig.data(), 4, c.limit), -5);
    EXPECT_EQ(g_events.size(), c.events);
    EXPECT_EQ(events_with(EV_SCAN).size(), c.events);
    arc_close(h);
  }
}

TEST_F(Reader, ScanWithoutAnyBufferFails) {
  int h = open_read(filler_with(7000, {{10, kSig}}));
  // The block sizes tried halve from 6144 down to 384. If none can be allocated, the scan fails
  // before reading anything.
  limit_heap(384);  // 6144 .. 384 all refused
  EXPECT_EQ(scan_for_signature(h, kSig.data(), 4, kScanLimit), CX_BADMEM);
  EXPECT_EQ(arc_tell(h), 0);
  // No block was read, so no event was raised and the position was never moved.
  EXPECT_TRUE(g_events.empty());
}

TEST_F(Reader, ScanStopsWhenTheHandlerAborts) {
  int h = open_read(filler_with(100000, {{90000, kSig}}));
  arc_seek(h, 17, 0);
  // The handler asks for an abort on the very first event. The scan then stops after that one
  // block, without reaching the signature at 90000.
  g_on_event = [](EntryInfo* e, int32_t, int32_t) { e->abort = kAbortRequest; };
  EXPECT_EQ(scan_for_signature(h, kSig.data(), 4, kScanLimit), CX_ABORTED);
  EXPECT_EQ(g_events.size(), 1u);
  EXPECT_EQ(arc_tell(h), 17);
  // A match in the block where the handler aborts still counts.
  arc_seek(h, 88000, 0);
  EXPECT_EQ(scan_for_signature(h, kSig.data(), 4, kScanLimit), 90000);
}

TEST_F(Reader, FindCallsTakeANameOrAHandle) {
  // An export of 5000 filler bytes and one stored entry; the expected offsets 5004 and 5012 are
  // what this layout yields.
  Bytes file = ab::export_file(Bytes(5000, 0x11), {ab::stored("A", bytes_of("x"))});
  std::string path = write("e.exe", file);
  int h = open_read(path);
  arc_seek(h, 100, 0);
  EXPECT_EQ(find_preamble(path.c_str(), -1), 5004);
  EXPECT_EQ(find_first_entry(path.c_str(), -1), 5012);
  // The handle forms scan from the handle's current position and put it back afterwards, so each
  // call sees the same 100 and the test checks it is still there.
  EXPECT_EQ(find_preamble(nullptr, h), 5004);
  EXPECT_EQ(find_first_entry(nullptr, h), 5012);
  EXPECT_EQ(arc_tell(h), 100);
  arc_seek(h, 5005, 0);
  // From 5005 the scan starts one byte inside the preamble signature. Only a later copy could
  // match, and there is none.
  EXPECT_EQ(find_preamble(nullptr, h), -5);

  EXPECT_EQ(find_first_entry("", -1), CX_BADARG);
  // A non-null name must be non-empty; it is rejected even when a usable handle is passed
  // alongside.
  EXPECT_EQ(find_preamble("", 3), CX_BADARG);
  EXPECT_EQ(find_first_entry(dir_.file("missing.exe").c_str(), -1), CX_NOEXIST);
  EXPECT_EQ(find_preamble(dir_.file("missing.exe").c_str(), -1), CX_NOEXIST);
  // Both -1 and kArcSlots lie outside the handle table, so they are rejected as handles when no
  // name is given.
  for (int bad : {-1, kArcSlots}) {
    EXPECT_EQ(find_first_entry(nullptr, bad), CX_BADARG);
    EXPECT_EQ(find_preamble(nullptr, bad), CX_BADARG);
  }
  // The named form leaves no slot behind.
  EXPECT_EQ(arc_open(path.c_str(), ARC_READ), h + 1);
}

// ---------------------------------------------------------------------------
// Entry headers

TEST_F(Reader, ReadEntryDecodesEveryField) {
  // Every field is set to a distinct value, so a field read from the wrong header position would
  // show up as a mismatch.
  ab::Entry in = ab::stored("Dir/Name.txt", bytes_of("data"));
  in.writer = 0x0B;
  in.version = 0x14;
  in.mtime = -12345678;
  in.mode = 0x8180;
  in.kept_word1 = 0xBEEF;
  in.kept_word2 = 0x1234;
  in.compressed_size = 0x89ABCDEF;
  in.original_size = 0xFEDCBA98;
  in.crc = 0xA1B2C3D4;
  in.method = 2;
  in.origin = 3;
  in.flags = 0x85;
  in.kept_byte = 0x77;
  in.kept_raw = {1, 2, 3, 4, 5};
  int h = open_read(write("a.arq", ab::entry(in)));
  EntryInfo e = {};
  e.archive = h;
  ASSERT_EQ(read_entry(&e), 0);
  EXPECT_EQ(e.writer, 0x0Bu);
  EXPECT_EQ(e.version, 0x14u);
  EXPECT_EQ(e.name_length, 12);
  // The '/' in the stored name comes back as '\\'. Origin 3 keeps the name's case.
  EXPECT_STREQ(e.name, "Dir\\Name.txt");
  EXPECT_EQ(e.mtime, -12345678);
  // The mode is compared as a signed 16-bit value, so 0x8180 reads back negative.
  EXPECT_EQ(e.mode, (int16_t)0x8180);
  EXPECT_EQ(e.kept_word1, 0xBEEFu);
  EXPECT_EQ(e.kept_word2, 0x1234u);
  EXPECT_EQ(e.compressed_size, 0x89ABCDEFu);
  EXPECT_EQ(e.original_size, 0xFEDCBA98u);
  EXPECT_EQ(e.crc32, 0xA1B2C3D4u);
  EXPECT_EQ(e.method, 2u);
  EXPECT_EQ(e.origin, 3u);
  EXPECT_EQ(e.flags, 0x85u);
  EXPECT_EQ(e.kept_byte, 0x77u);
  EXPECT_EQ(Bytes(e.kept_raw, e.kept_raw + 5), Bytes({1, 2, 3, 4, 5}));
  EXPECT_EQ(e.extra_length, 0u);
  EXPECT_EQ(e.extra, nullptr);
  EXPECT_EQ(e.archive, h);
  // `read_entry` stops right after the header, leaving the handle at the start of the entry's
  // data.
  EXPECT_EQ(arc_tell(h), (int64_t)ab::header(in).size());
}

TEST_F(Reader, ReadEntryChecksVersionAndNameLength) {
  struct {
    const char* what;
    uint8_t version;
    std::string name;
    int expect;
  } cases[] = {
      {"version 0.0", 0x00, "N", 0},
      {"version 2.15", 0x2F, "N", 0},
      {"version 3.1", 0x31, "N", 0},
      {"version 3.2", 0x32, "N", CX_NEWVERSION},
      {"version 4.0", 0x40, "N", CX_NEWVERSION},
      {"version 15.15", 0xFF, "N", CX_NEWVERSION},
      {"name of 254 bytes", 0x20, std::string(254, 'N'), 0},
      {"name of 255 bytes", 0x20, std::string(255, 'N'), CX_BADHEADER},
      {"name of 65535 bytes", 0x20, std::string(65535, 'N'), CX_BADHEADER},
      {"empty name", 0x20, "", CX_NONAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ab::Entry in = ab::stored(c.name, bytes_of("data"));
    in.version = c.version;
    EntryInfo e = {};
    // Starting at 99 shows whether `read_entry` overwrites the name length, including on failure.
    e.name_length = 99;
    // The archive holds the entry twice, so the header under test is never the last thing in the
    // file.
    e.archive = open_read(write("v.arq", ab::archive({in, in})));
    EXPECT_EQ(read_entry(&e), c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(e.name, c.name);
      EXPECT_EQ(e.name_length, (int)c.name.size());
    }
    // Names of 255 bytes or more are rejected, and the name length is left at 0 rather than the
    // starting 99.
    if (c.name.size() > 254) {
      EXPECT_EQ(e.name_length, 0);
    }
    arc_close(e.archive);
  }
}

// Only origin 3 keeps the name as written. Every other origin maps a..z to upper case and leaves
// all other bytes alone. Both '/' and '\\' come out as '\\', whatever the origin.
TEST_F(Reader, NamesKeepTheirCaseOnlyFromOrigin3) {
  struct {
    uint8_t origin;
    std::string in, out;
  } cases[] = {
      {3, "docs/read.me", "docs\\read.me"},
      {0, "docs/read.me", "DOCS\\READ.ME"},
      {1, "Mixed\\Case/z.a", "MIXED\\CASE\\Z.A"},
      {4, "docs/read.me", "DOCS\\READ.ME"},
      {0, "caf\xe9 \xe0-z~{}", "CAF\xe9 \xe0-Z~{}"},  // only a..z change
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " origin " + std::to_string(c.origin));
    ab::Entry in = ab::stored(c.in, {});
    in.origin = c.origin;
    EntryInfo e = {};
    e.archive = open_read(write("o.arq", ab::entry(in)));
    ASSERT_EQ(read_entry(&e), 0);
    EXPECT_EQ(e.name, c.out);
    arc_close(e.archive);
  }
}

TEST_F(Reader, ExtraBytesAreSkipped) {
  // Each size checks that the extra bytes, filled with 0x67, are skipped rather than scanned. The
  // 300-byte case is longer than a one-byte count could hold.
  for (size_t extra : {1, 7, 300}) {
    SCOPED_TRACE(extra);
    ab::Entry in = ab::stored("X", bytes_of("payload"));
    in.extra = Bytes(extra, 0x67);
    EntryInfo e = {};
    e.archive = open_read(write("x.arq", ab::entry(in)));
    ASSERT_EQ(read_entry(&e), 0);
    EXPECT_EQ(e.extra_length, extra);
    // With a 1-byte name, the data starts right after the fixed header, the name and the extra
    // bytes.
    EXPECT_EQ(arc_tell(e.archive), (int64_t)(ab::kFixedHeader + 1 + extra));
    EXPECT_EQ(arc_getc(e.archive), 'p');
    arc_close(e.archive);
  }
}

// The header begins with 8 bytes, then the 4-byte name, so the fixed block starts at byte 12. A
// 13-byte file holds only mtime's first byte, stored low byte first, which is 0x11.
TEST_F(Reader, BrokenHeaders) {
  ab::Entry in = ab::stored("NAME", bytes_of("data"));
  in.mtime = 0x44332211;
  Bytes good = ab::entry(in);
  Bytes bad_sig = good;
  // Changing one signature byte is enough to make the header unreadable.
  bad_sig[3] = 0x02;
  struct {
    const char* what;
    Bytes file;
    int64_t at;
    int expect;
  } cases[] = {
      {"empty file", {}, 0, CX_BADARCHIVE},
      {"no signature at the start", bad_sig, 0, CX_BADHEADER},
      {"no signature further on", cat({good, bad_sig}), (int64_t)good.size(), CX_BADHEADER},
      {"end of file behind an entry", good, (int64_t)good.size(), CX_BADHEADER},
      {"cut in the first 8 bytes", Bytes(good.begin(), good.begin() + 6), 0, CX_BADHEADER},
      {"cut in the name", Bytes(good.begin(), good.begin() + 10), 0, CX_BADHEADER},
      {"cut before the fixed block", Bytes(good.begin(), good.begin() + 12), 0, CX_BADHEADER},
      // Part of the fixed block is enough; what is missing reads as 0.
      {"cut in the fixed block", Bytes(good.begin(), good.begin() + 13), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryInfo e = {};
    e.archive = open_read(write("b.arq", c.file));
    arc_seek(e.archive, c.at, 0);
    EXPECT_EQ(read_entry(&e), c.expect);
    if (c.expect == 0) {
      EXPECT_EQ(e.mtime, 0x11);  // the one byte there
      EXPECT_EQ(e.compressed_size, 0u);
    }
    arc_close(e.archive);
  }
  EntryInfo e = {};
  // Any handle outside 0..kArcSlots-1 is refused before anything is read.
  for (int bad : {-1, kArcSlots}) {
    e.archive = bad;
    EXPECT_EQ(read_entry(&e), CX_BADHANDLE);
  }
}

// ---------------------------------------------------------------------------
// The entry walk

std::vector<std::string> walk(int handle, int* last) {
  std::vector<std::string> names;
  EntryInfo e = {};
  e.archive = handle;
  int r = first_entry(&e);
  for (; r == 0 && names.size() < 100; r = next_entry(&e)) names.push_back(e.name);
  *last = r;
  return names;
}

// Default origins give upper-case names. A finished walk ends with CX_BADHEADER, because behind
// the last entry's data no header follows. The filler case of kScanWindow bytes puts the first
// entry outside the window, so the walk finds nothing.
TEST_F(Reader, WalksTheEntriesOfAnExport) {
  std::vector<ab::Entry> entries = {ab::stored("a.txt", bytes_of("alpha")),
                                    ab::stored("B/c.bin", testutil::random_bytes(7000, 1)),
                                    ab::stored("empty", {})};
  // Extra bytes on the middle entry check that walking skips them along with its 7000 bytes of
  // data.
  entries[1].extra = Bytes(9, 0x67);
  struct {
    const char* what;
    Bytes file;
    std::vector<std::string> names;
    int last;
  } cases[] = {
      {"export", ab::export_file(Bytes(30000, 0x11), entries), {"A.TXT", "B\\C.BIN", "EMPTY"},
       CX_BADHEADER},
      {"plain archive", ab::archive(entries), {"A.TXT", "B\\C.BIN", "EMPTY"}, CX_BADHEADER},
      {"first entry beyond the window",
       ab::export_file(Bytes(kScanWindow, 0x11), entries),
       {},
       CX_BADHEADER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int last = 1;
    int h = open_read(write("w.exe", c.file));
    EXPECT_EQ(walk(h, &last), c.names);
    EXPECT_EQ(last, c.last);
    arc_close(h);
  }
}

// A failing header ends the walk with its own code. A newer version on TWO gives CX_NEWVERSION.
TEST_F(Reader, ADamagedEntryEndsTheWalk) {
  std::vector<ab::Entry> entries = {ab::stored("ONE", bytes_of("1")), ab::stored("TWO", bytes_of("2")),
                                    ab::stored("THREE", bytes_of("3"))};
  entries[1].version = 0x32;
  int last = 0;
  EXPECT_EQ(walk(open_read(write("d.arq", ab::archive(entries))), &last), std::vector<std::string>{"ONE"});
  EXPECT_EQ(last, CX_NEWVERSION);

  entries[1].version = 0x20;
  // ONE holds one byte, so skipping two lands one byte inside TWO's header.
  entries[0].compressed_size = 2;  // its data runs into the next header
  EXPECT_EQ(walk(open_read(write("d.arq", ab::archive(entries))), &last), std::vector<std::string>{"ONE"});
  EXPECT_EQ(last, CX_BADHEADER);
}

// A walk with its end set goes on at the end of every entry's data,
// whatever was read of it, and is complete only when it stops exactly at
// the end: the trailer of an export (or the file's end).
TEST_F(Reader, WalkGoesFromEntryToEntryByTheirDataAndEndsAtTheTrailer) {
  auto entry = [](const char* name, const char* data) { return ab::stored(name, bytes_of(data)); };
  std::vector<ab::Entry> three = {entry("ONE", "1"), entry("TWO", "22"), entry("THREE", "333")};
  // A size that covers the next entry hides it: it is data.
  std::vector<ab::Entry> covering = three;
  // Skipping ONE's data then covers all of TWO's entry and lands exactly on THREE.
  covering[0].compressed_size = (uint32_t)(1 + ab::entry(three[1]).size());
  std::vector<ab::Entry> bad_sig = three;
  bad_sig[1].signature = Bytes{0x67, 0x57, 0x04, 0x09};
  std::vector<ab::Entry> past_end = three;
  // THREE's data runs 57 bytes past its own 3, beyond the end, so THREE is not reported even
  // though its header is intact.
  past_end[2].compressed_size = 3 + 57;  // into the trailer and beyond
  const Bytes head(3000, 0x11), trailer(ab::kTrailerSize, 0x22);
  struct {
    const char* what;
    Bytes file;
    int trailer;  // what set_walk_end is told
    std::vector<std::string> names;
    bool complete;
  } cases[] = {
      {"an export", cat({head, ab::preamble(), ab::archive(three), trailer}), ab::kTrailerSize,
       {"ONE", "TWO", "THREE"}, true},
      {"a plain archive", ab::archive(three), 0, {"ONE", "TWO", "THREE"}, true},
      {"an export without its trailer", cat({head, ab::preamble(), ab::archive(three)}), ab::kTrailerSize,
       {"ONE"}, false},  // the end falls inside TWO
      {"a size that covers the next entry", cat({ab::archive(covering), trailer}), ab::kTrailerSize,
       {"ONE", "THREE"}, true},
      {"a bad signature in the second entry", cat({ab::archive(bad_sig), trailer}), ab::kTrailerSize,
       {"ONE"}, false},
      {"data that runs past the end", cat({ab::archive(past_end), trailer}), ab::kTrailerSize,
       {"ONE", "TWO"}, false},
      {"bytes behind the last entry", cat({ab::archive(three), Bytes(5, 0), trailer}), ab::kTrailerSize,
       {"ONE", "TWO", "THREE"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryInfo e = {};
    e.archive = open_read(write("walk.exe", c.file));
    ASSERT_TRUE(set_walk_end(&e, c.trailer));
    // The end is the file size less the trailer size given, or the whole file when the trailer is
    // 0.
    EXPECT_EQ(e.end, (int64_t)(c.file.size() - c.trailer));
    EXPECT_EQ(arc_tell(e.archive), 0);  // the position is left as it was
    std::vector<std::string> names;
    for (int r = first_entry(&e); r == 0 && names.size() < 10; r = next_entry(&e)) {
      names.push_back(e.name);
      // Reading a byte moves the position into the data; `next_entry` still continues from the end
      // of the data.
      arc_getc(e.archive);  // whatever was read of the data, the walk goes on behind it
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(walk_complete(&e), c.complete);
    arc_close(e.archive);
  }
}

TEST_F(Reader, FirstEntryPassesAnAbortBack) {
  // The 20000 filler bytes make `first_entry` scan. Its first block event triggers the handler's
  // abort, which comes back as CX_ABORTED.
  int h = open_read(write("e.exe", ab::export_file(Bytes(20000, 0x11), {ab::stored("A", {})})));
  g_on_event = [](EntryInfo* e, int32_t, int32_t) { e->abort = kAbortRequest; };
  EntryInfo e = {};
  e.archive = h;
  EXPECT_EQ(first_entry(&e), CX_ABORTED);
}

TEST_F(Reader, NextEntryFailsWhenTheDataCannotBeSkipped) {
  EntryInfo e = {};
  // `read_entry` succeeds, then the handle is closed. `next_entry` can no longer seek past the
  // data and reports CX_ERROR.
  e.archive = open_read(write("a.arq", ab::entry(ab::stored("A", {}))));
  ASSERT_EQ(read_entry(&e), 0);
  arc_close(e.archive);
  EXPECT_EQ(next_entry(&e), CX_ERROR);
}

// Offsets beyond 32 bits must survive both header reads and data skips. TWO's header ends past 3
// GiB, and THREE's data starts past 6 GiB, exactly at `huge.last_data`.
TEST_F(Reader, WalksPastFourGigabytes) {
  HugeArchive huge;
  std::string path = dir_.file("huge.arq");
  ASSERT_TRUE(huge.write(path));
  EntryInfo e = {};
  e.archive = open_read(path);
  ASSERT_EQ(first_entry(&e), 0);
  EXPECT_STREQ(e.name, "ONE");
  ASSERT_EQ(next_entry(&e), 0);
  EXPECT_STREQ(e.name, "TWO");
  EXPECT_GT(arc_tell(e.archive), int64_t{3} << 30);
  ASSERT_EQ(next_entry(&e), 0);
  EXPECT_STREQ(e.name, "THREE");
  EXPECT_EQ(arc_tell(e.archive), huge.last_data);
  EXPECT_GT(huge.last_data, int64_t{6} << 30);
  // Nothing follows THREE's data, so the next header read fails.
  EXPECT_EQ(next_entry(&e), CX_BADHEADER);
}

// ---------------------------------------------------------------------------
// The archive check

TEST_F(Reader, CheckArchive) {
  // An export with 20000 filler bytes must be scanned. A plain archive starts directly with an
  // entry.
  Bytes exp = ab::export_file(Bytes(20000, 0x11), {ab::stored("A", bytes_of("a"))});
  Bytes plain = ab::archive({ab::stored("A", bytes_of("a"))});
  // An entry with an empty name: `read_entry` rejects it with CX_NONAME, yet `check_archive`
  // accepts the file.
  Bytes no_name = ab::export_file(Bytes(100, 0x11), {ab::stored("", bytes_of("a"))});
  ab::Entry newer = ab::stored("A", {});
  newer.version = 0x40;
  std::filesystem::create_directory(dir_.path() / "sub.d");
  struct {
    const char* what;
    const char* file;  // written, unless null
    Bytes bytes;
    std::string path;  // as passed, relative to the test directory
    int expect;
  } cases[] = {
      {"export", "x.exe", exp, "x.exe", 0},
      {"trailing blanks", "x.exe", exp, "x.exe  ", 0},
      // Windows adds ".arq" to a name without extension; POSIX takes the
      // name as it stands.
      {"no extension: .arq added", "x.arq", plain, "x", pf::kDriveLetters ? 0 : CX_NOEXIST},
      {"no extension: only the .arq is looked at", "y", exp, "y", pf::kDriveLetters ? CX_NOEXIST : 0},
      {".arq in any case starts at 0", "p.ARQ", plain, "p.ARQ", 0},
      {".arq is not scanned", "q.arq", exp, "q.arq", CX_BADARCHIVE},
      {"a dotted directory gives an extension", "sub.d/z", exp, "sub.d/z", 0},
      {"a leading dot is no extension", ".hidden.arq", plain, ".hidden", pf::kDriveLetters ? 0 : CX_NOEXIST},
      {"missing", nullptr, {}, "missing.exe", CX_NOEXIST},
      {"first entry beyond the window", "far.exe",
       ab::export_file(Bytes(kScanWindow, 0x11), {ab::stored("A", {})}), "far.exe", CX_BADARCHIVE},
      {"empty name is accepted", "n.exe", no_name, "n.exe", 0},
      {"newer version", "v.arq", ab::entry(newer), "v.arq", CX_BADARCHIVE},
      {"empty file", "e.exe", {}, "e.exe", CX_BADARCHIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file) write(c.file, c.bytes);
    EXPECT_EQ(check_archive(dir_.file(c.path).c_str()), c.expect);
    // Opening x.exe gets slot 0 only if `check_archive` released every slot it used.
    // `arc_close(0)` frees it again for the next case.
    EXPECT_EQ(arc_open(dir_.file("x.exe").c_str(), ARC_READ), 0);  // no slot left in use
    arc_close(0);
  }
  // Both a null name and an empty name are refused before any file is opened.
  EXPECT_EQ(check_archive(nullptr), CX_BADARG);
  EXPECT_EQ(check_archive(""), CX_BADARG);
}

TEST_F(Reader, CheckArchiveFailures) {
  std::string path = write("x.exe", ab::export_file(Bytes(100, 0x11), {ab::stored("A", {})}));
  // With the heap capped at 1 byte, no scan buffer can be allocated.
  limit_heap(1);
  EXPECT_EQ(check_archive(path.c_str()), CX_BADMEM);
  limit_heap(0);
  // Every handle slot is taken, so `check_archive` cannot open the file and gets CX_BADHANDLE
  // instead of a scan result.
  for (int i = 0; i < kArcSlots; i++) ASSERT_GE(open_read(path), 0);
  EXPECT_EQ(check_archive(path.c_str()), CX_BADHANDLE);
}

// Only methods 1 and 2 have names, each padded to seven characters, as the trailing blank in
// "Stored " shows. Every other value gives "Unknown", including 0x102, whose low byte is 2.
TEST(MethodName, SevenCharactersEach) {
  EXPECT_STREQ(method_name(0), "Unknown");
  EXPECT_STREQ(method_name(1), "Stored ");
  EXPECT_STREQ(method_name(2), "Crushed");
  EXPECT_STREQ(method_name(3), "Unknown");
  EXPECT_STREQ(method_name(0x102), "Unknown");
}

}  // namespace
