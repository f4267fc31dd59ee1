/*
 * Decides the export form's OK checks without touching the form: each check returns a CheckResult
 * built by refuse or accept, and CheckPasswordAndDestination runs a check only while every earlier
 * one accepted. CheckDestination derives both paths and the folder, which
 * ProbeDestinationDirectory tests with a probe file, asking through the callback before
 * CreateDirectoryPath makes it. Where pf::kDriveLetters holds, names are upper-cased and every dot
 * counts.
 */
#include "builder/export_checks.h"

#include <algorithm>

#include "builder/file_utils.h"
#include "builder/messages.h"
#include "cipher/format.h"
#include "common/bytes.h"
#include "platform/platform.h"

namespace {

constexpr char kProbeName[] = "ALABALAN.IZA";

CheckResult refuse(const char* message, unsigned emptied, unsigned focus) {
  CheckResult r;
  if (message) r.messages.push_back(message);
  r.emptied = emptied;
  r.focus = focus;
  return r;
}

CheckResult accept() {
  CheckResult r;
  r.accepted = true;
  return r;
}


// Where paths carry drive letters names are upper-cased; elsewhere letter
// case is part of the name.
std::string as_stored(std::string s) {
  if (pf::kDriveLetters) std::transform(s.begin(), s.end(), s.begin(), ascii_upper);
  return s;
}

// Where names ignore case the whole destination counts (a folder may not
// have a "." either); elsewhere only the file name does, since POSIX paths
// are full of "./", "../" and dot-folders.
size_t counted_dots(const std::string& destination) {
  // On POSIX "./out/a.b.exe" counts the 2 dots of "a.b.exe" and is refused, while "../out/a.exe"
  // counts 1 and passes.
  size_t from = pf::kDriveLetters ? 0 : NameStart(destination);
  return (size_t)std::count(destination.begin() + (std::ptrdiff_t)from, destination.end(), '.');
}

// The root of a path and what CreateDirectoryPath says when it is missing.
struct Root {
  std::string text;  // up to and including its separator; empty: relative
  // What CreateDirectoryPath returns for an absent root: 2 for a drive, 3 for a share or leading
  // separator, 0 for relative paths.
  int missing = 0;
};

Root root_of(const std::string& p) {
  if (pf::kDriveLetters && p.size() >= 2 && p[1] == ':') {
    std::string drive = p.substr(0, 2);
    if (!pf::is_directory((drive + "\\").c_str())) return {drive, 2};
    return {p.size() > 2 && IsSeparator(p[2]) ? p.substr(0, 3) : drive, 0};
  }
  if (pf::kDriveLetters && p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
    // \\server\share\: up to the separator behind the share's name.
    size_t seps = 0, i = 2;
    // Stops on the second separator after the leading pair, so "\\srv\share\d\f" gives
    // "\\srv\share\"; with fewer, i reaches the end and the whole path is the root.
    for (; i < p.size(); i++)
      if (IsSeparator(p[i]) && ++seps == 2) break;
    return {p.substr(0, i + 1), 3};
  }
  if (!p.empty() && IsSeparator(p[0])) return {p.substr(0, 1), 3};
  return {"", 0};
}

}  // namespace

CheckResult CheckFieldLengths(const std::string& password, const std::string& confirmation,
                              const std::string& destination) {
  unsigned over = (password.size() > kFieldMax ? kPasswordField : 0u) |
                  (confirmation.size() > kFieldMax ? kConfirmationField : 0u) |
                  (destination.size() > kFieldMax ? kDestinationField : 0u);
  if (!over) return accept();
  // over & (0u - over) keeps the lowest set bit, so the focus goes to the first overlong field:
  // over = 6 (confirmation and destination) gives focus 2.
  CheckResult r = refuse(nullptr, 0, over & (0u - over));
  r.messages = {Format("Please enter no more than %u characters.", (unsigned)kFieldMax), "Error updating dialog box data."};
  return r;
}

CheckResult CheckPassword(const std::string& password, const std::string& confirmation) {
  // The order fixes which message wins: an empty password is reported before the confirmation, a
  // long one empties only itself, a mismatch empties both.
  if (password.empty()) return refuse("Please enter the Password.", 0, kPasswordField);
  if (password.size() > (size_t)kPasswordMax)
    return refuse("The Password must be up to 8 characters.", kPasswordField, kPasswordField);
  if (confirmation.empty()) return refuse("Please enter Password Confirmation.", 0, kConfirmationField);
  if (password != confirmation)
    return refuse("Password mismatch. Please enter again.", kPasswordField | kConfirmationField, kPasswordField);
  return accept();
}

