// The builder driven as a user drives it: a copy of the program and its stub
// in a scratch folder, sources below src/, runs with arguments, standard
// input and environment, output and exit status captured. A Windows program
// runs under Wine; its paths are written with "\".
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "source_files.h"
#include "support/test_util.h"

namespace program {

namespace fs = std::filesystem;
using sources::FileState;
using testutil::Bytes;

inline std::string env_or(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

struct Outcome {
  std::string out, err;  // line ends as on Linux
  int status = -1;       // as the shell sees it (0..255)
};

inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string without_cr(const Bytes& b) {
  std::string s;
  for (uint8_t c : b)
    if (c != '\r') s.push_back((char)c);
  return s;
}

// One program in a scratch folder: bin/ holds it and its stub, tmp/ is its
// $TMPDIR, src/ the sources, OUT/ the usual destination.
class Scratch {
 public:
  // program: the file to copy into bin/; wine: run it under Wine.
  Scratch(const std::string& program, bool wine) : wine_(wine) {
    name_ = fs::path(program).filename().string();
    fs::create_directories(root() / "bin");
    fs::create_directories(root() / "tmp");
    fs::create_directories(root() / "src");
    fs::create_directories(root() / "OUT");
    fs::copy_file(program, root() / "bin" / name_);
    std::string stub = fs::path(program).replace_extension(".STB").string();
    fs::copy_file(stub, root() / "bin" / fs::path(name_).replace_extension(".STB"));
  }

  fs::path root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return (root() / rel).string(); }
  bool wine() const { return wine_; }
  // A path relative to the scratch folder as the program is given it.
  std::string arg(const std::string& rel) const {
    std::string p = rel;
    if (wine_)
      for (char& c : p)
        if (c == '/') c = '\\';
    return p;
  }

  // Runs the program in the scratch folder. env: "NAME=value ..." for the
  // shell, put before the command.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "", const std::string& env = "") const {
    return run_file("bin/" + name_, wine_, args, input, env);
  }
  // Runs another program of the scratch folder (an export, say).
  Outcome run_file(const std::string& rel, bool wine, const std::vector<std::string>& args,
                   const std::string& input = "", const std::string& env = "") const {
    testutil::write_file(io_.file("in"), input);
    // Wine keeps its server's socket below $TMPDIR: a Windows program gets
    // the usual one, which the persistent server of the test run uses.
    std::string cmd = "cd " + quoted(root().string()) + " && TZ=UTC LANG=C " + env;
    if (!wine) cmd += " TMPDIR=" + quoted(path("tmp"));
    cmd += wine ? " WINEDEBUG=-all wine " + quoted(arg(rel)) : " ./" + quoted(rel);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " <" + quoted(io_.file("in")) + " >" + quoted(io_.file("out")) + " 2>" + quoted(io_.file("err"));
    cmd += "; echo $? >" + quoted(io_.file("rc"));
    EXPECT_EQ(0, std::system(cmd.c_str()));
    Outcome o;
    o.out = without_cr(testutil::read_file(io_.file("out")));
    o.err = without_cr(testutil::read_file(io_.file("err")));
    o.status = atoi(without_cr(testutil::read_file(io_.file("rc"))).c_str());
    return o;
  }

  // Sources below src/ with fixed times; sources() gives them as arguments.
  void make_sources(const std::vector<std::pair<std::string, Bytes>>& files) {
    int64_t second = 0;
    for (const auto& [name, content] : files) {
      sources::make_file(path("src/" + name), content, second++);
      names_.push_back("src/" + name);
    }
  }
  std::vector<std::string> sources() const {
    std::vector<std::string> a;
    for (const std::string& n : names_) a.push_back(arg(n));
    return a;
  }
  const std::vector<std::string>& source_names() const { return names_; }
  std::vector<FileState> states() const {
    std::vector<FileState> s;
    for (const std::string& n : names_) s.push_back(state_of(n));
    return s;
  }
  // A file's state; under Wine attributes count only as far as Windows
  // keeps them (writable or not), since it sets the other permission bits
  // its own way.
  FileState state_of(const std::string& rel) const {
    FileState s = sources::state_of(path(rel));
    if (wine_) s.attributes &= pf::kAttrReadOnly;
    return s;
  }

  // Every file below the scratch folder but the program, its stub, the
  // sources and the names in keep.
  std::vector<std::string> leftovers(const std::vector<std::string>& keep = {}) const {
    std::vector<std::string> left;
    for (const std::string& f : sources::files_below(root())) {
      bool known = f.rfind("bin/", 0) == 0 && (f.substr(4) == name_ || f.substr(4) == stub_name());
      known = known || std::find(names_.begin(), names_.end(), f) != names_.end();
      if (!known && std::find(keep.begin(), keep.end(), f) == keep.end()) left.push_back(f);
    }
    return left;
  }
  std::string stub_name() const { return fs::path(name_).replace_extension(".STB").string(); }

 private:
  testutil::TempDir dir_, io_;
  std::string name_;
  bool wine_;
  std::vector<std::string> names_;
};

}  // namespace program
