// The platform layer on the system it was built for.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_util.h"

namespace {

using testutil::Bytes;
using testutil::TempDir;

// Writes 11 bytes, then checks that each seek returns the new absolute position: the end is at 11,
// and seeking to 6 leaves "world" to read. The read asks for 16 bytes and gets the 5 that remain.
// A read at the end still succeeds, with 0 bytes. Setting the size to 5 cuts the file to "hello",
// and a successful close leaves f no longer open.
TEST(Platform, FileReadWriteSeekAndSize) {
  TempDir dir;
  std::string p = dir.file("f.bin");
  pf::File f;
  pf::Cause cause;
  ASSERT_TRUE(pf::file_open(&f, p.c_str(), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate, &cause));
  ASSERT_TRUE(pf::file_write(f, "hello world", 11, &cause));
  EXPECT_EQ(11, pf::file_seek(f, 0, pf::kSeekEnd, &cause));
  EXPECT_EQ(6, pf::file_seek(f, 6, pf::kSeekSet, &cause));
  // Zero-filled so the 5 bytes read end in a NUL and EXPECT_STREQ can compare them.
  char buf[16] = {0};
  uint32_t got = 0;
  ASSERT_TRUE(pf::file_read(f, buf, sizeof buf, &got, &cause));
  EXPECT_EQ(5u, got);
  EXPECT_STREQ("world", buf);
  ASSERT_TRUE(pf::file_read(f, buf, sizeof buf, &got, &cause));
  EXPECT_EQ(0u, got);
  ASSERT_TRUE(pf::file_set_size(f, 5, &cause));
  EXPECT_TRUE(pf::file_close(&f, &cause));
  EXPECT_FALSE(f.open());
  EXPECT_EQ(testutil::bytes_of("hello"), testutil::read_file(p));
}

// far is 5 << 30 = 5368709120, above 2^32 = 4294967296, so a position cut to 32 bits would read
// 1073741824 and fail the checks. Seeking there past the end and writing one byte makes the file
// far + 1 bytes long. The stream functions must then reach the same offset through a C FILE.
TEST(Platform, PositionsBeyondFourGigabytes) {
  TempDir dir;
  std::string p = dir.file("big.bin");
  pf::File f;
  ASSERT_TRUE(pf::file_open(&f, p.c_str(), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate, nullptr));
  const int64_t far = 5LL << 30;
  ASSERT_EQ(far, pf::file_seek(f, far, pf::kSeekSet, nullptr));
  ASSERT_TRUE(pf::file_write(f, "Z", 1, nullptr));
  EXPECT_EQ(far + 1, pf::file_seek(f, 0, pf::kSeekEnd, nullptr));
  pf::file_close(&f, nullptr);

  FILE* s = fopen(p.c_str(), "rb");
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(0, pf::stream_seek(s, far, SEEK_SET));
  EXPECT_EQ(far, pf::stream_tell(s));
  EXPECT_EQ('Z', pf::stream_getc(s));
  EXPECT_EQ(EOF, pf::stream_getc(s));
  // The file ends at far + 1, so one byte back from the end is the 'Z' at far.
  ASSERT_EQ(0, pf::stream_seek(s, -1, SEEK_END));
  EXPECT_EQ(far, pf::stream_tell(s));
  fclose(s);
}

// Each failed open fills cause. A missing file is not found, and a path through missing folders
// may come back as either of two causes. An empty name is a bad path, and a folder opened for
// reading and writing is refused with access denied.
TEST(Platform, OpenFailureCauses) {
  TempDir dir;
  pf::File f;
  // Starts at none, so the first check can only pass if file_open itself set the cause.
  pf::Cause cause = pf::kCauseNone;
  EXPECT_FALSE(pf::file_open(&f, dir.file("absent").c_str(), pf::kOpenRead, &cause));
  EXPECT_EQ(pf::kCauseNotFound, cause);
  std::string deep = (dir.path() / "no" / "such" / "file").string();
  EXPECT_FALSE(pf::file_open(&f, deep.c_str(), pf::kOpenRead, &cause));
  // Streaming cause prints its actual value when neither expected cause matched.
  EXPECT_TRUE(cause == pf::kCauseBadPath || cause == pf::kCauseNotFound) << cause;
  EXPECT_FALSE(pf::file_open(&f, "", pf::kOpenRead, &cause));
  EXPECT_EQ(pf::kCauseBadPath, cause);
  // A directory is not a file.
  EXPECT_FALSE(pf::file_open(&f, dir.path().string().c_str(), pf::kOpenRead | pf::kOpenWrite, &cause));
  EXPECT_EQ(pf::kCauseAccessDenied, cause);
}

// While a holds the file exclusively, a second exclusive open fails with a sharing violation. Only
// closing a lets b in.
TEST(Platform, ExclusiveOpenShutsOthersOut) {
  TempDir dir;
  std::string p = dir.file("x");
  testutil::write_file(p, "x");
  pf::File a, b;
  pf::Cause cause;
  ASSERT_TRUE(pf::file_open(&a, p.c_str(), pf::kOpenRead | pf::kOpenExclusive, &cause));
  EXPECT_FALSE(pf::file_open(&b, p.c_str(), pf::kOpenRead | pf::kOpenExclusive, &cause));
  EXPECT_EQ(pf::kCauseSharingViolation, cause);
  pf::file_close(&a, nullptr);
  EXPECT_TRUE(pf::file_open(&b, p.c_str(), pf::kOpenRead | pf::kOpenExclusive, &cause));
  pf::file_close(&b, nullptr);
}

// Read-only is set and read back, and make_writable clears it again.
TEST(Platform, AttributesAndTimes) {
  TempDir dir;
  std::string p = dir.file("a.txt");
  testutil::write_file(p, "a");
  uint32_t attrs = 0;
  ASSERT_TRUE(pf::get_attributes(p.c_str(), &attrs));
  EXPECT_FALSE(attrs & pf::kAttrReadOnly);
  ASSERT_TRUE(pf::set_attributes(p.c_str(), pf::kAttrReadOnly));
  ASSERT_TRUE(pf::get_attributes(p.c_str(), &attrs));
  EXPECT_TRUE(attrs & pf::kAttrReadOnly);
  ASSERT_TRUE(pf::make_writable(p.c_str()));
  ASSERT_TRUE(pf::get_attributes(p.c_str(), &attrs));
  EXPECT_FALSE(attrs & pf::kAttrReadOnly);

  if (!pf::kDriveLetters) {
    // Attributes read from one file give another its permissions.
    namespace fs = std::filesystem;
    std::string other = dir.file("other.txt");
    testutil::write_file(other, "o");
    // For each mode, the read-only bit must be set exactly when owner_write is absent. Handing the
    // same attrs to another file must reproduce the whole mode, so attrs carries more than the
    // read-only flag. For example, owner_read | others_read has no owner_write, so attrs has
    // kAttrReadOnly, and other ends up with exactly those two read bits.
    for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                           fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                           fs::perms::owner_read | fs::perms::others_read}) {
      fs::permissions(p, mode);
      ASSERT_TRUE(pf::get_attributes(p.c_str(), &attrs));
      EXPECT_EQ((mode & fs::perms::owner_write) == fs::perms::none, (attrs & pf::kAttrReadOnly) != 0);
      ASSERT_TRUE(pf::set_attributes(other.c_str(), attrs));
      EXPECT_EQ(mode, fs::status(other).permissions());
    }
    // Puts p back to owner read and write before the time checks below.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Times are in nanoseconds: seconds since the epoch multiplied by 1000000000.
  pf::FileTimes t;
  t.modified = 946684800LL * 1000000000;  // 2000-01-01
  t.accessed = 978307200LL * 1000000000;  // 2001-01-01
  ASSERT_TRUE(pf::set_times(p.c_str(), t));
  pf::FileTimes got;
  ASSERT_TRUE(pf::get_times(p.c_str(), &got));
  EXPECT_EQ(t.modified, got.modified);
  EXPECT_EQ(t.accessed, got.accessed);
  // A name that does not exist has no times to read.
  EXPECT_FALSE(pf::get_times(dir.file("absent").c_str(), &got));

