// tessaly run as a user runs it: exports that open with their stub, the
// command line's refusals, questions and statuses. SEAL_TESSALY names the
// program (the native one by default), SEAL_TESSALY_RUNNER=wine runs a
// Windows program under Wine. SEAL_EXPORT_STUB makes every export with that
// stub (--stub), and SEAL_EXPORT_RUNNER=wine opens the exports under Wine:
// a Linux tessaly making exports for Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"

namespace {

namespace fs = std::filesystem;
using program::Outcome;
using sources::FileState;
using testutil::Bytes;

// Each test gets its own scratch folder holding the tessaly program and a password file, and the
// fixture builds its command lines and opens the exports it makes.
class Tessaly : public testing::Test {
 protected:
  // env_or treats an empty variable as unset, so SEAL_TESSALY= still picks SEAL_DEFAULT_TESSALY;
  // Wine is used only when SEAL_TESSALY_RUNNER is exactly "wine".
  Tessaly()
      : s_(program::env_or("SEAL_TESSALY", SEAL_DEFAULT_TESSALY),
           program::env_or("SEAL_TESSALY_RUNNER", "") == "wine") {
    export_stub_ = program::env_or("SEAL_EXPORT_STUB", "");
    // With no chosen stub, exports carry the program's own stub and run the way the program runs;
    // with one, SEAL_EXPORT_RUNNER decides, so a native tessaly with SEAL_EXPORT_RUNNER=wine has
    // its exports opened under Wine.
    export_wine_ = export_stub_.empty() ? s_.wine() : program::env_or("SEAL_EXPORT_RUNNER", "") == "wine";
    // to() names this file for --password-file, and because it is not a source, every leftovers()
    // expectation lists "PW".
    testutil::write_file(s_.path("PW"), "secret\n");
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented, the stub grows past the window in which it looks for
    // its archive: exports are made with a stand-in and not opened.
    export_stub_ = fake_stub_.file("FAKE.STB");
    testutil::write_file(export_stub_, std::string(4000, 's'));
    // With opens_ false, each test returns after checking what tessaly made, before any
    // open_export call.
    opens_ = false;
#endif
  }

  // tessaly with the options, then --stub when asked for, then the files.
  Outcome tessaly(std::vector<std::string> options, const std::vector<std::string>& files,
                  const std::string& input = "") {
    // --stub is added only when a stub was chosen, after the test's own options and before the
    // files, which always come last.
    if (!export_stub_.empty()) {
      options.push_back("--stub");
      options.push_back(export_stub_);
    }
    options.insert(options.end(), files.begin(), files.end());
    return s_.run(options, input);
  }
  // The destination gets "\" separators under Wine; "PW" needs none, being a bare name in the
  // folder the program runs in.
  std::vector<std::string> to(const std::string& dest) { return {"-o", s_.arg(dest), "--password-file", "PW"}; }

  // Runs the export at rel (below the scratch folder) from the scratch
  // folder; a destination goes among the arguments.
  Outcome open_export(const std::string& rel, const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> a;
    // The conversion follows the export's runner, not tessaly's, so "X" or a path stays as given
    // for a native export.
    for (const std::string& x : args) a.push_back(export_wine_ ? s_.arg(x) : x);
    // rel is run as given from the scratch folder, not from bin/.
    return s_.run_file(rel, export_wine_, a, input);
  }

