// The self-extractor driven as a user drives it: export files assembled from
// a copy of the built stub, a preamble, an archive of encrypted files and a
// trailer, run with arguments and typed input, their output and files
// checked. SEAL_STUB names the stub to test (the native one by default);
// SEAL_STUB_RUNNER=wine runs a Windows stub under Wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "builder/compress/crushed_encoder.h"
#include "support/archive_builder.h"
#include "support/encrypted.h"
#include "support/test_util.h"

namespace {

namespace ab = archive_builder;
using testutil::Bytes;
using testutil::TempDir;
namespace fs = std::filesystem;

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

struct Outcome {
  std::string out;  // standard output, line ends as on Linux
  int status;       // exit status as the shell sees it (0..255)
};

const char kBannerHead[] =
    "\nSealpost File Export v.1.1                                           02-06-98\n"
    "Orvano secure file export. All rights reserved.\n"
    "\nEnter password: ";

constexpr int32_t kTime2001 = 1000000000;  // 2001-09-09 01:46:40 UTC

// Decimal digits in groups of three, as the listing shows sizes.
std::string grouped(uint64_t v) {
  std::string d = std::to_string(v);
  for (int i = (int)d.size() - 3; i > 0; i -= 3) d.insert((size_t)i, ",");
  return d;
}

// A run in each mode: listing, test, extraction into OUT.
struct ModeRun {
  const char* args;
  const char* input;
};
constexpr ModeRun kEveryMode[] = {{"-V", "secret\n\n"}, {"-T", "secret\n\n"}, {"OUT", "secret\nY\n"}};

class Stub : public testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented, the stub grows past the window in which it looks for
    // its archive; the sanitized build tests the shell through its units.
    GTEST_SKIP() << "a sanitized stub is too large to head an export";
#endif
  }

  Stub() {
    stub_ = env_or("SEAL_STUB", SEAL_DEFAULT_STUB);
    wine_ = env_or("SEAL_STUB_RUNNER", "") == "wine";
    keys_ = testutil::run_keys("secret");
  }

  // An entry holding `plain` encrypted for the run's password.
  ab::Entry file(const std::string& name, const std::string& plain, bool crush = false) {
    Bytes enc = testutil::encrypt_bytes(testutil::bytes_of(plain), keys_);
    ab::Entry e;
    if (crush) {
      e = ab::crushed(name, ::crush(enc.data(), enc.size(), CrushLevel::kFast), (uint32_t)enc.size());
    } else {
      e = ab::stored(name, enc);
    }
    e.origin = 3;
    e.version = 0x20;
    e.mtime = kTime2001;
    e.mode = 0x81B6;
    return e;
  }

  // Writes DATA.EXE into the scratch directory: an export of these
  // entries as the builder makes them.
  void make_export(const std::vector<ab::Entry>& entries, const std::string& destination = "",
                   const std::string& message = "") {
    make_hand_made_export(ab::archive(entries), destination, message);
  }

  // Writes DATA.EXE made by hand around archive bytes that may be anything
  // (hostile ones among them): the stub, a preamble, the bytes, the run's
  // trailer.
  void make_hand_made_export(const Bytes& archive, const std::string& destination = "",
                             const std::string& message = "") {
    Bytes b = testutil::read_file(stub_);
    ASSERT_FALSE(b.empty()) << "no stub at " << stub_;
    ab::append(b, ab::preamble(destination, message));
    ab::append(b, archive);
    uint8_t trailer[kTrailerSize];
    build_export_trailer(keys_.file, keys_.password, trailer);
    b.insert(b.end(), trailer, trailer + kTrailerSize);
    write_export(b);
  }

  void write_export(const Bytes& b) {
    testutil::write_file(exe(), b);
    fs::permissions(exe(), fs::perms::owner_exec, fs::perm_options::add);
  }

  std::string exe() const { return dir_.file(exe_name_); }

  Outcome run(const std::string& args, const std::string& input, const std::string& lang = "C") {
    testutil::write_file(dir_.file("_in"), input);
    std::string cmd = "cd '" + dir_.path().string() + "' && TZ=UTC LANG=" + lang + " LC_ALL= LC_CTYPE= ";
    cmd += (wine_ ? "WINEDEBUG=-all wine " : "./") + exe_name_ + " ";
    cmd += args + " <_in >_out 2>_err; echo $? >_rc";
    int r = std::system(cmd.c_str());
    EXPECT_EQ(0, r);
    Outcome result;
    for (uint8_t c : testutil::read_file(dir_.file("_out")))
      if (c != '\r') result.out.push_back((char)c);
    Bytes rc = testutil::read_file(dir_.file("_rc"));
    result.status = atoi(std::string(rc.begin(), rc.end()).c_str());
    return result;
  }

  // The program's own path as the stub prints it.
  std::string program() const {
    if (!wine_) return exe();
    // Under Wine the command line names the program by its full Windows
    // path, which the stub upper-cases.
    std::string p = "Z:" + exe();
    for (char& c : p) c = c == '/' ? '\\' : (char)toupper((unsigned char)c);
    return p;
  }
  // The scratch directory, as the stub names its current folder.
  std::string here() const {
    if (!wine_) return dir_.path().string();
    std::string p = "Z:" + dir_.path().string();
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
  }
  char sep() const { return wine_ ? '\\' : '/'; }
  std::string in_dir(const std::string& rel) const {
    std::string p = rel;
    for (char& c : p)
      if (c == '/' || c == '\\') c = sep();
    return p;
  }
  std::string path(const std::string& rel) const { return dir_.file(rel); }
  std::string contents(const std::string& rel) const {
    Bytes b = testutil::read_file(path(rel));
    return std::string(b.begin(), b.end());
  }
  bool exists(const std::string& rel) const { return fs::exists(path(rel)); }

  // Names of every file below the scratch directory but the export and the
  // run's own files.
  std::vector<std::string> files_left() const {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir_.path())) {
      std::string rel = fs::relative(e.path(), dir_.path()).generic_string();
      if (e.is_regular_file() && rel != exe_name_ && rel[0] != '_') names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The entry names a listing (-V) shows, and those an extraction wrote
  // (its "Unstoring" and "Extracting" lines, destination included).
  static std::vector<std::string> listed(const std::string& out) {
    std::vector<std::string> names;
    size_t p = 0;
    for (size_t q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) {
      std::string line = out.substr(p, q - p);
      for (const char* method : {" Stored  ", " Crushed ", " Unknown "}) {
        size_t at = line.find(method);
        if (at != std::string::npos && line.find('%') < at) names.push_back(line.substr(at + 9));
      }
    }
    return names;
  }
  static std::vector<std::string> written(const std::string& out) {
    std::vector<std::string> names;
    for (const char* verb : {"Unstoring ", "Extracting "})
      for (size_t p = 0; (p = out.find(verb, p)) != std::string::npos; p++) {
        size_t from = p + strlen(verb);
        names.push_back(out.substr(from, out.find("  ", from) - from));
      }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A run in the background, to be interrupted or killed: its input is a
  // pipe the test writes to and keeps open (so a question waits for an
  // answer), its output a pipe the test reads.
  struct Background {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string seen;  // the output so far
  };

  Background start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) ADD_FAILURE() << "no pipes";
    std::string program = wine_ ? exe_name_ : "./" + exe_name_;
    std::vector<std::string> words = {program};
    if (wine_) words.insert(words.begin(), "wine");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      for (int fd : {in[0], in[1], out[0], out[1], null}) close(fd);
      setenv("TZ", "UTC", 1);
      setenv("LANG", "C", 1);
      setenv("WINEDEBUG", "-all", 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      if (chdir(dir_.path().c_str()) == 0) execvp(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    return Background{pid, in[1], out[0], ""};
  }

  static void send(Background& b, const std::string& text) {
    EXPECT_EQ((ssize_t)text.size(), write(b.in, text.data(), text.size()));
  }

  // Reads the run's output until it shows text; false when the output ends
  // first or a minute passes.
  static bool wait_for(Background& b, const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (b.seen.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      struct pollfd p = {b.out, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0) return false;
      char buf[4096];
      ssize_t n = read(b.out, buf, sizeof buf);
      if (n <= 0) return false;
      for (ssize_t i = 0; i < n; i++)
        if (buf[i] != '\r') b.seen.push_back(buf[i]);
    }
    return true;
  }

  // Ends the run's input, reads the rest of its output, and returns its
  // status: the exit status, or 128 and the signal that ended it.
  static int finish(Background& b) {
    close(b.in);
    wait_for(b, std::string(1, '\0'));  // to the end of the output
    close(b.out);
    int status = 0;
    waitpid(b.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Waits until the run sleeps (in a read, after a question): a signal
  // that came sooner might find it just before the read.
  static void wait_until_asleep(const Background& b) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      Bytes stat = testutil::read_file("/proc/" + std::to_string(b.pid) + "/stat");
      std::string text(stat.begin(), stat.end());
      size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S') return;
      usleep(1000);
    }
    ADD_FAILURE() << "the run never waited";
  }

  // The working folders in a folder (the run's private ones).
  std::vector<std::string> work_folders(const std::string& rel) const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(path(rel))) {
      std::string n = e.path().filename().string();
      if (n.rfind(".sx", 0) == 0) names.push_back(n);
    }
    return names;
  }

  // An export whose decryption pass takes a while: one large file first.
  void make_large_export(size_t megabytes) {
    std::string big(megabytes << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4093) big[i] = (char)i;
    make_export({file("BIG.BIN", big), file("SMALL.TXT", "small")});
  }

  TempDir dir_;
  std::string exe_name_ = "DATA.EXE";
  std::string stub_;
  bool wine_;
  testutil::RunKeys keys_;
};

