/*
 * Gives the builder its file plumbing: one-pass copies and reads with optional CRC and head
 * capture, pf::Cause codes as text, writability probes and backup names. Backup names share the
 * process-wide g_names: BackupDirectory picks and caches a directory on first use, MakeTempName
 * hands out KB-prefixed names counting upward, and ResetTempNames forgets both. A copy that fails
 * after its target was created removes that target.
 */
#include "builder/file_utils.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "builder/compress/pack.h"
#include "builder/compress/pack_names.h"
#include "builder/messages.h"
#include "cipher/crypt_file.h"

namespace {

constexpr size_t kCopyBuffer = 65536;
constexpr char kProbeName[] = "BUNAK";
constexpr char kBackupPrefix[] = "KB";
constexpr char kPrivateFolderPrefix[] = "tessaly-";

// The backups of the run: the directory chosen for them (probed once, at
// the first name) and the number to try next. Every name below it exists
// already, so starting there finds the name that starting at 1 would find.
struct TempNames {
  std::string directory;  // empty until chosen
  unsigned next = 1;
};
TempNames g_names;

// The first writable directory among the preferred one and app_directory,
// or empty (after a warning when a probe could not be removed).
std::string writable_temp_directory(const std::string& app_directory) {
  std::string directory = PreferredTempDirectory();
  // An empty preferred directory counts as refused and falls back to app_directory; a probe left
  // behind there does not fall back and yields empty.
  DirectoryProbe probe = directory.empty() ? DirectoryProbe::kRefused : ProbeDirectory(directory);
  if (probe == DirectoryProbe::kRefused) {
    directory = app_directory;
    probe = ProbeDirectory(directory);
  }
  return probe == DirectoryProbe::kWritable ? directory : "";
}

struct Copy {
  pf::File source, target;
  ~Copy() {
    if (source.open()) pf::file_close(&source, nullptr);
    if (target.open()) pf::file_close(&target, nullptr);
  }
};

int fail(int code, const char* text, pf::Cause cause, std::string* reason) {
  *reason = text;
  AppendCauseText(cause, reason);
  return code;
}

bool create_target(pf::File* f, const std::string& path, CopyTarget how, pf::Cause* cause) {
  switch (how) {
    case CopyTarget::kPrivate: return pf::file_create_private(f, path.c_str(), cause);
    case CopyTarget::kProgram: return pf::file_open(f, path.c_str(), pf::kOpenNew | pf::kOpenProgram, cause);
    case CopyTarget::kPlain: break;
  }
  return pf::file_open(f, path.c_str(), pf::kOpenNew, cause);
}

int copy_data(Copy& c, std::string* reason, CopyDetails* details, bool flush) {
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kCopyBuffer]);
  // The CRC table is built only when details are wanted; either failure returns 4 through the
  // comma expression.
  if (!buf || (details && !crc_table_build())) return *reason = " No memory. ", 4;
  pf::Cause cause = pf::kCauseNone;
  ContentCrc crc;
  for (;;) {
    uint32_t got = 0;
    if (!pf::file_read(c.source, buf.get(), kCopyBuffer, &got, &cause))
      return fail(5, " Cannot read source file. ", cause, reason);
    if (got == 0) break;
    if (details) {
      crc.add(buf.get(), got);
      // Only the first sizeof head bytes are kept across reads; once head_size reaches it, later
      // chunks add nothing there.
      uint32_t head = std::min<uint32_t>(got, (uint32_t)sizeof details->head - details->head_size);
      memcpy(details->head + details->head_size, buf.get(), head);
      details->head_size += head;
      details->bytes += got;
    }
    // A Copy with no open target only reads, which is how ReadWholeFile gathers details.
    if (c.target.open() && !pf::file_write(c.target, buf.get(), got, &cause))
      return fail(6, " Cannot write to destination file. ", cause, reason);
  }
  if (details) details->crc = crc.value();
  if (!c.target.open()) return 0;  // only read through
  if ((flush && !pf::file_flush(c.target, &cause)) || !pf::file_close(&c.target, &cause))
    return fail(6, " Cannot write to destination file. ", cause, reason);
  return 0;
}

}  // namespace

void AppendCauseText(pf::Cause cause, std::string* reason) {
  static const char* const kTexts[] = {
      " No error occurred.",
      " An unspecified error occurred.",
      " The file could not be located.",
      " All or part of the path is invalid.",
      " The permitted number of open files was exceeded.",
      " The file could not be accessed.",
      " There was an attempt to use an invalid file handle.",
      " The current working directory cannot be removed.",
      " There are no more directory entries.",
      " There was an error trying to set the file pointer.",
      " There was a hardware error.",
      " SHARE.EXE was not loaded, or a shared region was locked.",
      " There was an attempt to lock a region that was already locked.",
      " The disk is full.",
      " The end of file was reached.",
  };
  // Causes outside the table add nothing, leaving reason with its leading text only.
  if (cause >= 0 && (size_t)cause < sizeof kTexts / sizeof kTexts[0]) reason->append(kTexts[cause]);
}

