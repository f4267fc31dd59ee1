// The builder's file utilities: backup names in a writable temporary
// directory, the directory probe behind them, whole-file copies that say why
// they failed, and the texts of the file layer's failure causes.
#pragma once

#include <string>

#include "common/bytes.h"
#include "platform/platform.h"

// Appends the text of a failure cause (" The disk is full." and the like).
void AppendCauseText(pf::Cause cause, std::string* reason);

// How CopyWholeFile creates its target. It always creates a new file: a
// name that exists already, or a link, makes the copy fail (result 2).
enum class CopyTarget {
  kPlain,    // permissions as the umask gives
  kPrivate,  // readable and writable by the owner only (backups)
  kProgram,  // executable as the umask allows (the export)
};

// Copies source to target through a 2048-byte buffer: 0, or 1 cannot open
// the source, 2 cannot create the target, 3 cannot position the source, 4
// no memory, 5 a read failed, 6 a write failed (closing the target
// included). reason receives the text, empty on success. A target it could
// not complete is deleted again.
int CopyWholeFile(const std::string& source, const std::string& target, std::string* reason,
                  CopyTarget how = CopyTarget::kPlain);

// What the probe of a directory (ending in a separator) found: the probe
// file "BUNAK" could be made and deleted there (or was there already), it
// could not be made, or it was made and could not be deleted again (a
// warning names it then).
enum class DirectoryProbe { kWritable, kRefused, kProbeLeft };
DirectoryProbe ProbeDirectory(const std::string& directory);
inline bool CanWriteDirectory(const std::string& directory) {
  return ProbeDirectory(directory) == DirectoryProbe::kWritable;
}

// Where backups go before the fall-back to the program's directory: on
// Windows the system directory's first "SYSTEM" cut off and "TEMP\" put in
// its place (empty when it holds no "SYSTEM"); on POSIX a folder of the
// user's own in $TMPDIR (or /tmp), made private first (empty when refused).
std::string PreferredTempDirectory();
// The Windows rule on a given system directory.
std::string TempDirectoryFromSystem(const std::string& system_directory);

// Finds a new backup name "KB<n>" in the first writable directory among the
// preferred one and app_directory: 0 with the name, or 1 when neither
// directory can be written (or a probe could not be removed). The directory
// is chosen at the first call of a run and kept for the run's other names.
int MakeTempName(const std::string& app_directory, std::string* name);
// Starts a run's backups afresh: the directory is chosen again and the
// numbering starts at 1 (each run does this first).
void ResetTempNames();

// Where a path's file name starts: behind its last separator ("/", and
// "\" as well where paths have drive letters).
size_t NameStart(const std::string& path);
inline bool IsSeparator(char c) { return is_system_separator(c, pf::kDriveLetters); }
