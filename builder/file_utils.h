// The builder's file utilities: backup names in a writable temporary
// directory, the directory probe behind them, whole-file copies that say why
// they failed, and the texts of the file layer's failure causes.
#pragma once

#include <string>
#include <vector>

#include "common/bytes.h"
#include "platform/platform.h"
#include "stub/archive/crc32.h"

// The CRC-32 of a file's content as the archive computes it, folded in
// piece by piece (the table must be built: crc_table_build()).
struct ContentCrc {
  uint32_t reg = 0xFFFFFFFFu;
  void add(const uint8_t* p, size_t n) { reg = crc_add_block(reg, p, n); }
  uint32_t value() const { return ~reg; }
  static uint32_t of(const uint8_t* p, size_t n) { return ~crc_add_block(0xFFFFFFFFu, p, n); }
};

// Appends the text of a failure cause (" The disk is full." and the like).
void AppendCauseText(pf::Cause cause, std::string* reason);

// How CopyWholeFile creates its target. It always creates a new file: a
// name that exists already, or a link, makes the copy fail (result 2).
enum class CopyTarget {
  kPlain,    // permissions as the umask gives
  kPrivate,  // readable and writable by the owner only (backups)
  kProgram,  // executable as the umask allows (the export)
};

// What a copy learns on its way: the source's status, from its open file,
// the bytes copied with their CRC-32, and the first of them.
struct CopyDetails {
  pf::FileStatus source;
  uint64_t bytes = 0;
  uint32_t crc = 0;
  uint8_t head[512];
  uint32_t head_size = 0;
};

// Copies source to target through a 64 KiB buffer: 0, or 1 cannot open
// the source, 2 cannot create the target, 4 no memory, 5 a read failed, 6 a
// write failed (flushing and closing the target included). (3, the source
// not positioned at its start, cannot happen: it is read from its opening.)
// reason receives the text, empty on success. A target it could not
// complete is deleted again. With details the copy fills them in; with
// flush the target is on the disk when it returns.
int CopyWholeFile(const std::string& source, const std::string& target, std::string* reason,
                  CopyTarget how = CopyTarget::kPlain, CopyDetails* details = nullptr, bool flush = false);

// Reads a file through as CopyWholeFile reads its source, filling in the
// details, without writing anything: 0, or 1, 4 or 5 as CopyWholeFile.
int ReadWholeFile(const std::string& source, std::string* reason, CopyDetails* details);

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
// Without make, a POSIX folder that does not exist yet is not made (empty).
std::string PreferredTempDirectory(bool make = true);
// The Windows rule on a given system directory.
std::string TempDirectoryFromSystem(const std::string& system_directory);

// The run's directory for backups: the first writable one among the
// preferred one and app_directory, chosen at the first call of a run and
// kept for the run's other calls. Empty when neither can be written (or a
// probe could not be removed).
std::string BackupDirectory(const std::string& app_directory);
// Finds a new backup name "KB<n>" in BackupDirectory: 0 with the name, or 1
// when there is none.
int MakeTempName(const std::string& app_directory, std::string* name);
// Starts a run's backups afresh: the directory is chosen again and the
// numbering starts at 1 (each run does this first).
void ResetTempNames();

// A path that names the same file whatever the current directory is later
// (a relative one put behind the current directory); the path itself when
// it names no file.
std::string FullPath(const std::string& path);

// The name the in-place encryption works through beside a file (A.TMP for
// A.TXT); empty when it does not fit.
std::string CryptTempOf(const std::string& path);

// A file and the volume it lies on (FileId::volume).
struct OnVolume {
  uint64_t volume = 0;
  std::string path;
};
// Puts everything written on the volumes these files lie on on the disk:
// one flush per volume (a file of each is opened for it) where the system
// flushes volumes at once; elsewhere the files were flushed one by one as
// they were written, and nothing is left to do. False with the cause.
bool FlushVolumes(const std::vector<OnVolume>& files, pf::Cause* cause);

// Where a path's file name starts: behind its last separator ("/", and
// "\" as well where paths have drive letters).
size_t NameStart(const std::string& path);
inline bool IsSeparator(char c) { return is_system_separator(c, pf::kDriveLetters); }