// --- the stub image ---------------------------------------------------------

// An export is found by scanning from its first byte for the archive
// signatures, so the stub must not hold them, and must be small enough for
// the signatures behind it to lie well inside the scan window.
TEST_F(Stub, ImageHoldsNoSignatureAndIsSmall) {
  Bytes image = testutil::read_file(stub_);
  ASSERT_FALSE(image.empty());
  EXPECT_LE(image.size(), 96u * 1024);
  for (const uint8_t* sig : {ab::kEntrySignature, ab::kPreambleSignature})
    EXPECT_EQ(image.end(), std::search(image.begin(), image.end(), sig, sig + 4));
  // Linked against the C library alone (a Windows image names the runtime
  // DLLs it would import; a Linux image the shared objects it needs).
  bool elf = image.size() > 4 && image[0] == 0x7F && image[1] == 'E';
  std::vector<const char*> others = {"libstdc++", "libwinpthread"};
  if (elf) others.insert(others.end(), {"libgcc_s", "libm.so"});
  for (const char* lib : others) {
    std::string name(lib);
    EXPECT_EQ(image.end(), std::search(image.begin(), image.end(), name.begin(), name.end())) << lib;
  }
}

// --- texts, options, statuses -------------------------------------------

TEST_F(Stub, TestModeShowsBannerAndTestsEveryEntry) {
  make_export({file("A.TXT", "first file"), file("sub/B.TXT", std::string(9000, 'b'), true)}, "",
              "Quarterly figures\n");
  Outcome r = run("-T", "secret\n\n");
  EXPECT_EQ(std::string(kBannerHead) + "\n" + "Quarterly figures\n" + "Testing A.TXT  ok.\n" +
                "Testing sub\\B.TXT  \\\b|\bok.\n" + "\n2 file(s) tested, 0 with errors.\n" +
                "\nDecrypting file(s)...done.\nPress a key..",
            r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Stub, OptionScan) {
  make_export({file("A.TXT", "abc")});
  struct Case {
    const char* args;
    bool listing;  // view mode
    bool testing;  // test mode
  } cases[] = {
      {"-TV", true, false}, {"-VT", false, true}, {"-tv", true, false}, {"- -T", false, true},
      // an unknown option behind the destination is passed over
      {"-T x -X", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(c.args, "secret\n\n");
    ASSERT_EQ(0u, r.out.find(std::string(kBannerHead) + "\n"));
    EXPECT_EQ(c.listing, r.out.find("Original Compressed") != std::string::npos);
    EXPECT_EQ(c.testing, r.out.find("Testing A.TXT") != std::string::npos);
    EXPECT_EQ(0, r.status);
  }
}

// The usage, on request (status 0) or after an unknown option (status 4,
// which used to let the run go on), before the password is asked.
TEST_F(Stub, UsageText) {
  make_export({file("A.TXT", "abc")});
  struct Case {
    const char* args;
    int status;
  } cases[] = {{"-?", 0},  {"-H", 0},    {"-h", 0},      {"--help", 0},   {"--HELP", 0},
               {"-X", 4},  {"-VX", 4},   {"-X -T", 4},   {"--verbose", 4}, {"-T -Q OUT", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run(c.args, "");
    EXPECT_NE(std::string::npos, r.out.find("Usage: DATA.EXE [options] [destination directory]"));
    EXPECT_NE(std::string::npos, r.out.find("Exit status:"));
    EXPECT_EQ(std::string::npos, r.out.find("Enter password"));
    EXPECT_EQ(c.status, r.status);
  }
}

TEST_F(Stub, ListingIsExact) {
  ab::Entry a = file("Report.txt", std::string(1000, 'r'));
  ab::Entry b = file("docs/Notes.md", std::string(20000, 'n'), true);
  b.mtime = 946684800 + 3600 * 13 + 60 * 7;  // 2000-01-01 13:07 UTC
  ab::Entry empty = ab::stored("EMPTY", Bytes());
  empty.mtime = kTime2001;
  make_export({a, b, empty});
  Outcome r = run("-V", "secret\n\n");
  char line[256];
  std::string want = std::string(kBannerHead) + "\n" + "Searching archive: " + program() + "\n\n" +
                     "Original Compressed\n" +
                     "   Size      Size   Ratio   Date    Time  CRC-32  Method  Filename\n";
  auto rule = [](char c, std::initializer_list<int> groups) {
    std::string s;
    for (int g : groups) s += (s.empty() ? "" : " ") + std::string(g, c);
    return s;
  };
  want += rule('\xC4', {9, 9, 5, 8, 5, 8, 7, 18}) + "\n";
  auto entry_line = [&](const ab::Entry& e, const char* name, const char* date, const char* method) {
    uint32_t size = e.original_size.value_or((uint32_t)e.data.size());
    uint32_t packed = (uint32_t)e.data.size();
    unsigned ratio = size ? (unsigned)((uint64_t)packed * 100 / size) : 100;
    snprintf(line, sizeof line, "%9s %9s %3u%%  %s %08x %s %s\n", grouped(size).c_str(), grouped(packed).c_str(), ratio,
             date, ab::crc32(e.data), method, name);
    return std::string(line);
  };
  want += entry_line(a, "Report.txt", "09/09/101 01:46", "Stored ");
  want += entry_line(b, "docs\\Notes.md", "01/01/100 13:07", "Crushed");
  want += entry_line(empty, "EMPTY", "09/09/101 01:46", "Stored ");
  uint32_t total = (uint32_t)(a.data.size() + *b.original_size);
  uint32_t packed = (uint32_t)(a.data.size() + b.data.size());
  want += rule('\xCD', {9, 9, 5}) + std::string(33, ' ') + std::string(8, '\xCD') + "\n";
  snprintf(line, sizeof line, "%9s %9s %3u%%%34s%u files\n", grouped(total).c_str(), grouped(packed).c_str(),
           (unsigned)((uint64_t)packed * 100 / total), "", 3u);
  want += line;
  want += "\nDecrypting file(s)...done.\nPress a key..";
  EXPECT_EQ(want, r.out);
  EXPECT_EQ(0, r.status);
}

TEST_F(Stub, ListingRulesInUtf8) {
  if (wine_) GTEST_SKIP() << "the Windows console chooses its code page itself";
  make_export({file("A.TXT", "a")});
  Outcome r = run("-V", "secret\n\n", "C.UTF-8");
  EXPECT_NE(std::string::npos, r.out.find("\n\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"));
  EXPECT_NE(std::string::npos, r.out.find("\n\xE2\x95\x90\xE2\x95\x90"));
  EXPECT_EQ(std::string::npos, r.out.find('\xC4'));
}

TEST_F(Stub, EarlyExits) {
  struct Case {
    const char* what;
    Bytes tail;  // what follows the stub
    std::string text;
    int status;
  } cases[] = {
      {"no archive at all", testutil::bytes_of("nothing here"), "Bad archive\n", 256 - 5},
      {"entry without preamble", ab::archive({ab::stored("A", testutil::bytes_of("x"))}),
       "Unable to locate archive preamble.\n", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = testutil::read_file(stub_);
    ab::append(b, c.tail);
    write_export(b);
    Outcome r = run("", "secret\nY\n");
    EXPECT_EQ(std::string(kBannerHead) + "\n" + c.text, r.out);
    EXPECT_EQ(c.status, r.status);
  }
}

TEST_F(Stub, ConfirmationOtherThanYesWritesNothing) {
  make_export({file("A.TXT", "abc")});
  for (const char* answer : {"N\n", "\n", "q\n", ""}) {
    Outcome r = run("OUT", std::string("secret\n") + answer);
    EXPECT_EQ(255, r.status) << answer;
    EXPECT_NE(std::string::npos, r.out.find("Are you sure you wish to decrypt this archive (Y/N)? "));
    EXPECT_TRUE(files_left().empty());
  }
}

// --- extraction ----------------------------------------------------------

TEST_F(Stub, ExtractsAndDecryptsIntoDestination) {
  std::string big(50000, 'z');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = (char)('a' + i % 26);
  make_export({file("A.TXT", "first file"), file("sub/deeper/B.BIN", big, true), file("EMPTY", "")});
  Outcome r = run("OUT", "secret\nY\n");
  std::string out = in_dir("OUT/");
  std::string want = std::string(kBannerHead) + "\n" + "Destination folder: OUT\n" +
                     "Are you sure you wish to decrypt this archive (Y/N)? Y\n" + "Searching archive: " +
                     program() + "\n\n" + "Unstoring " + out + "A.TXT  done.\n" + "Extracting " + out +
                     in_dir("sub/deeper/B.BIN") + "  ";
  EXPECT_EQ(0u, r.out.find(want)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("done.\nUnstoring " + out + "EMPTY  done.\n"
                                          "\nDecrypting file(s)...done.\nPress a key.."));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("first file", contents("OUT/A.TXT"));
  EXPECT_TRUE(big == contents("OUT/sub/deeper/B.BIN"));
  EXPECT_EQ("", contents("OUT/EMPTY"));
  EXPECT_EQ((std::vector<std::string>{"OUT/A.TXT", "OUT/EMPTY", "OUT/sub/deeper/B.BIN"}), files_left());
}

TEST_F(Stub, DestinationRules) {
  ab::Entry e = file("A.TXT", "abc");
  struct Case {
    const char* stored;  // destination kept in the preamble
    const char* args;
    const char* where;   // where A.TXT lands, relative to the scratch directory
  } cases[] = {
      {"", "", "A.TXT"},
      {"KEPT", "", "KEPT/A.TXT"},
      {"KEPT", "GIVEN", "GIVEN/A.TXT"},
      {"", "GIVEN/", "GIVEN/A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    make_export({e}, c.stored);
    Outcome r = run(c.args, "secret\nY\n");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("abc", contents(c.where));
    fs::remove_all(path(c.where));
  }
}

// A destination stored in the export obeys the rules of entry names: an
// unsafe one (absolute, with a drive letter, climbing out with "..") is
// ignored with a line saying so, and the files go to the current folder.
// The confirmation says where they go. (It used to be taken as it stood.)
TEST_F(Stub, AStoredDestinationStaysBelowTheCurrentFolder) {
  std::string outside = (dir_.path().parent_path() / ("escaped-" + dir_.path().filename().string())).string();
  struct Case {
    std::string stored;
    bool unsafe;
    std::string where;  // where A.TXT lands
  } cases[] = {
      {"KEPT", false, "KEPT/A.TXT"},
      {"KEPT/deeper", false, "KEPT/deeper/A.TXT"},
      {outside, true, "A.TXT"},
      {"../" + dir_.path().filename().string() + "-escaped", true, "A.TXT"},
      {"a/../../escaped", true, "A.TXT"},
      {"C:\\escaped", true, "A.TXT"},
      {"C:escaped", true, "A.TXT"},
      {"\\escaped", true, "A.TXT"},
      {"dir\x1B[2J", true, "A.TXT"},
      {std::string(300, 'L'), true, "A.TXT"},  // too long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    make_hand_made_export(ab::archive({file("A.TXT", "abc")}), c.stored);
    Outcome r = run("", "secret\nY\n");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(c.unsafe, r.out.find("The destination stored in this export") != std::string::npos) << r.out;
    std::string where = c.unsafe ? here() + " (the current folder)" : in_dir(c.stored);
    EXPECT_NE(std::string::npos, r.out.find("Destination folder: " + where + "\nAre you sure")) << r.out;
    EXPECT_EQ("abc", contents(c.where));
    EXPECT_EQ((std::vector<std::string>{c.where}), files_left());
    fs::remove_all(path(c.where));
    fs::remove_all(path("KEPT"));
  }
  EXPECT_FALSE(fs::exists(outside));
}

TEST_F(Stub, OverwriteAnswers) {
  make_export({file("A.TXT", "new a"), file("B.TXT", "new b"), file("C.TXT", "new c")});
  struct Case {
    const char* args;
    const char* answers;
    const char* a;
    const char* b;
    const char* c;
    int questions;
  } cases[] = {
      {"", "Y\nN\nn\n", "new a", "old b", "old c", 3},
      {"", "a\n", "new a", "new b", "new c", 1},
      {"", "N\nY\n\n", "old a", "new b", "old c", 3},
      {"-O", "", "new a", "new b", "new c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
      std::string old = std::string("old ") + (char)tolower(n[0]);
      testutil::write_file(path(n), old);
    }
    Outcome r = run(c.args, std::string("secret\nY\n") + c.answers);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(c.a, contents("A.TXT"));
    EXPECT_EQ(c.b, contents("B.TXT"));
    EXPECT_EQ(c.c, contents("C.TXT"));
    size_t asked = 0;
    for (size_t p = 0; (p = r.out.find("(Yes/No/All)? ", p)) != std::string::npos; p++) asked++;
    EXPECT_EQ((size_t)c.questions, asked);
    if (c.questions) {
      EXPECT_NE(std::string::npos, r.out.find("Overwrite A.TXT (Yes/No/All)? "));
    }
  }
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}), files_left());
}

TEST_F(Stub, ReadOnlyAttributeAndTimesAfterDecryption) {
  ab::Entry ro = file("RO.TXT", "read only");
  ro.mode = 0x8124;  // no owner write bit
  ab::Entry rw = file("RW.TXT", "writable");
  rw.mtime = 946684800;
  make_export({ro, rw});
  Outcome r = run("", "secret\nY\n");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("read only", contents("RO.TXT"));
  auto perms = fs::status(path("RO.TXT")).permissions();
  EXPECT_EQ(fs::perms::none, perms & fs::perms::owner_write);
  EXPECT_NE(fs::perms::none, fs::status(path("RW.TXT")).permissions() & fs::perms::owner_write);
  auto seconds = [&](const char* n) {
    auto t = fs::last_write_time(path(n));
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
  };
  EXPECT_EQ(kTime2001, seconds("RO.TXT"));
  EXPECT_EQ(946684800, seconds("RW.TXT"));
}

// --- failures ---------------------------------------------------------------

TEST_F(Stub, WrongPasswordWritesNothingAndKeepsExistingFiles) {
  make_export({file("A.TXT", "new a"), file("B.TXT", std::string(5000, 'b'), true)});
  testutil::write_file(path("A.TXT"), "the user's own file");
  Outcome r = run("", "Secret\nY\nY\n");
  EXPECT_EQ(std::string(kBannerHead) + "\n" + "Destination folder: " + here() + " (the current folder)\n" +
                "Are you sure you wish to decrypt this archive (Y/N)? Y\n" + "Searching archive: " + program() +
                "\n\n" +
                "\nDecrypting file(s)...\nERROR! WrongPassword. Cannot decrypt files.done.\nPress a key..",
            r.out);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("the user's own file", contents("A.TXT"));
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), files_left());
}

