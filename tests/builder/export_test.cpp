// The export pipeline run in-process: what a successful export holds and
// leaves behind, the progress figures, the questions, and each failure and
// refusal with its message and result. Message boxes are recorded and
// answered by the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/compress/pack.h"
#include "builder/export_file.h"
#include "builder/file_utils.h"
#include "builder/pipeline.h"
#include "builder/progress.h"
#include "cipher/format.h"
#include "common/bytes.h"
#include "common/export_layout.h"
#include "source_files.h"
#include "support/message_boxes.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using sources::FileState;
using testutil::Bytes;
using testutil::TempDir;

using testutil::boxes_text;
using testutil::g_answers;
using testutil::g_boxes;
using testutil::record_box;

// What a view of the progress saw, and a hook run whenever a file is shown.
struct RecordingView : ProgressView {
  // Each ShowEncryption and ShowCompression call is appended as it arrives, so the vectors show
  // exactly the changes the progress code passed on.
  std::vector<int> encryption, compression;
  std::vector<std::string> files;
  std::function<void()> on_file;
  void ShowFile(const std::string& name) override {
    files.push_back(name);
    // The hook runs at every file shown, which lets a test look at the disk in the middle of a
    // run.
    if (on_file) on_file();
  }
  void ShowEncryption(int p) override { encryption.push_back(p); }
  void ShowCompression(int p) override { compression.push_back(p); }
};

// A stand-in for the stub image: any bytes without the archive signatures.
Bytes fake_stub() {
  std::string s;
  while (s.size() < 3000) s += "This stands in for the stub image. ";
  return testutil::bytes_of(s);
}

class Export : public testing::Test {
 protected:
  void SetUp() override {
    // The first call saves $TMPDIR in the static before SetUp replaces it, so TearDown can put the
    // original back.
    original_tmpdir();
    g_boxes.clear();
    g_answers.clear();
    pf::set_message_box_hook(record_box);
    for (const char* d : {"src", "out", "app", "tmp"}) fs::create_directories(tmp_.path() / d);
    // Scratch files and backups of the run under test go under tmp/, where leftovers() can see
    // them.
    sources::set_env("TMPDIR", path("tmp"));
    stub_ = path("app/STUB");
    testutil::write_file(stub_, fake_stub());
  }
  void TearDown() override {
    pf::set_message_box_hook(nullptr);
    // The progress view is detached even after a test that failed with its view still attached.
    ProgressAttach(nullptr);
    sources::set_env("TMPDIR", original_tmpdir());  // the next scratch folder goes there
  }
  static const std::string& original_tmpdir() {
    // The value is read once, at the first call, and kept for every later test in the process.
    static const std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : fs::temp_directory_path().string();
    return saved;
  }

  // Native form of a path below the scratch folder.
  std::string path(const std::string& rel) const {
    std::string p = (tmp_.path() / rel).string();
    for (char& c : p)
      if (c == '/') c = pf::kSeparator;
    return p;
  }
  std::string exe() const { return path("out/DATA.EXE"); }

  // Where the backups go: the private folder in $TMPDIR, or on Windows
  // (whose system folder under test holds no "SYSTEM") the program's folder.
  std::string backup_dir() const {
    // On drive-letter systems the backups go to the program folder, app/. Elsewhere they go to a
    // per-user folder named with the user tag under tmp/.
    if (pf::kDriveLetters) return path("app") + pf::kSeparator;
    char tag[64];
    pf::user_tag(tag, sizeof tag);
    return path(std::string("tmp/tessaly-") + tag) + pf::kSeparator;
  }

  // Sources below src/, with distinct times.
  void make_sources(const std::vector<std::pair<std::string, Bytes>>& files) {
    // Each source gets the next whole second, so no two sources share a time.
    int64_t second = 0;
    for (const auto& [name, content] : files) {
      sources::make_file(path("src/" + name), content, second++);
      names_.push_back(name);
    }
  }
  std::vector<FileState> states() const {
    std::vector<FileState> s;
    for (const std::string& n : names_) s.push_back(sources::state_of(path("src/" + n)));
    return s;
  }