  // Through an open file: the times stay when it is closed.
  std::string q = dir.file("open.txt");
  pf::File f;
  // Times set through the handle must survive the close that follows, even though data was written
  // before them.
  ASSERT_TRUE(pf::file_open(&f, q.c_str(), pf::kOpenNew, nullptr));
  ASSERT_TRUE(pf::file_write(f, "data", 4, nullptr));
  EXPECT_TRUE(pf::file_set_times(f, t));
  ASSERT_TRUE(pf::file_close(&f, nullptr));
  ASSERT_TRUE(pf::get_times(q.c_str(), &got));
  EXPECT_EQ(t.modified, got.modified);
  EXPECT_EQ(t.accessed, got.accessed);
  // Closing emptied f, so setting times through it fails.
  EXPECT_FALSE(pf::file_set_times(f, t));  // closed
}

// What an open file says of itself is what its name says; what is set
// through a handle is what the name shows afterwards.
TEST(Platform, StatusThroughAnOpenFile) {
  // The status is taken through a read-only handle. After the close it is compared with what the
  // name gives: 12 bytes, the times set above, the same attribute bits and the same identity.
  TempDir dir;
  std::string p = dir.file("a.txt"), q = dir.file("b.txt");
  testutil::write_file(p, "twelve bytes");
  pf::FileTimes t;
  t.modified = 946684800LL * 1000000000;  // 2000-01-01
  t.accessed = 978307200LL * 1000000000;  // 2001-01-01
  ASSERT_TRUE(pf::set_times(p.c_str(), t));
  // The file is made read-only before opening, so only a read open is tried on it.
  ASSERT_TRUE(pf::set_attributes(p.c_str(), pf::kAttrReadOnly | pf::kAttrArchive));
  pf::File f, g;
  ASSERT_TRUE(pf::file_open(&f, p.c_str(), pf::kOpenRead, nullptr));
  pf::FileStatus st;
  ASSERT_TRUE(pf::file_status(f, &st, nullptr));
  pf::file_close(&f, nullptr);
  uint32_t attrs = 0;
  pf::FileId id;
  ASSERT_TRUE(pf::get_attributes(p.c_str(), &attrs));
  ASSERT_TRUE(pf::file_identity(p.c_str(), &id));
  EXPECT_EQ(12u, st.size);
  EXPECT_EQ(t.modified, st.times.modified);
  EXPECT_EQ(t.accessed, st.times.accessed);
  EXPECT_EQ(attrs, st.attributes);
  EXPECT_TRUE(pf::same_file(id, st.id));

  // The status read from p is applied to q through a write handle, after q's one byte is written.
  // Once closed, q shows p's modified time and attributes.
  ASSERT_TRUE(pf::file_open(&g, q.c_str(), pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate, nullptr));
  ASSERT_TRUE(pf::file_write(g, "b", 1, nullptr));
  ASSERT_TRUE(pf::file_set_status(g, st.times, st.attributes, nullptr));
  ASSERT_TRUE(pf::file_close(&g, nullptr));
  pf::FileTimes got;
  ASSERT_TRUE(pf::get_times(q.c_str(), &got));
  ASSERT_TRUE(pf::get_attributes(q.c_str(), &attrs));
  EXPECT_EQ(t.modified, got.modified);
  EXPECT_EQ(st.attributes, attrs);
  // Both files end read-only here; these calls clear that flag again.
  pf::make_writable(p.c_str());
  pf::make_writable(q.c_str());
}