  // Declared first, so it is built before the constructor body calls s_.path and s_.wine.
  program::Scratch s_;
  // Keeps the folder holding FAKE.STB alive as long as the fixture; nothing is written there in
  // other builds.
  testutil::TempDir fake_stub_;
  std::string export_stub_;
  bool export_wine_;
  bool opens_ = true;  // the exports can be opened with their stub
};

// --- exports that open ----------------------------------------------------------

TEST_F(Tessaly, ExportOpensWithItsStubAndTheSourcesStayAsTheyWere) {
  // 3000 numbered lines of about 40 bytes each.
  Bytes text;
  for (int i = 0; i < 3000; i++) {
    std::string line = "line " + std::to_string(i) + " of a text that repeats itself\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  // make_sources gives these files times one second apart in this order, so before[i] matches
  // source_names()[i] later.
  s_.make_sources({{"a.txt", testutil::bytes_of("first file\n")},
                   {"sub/b.bin", testutil::random_bytes(150000, 7)},
                   {"sub/deeper/c.txt", text},
                   {"EMPTY", {}},
                   {"ro.txt", testutil::bytes_of("read only\n")}});
  // Set after make_file, so the read-only bit is part of the recorded state that must survive both
  // the export and the extraction.
  pf::set_attributes(s_.path("src/ro.txt").c_str(), pf::kAttrReadOnly);
  std::vector<FileState> before = s_.states();

  Outcome made = tessaly(to("OUT/DATA.EXE"), {"-r", s_.arg("src")});
  ASSERT_EQ(0, made.status) << made.err;
  EXPECT_EQ("", made.err);  // no progress without a terminal, no message on success
  EXPECT_EQ("", made.out);
  // Content, modification time and attributes of every source must be unchanged by the export.
  EXPECT_TRUE(before == s_.states());
  // Only the export and PW remain besides the program, its stub and the sources: nothing is left
  // in tmp/ or elsewhere.
  EXPECT_EQ((std::vector<std::string>{"OUT/DATA.EXE", "PW"}), s_.leftovers());
  if (!opens_) return;

  Outcome listing = open_export("OUT/DATA.EXE", {"-V"}, "secret\n\n");
  EXPECT_EQ(0, listing.status);
  // Names are listed with "\" even for a Linux build, each after a space and at a line's end.
  for (const char* name : {"a.txt", "sub\\b.bin", "sub\\deeper\\c.txt", "EMPTY", "ro.txt"})
    EXPECT_NE(std::string::npos, listing.out.find(std::string(" ") + name + "\n")) << name << "\n" << listing.out;
  EXPECT_NE(std::string::npos, listing.out.find("5 files"));

  Outcome test = open_export("OUT/DATA.EXE", {"-T"}, "secret\n\n");
  EXPECT_EQ(0, test.status);
  EXPECT_NE(std::string::npos, test.out.find("5 file(s) tested, 0 with errors.")) << test.out;

  // A password differing only in case gives status 2, and W is left with no file despite the Y
  // answers.
  Outcome wrong = open_export("OUT/DATA.EXE", {"W"}, "Secret\nY\nY\n");
  EXPECT_EQ(2, wrong.status);
  EXPECT_NE(std::string::npos, wrong.out.find("ERROR! WrongPassword."));
  EXPECT_EQ(std::vector<std::string>{}, sources::files_below(s_.root() / "W"));

  Outcome extracted = open_export("OUT/DATA.EXE", {"X"}, "secret\nY\n");
  EXPECT_EQ(0, extracted.status) << extracted.out;
  // substr(4) drops "src/"; times are compared in whole seconds and attributes only in the
  // read-only bit.
  for (size_t i = 0; i < before.size(); i++) {
    std::string name = s_.source_names()[i].substr(4);
    FileState x = s_.state_of("X/" + name);
    EXPECT_EQ(before[i].bytes, x.bytes) << name;
    EXPECT_EQ(before[i].modified / 1000000000, x.modified / 1000000000) << name;
    EXPECT_EQ(before[i].attributes & pf::kAttrReadOnly, x.attributes & pf::kAttrReadOnly) << name;
  }
}

TEST_F(Tessaly, PasswordFileGivesItsFirstLine) {
  s_.make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  // The first line ends in CRLF; the -T run with "pw" shows the "\r" is not part of the password
  // and the second line is ignored.
  testutil::write_file(s_.path("PW2"), "pw\r\nsecond line\n");
  Outcome made = tessaly({"-o", s_.arg("OUT/DATA.EXE"), "--password-file", "PW2"}, s_.sources());
  // Standard input gives its first line, "abc", as the password; "more" is not used.
  Outcome piped = tessaly({"-o", s_.arg("OUT/PIPED.EXE"), "--password-stdin"}, s_.sources(), "abc\nmore\n");
  ASSERT_EQ(0, made.status) << made.err;
  ASSERT_EQ(0, piped.status) << piped.err;
  if (!opens_) return;
  EXPECT_EQ(0, open_export("OUT/DATA.EXE", {"-T"}, "pw\n\n").status);
  EXPECT_EQ(0, open_export("OUT/PIPED.EXE", {"-T"}, "abc\n\n").status);
}

// --- the command line's own refusals ---------------------------------------------

TEST_F(Tessaly, HelpNamesEveryOptionAndStatus) {
  // Both --help and an empty command line print the usage with status 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{}}) {
    Outcome o = s_.run(args);
    EXPECT_EQ(0, o.status);
    // Position 0 means the usage line opens the output.
    EXPECT_EQ(0u, o.out.find("Usage: tessaly [options] FILE..."));
    for (const char* option : {"-o DEST", "-r ", "--password-file FILE", "--password-stdin", "--yes, --no",
                               "--stub PATH", "-q, --quiet", "--recover", "-h, --help"})
      EXPECT_NE(std::string::npos, o.out.find(option)) << option;
    // Each status begins a line indented by two spaces; 4-6 and 8-10 are each listed as one entry.
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4-6 ", "\n  7 ", "\n  8-10 ", "\n  11 ",
                               "\n  12 ", "\n  13 ", "\n  64 ", "\n  65 ", "\n  66 ", "\n  67 ",
                               "\n  130 "})
      EXPECT_NE(std::string::npos, o.out.find(status)) << status;
  }
}