  // With no paths given, the request names every source made so far, in the order they were made.
  ExportRequest request(std::vector<std::string> rel = {}) const {
    if (rel.empty())
      for (const std::string& n : names_) rel.push_back("src/" + n);
    ExportRequest r;
    r.archive_path = path("out/DATA.ORV");
    r.export_path = exe();
    r.password = "secret";
    for (const std::string& f : rel) r.files.push_back(path(f));
    r.proceed = true;
    return r;
  }
  int run(const ExportRequest& r, const std::string& stub = "") {
    // An empty stub argument means the stub written in SetUp; the program folder is always app/.
    return RunExport(r, ExportSetup{stub.empty() ? stub_ : stub, path("app") + pf::kSeparator});
  }

  // Everything below the scratch folder but the sources, the stub, the
  // export and the files named in keep.
  std::vector<std::string> leftovers(const std::vector<std::string>& keep = {}) const {
    std::vector<std::string> left;
    for (const std::string& f : sources::files_below(tmp_.path())) {
      // files_below gives paths relative to the scratch folder with '/', so a source is "src/"
      // followed by one of the names made.
      bool source = f.rfind("src/", 0) == 0 && std::find(names_.begin(), names_.end(), f.substr(4)) != names_.end();
      if (!source && f != "app/STUB" && f != "out/DATA.EXE" && std::find(keep.begin(), keep.end(), f) == keep.end())
        left.push_back(f);
    }
    return left;
  }

  TempDir tmp_;
  std::string stub_;
  std::vector<std::string> names_;
};

// Reads four bytes little-endian from the export at that offset.
uint32_t le32(const Bytes& b, size_t at) { return load_le32(b.data() + at); }

// The signature of kind (kSignatureEntry, kSignaturePreamble) as bytes.
Bytes signature(uint8_t kind) {
  Bytes sig(kSignatureSize);
  make_signature(sig.data(), kind);
  return sig;
}

// --- a successful export -------------------------------------------------------

