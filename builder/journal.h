// The journal of an export run: what the run is about to do to the user's
// files, on the disk before it does it, so that a run that never finished
// (the program killed, the machine stopped) can be undone at the next start
// (recovery.h).
//
// It lives beside the run's backups, under a name of its own
// ("tessaly-run-<start time>-<random>.journal"), created exclusively,
// readable by its owner only, and locked for as long as the run lives. It
// holds no key and no password.
//
// Layout: the 16 bytes of kJournalMagic, then records, each a 32-bit length
// n, n bytes (a type letter and the fields), and the CRC-32 of those n
// bytes. Integers are little-endian; a text is its 32-bit length and its
// bytes. Reading stops at the first record that is incomplete or whose
// CRC-32 does not match: a record half written when the machine stopped
// is no record.
//   'A' working archive: its path, the path of its temporary file
//   'T' the CRC-32 of the 56 bytes that end every file the run encrypts
//   'B' backups about to be made: their number, then for each the
//       source's path and the backup's
//   'F' a source about to be encrypted: its path, its backup's path, its
//       size (64 bits), creation, modification and access times
//       (nanoseconds, 64 bits each), attributes, the CRC-32 of its content,
//       and the CRC-32 of the first 512 bytes of its encrypted form (0 for
//       a file shorter than that)
//   'E' the export file, about to be created by the run, and the stub it
//       begins with
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

constexpr char kJournalMagic[] = "tessaly journal\n";  // 16 bytes, without the NUL
constexpr char kJournalPrefix[] = "tessaly-run-";
constexpr char kJournalSuffix[] = ".journal";

// A source as its record gives it.
struct JournalSource {
  std::string source, backup;
  uint64_t size = 0;
  pf::FileTimes times;
  uint32_t attributes = 0;
  uint32_t crc = 0;
  uint32_t head_crc = 0;  // of its encrypted form's first 512 bytes
};

// A backup about to be made: the source's path and the backup's.
struct JournalCopy {
  std::string source, backup;
};

// Everything a journal holds.
struct JournalRun {
  std::string archive, archive_temp;  // empty when not recorded
  bool have_tail = false;
  uint32_t tail_crc = 0;
  std::vector<JournalCopy> copies;
  std::vector<JournalSource> sources;
  std::string export_path;  // empty when the run did not get that far
  std::string export_stub;  // the stub the export begins with
};

// True for a name the journal of some run may have.
bool IsJournalName(const std::string& name);

// Reads a journal through an open file: false when it is none (no magic).
bool ReadJournal(pf::File f, JournalRun* run);

// The writing side. Records are collected and go out together with
// Commit, flushed or not; the file is deleted with Remove (the last thing
// a run does) or kept, closed, when the object goes.
class JournalWriter {
 public:
  ~JournalWriter() { Close(); }
  // Makes and locks a new journal in directory (which ends in a
  // separator). False with a reason (a cause text) when it cannot.
  bool Create(const std::string& directory, std::string* reason);
  bool open() const { return file_.open(); }
  const std::string& path() const { return path_; }
  pf::File file() const { return file_; }

  void AddWorkingArchive(const std::string& archive, const std::string& temp);
  void AddTail(uint32_t crc);
  void AddCopies(const std::vector<JournalCopy>& copies);
  void AddSource(const JournalSource& s);
  void AddExport(const std::string& path, const std::string& stub);
  // Writes the records added since the last commit, then, with flush, puts
  // the journal on the disk. False with a reason.
  bool Commit(bool flush, std::string* reason);
  // Closes the journal and deletes it: 0 or the system's error code.
  uint32_t Remove();
  void Close();

 private:
  void Put(const std::vector<uint8_t>& body);
  pf::File file_;
  std::string path_;
  std::vector<uint8_t> pending_;
};