TEST_F(Stub, WrongPasswordInTestMode) {
  make_export({file("A.TXT", "a")});
  Outcome r = run("-T", "nope\n\n");
  EXPECT_NE(std::string::npos, r.out.find("\nDecrypting file(s)...\nERROR! WrongPassword. Cannot decrypt files.done."));
  EXPECT_EQ(2, r.status);
}

TEST_F(Stub, DamagedEntryIsReported) {
  ab::Entry bad = file("BAD.TXT", "this one is damaged");
  bad.crc = 0x12345678;
  make_export({file("A.TXT", "fine"), bad});
  Outcome t = run("-T", "secret\n\n");
  EXPECT_NE(std::string::npos, t.out.find("Testing BAD.TXT  CRC-32 error\n"));
  EXPECT_NE(std::string::npos, t.out.find("\n2 file(s) tested, 1 with errors.\n"));
  EXPECT_EQ(3, t.status);
  Outcome r = run("", "secret\nY\n");
  EXPECT_NE(std::string::npos, r.out.find("Unstoring " + std::string("BAD.TXT") + "  done.\nCRC-32 error\n"));
  EXPECT_EQ(3, r.status);
  EXPECT_EQ("fine", contents("A.TXT"));
}

// A damaged header stops the walk before the archive's end (where the
// trailer begins): extraction, test and listing say so, and so does the
// status.
TEST_F(Stub, ADamagedWalkIsReported) {
  std::vector<ab::Entry> entries = {file("ONE", "1"), file("TWO", "2"), file("THREE", "3")};
  entries[1].signature = Bytes{0x67, 0x57, 0x04, 0x11};  // one bad byte
  make_hand_made_export(ab::archive(entries));
  for (const ModeRun& run_ : kEveryMode) {
    SCOPED_TRACE(run_.args);
    Outcome r = run(run_.args, run_.input);
    EXPECT_NE(std::string::npos, r.out.find("Damaged archive: no entry can be read at offset ")) << r.out;
    EXPECT_EQ(3, r.status);
  }
  EXPECT_EQ((std::vector<std::string>{"OUT/ONE"}), files_left());
}

