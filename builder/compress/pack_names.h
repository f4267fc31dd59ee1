// Entry names for the files of one archive. Every path is made absolute and
// normal (no ".", no "..", one separator between parts); the name of a file
// is its path below the deepest folder common to all the archive's files,
// with "\" between parts. So files of different folders keep apart, a lone
// file gets its bare name, and no name is absolute or climbs with "..".
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace packnames {

// An absolute path taken apart. root: "/" on POSIX; on Windows "C:" or
// "\\server\share". parts: the folders from the root down, then the file.
// full: the path to open the file by whatever the current directory is
// later (on POSIX as given, behind the current directory if relative, so
// that ".." after a link still means what it meant).
struct Path {
  std::string root;
  std::vector<std::string> parts;
  std::string full;
};

// Takes path apart against the current directory. On Windows both "\" and
// "/" separate parts and a drive or share prefix is the root; on POSIX only
// "/" does. False when the path is empty or names no file (ends in a
// separator, or nothing is left under the root).
bool parse(const char* path, Path* out);

// A text that two paths share exactly when they name the same file (letter
// case ignored on Windows).
std::string key_of(const Path& p);

// Folders that a and b share from the top (their file names aside), or
// kNoCommonRoot when their roots differ.
constexpr size_t kNoCommonRoot = SIZE_MAX;
size_t shared_folders(const Path& a, const Path& b);

// Folders that all files share from the top, or kNoCommonRoot.
size_t common_folders(const std::vector<Path>& files);

// The entry name of f below `common` shared folders: its remaining parts
// joined with "\". Without a common root (different drives) the name starts
// with its root: "C\...", "server\share\...".
std::string entry_name(const Path& f, size_t common);

// The entry names of files, in their order.
std::vector<std::string> entry_names(const std::vector<Path>& files);

// True when the stub can take name as it stands on every system: no fault
// at all by entry_name_faults (common/export_layout.h).
bool name_is_safe(const std::string& name);

}  // namespace packnames