// In a 10-byte file, reading 8 bytes at offset 6 returns the 4 that remain. At offset 10, the end,
// the read still succeeds with none.
TEST(Platform, ReadAtAnOffset) {
  TempDir dir;
  std::string p = dir.file("f");
  testutil::write_file(p, "0123456789");
  pf::File f;
  ASSERT_TRUE(pf::file_open(&f, p.c_str(), pf::kOpenRead, nullptr));
  char buf[8] = {0};
  uint32_t got = 0;
  ASSERT_TRUE(pf::file_read_at(f, 6, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(4u, got);
  EXPECT_EQ(0, memcmp(buf, "6789", 4));
  ASSERT_TRUE(pf::file_read_at(f, 10, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(0u, got);
  pf::file_close(&f, nullptr);
}

// A lock keeps exclusive openers out until the file is closed; a name is
// replaced in one step; a volume (or the file, where volumes cannot be)
// is flushed.
TEST(Platform, LocksReplacementAndFlushes) {
  // A new private file is created, owned by the user, and locked. While the lock holds, an
  // exclusive open of the same name fails with a sharing violation; after the close it succeeds.
  TempDir dir;
  std::string p = dir.file("locked"), q = dir.file("other");
  pf::File a, b;
  pf::Cause cause;
  ASSERT_TRUE(pf::file_create_private(&a, p.c_str(), nullptr));
  EXPECT_TRUE(pf::file_owned_by_user(a));
  ASSERT_TRUE(pf::file_lock(a, &cause));
  EXPECT_FALSE(pf::file_open(&b, p.c_str(), pf::kOpenRead | pf::kOpenWrite | pf::kOpenExclusive, &cause));
  EXPECT_EQ(pf::kCauseSharingViolation, cause);
  ASSERT_TRUE(pf::file_write(a, "new", 3, nullptr));
  EXPECT_TRUE(pf::volume_flush(a, nullptr));
  pf::file_close(&a, nullptr);
  ASSERT_TRUE(pf::file_open(&b, p.c_str(), pf::kOpenRead | pf::kOpenExclusive, &cause));
  pf::file_close(&b, nullptr);

  testutil::write_file(q, "old");
  // replace_file returns 0 on success: q now holds p's "new", and p is gone. Run again with p
  // missing, it returns a nonzero error.
  EXPECT_EQ(0u, pf::replace_file(p.c_str(), q.c_str()));
  EXPECT_EQ(testutil::bytes_of("new"), testutil::read_file(q));
  EXPECT_FALSE(pf::file_exists(p.c_str()));
  EXPECT_NE(0u, pf::replace_file(p.c_str(), q.c_str()));
}

// The name operations return 0 on success and a nonzero error otherwise. That error maps to a
// cause, and removing a name already renamed away maps to not found. Making a directory fails the
// second time, and fails as not found when the parent is missing.
TEST(Platform, NamesInTheFileSystem) {
  TempDir dir;
  std::string a = dir.file("a"), b = dir.file("b"), sub = dir.file("sub");
  testutil::write_file(a, "1");
  EXPECT_TRUE(pf::file_exists(a.c_str()));
  EXPECT_FALSE(pf::is_directory(a.c_str()));
  EXPECT_EQ(0u, pf::rename_file(a.c_str(), b.c_str()));
  EXPECT_FALSE(pf::file_exists(a.c_str()));
  uint32_t err = pf::remove_file(a.c_str());
  EXPECT_NE(0u, err);
  EXPECT_EQ(pf::kCauseNotFound, pf::cause_of_error(err));
  EXPECT_TRUE(pf::error_is_not_found(err));
  EXPECT_EQ(0u, pf::remove_file(b.c_str()));
  EXPECT_EQ(0u, pf::make_directory(sub.c_str()));
  EXPECT_TRUE(pf::is_directory(sub.c_str()));
  EXPECT_NE(0u, pf::make_directory(sub.c_str()));
  std::string deep = (dir.path() / "x" / "y").string();
  EXPECT_TRUE(pf::error_is_not_found(pf::make_directory(deep.c_str())));
}

// Putting a finished file in place: a move that must not replace anything
// refuses any existing name, a dangling link included, and leaves it as it
// was; one that may replace swaps an existing file in one step.
TEST(Platform, MovesThatReplaceOnlyWhenAsked) {
  // Moving onto "to" without replace fails and keeps "old". With replace, "to" takes "new" and
  // from is gone. Moving back onto the now free "from" works without replace. A move onto a
  // directory fails even when replacing, and a directory with a file in it can be removed only
  // after the file is.
  TempDir dir;
  namespace fs = std::filesystem;
  std::string from = dir.file("from"), to = dir.file("to"), sub = dir.file("sub");
  testutil::write_file(from, "new");
  testutil::write_file(to, "old");
  EXPECT_NE(0u, pf::move_file(from.c_str(), to.c_str(), false));
  EXPECT_EQ(testutil::bytes_of("old"), testutil::read_file(to));
  EXPECT_EQ(0u, pf::move_file(from.c_str(), to.c_str(), true));
  EXPECT_EQ(testutil::bytes_of("new"), testutil::read_file(to));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(0u, pf::move_file(to.c_str(), from.c_str(), false));
  EXPECT_EQ(pf::kKindFile, pf::path_kind(from.c_str()));
  EXPECT_EQ(pf::kKindAbsent, pf::path_kind(to.c_str()));
  ASSERT_EQ(0u, pf::make_directory(sub.c_str()));
  EXPECT_EQ(pf::kKindDirectory, pf::path_kind(sub.c_str()));
  EXPECT_NE(0u, pf::move_file(from.c_str(), sub.c_str(), true));
  testutil::write_file(dir.file("sub/x"), "x");
  EXPECT_NE(0u, pf::remove_directory(sub.c_str()));  // not empty
  ASSERT_EQ(0u, pf::remove_file(dir.file("sub/x").c_str()));
  EXPECT_EQ(0u, pf::remove_directory(sub.c_str()));
  EXPECT_EQ(pf::kKindAbsent, pf::path_kind(sub.c_str()));
  if (pf::kDriveLetters) return;  // links: POSIX
  std::string link = dir.file("link"), target = dir.file("target");
  fs::create_symlink(target, link);
  // The link's target was never made, yet the link itself is reported as other rather than absent,
  // so path_kind looks at the name, not at what it points to.
  EXPECT_EQ(pf::kKindOther, pf::path_kind(link.c_str()));
  EXPECT_NE(0u, pf::move_file(from.c_str(), link.c_str(), false));
  // The refused move made nothing at the link's target either.
  EXPECT_FALSE(fs::exists(target));
  // Replacing a link replaces the link, never what it names.
  EXPECT_EQ(0u, pf::move_file(from.c_str(), link.c_str(), true));
  EXPECT_FALSE(fs::exists(target));
  // After the replace, link is a plain file and the dangling target still does not exist.
  EXPECT_EQ(pf::kKindFile, pf::path_kind(link.c_str()));
}

// The limit applies to the full path, which a relative one gets from the
// current directory.
TEST(Platform, FullPathLength) {
  // The full length of a relative name is the current directory, one separator, then the name. For
  // a current directory "/work", "a.txt" counts 5 + 1 + 5 = 11. An absolute name counts just its
  // own length.
  char cwd[4096];
  ASSERT_TRUE(pf::current_directory(cwd, sizeof cwd));
  size_t here = strlen(cwd);
  // A root such as "/" already ends in the separator, so none is added.
  if (cwd[here - 1] != pf::kSeparator) here++;  // the separator put between
  EXPECT_EQ(here + 5, pf::full_path_length("a.txt"));
  std::string full = std::string(cwd) + pf::kSeparator + "a.txt";
  EXPECT_EQ(full.size(), pf::full_path_length(full.c_str()));
  // Another current directory counts from then on.
  TempDir dir;
  std::string deeper = dir.file("a-longer-folder-name");
  ASSERT_EQ(0u, pf::make_directory(deeper.c_str()));
  // After the change, a relative name counts from the new directory. moved has no trailing
  // separator, so one is added: strlen(moved) + 1 + 5.
  ASSERT_TRUE(pf::change_directory(deeper.c_str()));
  char moved[4096];
  bool known = pf::current_directory(moved, sizeof moved);
  size_t length = pf::full_path_length("a.txt");
  // Changed back before asserting on known, because a failing ASSERT returns at once and would
  // leave the process inside the temporary folder.
  ASSERT_TRUE(pf::change_directory(cwd));
  ASSERT_TRUE(known);
  EXPECT_EQ(strlen(moved) + 1 + 5, length);
  // Back in the first directory, the count is the first one again.
  EXPECT_EQ(here + 5, pf::full_path_length("a.txt"));
  EXPECT_EQ(pf::kDriveLetters ? 259u : 4095u, pf::kPathMax);
}

// self_path names an existing file, and temp_directory is non-empty and ends in the separator.
// free_bytes answers for the temporary folder and also for a name under not-yet, a folder that
// does not exist either.
TEST(Platform, SystemQueries) {
  TempDir dir;
  char buf[1024];
  ASSERT_TRUE(pf::self_path(buf, sizeof buf));
  EXPECT_TRUE(pf::file_exists(buf));
  ASSERT_TRUE(pf::temp_directory(buf, sizeof buf));
  size_t n = strlen(buf);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(pf::kSeparator, buf[n - 1]);
  EXPECT_GT(pf::free_bytes(dir.path().string().c_str()), 0);
  // A file that does not exist yet: its directory is asked.
  EXPECT_GT(pf::free_bytes(dir.file("not-yet/there.txt").c_str()), 0);
  ASSERT_TRUE(pf::current_directory(buf, sizeof buf));
  // Only drive-letter systems have a current drive: a non-negative index whose free space can be
  // asked. Elsewhere it is -1.
  if (pf::kDriveLetters) {
    EXPECT_GE(pf::current_drive(), 0);
    EXPECT_GT(pf::drive_free_bytes(pf::current_drive()), 0);
  } else {
    EXPECT_EQ(-1, pf::current_drive());
  }
  EXPECT_GT(pf::now_seconds(), 1700000000);
}

// The temporary directory holds backups that must outlive a restart: one in
// memory gives way to /var/tmp. /dev/shm is such a folder on Linux.
#ifndef _WIN32
TEST(Platform, TheTemporaryDirectoryOutlivesARestart) {
  // Runs only when /proc/mounts lists /dev/shm as tmpfs, and /var/tmp is a directory that is not
  // tmpfs. The spaces around each string match the whole mount point and type fields of a mounts
  // line.
  testutil::Bytes table = testutil::read_file("/proc/mounts");
  std::string mounts(table.begin(), table.end());
  if (mounts.find(" /dev/shm tmpfs ") == std::string::npos || mounts.find(" /var/tmp tmpfs ") != std::string::npos ||
      !pf::is_directory("/var/tmp"))
    GTEST_SKIP() << "no folder in memory to try";
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  // With TMPDIR pointing at /dev/shm, temp_directory must answer "/var/tmp/" instead.
  setenv("TMPDIR", "/dev/shm", 1);
  char buf[1024];
  bool found = pf::temp_directory(buf, sizeof buf);
  // TMPDIR is put back, or removed if it was unset, before any assertion can end the test early.
  old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  ASSERT_TRUE(found);
  EXPECT_STREQ("/var/tmp/", buf);
}
#endif

// Two separate 64-byte draws must differ. Both buffers start zeroed, so two calls that wrote
// nothing would compare equal and fail.
TEST(Platform, RandomBytes) {
  uint8_t a[64] = {0}, b[64] = {0};
  ASSERT_TRUE(pf::random_bytes(a, sizeof a));
  ASSERT_TRUE(pf::random_bytes(b, sizeof b));
  EXPECT_NE(0, memcmp(a, b, sizeof a));
}

// Backups and probes are created where another user may have planted a
// name first: a new file is never made through an existing name or a link.
TEST(Platform, NewFilesNeverReplaceOrFollowAName) {
  // Neither kOpenNew nor file_create_private opens an existing name: both fail with access denied,
  // and the content stays "keep". A fresh name gets a file that can be written, flushed and
  // closed. On POSIX its mode is owner read and write only.
  TempDir dir;
  namespace fs = std::filesystem;
  std::string existing = dir.file("existing"), fresh = dir.file("fresh");
  testutil::write_file(existing, "keep");
  pf::File f;
  pf::Cause cause = pf::kCauseNone;
  EXPECT_FALSE(pf::file_open(&f, existing.c_str(), pf::kOpenNew, &cause));
  EXPECT_EQ(pf::kCauseAccessDenied, cause);
  EXPECT_FALSE(pf::file_create_private(&f, existing.c_str(), &cause));
  EXPECT_EQ(pf::kCauseAccessDenied, cause);
  EXPECT_EQ(testutil::bytes_of("keep"), testutil::read_file(existing));
  ASSERT_TRUE(pf::file_create_private(&f, fresh.c_str(), &cause));
  EXPECT_TRUE(pf::file_write(f, "new", 3, &cause));
  EXPECT_TRUE(pf::file_flush(f, &cause));
  EXPECT_TRUE(pf::file_close(&f, &cause));
  EXPECT_EQ(testutil::bytes_of("new"), testutil::read_file(fresh));
  if (pf::kDriveLetters) return;  // links and modes: POSIX
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(fresh).permissions());
  // A link, even a dangling one, counts as an existing name.
  std::string target = dir.file("target"), link = dir.file("link");
  fs::create_symlink(target, link);
  // Both creating calls refuse the dangling link, and neither makes its target.
  EXPECT_FALSE(pf::file_create_private(&f, link.c_str(), &cause));
  EXPECT_FALSE(pf::file_open(&f, link.c_str(), pf::kOpenNew, &cause));
  EXPECT_FALSE(fs::exists(target));
  // A program gets execute permission wherever it gets read permission.
  std::string program = dir.file("program");
  // The exact mode is not fixed here. The checks require only that the owner and others execute
  // bits each follow their read bit, and that the owner can execute.
  ASSERT_TRUE(pf::file_open(&f, program.c_str(), pf::kOpenNew | pf::kOpenProgram, &cause));
  pf::file_close(&f, nullptr);
  auto p = fs::status(program).permissions();
  EXPECT_EQ((p & fs::perms::owner_read) != fs::perms::none, (p & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_EQ((p & fs::perms::others_read) != fs::perms::none, (p & fs::perms::others_exec) != fs::perms::none);
  EXPECT_NE(fs::perms::none, p & fs::perms::owner_exec);
}

// make_private_directory makes a folder and accepts an existing one of its own, but not a plain
// file. On POSIX the folder gets owner_all only, and group and other bits added later are stripped
// again on the next call.
TEST(Platform, PrivateDirectory) {
  TempDir dir;
  namespace fs = std::filesystem;
  std::string priv = dir.file("priv");
  ASSERT_TRUE(pf::make_private_directory(priv.c_str()));
  EXPECT_TRUE(pf::is_directory(priv.c_str()));
  EXPECT_TRUE(pf::make_private_directory(priv.c_str()));  // ours already
  std::string file = dir.file("file");
  testutil::write_file(file, "x");
  EXPECT_FALSE(pf::make_private_directory(file.c_str()));
  if (pf::kDriveLetters) return;
  EXPECT_EQ(fs::perms::owner_all, fs::status(priv).permissions());
  // One of ours that others may enter is closed to them.
  fs::permissions(priv, fs::perms::group_all | fs::perms::others_read, fs::perm_options::add);
  EXPECT_TRUE(pf::make_private_directory(priv.c_str()));
  EXPECT_EQ(fs::perms::owner_all, fs::status(priv).permissions());
  // A link to a folder is refused, and so is a folder of someone else.
  std::string link = dir.file("link");
  // A symbolic link to the private folder is refused, even though the folder it names is accepted.
  fs::create_directory_symlink(priv, link);
  EXPECT_FALSE(pf::make_private_directory(link.c_str()));
  char tag[32];
  ASSERT_TRUE(pf::user_tag(tag, sizeof tag));
  if (std::string(tag) == "0") {  // root may hand a folder to another user
    std::string theirs = dir.file("theirs");
    fs::create_directory(theirs);
    // The folder is handed to a different user id through the shell's chown. That call must
    // succeed for the refusal below to mean anything.
    ASSERT_EQ(0, std::system(("chown 12345 '" + theirs + "'").c_str()));
    EXPECT_FALSE(pf::make_private_directory(theirs.c_str()));
  }
}

// Two files have different ids. A name that goes down into sub and back up names the same file as
// a. A hard link shares a's id, and on POSIX so does a symbolic link, which is followed. A missing
// name yields no id.
TEST(Platform, FileIdentity) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.path() / "sub");
  std::string a = dir.file("a"), b = dir.file("b");
  testutil::write_file(a, "a");
  testutil::write_file(b, "b");
  pf::FileId ia, ib, other;
  ASSERT_TRUE(pf::file_identity(a.c_str(), &ia));
  ASSERT_TRUE(pf::file_identity(b.c_str(), &ib));
  EXPECT_FALSE(pf::same_file(ia, ib));
  std::string spelled = (dir.path() / "sub" / ".." / "a").string();
  ASSERT_TRUE(pf::file_identity(spelled.c_str(), &other));
  EXPECT_TRUE(pf::same_file(ia, other));
  std::error_code ec;
  // The error_code form keeps a file system without hard links from throwing; the check is then
  // skipped.
  fs::create_hard_link(a, dir.file("hard"), ec);
  if (!ec) {
    ASSERT_TRUE(pf::file_identity(dir.file("hard").c_str(), &other));
    EXPECT_TRUE(pf::same_file(ia, other));
  }
  if (!pf::kDriveLetters) {
    fs::create_symlink(a, dir.file("soft"));
    ASSERT_TRUE(pf::file_identity(dir.file("soft").c_str(), &other));
    EXPECT_TRUE(pf::same_file(ia, other));
  }
  EXPECT_FALSE(pf::file_identity(dir.file("absent").c_str(), &other));
}

// Each name is marked "/" for a directory and "@" for an entry that is neither a regular file nor
// a directory. Here that is the symbolic link, which is therefore not followed. The sorted list
// must hold no "." or ".." entries.
TEST(Platform, DirectoryWalk) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.path() / "sub");
  testutil::write_file(dir.file("f.txt"), "f");
  if (!pf::kDriveLetters) fs::create_symlink(dir.file("f.txt"), dir.file("link"));
  pf::Dir d;
  ASSERT_TRUE(pf::dir_open(&d, dir.path().string().c_str()));
  pf::DirEntry e;
  std::vector<std::string> seen;
  while (pf::dir_read(&d, &e))
    seen.push_back(std::string(e.name) + (e.directory ? "/" : "") + (e.regular ? "" : e.directory ? "" : "@"));
  pf::dir_close(&d);
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> want = {"f.txt", "sub/"};
  // "link@" sorts between "f.txt" and "sub/", so it goes at index 1.
  if (!pf::kDriveLetters) want.insert(want.begin() + 1, "link@");
  EXPECT_EQ(want, seen);
  // Opening a folder that does not exist fails.
  EXPECT_FALSE(pf::dir_open(&d, dir.file("absent").c_str()));
}

// user_tag gives a non-empty string, and system_directory succeeds exactly on drive-letter
// systems. Descriptor 3 is not a terminal. After the interrupt handler is installed, nothing has
// been interrupted yet.
TEST(Platform, UserAndSystemDirectories) {
  char buf[1024];
  ASSERT_TRUE(pf::user_tag(buf, sizeof buf));
  EXPECT_GT(strlen(buf), 0u);
  EXPECT_EQ(pf::kDriveLetters, pf::system_directory(buf, sizeof buf));
  EXPECT_FALSE(pf::is_terminal(3));
  EXPECT_TRUE(pf::catch_interrupts());
  EXPECT_FALSE(pf::interrupted());
}

// Counts calls so the test can check that the hook ran once.
int g_hook_calls = 0;
int answer_yes(const char*, const char*, unsigned) {
  g_hook_calls++;
  return pf::kBoxResultYes;
}

// With a hook set, message_box returns what the hook returns instead of showing a box. Clearing
// the hook afterwards keeps it from reaching later tests.
TEST(Platform, MessageBoxHook) {
  pf::set_message_box_hook(answer_yes);
  EXPECT_EQ(pf::kBoxResultYes, pf::message_box("c", "t", pf::kBoxYesNo));
  EXPECT_EQ(1, g_hook_calls);
  pf::set_message_box_hook(nullptr);
}

}  // namespace
