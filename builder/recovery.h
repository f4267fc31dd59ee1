// Recovery of export runs that never finished: the program was killed or
// the machine stopped while the user's files were encrypted in place. At
// start-up, before anything else, the builder looks for the journals such
// runs left (journal.h) and undoes each run:
//   - a file whose content is what its record says (size and CRC-32) is
//     left as it is (its recorded times and attributes put back if the run
//     had changed them);
//   - a file that is the run's encrypted form of it (the run's tail, and
//     the recorded size plus 64 bytes), or such a form that never reached
//     the disk (empty, or all zero bytes, with the file's recorded time),
//     or that the run had removed on its way to being replaced, is
//     written anew from its backup when the backup matches the record:
//     into a temporary name beside it, put on the disk, renamed over it,
//     and given its recorded times and attributes;
//   - a file whose backup is a second name of it, never replaced by the
//     run, is the user's as it is: only the backup's name goes;
//   - anything else (the file changed since, or its backup does not match)
//     is left alone with its backup, and the report says where that is.
// Then the backups of the files that are as they were go, and so do the
// run's working archive, its temporary file, its unfinished export, what it
// left under the files' temporary names, and last the journal. A journal
// whose run still lives (another builder holds its lock) is not touched;
// one whose work could not all be done stays for the next start.
#pragma once

#include <string>
#include <vector>

struct RecoveryReport {
  std::vector<std::string> journals;  // of the runs worked through
  std::vector<std::string> restored;  // files put back as they were
  // A file left as it is, with its backup (or another file beside it) kept.
  struct Kept {
    std::string file, copy, why;
  };
  std::vector<Kept> kept;
  std::vector<std::string> removed_exports;  // unfinished exports removed
  std::vector<std::string> problems;         // what could not be done, as sentences

  bool Empty() const { return journals.empty() && problems.empty(); }
  // Everything pending was restored (or nothing was pending).
  bool Complete() const { return kept.empty() && problems.empty(); }
};

// Looks for journals in the folders where backups may go (the preferred
// temporary folder, the program's own folder) and recovers every run found.
RecoveryReport RecoverInterruptedRuns();
// The same for the journals in the folders given.
RecoveryReport RecoverInterruptedRunsIn(const std::vector<std::string>& folders);

// The report as the text of one message box (caption "WARNING"), and as
// lines for standard error; empty when there is nothing to tell.
std::string RecoveryReportText(const RecoveryReport& report);
std::vector<std::string> RecoveryReportLines(const RecoveryReport& report);