// After every entry, whatever happened to it, the walk goes on at the end
// of its data: listing and extraction see the same entries.
TEST_F(Stub, ListingAndExtractionWalkAlike) {
  ab::Entry one = file("ONE", "first"), two = file("TWO", "second"), three = file("THREE", "third");
  // A Stored entry whose size covers the next entry: that one is data.
  ab::Entry covering = one;
  covering.original_size = (uint32_t)one.data.size();
  covering.crc = ab::crc32(one.data);
  Bytes hidden = ab::entry(two);  // TWO stands inside ONE's data
  covering.data.insert(covering.data.end(), hidden.begin(), hidden.end());
  // A damaged Crushed entry that decodes to its full length before its data
  // ends: the bytes behind the stream are junk.
  ab::Entry crushed = file("CRUSHED", std::string(3000, 'c'), true);
  ab::Entry padded = crushed;
  padded.data.insert(padded.data.end(), 40, 0x67);
  struct {
    const char* what;
    Bytes archive;
    std::vector<std::string> names;
  } cases[] = {
      {"a size that covers the next entry", ab::archive({covering, three}), {"ONE", "THREE"}},
      {"junk behind a Crushed stream", ab::archive({one, padded, three}), {"ONE", "CRUSHED", "THREE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_hand_made_export(c.archive);
    Outcome v = run("-V", "secret\n\n");
    EXPECT_EQ(c.names, listed(v.out)) << v.out;
    Outcome x = run("-O OUT", "secret\nY\n");
    std::vector<std::string> want;
    for (const std::string& n : c.names) want.push_back(in_dir("OUT/") + n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, written(x.out)) << x.out;
    fs::remove_all(path("OUT"));
  }
}

TEST_F(Stub, FailedDecryptionKeepsNoFileAndRestoresNothingItReplaced) {
  // The second file fails its decryption, so the pass deletes everything
  // it extracted, and the file the user agreed to replace is still there.
  // Files are decrypted as they are extracted: one whose tail carries
  // another file key than the run's (all the builder makes carry one) was
  // deciphered with the wrong key, and fails too.
  auto stored = [](const Bytes& data) {
    ab::Entry e = ab::stored("B.TXT", data);
    e.origin = 3;
    return e;
  };
  ab::Entry other_key = stored(
      testutil::encrypt_bytes(testutil::bytes_of(std::string(300, 'k')), testutil::run_keys("secret", 7)));
  struct {
    const char* what;
    ab::Entry b;
    const char* message;
  } cases[] = {
      {"no encrypted file", stored(testutil::bytes_of(std::string(300, 'p'))), "ERROR! The file has no signature."},
      {"too small for a tail", stored(testutil::bytes_of("short")), "ERROR! File so small that even no tail."},
      {"another file key", other_key, "ERROR! The file was encrypted with another key."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_export({file("A.TXT", "a"), c.b});
    testutil::write_file(path("B.TXT"), "keep me");
    Outcome r = run("", "secret\nY\nY\n");
    EXPECT_NE(std::string::npos, r.out.find(std::string("\n") + c.message + " ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nMSG_24 B.TXT")) << r.out;
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("keep me", contents("B.TXT"));
    EXPECT_EQ((std::vector<std::string>{"B.TXT"}), files_left());
  }
}

// The password is checked on the smallest file that decodes: a damaged one
// before it does not keep the others from being decrypted.
TEST_F(Stub, ADamagedSmallestFileDoesNotHideThePassword) {
  ab::Entry damaged = file("S.TXT", "s");
  damaged.crc = 0x12345678;
  make_export({damaged, file("A.TXT", "the first"), file("B.TXT", std::string(3000, 'b'), true)});
  Outcome r = run("OUT", "secret\nY\n");
  EXPECT_EQ(3, r.status) << r.out;
  EXPECT_EQ("the first", contents("OUT/A.TXT"));
  EXPECT_EQ(std::string(3000, 'b'), contents("OUT/B.TXT"));
  EXPECT_EQ((std::vector<std::string>{"OUT/A.TXT", "OUT/B.TXT"}), files_left());
  Outcome wrong = run("-O OUT", "Secret\nY\n");
  EXPECT_EQ(2, wrong.status) << wrong.out;
  EXPECT_EQ("the first", contents("OUT/A.TXT"));
}

// Unsafe names are skipped with one message, and the status says that
// entries were skipped (it used to be 3, "damaged"). On Windows device
// names in any part, with any extension, are unsafe: they used to be
// written to the devices (or skipped as "too long").
TEST_F(Stub, UnsafeNamesAreSkipped) {
  struct Case {
    const char* name;
    bool posix;    // unsafe on POSIX
    bool windows;  // unsafe on Windows
  } cases[] = {
      {"../escape.txt", true, true},  {"/abs.txt", true, true},     {"\\abs2.txt", true, true},
      {"C:evil.txt", true, true},     {"a/../../up.txt", true, true}, {"A.TXT:stream", true, true},
      {"sub/nul.txt", false, true},   {"sub/com1.txt", false, true}, {"sub/aux", false, true},
      {"NUL", false, true},           {"CON", false, true},          {"ok/fine..txt", false, false},
  };
  std::vector<ab::Entry> entries;
  std::vector<std::string> kept;
  size_t unsafe = 0;
  for (const Case& c : cases) {
    entries.push_back(file(c.name, "x"));
    if (wine_ ? c.windows : c.posix)
      unsafe++;
    else
      kept.push_back(std::string("DEST/") + c.name);
  }
  std::sort(kept.begin(), kept.end());
  make_export(entries);
  fs::create_directory(path("DEST"));
  Outcome r = run("DEST", "secret\nY\n");
  size_t skipped = 0;
  for (size_t p = 0; (p = r.out.find("Unsafe file name - Skipping.\n", p)) != std::string::npos; p++) skipped++;
  EXPECT_EQ(unsafe, skipped) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("too long"));
  EXPECT_EQ(5, r.status);
  EXPECT_EQ(kept, files_left());
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "escape.txt"));
}