TEST_F(Export, HoldsStubPreambleArchiveAndTrailerAndLeavesTheSourcesAsTheyWere) {
  make_sources({{"a.txt", testutil::bytes_of(std::string(1000, 'a'))},
                {"sub/b.bin", testutil::random_bytes(100000, 1)},
                {"sub/empty", {}},
                {"ro.txt", testutil::bytes_of("read only")}});
  // Read-only and, on POSIX, unusual permissions have to come back unchanged after the restore.
  pf::set_attributes(path("src/ro.txt").c_str(), pf::kAttrReadOnly);
  if (!pf::kDriveLetters) {
    fs::permissions(path("src/a.txt"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(path("src/sub/b.bin"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  std::vector<FileState> before = states();
  ASSERT_EQ(kExportOk, run(request())) << boxes_text();
  EXPECT_TRUE(g_boxes.empty()) << boxes_text();  // no message reports success
  // The snapshots from state_of must be equal before and after the run, so the run leaves the
  // sources as they were.
  EXPECT_TRUE(before == states());
  EXPECT_EQ(std::vector<std::string>{}, leftovers());

  Bytes stub = testutil::read_file(stub_), e = testutil::read_file(exe());
  size_t s = stub.size();
  // The export must be longer than the stub, the preamble and the trailer together, so that an
  // archive lies in between.
  ASSERT_GT(e.size(), s + kPreambleSize + kTrailerSize);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), e.begin()));
  EXPECT_EQ(signature(kSignaturePreamble), Bytes(e.begin() + (long)s, e.begin() + (long)s + kSignatureSize));
  uint32_t encrypted = 0;
  for (const FileState& f : before) encrypted += (uint32_t)f.bytes.size() + kTailSize;
  // The total is each file's size plus a tail: 1000 + 100000 + 0 + 9 bytes gives 101009 + 4 *
  // kTailSize.
  EXPECT_EQ(encrypted, le32(e, s + kPreambleTotal));
  EXPECT_EQ(0u, le32(e, s + kPreambleDestinationLength));  // both text lengths
  // The archive starts right after the preamble, with an entry signature.
  size_t entry = s + kPreambleSize;
  EXPECT_EQ(signature(kSignatureEntry), Bytes(e.begin() + (long)entry, e.begin() + (long)entry + kSignatureSize));
  EXPECT_TRUE(is_signature(e.data() + e.size() - kTrailerSize));
  if (!pf::kDriveLetters) {  // executable wherever it is readable
    fs::perms p = fs::status(exe()).permissions();
    EXPECT_NE(fs::perms::none, p & fs::perms::owner_exec);
    // Anyone who may read the export may also run it.
    EXPECT_EQ((p & fs::perms::others_read) != fs::perms::none, (p & fs::perms::others_exec) != fs::perms::none);
  }
}

TEST_F(Export, FileKeyIsNewForEveryRun) {
  make_sources({{"a.txt", testutil::bytes_of("same content, same second")}});
  std::vector<Bytes> wrapped;
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(kExportOk, run(request())) << boxes_text();
    Bytes e = testutil::read_file(exe());
    // The same source, taken at the same second, is exported twice with the same password, so a
    // different slice of the trailer shows a key drawn anew for each run.
    wrapped.push_back(Bytes(e.end() - kTrailerSize + 8, e.end() - kTrailerSize + 32));
    fs::remove(exe());
  }
  EXPECT_NE(wrapped[0], wrapped[1]);
}

// A.TXT, A.DOC and A.MD are all encrypted through A.TMP: in one batch they
// take turns, and each comes back as it was.
TEST_F(Export, FilesThatShareATemporaryNameTakeTurns) {
  // a.txt, a.doc and a.md share the temporary name A.TMP, while b.txt does not.
  make_sources({{"a.txt", testutil::bytes_of("text")},
                {"a.doc", testutil::random_bytes(70000, 2)},
                {"a.md", testutil::bytes_of("# notes")},
                {"b.txt", testutil::bytes_of("another")}});
  std::vector<FileState> before = states();
  ASSERT_EQ(kExportOk, run(request())) << boxes_text();
  EXPECT_TRUE(before == states());
  EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// --- progress ------------------------------------------------------------------

TEST_F(Export, EncryptionBarCountsBackupEncryptionAndRestore) {
  // The encryption bar counts each file's bytes three times: at backup, at encryption and at
  // restore. One file of 300 bytes gives 300/900 = 33, 600/900 = 66 and 900/900 = 100, after the
  // opening 0. With only empty files there is nothing to divide, and the bar shows 100 at each
  // step.
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    std::vector<int> encryption;
  } cases[] = {
      {"one file", {300}, {0, 33, 66, 100}},
      {"two files of 100 and 300 bytes", {100, 300}, {0, 8, 16, 41, 66, 80, 100}},
      {"only empty files: full bars, nothing divided", {0, 0}, {0, 100, 100, 100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    names_.clear();
    std::vector<std::pair<std::string, Bytes>> files;
    for (size_t i = 0; i < c.sizes.size(); i++)
      files.push_back({std::string(1, (char)('a' + i)) + std::to_string(c.sizes.size()), Bytes(c.sizes[i], 'x')});
    make_sources(files);
    RecordingView view;
    ProgressAttach(&view);
    ASSERT_EQ(kExportOk, run(request())) << boxes_text();
    ProgressAttach(nullptr);
    EXPECT_EQ(c.encryption, view.encryption);
    ASSERT_FALSE(view.compression.empty());
    EXPECT_EQ(100, view.compression.back());
    // The files shown: each entry while it is encrypted, then each source
    // while it is restored.
    EXPECT_EQ(2 * c.sizes.size(), view.files.size());
    // The export is removed between cases because an existing one would raise a question.
    fs::remove(exe());
  }
}

TEST(Progress, CompressionBarFollowsTheLibraryAcrossFiles) {
  RecordingView view;
  ProgressAttach(&view);
  ProgressBegin(200);
  ProgressResetCompression();
  uint8_t record[kPackRecordSize] = {};
  // The library restarts at 0 for each file, so the bar adds up across files. 50 and 100 of 200
  // give 25 and 50. The next 0 starts a new file and shows no change, and 30 more gives 130/200 =
  // 65.
  for (int32_t v : {0, 50, 100, 0, 30}) EXPECT_EQ(0, OnCompressionEvent(record, PACK_EV_BYTES, v));
  EXPECT_EQ((std::vector<int>{0, 25, 50, 65}), view.compression);
  ProgressAttach(nullptr);
}

TEST(Progress, UpdateEventShowsTheLibrarysText) {
  g_boxes.clear();
  pf::set_message_box_hook(record_box);
  uint8_t record[kPackRecordSize] = {};
  // The record's name field becomes the caption of the box that the update event shows.
  strcpy((char*)record + kRecName, "NOTICE.TXT");
  EXPECT_EQ(0, OnCompressionEvent(record, 4, 0));
  // The overwrite query returns 0 and adds no box: the one box checked is the update event's.
  EXPECT_EQ(0, OnOverwriteQuery(record, 1, 0));
  pf::set_message_box_hook(nullptr);
  ASSERT_EQ(1u, g_boxes.size());
  EXPECT_EQ("NOTICE.TXT", g_boxes[0].caption);
  EXPECT_EQ("CX_UPDATE", g_boxes[0].text);
}

// --- questions -------------------------------------------------------------------

TEST_F(Export, ExistingWorkingArchiveAndExportAreAskedAbout) {
  const std::string archive_question = "ORV_ARCHIVE_ALREADY_EXISTS";
  const std::string export_question =
      "Destination file already exist. Press YES to overwrite. Press NO to quit operation.";
  struct Case {
    const char* what;
    const char* existing;  // below out/
    bool answer;
    int result;
    const std::string& question;
  } cases[] = {
      {"working archive, No: nothing is touched", "DATA.ORV", false, kExportDeclined, archive_question},
      {"working archive, Yes: replaced", "DATA.ORV", true, kExportOk, archive_question},
      {"export, No: asked after compression, all restored", "DATA.EXE", false, kExportDeclined, export_question},
      {"export, Yes: replaced", "DATA.EXE", true, kExportOk, export_question},
  };
  make_sources({{"a.txt", testutil::bytes_of("alpha")}, {"b.txt", testutil::bytes_of("beta")}});
  std::vector<FileState> before = states();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_boxes.clear();
    // The hook answers the next Yes/No box with this value.
    g_answers = {c.answer};
    std::string existing = path(std::string("out/") + c.existing);
    testutil::write_file(existing, "the user's own file");
    int result = run(request());
    EXPECT_EQ(c.result, result) << boxes_text();
    ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
    EXPECT_EQ("WARNING", g_boxes[0].caption);
    EXPECT_EQ(c.question, g_boxes[0].text);
    // The question is a Yes/No box with a question icon, and its second button (No) is the
    // default.
    EXPECT_EQ(pf::kBoxYesNo | pf::kBoxIconQuestion | pf::kBoxDefaultSecond, g_boxes[0].flags);
    EXPECT_TRUE(before == states());
    if (c.answer) {
      EXPECT_EQ(std::vector<std::string>{}, leftovers());
      EXPECT_TRUE(fs::exists(exe()));
    } else {
      EXPECT_EQ(testutil::bytes_of("the user's own file"), testutil::read_file(existing));
      // On No, the user's file stays where it was, so it is left out of leftovers.
      EXPECT_EQ(std::vector<std::string>{}, leftovers({std::string("out/") + c.existing}));
    }
    // Both files are removed, so the next case meets only its own existing file.
    fs::remove(existing);
    fs::remove(exe());
  }
}

// --- failures and refusals ----------------------------------------------------------

TEST_F(Export, UnreadableFileEndsTheRunBeforeAnythingIsTouched) {
  make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  std::vector<FileState> before = states();
  EXPECT_EQ(kExportFailed, run(request({"src/a.txt", "src/missing.txt"})));
  ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
  EXPECT_EQ("ERROR", g_boxes[0].caption);
  // The missing file is found before anything is touched, so the sources, the scratch folder and
  // the export are all as before.
  EXPECT_EQ("Cannot open " + path("src/missing.txt") + ". The file could not be located.", g_boxes[0].text);
  EXPECT_TRUE(before == states());
  EXPECT_EQ(std::vector<std::string>{}, leftovers());
  EXPECT_FALSE(fs::exists(exe()));
}

TEST_F(Export, RefusesFilesBeforeAnythingIsTouched) {
  make_sources({{"a.txt", testutil::bytes_of("alpha")},
                {"sub/b.txt", testutil::bytes_of("beta")},
                {"c.txt", testutil::bytes_of("gamma")},
                {"c.TMP", testutil::bytes_of("encrypting c.txt goes through this name")}});
  std::error_code ec;
  fs::create_hard_link(path("src/a.txt"), path("src/hard"), ec);
  // A hard link can fail where the file system has none, and then that case is skipped.
  bool hard_link = !ec, links = !pf::kDriveLetters;
  if (links) fs::create_symlink(path("src/a.txt"), path("src/soft"));
  // An earlier export is in place to show that a refusal leaves it unchanged.
  testutil::write_file(exe(), "an earlier export");
  // Almost 4 GiB: encrypted, one byte too many for the archive's sizes.
  pf::File big;
  ASSERT_TRUE(pf::file_open(&big, path("src/big").c_str(), pf::kOpenWrite | pf::kOpenCreate, nullptr));
  ASSERT_TRUE(pf::file_set_size(big, 0x100000000LL - kTailSize, nullptr));
  pf::file_close(&big, nullptr);
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> named;  // in the message
    bool applies;
  } cases[] = {
      {"one file spelled twice", {"src/a.txt", "src/sub/../a.txt"}, {"src/a.txt", "src/sub/../a.txt"}, true},
      {"a hard link", {"src/sub/b.txt", "src/a.txt", "src/hard"}, {"src/a.txt", "src/hard"}, hard_link},
      {"a symbolic link", {"src/soft", "src/a.txt"}, {"src/soft", "src/a.txt"}, links},
      {"the export itself", {"src/a.txt", "out/DATA.EXE"}, {"out/DATA.EXE"}, true},
      {"the stub", {"app/STUB"}, {"app/STUB"}, true},
      {"a file too large", {"src/a.txt", "src/big"}, {"src/big"}, true},
      {"a file of its temporary name beside it", {"src/c.txt"}, {"src/c.txt", "src/c.TMP"}, true},
  };
  std::vector<FileState> before = states();
  for (const Case& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.what);
    g_boxes.clear();
    // Each refusal names the offending paths in their native form, as path() renders them.
    EXPECT_EQ(kExportRefusedFile, run(request(c.files)));
    ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
    EXPECT_EQ("ERROR", g_boxes[0].caption);
    for (const std::string& n : c.named) {
      EXPECT_NE(std::string::npos, g_boxes[0].text.find(path(n))) << g_boxes[0].text;
    }
    EXPECT_TRUE(before == states());
    EXPECT_EQ(testutil::bytes_of("an earlier export"), testutil::read_file(exe()));
    // The link and the big file are not in names_, so they are excluded here by name.
    EXPECT_EQ(std::vector<std::string>{}, leftovers({"src/hard", "src/soft", "src/big"}));
  }
}