CheckResult CheckDestination(const std::string& destination, ExportRequest* request, std::string* directory) {
  if (destination.empty()) return refuse("Please enter the Destination file name!", kDestinationField, kDestinationField);
  if (counted_dots(destination) > 1) {
    request->archive_path.clear();
    request->export_path.clear();
    return refuse("Incorrect Destination Name. Please Enter Again.", 0, 0);
  }
  // archive_path holds the destination as typed until a later step replaces or clears it; a
  // wildcard refusal leaves it so.
  request->archive_path = destination;
  request->export_path.clear();
  size_t split = NameStart(destination);
  std::string dir = destination.substr(0, split), name = destination.substr(split);
  if (name.empty()) {
    request->archive_path.clear();
    return refuse(nullptr, 0, 0);
  }
  if (name.find_first_of("*?") != std::string::npos)
    return refuse("No wildcards allowed. Please enter single file name.", kDestinationField, kDestinationField);
  dir = as_stored(dir);
  name = as_stored(name);
  size_t dot = name.rfind('.');
  // A missing extension gets ".EXE" and a trailing dot gets "EXE": with drive letters "out"
  // becomes "OUT.EXE" and "a." becomes "A.EXE".
  if (dot == std::string::npos) {
    dot = name.size();
    name += ".EXE";
  } else if (dot + 1 == name.size()) {
    name += "EXE";
  }
  std::string extension = name.substr(dot + 1);
  if (extension.size() != 3 || !ascii_equal_nocase(extension.c_str(), "EXE", 3)) {
    request->archive_path.clear();
    return refuse("The Sealpost file extension must be .EXE.", kDestinationField, kDestinationField);
  }
  // The archive swaps the extension for ORV: "c:\d\out" gives archive "C:\D\OUT.ORV" and export
  // "C:\D\OUT.EXE".
  request->archive_path = dir + name.substr(0, dot + 1) + "ORV";
  request->export_path = dir + name;
  *directory = dir;
  return accept();
}

CheckResult ProbeDestinationDirectory(const std::string& directory, const YesNoQuestion& ask) {
  std::string probe = directory + kProbeName;
  pf::File f;
  pf::Cause cause = pf::kCauseNone;
  if (pf::file_exists(probe.c_str())) return accept();
  if (pf::file_open(&f, probe.c_str(), pf::kOpenNew, &cause)) {
    pf::file_close(&f, nullptr);
    return DeleteOrWarn(probe) ? accept() : refuse(nullptr, kDestinationField, kDestinationField);
  }
  if (!ask("ERROR", "No directory. Press Yes to create a new directory. Press No to enter new name."))
    return refuse(nullptr, kDestinationField, kDestinationField);
  // CreateDirectoryPath ignores the name after the last separator, so the probe path makes every
  // folder of directory; an empty directory leaves no separator and yields code 1.
  int code = CreateDirectoryPath(probe);
  if (code == 0) return accept();
  CheckResult r = refuse(nullptr, kDestinationField, kDestinationField);
  r.messages.push_back(Format("Cannot create new directory. Error code: %d", code));
  return r;
}

CheckResult CheckPasswordAndDestination(const std::string& password, const std::string& confirmation,
                                        const std::string& destination, const YesNoQuestion& ask,
                                        ExportRequest* request) {
  CheckResult r = CheckFieldLengths(password, confirmation, destination);
  if (r.accepted) r = CheckPassword(password, confirmation);
  std::string directory;
  if (r.accepted) r = CheckDestination(destination, request, &directory);
  if (r.accepted) r = ProbeDestinationDirectory(directory, ask);
  if (r.accepted) request->password = password;
  return r;
}

int CreateDirectoryPath(const std::string& path) {
  size_t end = NameStart(path);  // behind the last separator
  if (end == 0) return 1;
  Root root = root_of(path);
  if (root.missing == 2) return 2;
  if (!root.text.empty() && !pf::is_directory(root.text.c_str())) return root.missing;
  std::string folder = root.text;
  size_t i = root.text.size();
  // Builds folder one segment at a time up to end: "/a/b/f" with root "/" makes "/a", then "/a/b";
  // doubled separators make nothing.
  while (i < end) {
    size_t j = i;
    while (j < end && !IsSeparator(path[j])) j++;
    if (j > i) {
      folder.append(path, i, j - i);
      uint32_t err = pf::make_directory(folder.c_str());
      // A folder that already exists is no failure: only not-found stops with 4, and access denied
      // only while the folder is still absent.
      if (err && pf::error_is_not_found(err)) return 4;
      if (err && pf::error_is_access_denied(err) && !pf::is_directory(folder.c_str())) return 5;
    }
    folder += pf::kSeparator;
    i = j + 1;
  }
  return 0;
}