// Files are written and decrypted in a working folder of the run's own, so
// no entry's name can meet a temporary name: "a.txt.sx~" once took the
// temporary file of "a.txt".
TEST_F(Stub, TemporaryNamesNeverMeetEntryNames) {
  make_export({file("a.txt.sx~", "the first"), file("a.txt", "the second"), file("a.txt.sx1~", "the third")});
  Outcome r = run("", "secret\nY\n");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("the first", contents("a.txt.sx~"));
  EXPECT_EQ("the second", contents("a.txt"));
  EXPECT_EQ("the third", contents("a.txt.sx1~"));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "a.txt.sx1~", "a.txt.sx~"}), files_left());
}

// Entries that meet each other or what the destination holds are found
// before anything is written and skipped; the rest are extracted, and the
// status says entries were skipped. (Entries x.txt, a, a/b, z.txt over the
// user's x.txt, a and z.txt with -O used to replace x.txt, leave a
// decrypted temporary file, drop z.txt and exit 1.)
TEST_F(Stub, ConflictsAreFoundBeforeAnythingIsWritten) {
  make_export({file("x.txt", "new x"), file("a", "new a"), file("a/b", "new a/b"), file("z.txt", "new z"),
               file("d", "a file where a folder is"), file("same", "one"), file("same", "two")});
  for (const char* n : {"x.txt", "a", "z.txt"}) testutil::write_file(path(n), std::string("user's ") + n);
  fs::create_directory(path("d"));
  testutil::write_file(path("d/inside"), "user's d/inside");
  Outcome r = run("-O", "secret\nY\n");
  EXPECT_EQ(5, r.status) << r.out;
  EXPECT_EQ("new x", contents("x.txt"));
  EXPECT_EQ("new z", contents("z.txt"));
  EXPECT_EQ("user's a", contents("a"));
  EXPECT_EQ("user's d/inside", contents("d/inside"));
  for (const std::string& line : {std::string("a  Conflicts with another entry - Skipping.\n"),
                                  in_dir("a/b") + "  Conflicts with what the destination holds - Skipping.\n",
                                  std::string("d  Conflicts with what the destination holds - Skipping.\n"),
                                  std::string("same  Conflicts with another entry - Skipping.\nsame  "
                                              "Conflicts with another entry - Skipping.\n")})
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << r.out;
  EXPECT_EQ((std::vector<std::string>{"a", "d/inside", "x.txt", "z.txt"}), files_left());
}

