/*
 * Turns the paths given for one archive into absolute, normalized paths and derives each file's
 * entry name from them. parse resolves a path against the current directory, through windows_root
 * on Windows or by prefixing the directory on POSIX, and append_parts then splits it into parts.
 * key_of and the comparisons fold letter case only when pf::kDriveLetters is set. entry_names
 * first asks common_folders for the folders shared by every file, then entry_name cuts that many
 * leading parts from each file, or prefixes root_tag when the roots differ.
 */
#include "builder/compress/pack_names.h"

#include <algorithm>

#include "common/bytes.h"
#include "common/export_layout.h"
#include "platform/platform.h"

namespace packnames {

namespace {

bool is_sep(char c) { return is_system_separator(c, pf::kDriveLetters); }

// Where names ignore letter case, they compare and key in upper case.
char fold(char c) { return pf::kDriveLetters ? ascii_upper(c) : c; }

// The sizes are compared first because ascii_equal_nocase looks at a.size() bytes of both strings.
bool same_text(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  return pf::kDriveLetters ? ascii_equal_nocase(a.data(), b.data(), a.size()) : a == b;
}

// Gives an empty string when the directory cannot be had, and callers treat empty as failure.
std::string current_dir() {
  char buf[4096];
  return pf::current_directory(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Splits text at separators into parts, dropping "." and resolving "..".
void append_parts(std::vector<std::string>* parts, const std::string& text) {
  // Example: "a//./b/../c" gives "a", an empty part and "." (all dropped), then "b", which ".."
  // pops, then "c", so parts gains "a", "c". A ".." with nothing left to pop is dropped, so a path
  // never climbs above its root.
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !is_sep(text[j])) j++;
    std::string part = text.substr(i, j - i);
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      parts->push_back(part);
    }
    i = j + 1;
  }
}

// The last part as written names a file: not empty, "." or "..".
bool names_a_file(const std::string& p) {
  // Scans back to the last separator, so "dir/" leaves an empty last part and is rejected.
  size_t i = p.size();
  while (i > 0 && !is_sep(p[i - 1])) i--;
  std::string last = p.substr(i);
  return !last.empty() && last != "." && last != "..";
}

// Windows: splits p into its root (upper-case drive "C:" or "\\server\share")
// and the rest, putting relative forms against the current directory.
bool windows_root(const std::string& p, std::string* root, std::string* rest, bool may_use_cwd) {
  // The recursive call passes may_use_cwd as false, so the current directory is applied at most
  // once: "docs\a.txt" with a directory of "C:\work" becomes "C:\work\docs\a.txt".
  auto against_cwd = [&](const std::string& tail) {
    std::string cwd = current_dir();
    return may_use_cwd && !cwd.empty() && windows_root(cwd + "\\" + tail, root, rest, false);
  };
  // A separator right after the two leading ones means an empty server name, and one right after
  // the server means an empty share, so both fail. Either separator kind is accepted, and the root
  // is rebuilt with backslashes: "//srv/sh/x" gives root "\\srv\sh" and rest "/x".
  if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1])) {  // \\server\share\...
    size_t server_end = p.find_first_of("\\/", 2);
    if (server_end == std::string::npos || server_end == 2) return false;
    size_t share_end = std::min(p.find_first_of("\\/", server_end + 1), p.size());
    if (share_end == server_end + 1) return false;
    root->assign("\\\\").append(p, 2, server_end - 2).append(1, '\\');
    root->append(p, server_end + 1, share_end - server_end - 1);
    *rest = p.substr(share_end);
    return true;
  }
  bool drive = p.size() >= 2 && p[1] == ':' && ascii_is_alpha(p[0]);
  if (drive) {
    std::string letter(1, fold(p[0]));
    if (p.size() > 2 && is_sep(p[2])) {
      *root = letter + ":";
      *rest = p.substr(2);
      return true;
    }
    // "C:name": relative to drive C's current directory, which is known only
    // when it is the current drive; otherwise its root.
    std::string cwd = current_dir();
    // With "D:x" and a current directory of "D:\w", this gives "D:\w\x". When the current
    // directory is on another drive, the text falls back to root "D:" and rest "x".
    if (may_use_cwd && cwd.size() >= 2 && fold(cwd[0]) == letter[0] && cwd[1] == ':')
      return windows_root(cwd + "\\" + p.substr(2), root, rest, false);
    *root = letter + ":";
    *rest = p.substr(2);
    return true;
  }
  // "\x" takes the drive of the current directory as its root and keeps the text as the rest.
  if (!p.empty() && is_sep(p[0])) {  // rooted on the current drive
    std::string cwd = current_dir();
    std::string cwd_root, cwd_rest;
    if (!may_use_cwd || !windows_root(cwd, &cwd_root, &cwd_rest, false)) return false;
    *root = cwd_root;
    *rest = p;
    return true;
  }
  return against_cwd(p);
}