TEST_F(Export, WritingFailuresAreReportedAndLeaveNoExport) {
  make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  fs::create_directory(path("app/folder"));
  struct Case {
    const char* what;
    std::string stub;
    int result;
    std::string message;
  } cases[] = {
      {"the stub cannot be copied", path("app/folder"), kExportNotWrittenResult,
       "Cannot write the self-extracting file " + exe() + ". Cannot copy the stub " + path("app/folder") +
           ". Cannot open file. "},
      {"the stub is gone", path("app/gone"), kExportFailed,
       "Default after BuildSelfExtractArchive(); Error code: ffffe0bc"},
  };
  std::vector<FileState> before = states();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_boxes.clear();
    // The stub argument replaces the one from SetUp, here a folder or a path that does not exist.
    EXPECT_EQ(c.result, run(request(), c.stub));
    ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
    EXPECT_EQ("ERROR", g_boxes[0].caption);
    // Only the start of the message is fixed, so find must return 0.
    EXPECT_EQ(0u, g_boxes[0].text.find(c.message)) << g_boxes[0].text;
    EXPECT_TRUE(before == states());
    EXPECT_FALSE(fs::exists(exe()));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
  }
}

TEST_F(Export, AnExportThatDoesNotReadBackIsDeleted) {
  make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  struct Case {
    const char* what;
    uint8_t kind;
  } cases[] = {{"a stub holding an entry signature", kSignatureEntry},
               {"a stub holding a preamble signature", kSignaturePreamble}};
  std::vector<FileState> before = states();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_boxes.clear();
    Bytes stub = fake_stub(), sig = signature(c.kind);
    // A signature at byte 100 of the stub lies ahead of the real ones, so reading the export back
    // meets it first.
    stub.insert(stub.begin() + 100, sig.begin(), sig.end());
    testutil::write_file(path("app/BAD"), stub);
    EXPECT_EQ(kExportUnverified, run(request(), path("app/BAD")));
    ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
    EXPECT_NE(std::string::npos, g_boxes[0].text.find("does not read back correctly")) << g_boxes[0].text;
    EXPECT_TRUE(before == states());
    EXPECT_FALSE(fs::exists(exe()));
    EXPECT_EQ(std::vector<std::string>{}, leftovers({"app/BAD"}));
  }
}