// Many entries of one name are conflicts, not names too long.
TEST_F(Stub, AThousandEntriesOfOneName) {
  std::vector<ab::Entry> entries(1000, file("SAME.TXT", "same"));
  entries.push_back(file("OTHER.TXT", "other"));
  make_export(entries);
  Outcome r = run("OUT", "secret\nY\n");
  EXPECT_EQ(5, r.status);
  EXPECT_EQ(std::string::npos, r.out.find("too long"));
  size_t conflicts = 0;
  for (size_t p = 0; (p = r.out.find("Conflicts with another entry - Skipping.\n", p)) != std::string::npos; p++)
    conflicts++;
  EXPECT_EQ(1000u, conflicts);
  EXPECT_EQ((std::vector<std::string>{"OUT/OTHER.TXT"}), files_left());
}

// An entry that fails its check is never put in place: the user's file of
// that name stays (a Stored entry with a bad CRC-32 used to replace it).
TEST_F(Stub, ADamagedEntryNeverReplacesAFile) {
  ab::Entry bad = file("A.TXT", "damaged");
  bad.crc = 0x12345678;
  ab::Entry crushed = file("B.TXT", std::string(5000, 'b'), true);
  crushed.crc = ab::crc32(crushed.data);
  crushed.data[crushed.data.size() / 2] ^= 0x40;  // damaged inside its stream
  make_hand_made_export(ab::archive({bad, crushed, file("C.TXT", "good")}));
  testutil::write_file(path("A.TXT"), "user's a");
  testutil::write_file(path("B.TXT"), "user's b");
  Outcome r = run("-O", "secret\nY\n");
  EXPECT_EQ(3, r.status) << r.out;
  EXPECT_EQ("user's a", contents("A.TXT"));
  EXPECT_EQ("user's b", contents("B.TXT"));
  EXPECT_EQ("good", contents("C.TXT"));
  EXPECT_EQ((std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}), files_left());
}