// Every case is refused with status 64 before any file is touched: sources unchanged and only PW
// beside the program.
TEST_F(Tessaly, RefusedCommandLinesTouchNothing) {
  s_.make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  std::vector<FileState> before = s_.states();
  std::string a = s_.arg("src/a.txt");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"-x", a}, "unknown option -x"},
      {{"--frobnicate", a}, "unknown option --frobnicate"},
      {{"-o"}, "option -o needs a value"},
      {{"--yes", "--no", "-o", "OUT/D.EXE", "--password-file", "PW", a}, "--yes and --no exclude each other"},
      {{"--password-file", "PW", "--password-stdin", "-o", "OUT/D.EXE", a}, "exclude each other"},
      {{"-o", "OUT/D.EXE", "--password-file", "PW", s_.arg("src")}, "is a folder (-r adds the files below it)"},
      {{"-o", "OUT/D.EXE", "--password-file", "PW"}, "no files to export"},
      {{"-o", "OUT/D.EXE", a}, "no terminal to ask for the password on"},
      {{"-o", "OUT/D.EXE", "--password-file", "NOPW", a}, "cannot read the password file NOPW"},
      {{"--recover", a}, "--recover takes no files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Outcome o = s_.run(c.args);
    EXPECT_EQ(64, o.status);
    EXPECT_NE(std::string::npos, o.err.find(c.says)) << o.err;
    EXPECT_TRUE(before == s_.states());
    EXPECT_EQ(std::vector<std::string>{"PW"}, s_.leftovers());
  }
}