// A size sum equal to the entry signature read as a number would put an
// entry signature into the preamble, where the stub's scan finds it first.
TEST_F(Export, SizeSumThatReadsAsAnEntrySignatureIsNotWritten) {
  // The first four bytes of an entry signature, read as a little-endian number.
  const uint32_t as_entry = le32(signature(kSignatureEntry), 0);
  // Values on either side pass through unchanged; only that one number is written as something
  // else.
  EXPECT_EQ(0u, PreambleSizeField(0));
  EXPECT_EQ(as_entry - 1, PreambleSizeField(as_entry - 1));
  EXPECT_NE(as_entry, PreambleSizeField(as_entry));
  // The single file's encrypted size is its size plus one tail, which makes the sum exactly
  // as_entry.
  make_sources({{"one.bin", Bytes(as_entry - kTailSize, 'z')}});
  ASSERT_EQ(kExportOk, run(request())) << boxes_text();  // it reads back
  Bytes e = testutil::read_file(exe());
  EXPECT_NE(as_entry, le32(e, fake_stub().size() + kPreambleTotal));
}

// --- backups -----------------------------------------------------------------

// Where a backup can be a second name of its file, the restore gives back
// the file itself, not a copy: the same file as before, still one with its
// name outside the selection. Where a flush of the whole volume is not
// offered, backups are copies.
TEST_F(Export, GivesBackTheFilesThemselves) {
  // Without a volume flush the backups are copies, so a file's identity would change.
  if (!pf::volume_flush_offered()) GTEST_SKIP() << "backups are copies here";
  make_sources({{"a.txt", testutil::random_bytes(3000, 41)}, {"sub/b.txt", testutil::bytes_of("b")}});
  // The second name lies outside the selection; it must still point to the same file after the
  // run.
  fs::create_hard_link(path("src/a.txt"), path("other-name"));
  std::vector<FileState> before = states();
  pf::FileId a, b, a_after, b_after;
  ASSERT_TRUE(pf::file_identity(path("src/a.txt").c_str(), &a) && pf::file_identity(path("src/sub/b.txt").c_str(), &b));
  ASSERT_EQ(kExportOk, run(request())) << boxes_text();
  EXPECT_TRUE(before == states());
  ASSERT_TRUE(pf::file_identity(path("src/a.txt").c_str(), &a_after) &&
              pf::file_identity(path("src/sub/b.txt").c_str(), &b_after));
  EXPECT_TRUE(pf::same_file(a, a_after));
  EXPECT_TRUE(pf::same_file(b, b_after));
  EXPECT_TRUE(fs::equivalent(path("src/a.txt"), path("other-name")));
  // The hard link is the only thing left over.
  EXPECT_EQ(std::vector<std::string>{"other-name"}, leftovers());
}