// Paths are checked against the system's limit before anything is made.
// Every file passes through the working folder in the destination: a
// destination too long for its paths stops the run at once (the Windows
// stub used to make a temporary file it could not open again, delete every
// file and keep that one). A name too long skips its entry alone.
TEST_F(Stub, PathLengthsAreCheckedFirst) {
  make_export({file("A", "a"), file(std::string(250, 'L'), "long"), file("B", "b")});
  if (wine_) {
    // The full path of DEST\A takes the 259 characters Windows allows;
    // those of the working folder's files take more.
    std::string full = "Z:" + dir_.path().string();
    std::string dest(259 - full.size() - 3, 'D');
    Outcome r = run(dest, "secret\nY\n");
    EXPECT_NE(std::string::npos, r.out.find("Destination directory name too long.\n"));
    EXPECT_EQ(4, r.status);
    EXPECT_TRUE(files_left().empty());
    EXPECT_FALSE(exists(dest));
  }
  // The long name's path is beyond the limit (268 characters kept natively).
  std::string dest(20, 'D');
  Outcome r = run(dest, "secret\nY\n");
  EXPECT_NE(std::string::npos, r.out.find("File name too long - Skipping.\n"));
  EXPECT_EQ(5, r.status) << r.out;
  EXPECT_EQ((std::vector<std::string>{dest + "/A", dest + "/B"}), files_left());
}

// Nothing is written through a link: not a planted one at a temporary
// name of the old kind, at the working folder's name or at a folder of an
// entry's path, and a link at the target itself is asked about like any
// file, and then replaced, never written through.
TEST_F(Stub, NoLinkIsFollowed) {
  if (wine_) GTEST_SKIP() << "links: POSIX";
  make_export({file("A.TXT", "new a"), file("B.TXT", "new b"), file("sub/C.TXT", "new c")});
  fs::create_directories(path("outside"));
  fs::create_directories(path("OUT"));
  auto outside = [&](const char* n) { return path("outside/") + n; };
  fs::create_symlink(outside("a"), path("OUT/A.TXT.sx~"));
  fs::create_symlink(outside("b"), path("OUT/B.TXT"));
  fs::create_symlink(path("outside"), path("OUT/sub"));
  Bytes image = testutil::read_file(exe());
  char work[32];
  snprintf(work, sizeof work, ".sx%08x-0", ab::crc32(Bytes(image.end() - kTrailerSize, image.end())));
  fs::create_directory_symlink(path("outside"), path("OUT/") + work);
  Outcome no = run("OUT", "secret\nY\nN\n");
  EXPECT_NE(std::string::npos, no.out.find("Overwrite OUT/B.TXT (Yes/No/All)? N\n")) << no.out;
  EXPECT_NE(std::string::npos, no.out.find("OUT/sub/C.TXT  Conflicts with what the destination holds")) << no.out;
  EXPECT_EQ(5, no.status);
  EXPECT_TRUE(fs::is_symlink(path("OUT/B.TXT")));
  Outcome yes = run("OUT", "secret\nY\nA\n");
  EXPECT_EQ(5, yes.status);
  EXPECT_FALSE(fs::is_symlink(path("OUT/B.TXT")));
  EXPECT_EQ("new b", contents("OUT/B.TXT"));
  EXPECT_EQ("new a", contents("OUT/A.TXT"));
  EXPECT_TRUE(fs::is_empty(path("outside")));
  for (const char* link : {"OUT/A.TXT.sx~", "OUT/sub"}) EXPECT_TRUE(fs::is_symlink(path(link))) << link;
  EXPECT_TRUE(fs::is_symlink(path("OUT/") + work));
}

// An interrupt (Ctrl-C, a request to end) while the run works removes what
// it made and leaves the user's files as they were, with status 130. Here
// it comes while an overwrite question waits, two entries already written.
// (Every temporary file used to stay, beside the user's files.)
TEST_F(Stub, InterruptsLeaveNothingBehind) {
  // Under Wine a signal cannot cut short the wait for an answer (the
  // interrupt during decryption below runs there).
  if (wine_) GTEST_SKIP() << "an interrupt during a question: POSIX";
  make_export({file("A.TXT", "new a"), file("B.TXT", std::string(100000, 'b')), file("C.TXT", "new c")});
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    fs::create_directory(path("OUT"));
    testutil::write_file(path("OUT/C.TXT"), "user's c");
    Background b = start({"OUT"});
    send(b, "secret\nY\n");
    ASSERT_TRUE(wait_for(b, "(Yes/No/All)? ")) << b.seen;
    EXPECT_EQ(1u, work_folders("OUT").size());
    wait_until_asleep(b);
    kill(b.pid, sig);
    // The question waits for no answer: the interrupt ends its wait.
    EXPECT_TRUE(wait_for(b, "\nInterrupted: nothing was changed.\n")) << b.seen;
    EXPECT_EQ(130, finish(b)) << b.seen;
    EXPECT_EQ("user's c", contents("OUT/C.TXT"));
    EXPECT_EQ((std::vector<std::string>{"OUT/C.TXT"}), files_left());
    EXPECT_TRUE(work_folders("OUT").empty());
    fs::remove_all(path("OUT"));
  }
}

// The same while a file is extracted and decrypted (files are decrypted as
// they are extracted), into a destination the run made: that goes too.
// (Under Wine Ctrl-C comes as a console control event.)
TEST_F(Stub, AnInterruptDuringDecryptionLeavesNothingBehind) {
  // The interrupt must come before the large file is done: a larger export
  // if not.
  for (size_t megabytes : {48, 128}) {
    make_large_export(megabytes);
    Background b = start({"NEW/DEST"});
    send(b, "secret\nY\n");
    ASSERT_TRUE(wait_for(b, "Unstoring NEW/DEST" + std::string(1, sep()) + "BIG.BIN")) << b.seen;
    kill(b.pid, wine_ ? SIGINT : SIGTERM);
    int status = finish(b);
    if (status != 130 && megabytes < 128) {
      fs::remove_all(path("NEW"));
      continue;
    }
    EXPECT_EQ(130, status) << b.seen;
    EXPECT_FALSE(exists("NEW"));
    EXPECT_TRUE(files_left().empty());
    break;
  }
}