// "C:" gives "C", and "\\srv\sh" gives "srv\sh".
std::string root_tag(const std::string& root) {
  if (root.size() == 2 && root[1] == ':') return root.substr(0, 1);
  size_t i = 0;  // "\\server\share" without its leading separators
  while (i < root.size() && (root[i] == '\\' || root[i] == '/')) i++;
  return root.substr(i);
}

}  // namespace

// names_a_file runs on the text as given, so a trailing separator is rejected before ".." is
// resolved. The result is false when nothing is left under the root, as with "/..", so every Path
// that parse accepts has at least one part.
bool parse(const char* path, Path* out) {
  if (!path || !*path || !names_a_file(path)) return false;
  std::string p = path, rest;
  out->parts.clear();
  if (pf::kDriveLetters) {
    if (!windows_root(p, &out->root, &rest, true)) return false;
  } else {
    out->root.assign(1, '/');
    if (p[0] == '/') {
      rest = p;
    } else {
      std::string cwd = current_dir();
      if (cwd.empty() || cwd[0] != '/') return false;
      rest = cwd + "/" + p;
    }
  }
  append_parts(&out->parts, rest);
  // On POSIX, full keeps the text with its "..", as the header says. On Windows it is rebuilt from
  // the resolved parts.
  if (pf::kDriveLetters) {  // Windows itself resolves ".." by the text
    out->full = out->root;
    for (const std::string& part : out->parts) out->full.append(1, '\\').append(part);
  } else {
    out->full = rest;
  }
  return !out->parts.empty();
}

// Parts are joined with NUL, which cannot occur inside a part, so "a/bc" and "ab/c" get different
// keys.
std::string key_of(const Path& p) {
  std::string key = p.root;
  for (const std::string& part : p.parts) key.append(1, '\0').append(part);
  for (char& c : key) c = fold(c);
  return key;
}

// Subtracting one leaves the file names out of the comparison. On Paths from parse, parts is never
// empty, so the subtraction cannot wrap. Example: x/y/f against x/z/g gives a limit of 2, and k
// stops at 1.
size_t shared_folders(const Path& a, const Path& b) {
  if (!same_text(a.root, b.root)) return kNoCommonRoot;
  size_t k = 0, limit = std::min(a.parts.size(), b.parts.size()) - 1;
  while (k < limit && same_text(a.parts[k], b.parts[k])) k++;
  return k;
}

size_t common_folders(const std::vector<Path>& files) {
  if (files.empty()) return 0;
  // Each file is compared with the first, and shared never exceeds the first's folder count, so
  // the minimum is the depth that every file shares. A lone file is compared with itself and keeps
  // all its folders, which leaves its bare name.
  size_t common = files[0].parts.size() - 1;
  for (const Path& f : files) {
    size_t shared = shared_folders(files[0], f);
    if (shared == kNoCommonRoot) return kNoCommonRoot;
    common = std::min(common, shared);
  }
  return common;
}

// With common 1 and parts x, y, f, the name is "y\f". With kNoCommonRoot on root "C:", it is
// "C\x\y\f".
std::string entry_name(const Path& f, size_t common) {
  std::string name = common == kNoCommonRoot ? root_tag(f.root) : std::string();
  for (size_t k = common == kNoCommonRoot ? 0 : common; k < f.parts.size(); k++) {
    if (!name.empty()) name += '\\';
    name += f.parts[k];
  }
  return name;
}

std::vector<std::string> entry_names(const std::vector<Path>& files) {
  size_t common = common_folders(files);
  std::vector<std::string> names;
  for (const Path& f : files) names.push_back(entry_name(f, common));
  return names;
}

bool name_is_safe(const std::string& name) { return entry_name_faults(name.data(), name.size()) == 0; }

}  // namespace packnames