// The backups of a batch are all made before its first file is encrypted:
// numbered in the order of the files, around a name that is taken, and
// readable by their owner only.
TEST_F(Export, BackupsArePrivateAndNumberedInSequence) {
  make_sources({{"a", Bytes(10, 'a')}, {"b", Bytes(20, 'b')}, {"c", Bytes(30, 'c')}});
  std::string dir = backup_dir();
  fs::create_directories(dir);
  if (!pf::kDriveLetters) fs::permissions(dir, fs::perms::owner_all);
  // KB1 is taken, so the three backups become KB2, KB3 and KB4, in the order of the files.
  testutil::write_file(dir + "KB1", "an older backup");
  auto is_a_source = [&](const std::string& backup) {
    for (const char* name : {"a", "b", "c"})
      if (fs::equivalent(backup, path("src/" + std::string(name)))) return true;
    return false;
  };
  RecordingView view;
  std::vector<std::string> seen;  // the backups there as the first file is shown
  std::vector<Bytes> held;        // and what they hold
  view.on_file = [&] {
    // Only the first file shown counts: by then every backup exists, and nothing has been
    // encrypted yet.
    if (!seen.empty()) return;
    for (const std::string& f : sources::files_below(dir)) {
      if (f.rfind("KB", 0) != 0) continue;
      seen.push_back(f);
      held.push_back(testutil::read_file(dir + f));
      // A copy is its owner's only; a linked backup is the source file
      // itself, which no one else reaches through the owner's folder.
      if (!pf::kDriveLetters && f != "KB1" && !is_a_source(dir + f)) {
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(dir + f).permissions());
      }
      if (!pf::kDriveLetters) {
        EXPECT_EQ(fs::perms::owner_all, fs::status(dir).permissions());
      }
    }
  };
  ProgressAttach(&view);
  ASSERT_EQ(kExportOk, run(request())) << boxes_text();
  ProgressAttach(nullptr);
  EXPECT_EQ((std::vector<std::string>{"KB1", "KB2", "KB3", "KB4"}), seen);
  EXPECT_EQ((std::vector<Bytes>{testutil::bytes_of("an older backup"), Bytes(10, 'a'), Bytes(20, 'b'), Bytes(30, 'c')}),
            held);
  EXPECT_EQ(testutil::bytes_of("an older backup"), testutil::read_file(dir + "KB1"));
  // The older backup is the only thing left over, named relative to the scratch folder.
  EXPECT_EQ(std::vector<std::string>{fs::relative(dir + "KB1", tmp_.path()).generic_string()}, leftovers());
  if (!pf::kDriveLetters) {
    EXPECT_EQ(fs::perms::owner_all, fs::status(dir).permissions());
  }
}