// A kill cannot be caught: the run leaves its working folder, but the
// user's files are as they were (they are replaced only at the end of a
// successful pass), and the next run of the export into the destination
// removes what the killed one left, whether it was killed at a question or
// while a file was extracted and decrypted.
TEST_F(Stub, WhatAKilledRunLeftIsRemovedByTheNext) {
  struct {
    const char* what;
    std::string wait;  // what the run shows when it is killed
    bool large;
  } cases[] = {{"at a question", "(Yes/No/All)? ", false},
               {"while decrypting", "Unstoring " + in_dir("OUT/BIG.BIN"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(path("OUT"));
    for (size_t megabytes : {48, 128}) {
      if (c.large)
        make_large_export(megabytes);
      else
        make_export({file("A.TXT", "new a"), file("B.TXT", std::string(100000, 'b')), file("BIG.BIN", "new")});
      testutil::write_file(path("OUT/BIG.BIN"), "user's");
      Background b = c.large ? start({"-O", "OUT"}) : start({"OUT"});
      send(b, "secret\nY\n");
      ASSERT_TRUE(wait_for(b, c.wait)) << b.seen;
      kill(b.pid, SIGKILL);
      EXPECT_EQ(128 + SIGKILL, finish(b));
      // Killed before the pass ended: the working folder is there.
      if (work_folders("OUT").empty() && megabytes < 128) continue;
      ASSERT_EQ(1u, work_folders("OUT").size());
      EXPECT_EQ("user's", contents("OUT/BIG.BIN"));
      break;
    }
    Outcome r = run("-O OUT", "secret\nY\n");
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(work_folders("OUT").empty());
    std::vector<std::string> want = c.large ? std::vector<std::string>{"OUT/BIG.BIN", "OUT/SMALL.TXT"}
                                            : std::vector<std::string>{"OUT/A.TXT", "OUT/B.TXT", "OUT/BIG.BIN"};
    EXPECT_EQ(want, files_left());
    EXPECT_NE("user's", contents("OUT/BIG.BIN"));
    fs::remove_all(path("OUT"));
  }
}

// A run that is alive holds its working folder: another run of the same
// export into the same destination leaves it alone and works in one of its
// own.
TEST_F(Stub, AConcurrentRunIsLeftAlone) {
  make_export({file("A.TXT", "new a"), file("C.TXT", "new c")});
  fs::create_directory(path("OUT"));
  testutil::write_file(path("OUT/C.TXT"), "user's c");
  Background first = start({"OUT"});
  send(first, "secret\nY\n");
  ASSERT_TRUE(wait_for(first, "(Yes/No/All)? ")) << first.seen;
  std::vector<std::string> held = work_folders("OUT");
  ASSERT_EQ(1u, held.size());
  Outcome second = run("OUT", "secret\nY\nN\n");
  EXPECT_EQ(0, second.status) << second.out;
  EXPECT_EQ(held, work_folders("OUT"));
  EXPECT_EQ("new a", contents("OUT/A.TXT"));
  send(first, "Y\n");
  // The first run put A.TXT in its place meanwhile: that name is not
  // replaced without a question, so the first run reports it.
  EXPECT_EQ(3, finish(first)) << first.seen;
  EXPECT_NE(std::string::npos, first.seen.find("Cannot put file in place"));
  EXPECT_EQ("new c", contents("OUT/C.TXT"));
  EXPECT_TRUE(work_folders("OUT").empty());
}

// Names (and the preamble's message) come from whoever made the export:
// nothing in them may steer the terminal or fake lines. Names with control
// characters are unsafe and skipped; every byte that could steer the
// terminal is shown escaped, in the listing, the test and the extraction.
TEST_F(Stub, NamesCannotTalkToTheTerminal) {
  make_hand_made_export(ab::archive({file("OK.TXT", "ok"), file("A\x1B[2JB", "x"), file("C\nFAKE LINE", "x"),
                                     file("D\x07\r", "x")}),
                        "", "Hello\x1B]0;title\x07\nsecond line\n");
  // Bytes that may reach the screen as they are: printable ones, line
  // feeds, and the spinner's backspaces.
  auto quiet = [](const std::string& out) {
    for (char c : out)
      if ((unsigned char)c < 0x20 && c != '\n' && c != '\b') return false;
    return true;
  };
  for (const ModeRun& run_ : kEveryMode) {
    SCOPED_TRACE(run_.args);
    Outcome r = run(run_.args, run_.input);
    EXPECT_TRUE(quiet(r.out)) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Hello<1B>]0;title<07>\nsecond line\n")) << r.out;
    for (const char* name : {"A<1B>[2JB", "C<0A>FAKE LINE", "D<07><0D>"})
      EXPECT_NE(std::string::npos, r.out.find(name)) << name;
  }
  Outcome t = run("-T", "secret\n\n");
  EXPECT_NE(std::string::npos, t.out.find("Testing C<0A>FAKE LINE  Unsafe file name - Skipping.\n")) << t.out;
  EXPECT_EQ((std::vector<std::string>{"OUT/OK.TXT"}), files_left());
  if (wine_) return;  // a Windows code page shows every byte above 0x7F
  // Above 0x7F: a C1 control is escaped, printable characters are not.
  make_hand_made_export(ab::archive({file("E\xC3\xA9\xC2\x9B", "x")}));
  struct {
    const char* lang;
    const char* shown;
  } langs[] = {{"C", "E\xC3\xA9\xC2<9B>"}, {"C.UTF-8", "E\xC3\xA9<C2><9B>"}};
  for (const auto& l : langs) {
    SCOPED_TRACE(l.lang);
    Outcome v = run("-V", "secret\n\n", l.lang);
    EXPECT_EQ((std::vector<std::string>{l.shown}), listed(v.out));
  }
}

TEST_F(Stub, ManyFilesAreAllDecrypted) {
  std::vector<ab::Entry> entries;
  for (int i = 0; i < 130; i++) entries.push_back(file("F" + std::to_string(i) + ".TXT", "file " + std::to_string(i)));
  make_export(entries);
  Outcome r = run("MANY", "secret\nY\n");
  EXPECT_EQ(0, r.status);
  for (int i = 0; i < 130; i++) EXPECT_EQ("file " + std::to_string(i), contents("MANY/F" + std::to_string(i) + ".TXT"));
  EXPECT_EQ(130u, files_left().size());
}

// On Linux an export needs no extension: the stub reads the file it runs from.
TEST_F(Stub, ExportWithoutExtension) {
  if (wine_) GTEST_SKIP() << "Windows runs programs by their extension";
  exe_name_ = "quarterly-report";
  make_export({file("A.TXT", "abc")});
  Outcome r = run("OUT", "secret\nY\n");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("abc", contents("OUT/A.TXT"));
}

TEST_F(Stub, EndOfInputCountsAsNo) {
  make_export({file("A.TXT", "new")});
  testutil::write_file(path("A.TXT"), "old");
  Outcome r = run("", "secret\nY\n");  // the overwrite question meets the end of input
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("old", contents("A.TXT"));
}

}  // namespace