// These are refused with status 65 after the command line is accepted; the password always comes
// from standard input, ending in a newline.
TEST_F(Tessaly, RefusedPasswordOrDestination) {
  s_.make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  std::vector<FileState> before = s_.states();
  struct Case {
    std::string dest, password;
    std::vector<std::string> flags;
    std::string says;
  } cases[] = {
      {"OUT/D.EXE", "123456789", {}, "ERROR: The Password must be up to 8 characters."},
      {"OUT/D.EXE", "", {}, "ERROR: Please enter the Password."},
      {"", "secret", {}, "ERROR: Please enter the Destination file name!"},
      {"OUT/D.ZIP", "secret", {}, "ERROR: The Sealpost file extension must be .EXE."},
      {"OUT/*.EXE", "secret", {}, "ERROR: No wildcards allowed. Please enter single file name."},
      {"OUT/", "secret", {}, "names a folder"},
      {"NEW/D.EXE", "secret", {"--no"}, "No directory. Press Yes to create a new directory. Press No to enter new name.\nNo (--no)"},
      {"NEW/D.EXE", "secret", {}, "No (no terminal to ask, and neither --yes nor --no)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.flags;
    // An empty destination leaves -o out altogether, giving the "Please enter the Destination"
    // case.
    if (!c.dest.empty()) args.insert(args.end(), {"-o", s_.arg(c.dest)});
    args.push_back("--password-stdin");
    Outcome o = tessaly(args, s_.sources(), c.password + "\n");
    EXPECT_EQ(65, o.status);
    EXPECT_NE(std::string::npos, o.err.find(c.says)) << o.err;
    EXPECT_TRUE(before == s_.states());
    EXPECT_EQ(std::vector<std::string>{"PW"}, s_.leftovers());
  }
}

// An existing DATA.ORV or DATA.EXE in OUT raises a WARNING question: no terminal or --no answers
// No with status 3 and keeps the user's file, --yes builds the export.
TEST_F(Tessaly, QuestionsAreAnsweredByFlagsOrNo) {
  s_.make_sources({{"a.txt", testutil::bytes_of("alpha")}, {"b.txt", testutil::bytes_of("beta")}});
  std::vector<FileState> before = s_.states();
  struct Case {
    const char* existing;
    std::vector<std::string> flags;
    int status;
    const char* answer;
  } cases[] = {
      {"OUT/DATA.ORV", {}, 3, "No (no terminal to ask"},
      {"OUT/DATA.ORV", {"--no"}, 3, "No (--no)"},
      {"OUT/DATA.ORV", {"--yes"}, 0, "Yes (--yes)"},
      {"OUT/DATA.EXE", {"--no"}, 3, "No (--no)"},
      {"OUT/DATA.EXE", {"--yes"}, 0, "Yes (--yes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing + std::string(" ") + c.answer);
    testutil::write_file(s_.path(c.existing), "the user's");
    std::vector<std::string> args = c.flags;
    for (const std::string& a : to("OUT/DATA.EXE")) args.push_back(a);
    Outcome o = tessaly(args, s_.sources());
    EXPECT_EQ(c.status, o.status) << o.err;
    EXPECT_NE(std::string::npos, o.err.find("WARNING: ")) << o.err;
    EXPECT_NE(std::string::npos, o.err.find(c.answer)) << o.err;
    EXPECT_TRUE(before == s_.states());
    if (c.status == 0) {
      EXPECT_EQ((std::vector<std::string>{"OUT/DATA.EXE", "PW"}), s_.leftovers());
      if (opens_) {
        EXPECT_EQ(0, open_export("OUT/DATA.EXE", {"-T"}, "secret\n\n").status);
      }
    } else {
      // Refusing leaves the existing file's content as the user wrote it.
      EXPECT_EQ(testutil::bytes_of("the user's"), testutil::read_file(s_.path(c.existing)));
      EXPECT_EQ((std::vector<std::string>{c.existing, "PW"}), s_.leftovers());
    }
    // Both names are removed so the next case starts with an empty OUT/.
    fs::remove(s_.path("OUT/DATA.EXE"));
    fs::remove(s_.path("OUT/DATA.ORV"));
  }
}

TEST_F(Tessaly, UnreadableFileIsNamed) {
  s_.make_sources({{"a.txt", testutil::bytes_of("alpha")}});
  std::vector<FileState> before = s_.states();
  Outcome o = tessaly(to("OUT/DATA.EXE"), {s_.arg("src/a.txt"), s_.arg("src/gone.txt")});
  // One missing source fails the whole run with status 7: the exact message names it as given, and
  // nothing is made even for a.txt.
  EXPECT_EQ(7, o.status);
  EXPECT_EQ("ERROR: Cannot open " + s_.arg("src/gone.txt") + ". The file could not be located.\n", o.err);
  EXPECT_TRUE(before == s_.states());
  EXPECT_EQ(std::vector<std::string>{"PW"}, s_.leftovers());
}

}  // namespace
