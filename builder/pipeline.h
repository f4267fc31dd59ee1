// The export: RunExport turns a request into the export file. Each selected
// file is backed up, encrypted in place and added to the working archive;
// the archive library writes the archive; the export is the stub, a
// preamble, the archive and the trailer, and is read back before the run
// succeeds. RestoreSources then decrypts every file back in place and
// removes the backups and the working archive; the same clean-up runs on
// every failure after the working archive was begun.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include "builder/export_request.h"
#include "cipher/format.h"
#include "platform/platform.h"

// Results of RunExport.
enum ExportResult : int {
  kExportOk = 0,            // export written and every source file restored
  kExportBadArg = 1,        // the library refused a file (CX_BADARG)
  kExportNoMemory = 2,      // CX_BADMEM from starting, beginning or adding
  kExportDeclined = 3,      // not to overwrite the working archive or the export, or deleting it failed
  kExportBusy = 4,          // CX_BUSY when beginning the archive
  kExportBadHandle = 5,     // CX_BADHANDLE when beginning the archive
  kExportBadTemp = 6,       // CX_BADTEMP when beginning the archive
  kExportFailed = 7,        // any other failure, a failed restore included
  kExportBadArchive = 8,    // the written archive: CX_BADARCHIVE
  kExportBadHeader = 9,     // CX_BADHEADER
  kExportNoArchive = 10,    // CX_NOEXIST
  kExportNotWrittenResult = 11,  // writing the export failed
  kExportUnverified = 12,   // the export did not read back correctly
  kExportRefusedFile = 13,  // a file too large, selected twice, or one of the run's own files
  kExportInterrupted = 130, // an interrupt stopped the run
};

// What start-up found: the stub to copy and the fall-back folder for
// backups.
struct ExportSetup {
  std::string stub_path;
  std::string app_directory;
};

struct RunKeys {
  uint8_t file[kKeySize];
  uint8_t password[kKeySize];
};

// A source file's backup, with the source's times and attributes from
// before it was encrypted, the size and CRC-32 of what was copied, and the
// volume the source lies on. A linked backup is the source file itself
// under a second name (see MakeBackup), not a copy.
struct Backup {
  std::string path;
  bool linked = false;
  bool have_status = false;
  pf::FileTimes times;
  uint32_t attributes = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
  uint32_t head_crc = 0;  // of the encrypted form's first 512 bytes
  uint64_t volume = 0;
};
// Source file -> backup, in the map's own order.
using BackupMap = std::map<std::string, Backup>;

// Shows its own messages; see ExportResult.
int RunExport(const ExportRequest& request, const ExportSetup& setup);

// Shuts the archive library down, deletes the working archive and restores
// every source file: a linked backup renamed back over it, or else the
// file decrypted in place and its backup deleted once the restored files
// are on the disk; or, where that fails, put back from its backup (which
// is kept and named). 0, or 7 when anything could not be
// restored or deleted.
int RestoreSources(const BackupMap& backups, const std::string& archive_path, const RunKeys& keys);
