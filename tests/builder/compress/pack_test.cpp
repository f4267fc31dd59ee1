// The archive library: archives it writes read back through the stub's
// reader and engine into equal files; its header bytes; its events; its
// statuses; reading back and the open-file table; the pieces it is made of.
#include "builder/compress/pack.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder/compress/crush_decision.h"
#include "builder/compress/pack_names.h"
#include "builder/compress/pack_writer.h"
#include "cipher/crypt_file.h"
#include "cipher/format.h"
#include "platform/platform.h"
#include "stub/archive/crc32.h"
#include "support/test_util.h"
#include "tools/archive_io.h"

namespace {

namespace fs = std::filesystem;
using testutil::Bytes;
using testutil::TempDir;

// Every test leaves the library as a fresh process would have it.
class PackTest : public ::testing::Test {
 protected:
  // pack_shutdown after each test clears the library's state (open handles, handlers, any archive
  // begun), so the next test starts as a fresh process would.
  void TearDown() override { pack_shutdown(); }
  TempDir tmp;
};

// Native form of a path written with "/".
std::string native(std::string p) {
  // Turns every '/' into the platform separator; on POSIX this changes nothing.
  std::replace(p.begin(), p.end(), '/', pf::kSeparator);
  return p;
}

// Builds deterministic text from a seven-word vocabulary, so it is redundant enough for Crushed,
// and cuts it to exactly n bytes.
Bytes text_bytes(size_t n, uint32_t seed) {
  static const char* words[] = {"archive ", "entry ", "stored ", "crushed ", "the ", "file ", "of "};
  Bytes b;
  uint32_t x = seed;
  while (b.size() < n) {
    // A linear congruential step; the word is picked from bits 16 and up because the low bits of
    // such a generator repeat with short periods.
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 7];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

// n bytes of plaintext whose 512-byte chunks repeat, encrypted in place the
// way the builder encrypts before it packs: equal chunks stay equal.
Bytes encrypted_bytes(const TempDir& t, size_t n) {
  Bytes plain(n);
  // Byte i holds (i / 512) % 5, so every 512-byte chunk is uniform and chunks repeat every five:
  // chunk 0 equals chunk 5. After encryption equal chunks stay equal, which Crushed can match.
  for (size_t i = 0; i < n; i++) plain[i] = (uint8_t)(i / 512 % 5);
  std::string path = t.file("plain.dat");
  testutil::write_file(path, plain);
  uint8_t key[kKeySize], pass[kKeySize];
  for (int i = 0; i < kKeySize; i++) key[i] = (uint8_t)(i * 7 + 1);
  make_password_key("secret", pass);
  EXPECT_EQ(CryptFileInPlace(path.c_str(), key, pass, kCryptEncrypt), 0);
  Bytes out = testutil::read_file(path);
  fs::remove(path);
  return out;
}

void set_mtime(const std::string& path, int64_t seconds) {
  pf::FileTimes t;
  // Times are in nanoseconds; the access time is set along with the modification time.
  t.modified = t.accessed = seconds * 1000000000;
  ASSERT_TRUE(pf::set_times(path.c_str(), t));
}

int64_t mtime_of(const std::string& path) {
  pf::FileTimes t;
  EXPECT_TRUE(pf::get_times(path.c_str(), &t));
  // Converts nanoseconds to whole seconds rounded toward minus infinity, since integer division
  // truncates toward zero. Example: -1500000000 ns divides to -1 with remainder -500000000, which
  // is below 0, so the result is -2.
  return t.modified / 1000000000 - (t.modified % 1000000000 < 0 ? 1 : 0);
}

bool read_only(const std::string& path) {
  uint32_t a = 0;
  EXPECT_TRUE(pf::get_attributes(path.c_str(), &a));
  return a & pf::kAttrReadOnly;
}

// One file of a round trip: where it lies below the input folder, what it
// holds, and what the entry should be.
struct Input {
  std::string rel;
  Bytes content;
  bool read_only = false;
  // Entry names use '\' between folders, whatever the platform.
  std::string entry;   // expected entry name
  // 1 means stored, 2 Crushed, 0 leaves the method unchecked.
  int method = 0;      // expected method, 0: either
};

// Writes each input below "in/" and returns their native paths in input order, which is the order
// they will be packed.
std::vector<std::string> make_inputs(const TempDir& t, const std::vector<Input>& inputs) {
  std::vector<std::string> paths;
  int64_t mtime = 1100000000;
  for (const Input& in : inputs) {
    std::string p = native(t.file("in/" + in.rel));
    fs::create_directories(fs::path(p).parent_path());
    testutil::write_file(p, in.content);
    // The pre-increment gives the first file 1100003601 and each later one 3601 seconds more, so
    // every file has its own time and a swapped time is caught.
    set_mtime(p, mtime += 3601);
    if (in.read_only) {
      EXPECT_TRUE(pf::set_attributes(p.c_str(), pf::kAttrReadOnly));
    }
    paths.push_back(p);
  }
  return paths;
}

// The entries of an archive as the library's own walk sees them.
struct Listed {
  std::string name;
  uint32_t compressed, original, method;
};

// Opens the archive with mode 1 (read) and puts the handle into the record at kRecHandle.
// find_first and find_next then refill the same record, until a nonzero status ends the walk; that
// status is returned through end_status.
std::vector<Listed> list_entries(const std::string& archive, int* end_status = nullptr) {
  std::vector<Listed> out;
  uint8_t rec[kPackRecordSize] = {};
  int h = pack_open(archive.c_str(), 1);
  EXPECT_GE(h, 0);
  store_le32(rec + kRecHandle, (uint32_t)h);
  int st = pack_find_first(rec);
  for (; st == 0; st = pack_find_next(rec))
    out.push_back({rec_name(rec), load_le32(rec + kRecCompressed), load_le32(rec + kRecOriginal), rec[kRecMethod]});
  if (end_status) *end_status = st;
  pack_close(h);
  return out;
}

size_t count_files(const fs::path& dir) {
  size_t n = 0;
  // Counts regular files in all subfolders; folders themselves do not count.
  for (auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// ---------------------------------------------------------------------------
// Round trips: library -> stub reader and engine -> files equal to the inputs.

struct RoundTrip {
  const char* what;
  std::vector<Input> inputs;
};

// Each entry is named relative to the deepest folder common to all inputs. "deep/deeper/only.bin"
// alone becomes "only.bin", while a/b/c.txt beside a/d.txt becomes "b\c.txt".
std::vector<RoundTrip> round_trips(const TempDir& t) {
  return {
      {"empty files", {{"e1.txt", {}, false, "e1.txt", 1}, {"sub/e2", {}, false, "sub\\e2", 1}}},
      {"one file gets its bare name", {{"deep/deeper/only.bin", testutil::random_bytes(1000, 1), false, "only.bin", 1}}},
      {"nested folders",
       {{"a/b/c.txt", text_bytes(3000, 2), false, "b\\c.txt", 2},
        {"a/d.txt", text_bytes(70000, 3), false, "d.txt", 2},
        {"a/b/e/f.bin", testutil::random_bytes(65536, 4), false, "b\\e\\f.bin", 1}}},
      {"equal names in different folders",
       {{"x/same.txt", text_bytes(500, 5), false, "x\\same.txt", 0},
        {"y/same.txt", text_bytes(600, 6), false, "y\\same.txt", 0}}},
      {"large files with repeated chunks",
       {{"big/enc.bin", encrypted_bytes(t, 1 << 20), false, "enc.bin", 2},
        {"big/rand.bin", testutil::random_bytes(600 * 1024 + 1, 7), false, "rand.bin", 1}}},
      {"read-only files",
       {{"ro/locked.txt", text_bytes(100, 8), true, "locked.txt", 0},
        {"ro/open.txt", text_bytes(100, 9), false, "open.txt", 0},
        {"ro/empty", {}, true, "empty", 1}}},
  };
}

// Each case packs into its own TempDir, checks the listing, then unpacks and compares contents,
// read-only flags and modification times with the sources.
TEST_F(PackTest, ArchivesReadBackThroughTheStubIntoEqualFiles) {
  for (const RoundTrip& rt : round_trips(tmp)) {
    SCOPED_TRACE(rt.what);
    TempDir t;
    std::vector<std::string> paths = make_inputs(t, rt.inputs);
    std::string archive = t.file("out.orv");
    ASSERT_EQ(pack_files(archive, paths), 0);

    std::vector<Listed> listed = list_entries(archive);
    ASSERT_EQ(listed.size(), rt.inputs.size());
    for (size_t i = 0; i < listed.size(); i++) {
      const Input& in = rt.inputs[i];
      EXPECT_EQ(listed[i].name, in.entry);
      EXPECT_EQ(listed[i].original, in.content.size());
      // A compressed size never exceeds the original, because an entry that Crushed cannot shrink
      // is stored instead.
      EXPECT_LE(listed[i].compressed, listed[i].original) << in.entry;
      if (in.method) {
        EXPECT_EQ(listed[i].method, (uint32_t)in.method) << in.entry;
      }
    }

    std::string out = native(t.file("x"));
    fs::create_directory(out);
    std::vector<std::string> names;
    ASSERT_EQ(unpack_archive(archive, out, &names), 0);
    EXPECT_EQ(count_files(out), rt.inputs.size());
    for (size_t i = 0; i < rt.inputs.size(); i++) {
      const Input& in = rt.inputs[i];
      std::string got = native(out + "/" + in.entry);
      // Entry names carry '\'; this turns them into native separators before opening the unpacked
      // file.
      std::replace(got.begin(), got.end(), '\\', pf::kSeparator);
      EXPECT_TRUE(testutil::read_file(got) == in.content) << in.entry;
      EXPECT_EQ(read_only(got), in.read_only) << in.entry;
      EXPECT_EQ(mtime_of(got), mtime_of(paths[i])) << in.entry;
    }
  }
}

// EntryWriter is driven directly, bypassing pack_files, so the writer is forced to attempt Crushed
// on a single file.
TEST_F(PackTest, FallsBackToStoredWhenCrushedDoesNotShrinkALargeFile) {
  // Forced to try Crushed on random bytes, the writer has to cut the attempt
  // off again and store the file right behind the header.
  Bytes content = testutil::random_bytes(300 * 1024, 11);
  std::string src = tmp.file("r.bin"), archive = tmp.file("a.orv");
  testutil::write_file(src, content);
  uint8_t rec[kPackRecordSize] = {};
  PackProgress progress;
  progress.record = rec;
  {
    ArchiveOut out;
    ASSERT_TRUE(out.create(archive.c_str()));
    EntryWriter w(&out, CrushLevel::kFast, &progress, 1000);
    ASSERT_EQ(w.write(src.c_str(), "r.bin"), 0);
    ASSERT_TRUE(out.close());
  }
  // Method 1: the Crushed attempt was abandoned and the file was stored.
  EXPECT_EQ(rec[kRecMethod], 1);
  // 41 fixed header bytes, plus the 5 bytes of "r.bin", plus the content verbatim: nothing of the
  // abandoned Crushed attempt remains in the archive.
  EXPECT_EQ(fs::file_size(archive), 41 + 5 + content.size());
  std::string x = tmp.file("x");
  fs::create_directory(x);
  ASSERT_EQ(unpack_archive(archive, x), 0);
  EXPECT_TRUE(testutil::read_file(native(x + "/r.bin")) == content);
}

// ---------------------------------------------------------------------------
// The bytes of one entry.

struct LayoutCase {
  const char* what;
  Bytes content;
  bool read_only;
  int64_t mtime;
  uint8_t method;
  uint16_t mode;
};

// Reads one entry's bytes at fixed offsets around a name of n = 14 bytes. The offsets are:
// signature at 0, a zero at 4, version at 5 (at most 0x31), name length at 6, name at 8, then
// mtime, mode, two zero words, packed size, original size, CRC, method and the bytes 3 and 0.
// Eight zero bytes follow, and the data starts at 41 + n.
TEST_F(PackTest, WritesEachEntryAsTheStubReadsIt) {
  // Mode 0x8180 is a regular file with owner read and write bits. Read-only drops the owner write
  // bit, giving 0x8100.
  const LayoutCase cases[] = {
      {"random bytes are stored", testutil::random_bytes(100, 3), false, 1200000000, 1, 0x8180},
      {"text is crushed", text_bytes(10000, 4), false, 1300000000, 2, 0x8180},
      {"read-only, before 1970", testutil::random_bytes(10, 5), true, -1000000, 1, 0x8100},
  };
  // The CRC table must exist before crc_add_block is used at the end of each case.
  crc_table_build();
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    // The mixed-case, two-dot name is stored byte for byte as the entry name.
    std::string src = t.file("Mixed.Case.TXT"), archive = t.file("a.orv");
    testutil::write_file(src, c.content);
    set_mtime(src, c.mtime);
    if (c.read_only) pf::set_attributes(src.c_str(), pf::kAttrReadOnly);
    ASSERT_EQ(pack_files(archive, {src}), 0);

    Bytes a = testutil::read_file(archive);
    const size_t n = 14;
    ASSERT_GE(a.size(), 41 + n);
    auto u16 = [&](size_t o) { return (uint32_t)(a[o] | a[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    EXPECT_EQ(u32(0), 0x01045767u);  // 67 57 04 01
    EXPECT_EQ(a[4], 0);
    EXPECT_LE(a[5], 0x31);
    EXPECT_EQ(u16(6), n);
    EXPECT_EQ(std::string(a.begin() + 8, a.begin() + 8 + n), "Mixed.Case.TXT");
    // The time is read back as a signed 32-bit value, so the pre-1970 -1000000 survives.
    EXPECT_EQ((int32_t)u32(8 + n), c.mtime);
    EXPECT_EQ(u16(12 + n), c.mode);
    EXPECT_EQ(u32(14 + n), 0u);  // both kept words
    uint32_t packed = u32(18 + n);
    EXPECT_EQ(u32(22 + n), c.content.size());
    EXPECT_EQ(a[30 + n], c.method);
    EXPECT_EQ(a[31 + n], 3);
    EXPECT_EQ(a[32 + n], 0);
    EXPECT_TRUE(std::all_of(a.begin() + 33 + n, a.begin() + 41 + n, [](uint8_t b) { return b == 0; }));
    // The archive ends exactly where the entry's packed data does.
    ASSERT_EQ(a.size(), 41 + n + packed);  // no extra bytes, nothing behind
    const uint8_t* data = a.data() + 41 + n;
    // The CRC covers the packed bytes as stored, not the original content; it is the complemented
    // running CRC.
    EXPECT_EQ(u32(26 + n), ~crc_add_block(0xFFFFFFFFu, data, packed));
    if (c.method == 1) {
      EXPECT_TRUE(Bytes(data, data + packed) == c.content);
    } else {
      EXPECT_LT(packed, c.content.size());
    }
  }
}

// ---------------------------------------------------------------------------
// Events during processing.

struct Event {
  int32_t event, value;
  std::string text;
};
// The handler is a plain function with no context argument, so the events are collected in a
// global that each test clears first.
std::vector<Event> g_events;

// Returning 0 lets processing go on; stop_after_first_block below shows that a nonzero return
// stops it.
int record_event(uint8_t* rec, int32_t event, int32_t value) {
  g_events.push_back({event, value, rec_name(rec)});
  return 0;
}

TEST_F(PackTest, ReportsEachFileFromZeroToItsSizeInStepsOfAtMost64KiB) {
  std::vector<Input> inputs = {{"d/big.bin", testutil::random_bytes(200000, 1), false, "big.bin"},
                               {"d/none", {}, false, "none"},
                               {"d/small.txt", text_bytes(3000, 2), false, "small.txt"}};
  std::vector<std::string> paths = make_inputs(tmp, inputs);
  g_events.clear();
  ASSERT_EQ(pack_files(tmp.file("a.orv"), paths, record_event), 0);

  // Each file's events start with value 0, then rise in steps of at most 65536 until they reach
  // the file size. The next 0 begins the next file. The empty file has only its 0 event, so last
  // stays 0, which equals its size. The 200000-byte file needs at least four steps, since 3 ×
  // 65536 = 196608.
  size_t e = 0;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.entry);
    ASSERT_LT(e, g_events.size());
    EXPECT_EQ(g_events[e].event, PACK_EV_BYTES);
    EXPECT_EQ(g_events[e].value, 0);
    int32_t last = 0;
    for (e++; e < g_events.size() && g_events[e].value != 0; e++) {
      EXPECT_EQ(g_events[e].event, PACK_EV_BYTES);
      EXPECT_EQ(g_events[e].text, in.entry);
      EXPECT_GT(g_events[e].value, last);
      EXPECT_LE(g_events[e].value - last, 65536);
      last = g_events[e].value;
    }
    EXPECT_EQ(last, (int32_t)in.content.size());
  }
  // No events follow the last file's.
  EXPECT_EQ(e, g_events.size());
}

// ---------------------------------------------------------------------------
// Statuses and calling order.

// Starts the library and begins archive: the status of adding each path.
std::vector<int> begin_and_add(const std::string& archive, const std::vector<std::string>& paths) {
  // Uses pack_start and pack_begin, then collects the status of each pack_add in order; the
  // archive stays begun for the caller to process and finish.
  std::vector<int> st;
  EXPECT_EQ(pack_start(), 0);
  EXPECT_EQ(pack_begin(archive.c_str()), 0);
  for (const std::string& p : paths) st.push_back(pack_add(p.c_str()));
  return st;
}

TEST_F(PackTest, RefusesCallsOutOfOrder) {
  std::string f = tmp.file("f.txt"), archive = tmp.file("a.orv");
  testutil::write_file(f, "content");
  // pack_begin before pack_start is an error.
  EXPECT_EQ(pack_begin(archive.c_str()), CX_ERROR);  // not started
  ASSERT_EQ(pack_start(), 0);
  EXPECT_EQ(pack_add(f.c_str()), CX_ERROR);  // nothing begun
  EXPECT_EQ(pack_process(), CX_ERROR);
  ASSERT_EQ(pack_begin(archive.c_str()), 0);
  // A second pack_begin while an archive is begun gives CX_BUSY, not an error.
  EXPECT_EQ(pack_begin(archive.c_str()), CX_BUSY);
  ASSERT_EQ(pack_add(f.c_str()), 0);
  ASSERT_EQ(pack_process(), 0);
  // Once pack_process has written the archive, neither adding nor processing again is allowed.
  EXPECT_EQ(pack_add(f.c_str()), CX_ERROR);  // already written
  EXPECT_EQ(pack_process(), CX_ERROR);
  EXPECT_EQ(pack_finish(), 0);
  EXPECT_EQ(list_entries(archive).size(), 1u);
  // The two files are f.txt and a.orv.
  EXPECT_EQ(count_files(tmp.path()), 2u);  // no temporary file left
  // After pack_finish another archive may be begun without starting the library again.
  EXPECT_EQ(pack_begin(tmp.file("b.orv").c_str()), 0);  // a new archive may begin
  // Handler number 102 is refused with CX_BADARG, while HANDLER_OVERWRITE is accepted.
  EXPECT_EQ(pack_set_handler(102, record_event), CX_BADARG);
  EXPECT_EQ(pack_set_handler(HANDLER_OVERWRITE, record_event), 0);
}

TEST_F(PackTest, BeginRefusesArchivePathsThatCannotBeWritten) {
  fs::create_directory(tmp.file("dir"));
  ASSERT_EQ(pack_start(), 0);
  EXPECT_EQ(pack_begin(""), CX_BADARG);
  EXPECT_EQ(pack_begin(tmp.file("dir").c_str()), CX_BADHANDLE);
  EXPECT_EQ(pack_begin(native(tmp.file("missing/a.orv")).c_str()), CX_BADHANDLE);
  // The refused begins created no file; the folder "dir" is not counted.
  EXPECT_EQ(count_files(tmp.path()), 0u);
}

TEST_F(PackTest, AddRefusesWhatCannotBeAnEntryAndWritesNothing) {
  std::string archive = tmp.file("a.orv");
  std::string huge = tmp.file("huge.bin"), largest = tmp.file("largest.bin");
  testutil::write_file(huge, "");
  testutil::write_file(largest, "");
  // 0x100000000 is 2^32, one past 0xFFFFFFFF, the largest size a 32-bit field holds. Resizing
  // makes both files without writing their bytes.
  fs::resize_file(huge, 0x100000000ull);  // sparse: one byte past the 32-bit sizes
  fs::resize_file(largest, 0xFFFFFFFFull);
  std::vector<std::string> paths = {tmp.file("missing.txt"), tmp.path().string(), "", huge, largest};
  // A missing file, a folder, an empty path and a file too large for 32 bits are refused; the file
  // of exactly 0xFFFFFFFF bytes is accepted.
  EXPECT_EQ(begin_and_add(archive, paths), (std::vector<int>{CX_BADARG, CX_BADARG, CX_BADARG, CX_BADARG, 0}));
  // Finishing without pack_process writes no archive at all.
  pack_finish();
  EXPECT_FALSE(fs::exists(archive));
  fs::remove(huge), fs::remove(largest);
  EXPECT_EQ(count_files(tmp.path()), 0u);  // nor a temporary file
}

// "d/e/../f.txt" and "d/./f.txt" reduce to the same file as "d/f.txt", so only one entry is
// written, named bare because it is alone.
TEST_F(PackTest, AddsAFileOnceHoweverItsPathIsSpelt) {
  fs::create_directories(tmp.file("d/e"));
  std::string f = native(tmp.file("d/f.txt"));
  testutil::write_file(f, "once");
  std::string again = native(tmp.file("d/e/../f.txt")), dotted = native(tmp.file("d/./f.txt"));
  ASSERT_EQ(pack_files(tmp.file("a.orv"), {f, again, dotted}), 0);
  std::vector<Listed> listed = list_entries(tmp.file("a.orv"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "f.txt");
}

// A relative path is resolved when it is added, so pack_process reads src/sub/f.txt even though
// the current folder has moved to "elsewhere".
TEST_F(PackTest, ReadsFilesFromWhereTheyWereAddedAfterAChangeOfDirectory) {
  fs::create_directories(tmp.file("src/sub"));
  fs::create_directories(tmp.file("elsewhere/sub"));
  testutil::write_file(native(tmp.file("src/sub/f.txt")), "right");
  testutil::write_file(native(tmp.file("elsewhere/sub/f.txt")), "wrong");
  char cwd[4096];
  ASSERT_TRUE(pf::current_directory(cwd, sizeof cwd));
  ASSERT_TRUE(pf::change_directory(tmp.file("src").c_str()));
  std::vector<int> added = begin_and_add(tmp.file("a.orv"), {native("sub/f.txt")});
  ASSERT_TRUE(pf::change_directory(tmp.file("elsewhere").c_str()));
  int st = pack_process();
  // The old folder is restored before any ASSERT can return early, so a failure does not leave the
  // process in the scratch folder.
  pf::change_directory(cwd);
  EXPECT_EQ(added, std::vector<int>{0});
  ASSERT_EQ(st, 0);
  pack_finish();
  std::string x = tmp.file("x");
  fs::create_directory(x);
  ASSERT_EQ(unpack_archive(tmp.file("a.orv"), x), 0);
  EXPECT_TRUE(testutil::read_file(native(x + "/f.txt")) == testutil::bytes_of("right"));
}

// Alone, the deep file is named "f1.txt". Adding b/f2.txt would move the common folder up to the
// scratch folder and rename it "a\" + 250 d's + "\f1.txt", which is 259 bytes. The second add is
// therefore refused and the first entry keeps its short name.
TEST_F(PackTest, RefusesAFileThatWouldLengthenANameBeyond254Bytes) {
  // A lone file deep down is named by itself; a second file elsewhere moves
  // the common folder up and would make the first one's name too long.
  if (pf::kDriveLetters) GTEST_SKIP() << "paths this long are beyond the Windows file calls";
  std::string long_dir(250, 'd');
  std::string deep = native(tmp.file("a/" + long_dir + "/f1.txt")), other = native(tmp.file("b/f2.txt"));
  fs::create_directories(fs::path(deep).parent_path());
  fs::create_directories(fs::path(other).parent_path());
  testutil::write_file(deep, "1");
  testutil::write_file(other, "2");
  EXPECT_EQ(begin_and_add(tmp.file("a.orv"), {deep, other}), (std::vector<int>{0, CX_BADARG}));
  ASSERT_EQ(pack_process(), 0);
  pack_finish();
  std::vector<Listed> listed = list_entries(tmp.file("a.orv"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "f1.txt");
}

// The file exists when it is added but is gone by pack_process, which reports CX_NOEXIST. The
// partly written archive is not left behind.
TEST_F(PackTest, ProcessReportsAFileGoneSinceItWasAddedAndLeavesNoArchive) {
  std::string f = tmp.file("gone.txt"), keep = tmp.file("keep.txt"), archive = tmp.file("a.orv");
  testutil::write_file(f, "soon gone");
  testutil::write_file(keep, "kept");
  ASSERT_EQ(begin_and_add(archive, {keep, f}), (std::vector<int>{0, 0}));
  fs::remove(f);
  EXPECT_EQ(pack_process(), CX_NOEXIST);
  pack_finish();
  EXPECT_FALSE(fs::exists(archive));
  // Only keep.txt remains.
  EXPECT_EQ(count_files(tmp.path()), 1u);
}

// A progress handler that asks to stop after the first 64 KiB it is told of.
int stop_after_first_block(uint8_t*, int32_t, int32_t value) { return value > 0 ? CX_ABORTED : 0; }

TEST_F(PackTest, ProcessStopsWhenTheProgressHandlerAsksAndLeavesNoArchive) {
  std::string archive = tmp.file("a.orv");
  std::vector<std::string> paths = make_inputs(
      tmp, {{"in/big.bin", testutil::random_bytes(300000, 3), false, "big.bin"},
            {"in/small.txt", text_bytes(100, 4), false, "small.txt"}});
  ASSERT_EQ(begin_and_add(archive, paths), (std::vector<int>{0, 0}));
  pack_set_handler(HANDLER_PROGRESS, stop_after_first_block);
  EXPECT_EQ(pack_process(), CX_ABORTED);
  pack_finish();
  EXPECT_FALSE(fs::exists(archive));
  // Only the two input files remain: neither the archive nor any other file was left.
  EXPECT_EQ(count_files(tmp.path()), 2u);
}

// ---------------------------------------------------------------------------
// Reading archives back.

Bytes small_archive(const TempDir& t) {
  std::vector<std::string> paths = make_inputs(
      t, {{"p/one.txt", text_bytes(5000, 1), false, "one.txt"},
          {"p/two.bin", testutil::random_bytes(700, 2), false, "two.bin"}});
  std::string archive = t.file("small.orv");
  EXPECT_EQ(pack_files(archive, paths), 0);
  return testutil::read_file(archive);
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The archive check is the stub's own: the archives the library writes pass
// it, alone and behind a stub image, and a file the stub could not open as
// an archive fails it.
TEST_F(PackTest, ChecksArchivesAsTheStubOpensThem) {
  Bytes archive = small_archive(tmp);
  // Six bytes: the signature and version, but no name length.
  Bytes signature_only(archive.begin(), archive.begin() + 6);
  // Cut inside the fixed block behind the name: the stub reads what is
  // there and takes the rest as zeros.
  Bytes cut_fixed(archive.begin(), archive.begin() + 20);
  Bytes too_new = archive;
  // 0x32 is above the highest version byte the writer produces, 0x31.
  too_new[5] = 0x32;
  Bytes stub = testutil::random_bytes(50000, 3);
  // Replacing every 0x67, the signature's first byte, keeps the random stub from holding anything
  // that could be taken for a signature.
  std::replace(stub.begin(), stub.end(), (uint8_t)0x67, (uint8_t)0x66);  // no signature in it
  // The export is laid out as stub bytes, this 12-byte block opening with 67 57 04 02, the
  // archive, and 56 more bytes.
  Bytes preamble = {0x67, 0x57, 0x04, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes export_file = cat({stub, preamble, archive, Bytes(56, 0xAA)});
  struct {
    const char* name;
    Bytes content;
    int status;
  } cases[] = {
      {"plain.orv", archive, 0},
      {"plain.arq", archive, 0},
      {"export.exe", export_file, 0},
      {"export.arq", export_file, CX_BADARCHIVE},  // an .arq file starts with its entry
      {"empty.orv", {}, CX_BADARCHIVE},
      {"noise.orv", stub, CX_BADARCHIVE},
      {"signature.orv", signature_only, CX_BADARCHIVE},
      {"cut.orv", cut_fixed, 0},
      {"new.orv", too_new, CX_BADARCHIVE},
  };
  for (auto& c : cases) {
    testutil::write_file(tmp.file(c.name), c.content);
    EXPECT_EQ(pack_check_archive(tmp.file(c.name).c_str()), c.status) << c.name;
  }
  EXPECT_EQ(pack_check_archive(tmp.file("missing.orv").c_str()), CX_NOEXIST);
  EXPECT_EQ(pack_check_archive(""), CX_BADARG);
  // No extension: where paths carry drive letters the ".arq" file of that
  // name is checked; elsewhere the file as named.
  EXPECT_EQ(pack_check_archive(tmp.file("plain").c_str()), pf::kDriveLetters ? 0 : CX_NOEXIST);
  // With drive letters, "empty" is looked up as "empty.arq", which does not exist, so both
  // platforms give CX_NOEXIST.
  EXPECT_EQ(pack_check_archive(tmp.file("empty").c_str()), CX_NOEXIST);
  EXPECT_TRUE(pack_file_exists(tmp.file("plain.arq").c_str()));
  EXPECT_FALSE(pack_file_exists(tmp.file("plain").c_str()));
}

TEST_F(PackTest, WalksTheEntriesOfAnArchiveAndOfAnExport) {
  Bytes archive = small_archive(tmp);
  Bytes export_file = cat({Bytes(3000, 0x11), {0x67, 0x57, 0x04, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, archive,
                           Bytes(56, 0x67)});
  testutil::write_file(tmp.file("e.exe"), export_file);
  for (const char* name : {"small.orv", "e.exe"}) {
    SCOPED_TRACE(name);
    int end = 0;
    std::vector<Listed> listed = list_entries(tmp.file(name), &end);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "one.txt");
    EXPECT_EQ(listed[0].original, 5000u);
    EXPECT_EQ(listed[1].name, "two.bin");
    EXPECT_EQ(listed[1].original, 700u);
    EXPECT_EQ(listed[1].compressed, 700u);
    // The walk stops with CX_BADHEADER after the last entry. Nothing there reads as an entry
    // header: neither the end of the plain archive nor the 56 bytes of 0x67 behind the export.
    EXPECT_EQ(end, CX_BADHEADER);  // no entry begins at the end or at the trailer
  }
  uint8_t rec[kPackRecordSize] = {};
  // Handle 7 was never opened, so the walk refuses the record.
  store_le32(rec + kRecHandle, 7);
  EXPECT_EQ(pack_find_first(rec), CX_BADHANDLE);
}

// ---------------------------------------------------------------------------
// The open-file table.

TEST_F(PackTest, OpenFilesAppendReadAndRefuseBadHandles) {
  std::string f = tmp.file("x.bin");
  // Mode 4 appends, creating the file if it is missing; mode 1 reads, and mode 0 is refused.
  int h = pack_open(f.c_str(), 4);  // append creates the file
  ASSERT_GE(h, 0);
  for (uint8_t b : {0x67, 0x57}) pack_putc(b, h);
  EXPECT_EQ(pack_write(h, "abc", 3), 3);
  pack_close(h);
  h = pack_open(f.c_str(), 4);  // and appends to what is there
  ASSERT_GE(h, 0);
  EXPECT_EQ(pack_write(h, "de", 2), 2);
  pack_close(h);
  EXPECT_TRUE(testutil::read_file(f) == Bytes({0x67, 0x57, 'a', 'b', 'c', 'd', 'e'}));

  h = pack_open(f.c_str(), 1);
  char buf[8];
  EXPECT_EQ(pack_read(h, buf, 5), 5);
  // Seven bytes were written, so after 5 are read only 2 remain; at the end the read returns 0.
  EXPECT_EQ(pack_read(h, buf, 8), 2);
  EXPECT_EQ(pack_read(h, buf, 8), 0);
  pack_close(h);
  EXPECT_EQ(pack_read(h, buf, 8), CX_BADHANDLE);
  EXPECT_EQ(pack_write(-1, buf, 1), CX_BADHANDLE);
  EXPECT_EQ(pack_open(f.c_str(), 0), CX_BADARG);
  EXPECT_EQ(pack_open(tmp.file("missing").c_str(), 1), CX_ERROR);

  std::vector<int> handles;
  // With every earlier handle closed, twenty opens succeed and the twenty-first finds no free
  // slot. Closing one frees its slot, and the next open returns that same handle.
  for (int i = 0; i < 20; i++) handles.push_back(pack_open(f.c_str(), 1));
  EXPECT_TRUE(std::all_of(handles.begin(), handles.end(), [](int x) { return x >= 0; }));
  EXPECT_EQ(pack_open(f.c_str(), 1), CX_NOSLOT);
  pack_close(handles[3]);
  EXPECT_EQ(pack_open(f.c_str(), 1), handles[3]);
}

// ---------------------------------------------------------------------------
// Pieces: names, the size estimate, the CRC.

packnames::Path path_of(const std::string& root, std::vector<std::string> parts) { return {root, parts, ""}; }

// On different drives or shares there is no common folder, so the root becomes the first part of
// the name, without its colon or leading backslashes: "C:" gives "C\a\f" and "\\s\t" gives
// "s\t\f".
TEST(PackNames, NamesFilesBelowTheirDeepestCommonFolder) {
  struct {
    const char* what;
    std::vector<packnames::Path> files;
    std::vector<std::string> names;
  } cases[] = {
      {"lone file", {path_of("/", {"a", "b", "f"})}, {"f"}},
      {"siblings", {path_of("/", {"a", "f"}), path_of("/", {"a", "g"})}, {"f", "g"}},
      {"nested", {path_of("/", {"a", "b", "f"}), path_of("/", {"a", "g"})}, {"b\\f", "g"}},
      {"equal names", {path_of("/", {"r", "x", "f"}), path_of("/", {"r", "y", "f"})}, {"x\\f", "y\\f"}},
      {"at the root", {path_of("/", {"f"}), path_of("/", {"a", "g"})}, {"f", "a\\g"}},
      {"different drives", {path_of("C:", {"a", "f"}), path_of("D:", {"a", "f"})}, {"C\\a\\f", "D\\a\\f"}},
      {"different shares", {path_of("\\\\s\\t", {"f"}), path_of("C:", {"f"})}, {"s\\t\\f", "C\\f"}},
  };
  for (auto& c : cases) EXPECT_EQ(packnames::entry_names(c.files), c.names) << c.what;
}

TEST(PackNames, TakesPathsApartAgainstTheCurrentFolder) {
  char cwd[4096];
  ASSERT_TRUE(pf::current_directory(cwd, sizeof cwd));
  packnames::Path here, p;
  ASSERT_TRUE(packnames::parse("x.txt", &here));
  EXPECT_EQ(here.parts.back(), "x.txt");
  ASSERT_TRUE(packnames::parse("a/../x.txt", &p));
  EXPECT_EQ(packnames::key_of(p), packnames::key_of(here));
  ASSERT_TRUE(packnames::parse("./b/./y", &p));
  EXPECT_EQ(p.parts.size(), here.parts.size() + 1);
  // Refused are an empty path, a trailing separator, and paths that end in "." or "..", since
  // these name a folder rather than a file.
  for (const char* bad : {"", "dir/", ".", "..", "a/.."}) EXPECT_FALSE(packnames::parse(bad, &p)) << bad;
  if (pf::kDriveLetters) {
    struct {
      const char* path;
      const char* root;
      std::vector<std::string> parts;
    } cases[] = {
        {"C:\\a\\..\\b\\x.txt", "C:", {"b", "x.txt"}},
        {"c:/a/b\\x.txt", "C:", {"a", "b", "x.txt"}},
        {"\\\\server\\share\\d\\x", "\\\\server\\share", {"d", "x"}},
        {"//server/share/x", "\\\\server\\share", {"x"}},
    };
    for (auto& c : cases) {
      ASSERT_TRUE(packnames::parse(c.path, &p)) << c.path;
      EXPECT_EQ(p.root, c.root) << c.path;
      EXPECT_EQ(p.parts, c.parts) << c.path;
    }
    // With drive letters, paths that differ only in letter case share one key, so the same file is
    // not added twice.
    packnames::Path upper, lower;
    ASSERT_TRUE(packnames::parse("C:\\Dir\\File.txt", &upper));
    ASSERT_TRUE(packnames::parse("c:\\dir\\file.TXT", &lower));
    EXPECT_EQ(packnames::key_of(upper), packnames::key_of(lower));
  } else {
    // On POSIX a '\' is an ordinary character, so "c\d" stays one part. The doubled '/' collapses,
    // and ".." drops the "b".
    ASSERT_TRUE(packnames::parse("/a//b/./../c\\d", &p));
    EXPECT_EQ(p.root, "/");
    EXPECT_EQ(p.parts, (std::vector<std::string>{"a", "c\\d"}));
  }
}

TEST(PackNames, AcceptsOnlyNamesTheStubCannotMisplace) {
  // Both '\' and '/' are accepted between parts.
  for (std::string ok : {"f", "a\\b.txt", "a/b"}) EXPECT_TRUE(packnames::name_is_safe(ok)) << ok;
  EXPECT_TRUE(packnames::name_is_safe(std::string(254, 'n')));
  // Refused are empty names, ".." parts, empty parts, leading or trailing separators, ".", colons
  // and control characters.
  for (const char* bad : {"", "..\\f", "a\\..\\f", "a\\\\f", "\\f", "f\\", ".", "C:f", "a\\b:c", "a\tb"})
    EXPECT_FALSE(packnames::name_is_safe(bad)) << bad;
  // 254 bytes is the longest name accepted; 255 is refused.
  EXPECT_FALSE(packnames::name_is_safe(std::string(255, 'n')));
}

TEST(PackEstimate, SeesRepeatsAndSkewButNotNoise) {
  TempDir t;
  Bytes enc = encrypted_bytes(t, 64 * 1024);
  Bytes noise = testutil::random_bytes(64 * 1024, 1);
  Bytes zeros(64 * 1024, 0);
  Bytes text = text_bytes(64 * 1024, 2);
  CrushDecision decision;
  // The estimate as a percentage of the input size. Noise stays near 100%, while zeros, the
  // repeated encrypted chunks and text come out far below it.
  auto share = [&](const Bytes& b) { return 100.0 * decision.estimate(b.data(), b.size()) / b.size(); };
  EXPECT_GE(share(noise), 98.0);
  EXPECT_LT(share(zeros), 5.0);
  EXPECT_LT(share(enc), 10.0);
  EXPECT_LT(share(text), 80.0);
  // Noise is measured again after the other inputs and must give the same result, so the estimate
  // carries no state from one call to the next.
  EXPECT_GE(share(noise), 98.0);  // nothing left over from the calls before
}

}  // namespace