int CopyWholeFile(const std::string& source, const std::string& target, std::string* reason, CopyTarget how,
                  CopyDetails* details, bool flush) {
  reason->clear();
  Copy c;
  pf::Cause cause = pf::kCauseNone;
  if (details) *details = CopyDetails{};
  pf::FileStatus status;
  if (!pf::file_open_status(&c.source, source.c_str(), pf::kOpenRead, details ? &details->source : &status, &cause))
    return fail(1, " Cannot open file. ", cause, reason);
  if (!create_target(&c.target, target, how, &cause)) return fail(2, " Cannot create file. ", cause, reason);
  int result = copy_data(c, reason, details, flush);
  // Only failures after the target was created reach here, so the partial target is closed and
  // removed.
  if (result != 0) {
    if (c.target.open()) pf::file_close(&c.target, nullptr);
    pf::remove_file(target.c_str());
  }
  return result;
}

int ReadWholeFile(const std::string& source, std::string* reason, CopyDetails* details) {
  reason->clear();
  Copy c;
  pf::Cause cause = pf::kCauseNone;
  *details = CopyDetails{};
  if (!pf::file_open_status(&c.source, source.c_str(), pf::kOpenRead, &details->source, &cause))
    return fail(1, " Cannot open file. ", cause, reason);
  return copy_data(c, reason, details, false);
}

DirectoryProbe ProbeDirectory(const std::string& directory) {
  std::string probe = directory + kProbeName;
  // An existing probe file means writable without touching it; a created one that cannot be
  // deleted gives kProbeLeft.
  if (pf::file_exists(probe.c_str())) return DirectoryProbe::kWritable;
  pf::File f;
  if (!pf::file_create_private(&f, probe.c_str(), nullptr)) return DirectoryProbe::kRefused;
  pf::file_close(&f, nullptr);
  return DeleteOrWarn(probe) ? DirectoryProbe::kWritable : DirectoryProbe::kProbeLeft;
}

std::string TempDirectoryFromSystem(const std::string& system_directory) {
  // Keeps what precedes the first "SYSTEM" and adds "TEMP\": "C:\WIN\SYSTEM32\" gives
  // "C:\WIN\TEMP\"; the search is case-sensitive.
  size_t at = system_directory.find("SYSTEM");
  if (at == std::string::npos) return "";
  return system_directory.substr(0, at) + "TEMP\\";
}

std::string PreferredTempDirectory(bool make) {
  char buf[1024];
  // Drive-letter systems derive the folder from the system directory; others use a per-user
  // private folder under the temp directory, named with the prefix and user tag.
  if (pf::kDriveLetters) return pf::system_directory(buf, sizeof buf) ? TempDirectoryFromSystem(buf) : "";
  char tag[64];
  if (!pf::temp_directory(buf, sizeof buf) || !pf::user_tag(tag, sizeof tag)) return "";
  std::string folder = std::string(buf) + kPrivateFolderPrefix + tag;
  if (!make && !pf::is_directory(folder.c_str())) return "";
  if (!pf::make_private_directory(folder.c_str())) return "";
  return folder + pf::kSeparator;
}

std::string BackupDirectory(const std::string& app_directory) {
  // Chosen once until ResetTempNames; an empty result is not cached, so the next call probes
  // again.
  if (g_names.directory.empty()) g_names = TempNames{writable_temp_directory(app_directory), 1};
  return g_names.directory;
}

int MakeTempName(const std::string& app_directory, std::string* name) {
  if (BackupDirectory(app_directory).empty()) return 1;
  // Counts up from next; the first name absent on disk is returned and next moves past it, so a
  // name handed out is skipped even before its file exists.
  for (unsigned n = g_names.next;; n++) {
    std::string candidate = g_names.directory + kBackupPrefix + std::to_string(n);
    if (!pack_file_exists(candidate.c_str())) {
      g_names.next = n + 1;
      *name = candidate;
      return 0;
    }
  }
}

void ResetTempNames() { g_names = TempNames{}; }

std::string FullPath(const std::string& path) {
  packnames::Path p;
  return packnames::parse(path.c_str(), &p) ? p.full : path;
}

std::string CryptTempOf(const std::string& path) {
  char temp[4096];
  return crypt_temp_name(path.c_str(), temp, sizeof temp) ? std::string(temp) : std::string();
}

bool FlushVolumes(const std::vector<OnVolume>& files, pf::Cause* cause) {
  *cause = pf::kCauseNone;
  if (!pf::volume_flush_offered()) return true;
  std::vector<uint64_t> done;
  for (const OnVolume& f : files) {
    // Each volume is flushed once, through the first file listed on it; the first failure stops
    // with cause set.
    if (std::find(done.begin(), done.end(), f.volume) != done.end()) continue;
    pf::File file;
    if (!pf::file_open(&file, f.path.c_str(), pf::kOpenRead, cause)) return false;
    bool flushed = pf::volume_flush(file, cause);
    pf::file_close(&file, nullptr);
    if (!flushed) return false;
    done.push_back(f.volume);
  }
  return true;
}

size_t NameStart(const std::string& path) {
  // Index just past the last separator: 0 without one, size() when the path ends in one, 2 for
  // "a/b".
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) i--;
  return i;
}