TEST_F(Export, TemporaryDirectoryRule) {
  struct Case {
    const char* system;
    const char* temp;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\TEMP\\"},
      {"C:\\WINNT\\system32", ""},
      {"D:\\OS\\SYSTEM32", "D:\\OS\\TEMP\\"},
      {"C:\\SYSTEM\\SYSTEM", "C:\\TEMP\\"},
  };
  // A final SYSTEM or SYSTEM32 component is replaced with TEMP. The lower-case system32 yields an
  // empty string.
  for (const Case& c : cases) EXPECT_EQ(c.temp, TempDirectoryFromSystem(c.system)) << c.system;

  // Neither the preferred folder nor the program's can be written.
  make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  std::vector<FileState> before = states();
  // Neither $TMPDIR nor the program folder "absent" exists, so no temporary name can be made.
  sources::set_env("TMPDIR", path("no/such/folder"));
  ExportRequest r = request();
  EXPECT_EQ(kExportFailed, RunExport(r, ExportSetup{stub_, path("absent") + pf::kSeparator}));
  ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
  EXPECT_EQ("Cannot create temporary filename", g_boxes[0].text);
  EXPECT_TRUE(before == states());
  EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// POSIX: the temporary directory is shared with every user. The backups'
// folder must be the user's own, and no name in it is used through a link.
TEST_F(Export, BackupsGoNowhereSomeoneElseCouldHavePrepared) {
  if (pf::kDriveLetters) GTEST_SKIP() << "POSIX folders and links";
  make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  std::vector<FileState> before = states();
  std::string dir = backup_dir();
  // The trailing separator is removed, so dir names the folder itself, which a link or a new
  // folder can then take the place of.
  dir.pop_back();
  char tag[64];
  pf::user_tag(tag, sizeof tag);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* backups_in;  // "" when the run fails
  } cases[] = {
      {"a link in place of the private folder", [&] { fs::create_directory_symlink(path("app"), dir); }, "app"},
      {"a folder of another user's", [&] {
         fs::create_directory(dir);
         ASSERT_EQ(0, std::system(("chown 12345 '" + dir + "'").c_str()));
       }, std::string(tag) == "0" ? "app" : nullptr},
      {"a link planted at the first backup's name", [&] {
         fs::create_directory(dir);
         fs::permissions(dir, fs::perms::owner_all);
         fs::create_symlink(path("victim"), dir + "/KB1");
       }, ""},
  };
  for (const Case& c : cases) {
    if (!c.backups_in) continue;
    SCOPED_TRACE(c.what);
    g_boxes.clear();
    // Each case starts with no folder at all, whatever the case before it left.
    fs::remove_all(dir);
    c.prepare();
    std::vector<std::string> seen;
    RecordingView view;
    view.on_file = [&] {
      // Every KB name is recorded once, as the first file is shown, wherever under the scratch
      // folder it lies.
      if (seen.empty())
        for (const std::string& f : sources::files_below(tmp_.path()))
          if (f.find("KB") != std::string::npos) seen.push_back(f);
    };
    ProgressAttach(&view);
    int result = run(request());
    ProgressAttach(nullptr);
    EXPECT_TRUE(before == states());
    EXPECT_FALSE(fs::exists(path("victim")));
    if (*c.backups_in) {
      EXPECT_EQ(kExportOk, result) << boxes_text();
      EXPECT_EQ((std::vector<std::string>{std::string(c.backups_in) + "/KB1"}), seen);
    } else {
      EXPECT_EQ(kExportFailed, result);
      ASSERT_EQ(1u, g_boxes.size()) << boxes_text();
      EXPECT_EQ("Cannot copy to temporary file", g_boxes[0].caption);
      EXPECT_NE(std::string::npos, g_boxes[0].text.find(" Cannot create file. ")) << g_boxes[0].text;
    }
    fs::remove(exe());
    fs::remove_all(dir);
  }
}

// --- the building blocks -------------------------------------------------------

TEST_F(Export, CopyWholeFileSaysWhy) {
  std::string a = path("a.txt");
  testutil::write_file(a, std::string(5000, 'a'));
  testutil::write_file(path("exists"), "keep");
  struct Case {
    const char* what;
    std::string source, target;
    int result;
    std::string reason;
  } cases[] = {
      {"a copy", a, path("copy"), 0, ""},
      {"no source", path("absent"), path("copy2"), 1, " Cannot open file.  The file could not be located."},
      {"a folder as source", path("src"), path("copy3"), 1, " Cannot open file.  The file could not be accessed."},
      {"a target that exists", a, path("exists"), 2, " Cannot create file.  The file could not be accessed."},
      {"a target in no folder", a, path("no/such/copy"), 2, " Cannot create file. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "stale" would make find return something other than 0, so a failure must overwrite the
    // reason rather than add to it.
    std::string reason = "stale";
    // 0 means copied, 1 means the source could not be opened, and 2 means the target could not be
    // created.
    EXPECT_EQ(c.result, CopyWholeFile(c.source, c.target, &reason));
    EXPECT_EQ(0u, reason.find(c.reason)) << reason;
    if (c.result == 0) {
      EXPECT_EQ(testutil::read_file(c.source), testutil::read_file(c.target));
    }
  }
  // A target that already exists is left with its own bytes.
  EXPECT_EQ(testutil::bytes_of("keep"), testutil::read_file(path("exists")));
  std::string reason;
  // kPrivate copies are readable and writable by their owner only; kProgram copies can be run by
  // the owner.
  ASSERT_EQ(0, CopyWholeFile(a, path("private"), &reason, CopyTarget::kPrivate));
  ASSERT_EQ(0, CopyWholeFile(a, path("program"), &reason, CopyTarget::kProgram));
  if (!pf::kDriveLetters) {
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(path("private")).permissions());
    EXPECT_NE(fs::perms::none, fs::status(path("program")).permissions() & fs::perms::owner_exec);
  }
}

TEST(FileUtils, CauseTexts) {
  struct Case {
    pf::Cause cause;
    const char* text;
  } cases[] = {
      {pf::kCauseNone, " No error occurred."},
      {pf::kCauseNotFound, " The file could not be located."},
      {pf::kCauseSharingViolation, " SHARE.EXE was not loaded, or a shared region was locked."},
      {pf::kCauseDiskFull, " The disk is full."},
      {pf::kCauseEndOfFile, " The end of file was reached."},
      {(pf::Cause)15, ""},
  };
  for (const Case& c : cases) {
    std::string reason = "R.";
    // The cause's text is appended to the reason; an unknown cause such as 15 appends nothing.
    AppendCauseText(c.cause, &reason);
    EXPECT_EQ(std::string("R.") + c.text, reason);
  }
}

}  // namespace
