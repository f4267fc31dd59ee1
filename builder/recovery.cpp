#include "builder/recovery.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "builder/file_utils.h"
#include "builder/journal.h"
#include "builder/messages.h"
#include "builder/startup.h"
#include "cipher/format.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kChunk = 65536;
constexpr uint32_t kHead = 512;  // the encrypted form's first bytes that the journal knows

// What a file holds, read through once.
struct Content {
  bool exists = false;    // a file of that name is there
  bool readable = false;  // and could be read through
  pf::Cause cause = pf::kCauseNone;
  pf::FileStatus status;
  uint64_t size = 0;
  uint32_t crc = 0;
  bool run_tail = false;  // it ends in the tail of the journal's run
  bool all_zero = true;   // it holds no byte but 0
  uint32_t head_crc = 0;  // of its first kHead bytes, when it has that many
};

bool ends_in_tail(pf::File f, uint64_t size, const JournalRun& run) {
  uint8_t tail[kTrailerSize];
  uint32_t got = 0;
  return run.have_tail && size >= (uint64_t)kTailSize &&
         pf::file_read_at(f, (int64_t)(size - kTrailerSize), tail, kTrailerSize, &got, nullptr) &&
         got == kTrailerSize && is_signature(tail + kTrailerSignature) && ContentCrc::of(tail, got) == run.tail_crc;
}

Content look_at(const std::string& path, const JournalRun& run) {
  Content c;
  pf::File f;
  if (!pf::file_open(&f, path.c_str(), pf::kOpenRead, &c.cause)) {
    c.exists = c.cause != pf::kCauseNotFound && c.cause != pf::kCauseBadPath;
    return c;
  }
  c.exists = true;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
  ContentCrc crc;
  bool ok = pf::file_status(f, &c.status, &c.cause);
  for (uint32_t got = 1; ok && got > 0;) {
    ok = pf::file_read(f, buf.get(), kChunk, &got, &c.cause);
    if (ok && c.size == 0 && got >= kHead) c.head_crc = ContentCrc::of(buf.get(), kHead);
    if (ok) crc.add(buf.get(), got), c.size += got;
    for (uint32_t i = 0; ok && c.all_zero && i < got; i++) c.all_zero = buf[i] == 0;
  }
  c.readable = ok;
  c.crc = crc.value();
  c.run_tail = ok && ends_in_tail(f, c.size, run);
  pf::file_close(&f, nullptr);
  return c;
}

// Does the file at part hold the first bytes of the file at whole?
bool is_prefix_of(const std::string& part, const std::string& whole) {
  pf::File a, b;
  bool same = pf::file_open(&a, part.c_str(), pf::kOpenRead, nullptr) &&
              pf::file_open(&b, whole.c_str(), pf::kOpenRead, nullptr);
  std::unique_ptr<uint8_t[]> x(new uint8_t[kChunk]), y(new uint8_t[kChunk]);
  for (uint32_t got = 1; same && got > 0;) {
    uint32_t other = 0;
    same = pf::file_read(a, x.get(), kChunk, &got, nullptr) && pf::file_read(b, y.get(), kChunk, &other, nullptr) &&
           other >= got && memcmp(x.get(), y.get(), got) == 0;
  }
  if (a.open()) pf::file_close(&a, nullptr);
  if (b.open()) pf::file_close(&b, nullptr);
  return same;
}

std::string cause_text(pf::Cause cause) {
  std::string text;
  AppendCauseText(cause, &text);
  return text;
}

bool gone(const std::string& path, std::string* problem) {
  uint32_t err = pf::remove_file(path.c_str());
  if (err == 0 || pf::error_is_not_found(err)) return true;
  *problem = Format("Cannot delete %s.%s", path.c_str(), cause_text(pf::cause_of_error(err)).c_str());
  return false;
}

// One run's recovery, from its journal.
class RunRecovery {
 public:
  RunRecovery(const JournalRun& run, RecoveryReport* report) : run_(run), report_(report) {}
  // True when everything that could be done was done.
  bool Recover();

 private:
  void Source(const JournalSource& rec);
  void Copy(const JournalCopy& c);
  bool ExportIsTheRuns() const;
  void Leftover(const JournalSource& rec, const Content& src, bool backup_matches);
  bool PutBack(const JournalSource& rec);
  void Problem(const std::string& sentence) {
    report_->problems.push_back(sentence);
    ok_ = false;
  }

  const JournalRun& run_;
  RecoveryReport* report_;
  bool ok_ = true;
  std::vector<OnVolume> restored_;         // to be put on the disk
  std::vector<std::string> copies_done_;   // backups no longer needed
};

bool RunRecovery::Recover() {
  for (const JournalSource& rec : run_.sources) Source(rec);
  // Backups named but not recorded yet; a source's last name is its own
  // (an earlier one was taken by another builder before it was made).
  for (size_t i = 0; i < run_.copies.size(); i++) {
    const JournalCopy& c = run_.copies[i];
    auto same_source = [&](const auto& other) { return other.source == c.source; };
    bool recorded = std::any_of(run_.sources.begin(), run_.sources.end(), same_source);
    bool renamed = std::any_of(run_.copies.begin() + (long)i + 1, run_.copies.end(), same_source);
    if (!recorded && !renamed) Copy(c);
  }
  pf::Cause cause = pf::kCauseNone;
  if (!FlushVolumes(restored_, &cause)) {
    Problem("Cannot put the restored files on the disk." + cause_text(cause));
    return false;
  }
  std::string problem;
  for (const std::string& copy : copies_done_)
    if (!gone(copy, &problem)) Problem(problem);
  for (const std::string* own : {&run_.archive, &run_.archive_temp, &run_.export_path}) {
    if (own->empty() || !pf::file_exists(own->c_str())) continue;
    if (own == &run_.export_path && !ExportIsTheRuns()) {
      report_->kept.push_back({*own, "", "it is not the export that was cut short"});
      continue;
    }
    pf::make_writable(own->c_str());
    if (!gone(*own, &problem)) Problem(problem);
    else if (own == &run_.export_path) report_->removed_exports.push_back(*own);
  }
  return ok_;
}

void RunRecovery::Source(const JournalSource& rec) {
  Content src = look_at(rec.source, run_), copy = look_at(rec.backup, run_);
  bool as_recorded = src.readable && src.size == rec.size && src.crc == rec.crc;
  bool encrypted = src.readable && src.size == rec.size + kTailSize && src.run_tail;
  // The encrypted form of a file with a linked backup is not put on the
  // disk before it takes the file's place: when the machine stopped before
  // the system wrote it, the file is empty (or all zero bytes) and has the
  // times the run gave it, which are the file's own.
  bool unwritten = src.readable && src.status.times.modified == rec.times.modified &&
                   (src.size == 0 || (src.size == rec.size + kTailSize && src.all_zero));
  encrypted = encrypted || unwritten;
  bool backup_matches = copy.readable && copy.size == rec.size && copy.crc == rec.crc;
  if (src.exists && !src.readable) {
    Problem(Format("Cannot read %s.%s", rec.source.c_str(), cause_text(src.cause).c_str()));
    return;
  }
  Leftover(rec, src, backup_matches);
  if (as_recorded) {
    // The run may have cleared its attributes on its way to replacing it.
    const pf::FileStatus& st = src.status;
    if ((st.times.modified != rec.times.modified || st.attributes != rec.attributes) &&
        !(pf::set_times(rec.source.c_str(), rec.times) && pf::set_attributes(rec.source.c_str(), rec.attributes)))
      Problem(Format("Cannot give %s its times and attributes back.", rec.source.c_str()));
    if (copy.exists) copies_done_.push_back(rec.backup);
  } else if (src.readable && copy.readable && pf::same_file(src.status.id, copy.status.id)) {
    // A linked backup that is still the file itself: the run never
    // replaced it, and what it holds now is the user's.
    copies_done_.push_back(rec.backup);
  } else if ((encrypted || !src.exists) && backup_matches) {
    pf::FileId id;  // the volume to flush: the file's own, now that it is back
    if (PutBack(rec)) {
      pf::file_identity(rec.source.c_str(), &id);
      report_->restored.push_back(rec.source);
      restored_.push_back(OnVolume{id.volume, rec.source});
      copies_done_.push_back(rec.backup);
    }
  } else if (encrypted) {
    report_->kept.push_back({rec.source, copy.exists ? rec.backup : "",
                             copy.exists ? "it is still encrypted, and its backup does not hold what it held"
                                         : "it is still encrypted, and its backup is gone"});
  } else if (src.exists && copy.exists) {
    report_->kept.push_back({rec.source, rec.backup, "it was changed after the export began"});
  } else if (copy.exists) {
    report_->kept.push_back({rec.source, rec.backup, "it is gone, and its backup does not hold what it held"});
  }
}

// The file under the export's name is what the run wrote there when it
// begins with the run's stub or is a beginning of it; anything else (a file
// made there since the run ended) is the user's.
bool RunRecovery::ExportIsTheRuns() const {
  const std::string& exe = run_.export_path;
  const std::string& stub = run_.export_stub;
  if (stub.empty()) return false;
  return is_prefix_of(stub, exe) || is_prefix_of(exe, stub);
}

// A backup made (or begun) before its record: its source was not touched
// yet. A copy of the source's first bytes goes; anything else stays.
void RunRecovery::Copy(const JournalCopy& c) {
  std::string problem;
  if (!pf::file_exists(c.backup.c_str())) return;
  if (pf::file_exists(c.source.c_str()) && is_prefix_of(c.backup, c.source)) {
    if (!gone(c.backup, &problem)) Problem(problem);
  } else {
    report_->kept.push_back({c.source, c.backup, "it was changed after the export began"});
  }
}

// What lies under a file's temporary name: the run's, when it holds the
// first bytes of the file's recorded content (a decryption or a restore
// cut short, or one that had not begun writing), the file's whole
// encrypted form, or the beginning of it (an encryption cut short: its
// first 512 bytes are the ones the journal knows), or no byte but 0 (one
// the system never wrote out). Anything else is left alone and named.
void RunRecovery::Leftover(const JournalSource& rec, const Content& src, bool backup_matches) {
  std::string temp = CryptTempOf(rec.source);
  if (temp.empty() || !pf::file_exists(temp.c_str())) return;
  Content t = look_at(temp, run_);
  const std::string* reference = backup_matches ? &rec.backup
                                 : src.readable && src.crc == rec.crc && src.size == rec.size ? &rec.source
                                                                                               : nullptr;
  bool ours = t.readable && (t.size == 0 || (t.all_zero && t.size <= rec.size + kTailSize) ||
                             (t.size <= rec.size && reference && is_prefix_of(temp, *reference)) ||
                             (t.size == rec.size + kTailSize && t.run_tail) ||
                             (rec.size >= kHead && t.size >= kHead && t.size <= rec.size + kTailSize &&
                              t.head_crc == rec.head_crc));
  std::string problem;
  if (!ours) {
    report_->kept.push_back({temp, "", Format("it lies under the temporary name of %s and may be yours", rec.source.c_str())});
  } else {
    pf::make_writable(temp.c_str());
    if (!gone(temp, &problem)) Problem(problem);
  }
}

// The backup's content beside the file, on the disk, then in its place,
// with the recorded times and attributes.
bool RunRecovery::PutBack(const JournalSource& rec) {
  std::string temp = CryptTempOf(rec.source), reason;
  if (temp.empty() || pf::file_exists(temp.c_str())) {
    Problem(Format("Cannot restore %s: %s is in the way.", rec.source.c_str(), temp.c_str()));
    return false;
  }
  if (CopyWholeFile(rec.backup, temp, &reason, CopyTarget::kPlain, nullptr, true) != 0) {
    Problem(Format("Cannot restore %s from %s.%s", rec.source.c_str(), rec.backup.c_str(), reason.c_str()));
    return false;
  }
  if (pf::file_exists(rec.source.c_str())) pf::make_writable(rec.source.c_str());
  uint32_t err = pf::replace_file(temp.c_str(), rec.source.c_str());
  if (err != 0) {
    pf::remove_file(temp.c_str());
    Problem(Format("Cannot restore %s.%s", rec.source.c_str(), cause_text(pf::cause_of_error(err)).c_str()));
    return false;
  }
  if (!pf::set_times(rec.source.c_str(), rec.times) || !pf::set_attributes(rec.source.c_str(), rec.attributes))
    Problem(Format("Cannot give %s its times and attributes back.", rec.source.c_str()));
  return true;
}

// A journal taken for recovery: opened so that no one else has it, still
// under its name (a run that finished may have just deleted it), and the
// user's own. False for one to leave alone.
bool take_journal(const std::string& path, pf::File* f) {
  if (!pf::file_open(f, path.c_str(), pf::kOpenRead | pf::kOpenWrite | pf::kOpenExclusive, nullptr)) return false;
  pf::FileStatus st;
  pf::FileId now;
  if (pf::file_status(*f, &st, nullptr) && pf::file_identity(path.c_str(), &now) && pf::same_file(now, st.id) &&
      pf::file_owned_by_user(*f))
    return true;
  pf::file_close(f, nullptr);
  return false;
}

void recover_journal(const std::string& path, RecoveryReport* report) {
  pf::File f;
  if (!take_journal(path, &f)) return;
  JournalRun run;
  if (!ReadJournal(f, &run)) {
    pf::file_close(&f, nullptr);
    return;  // not a journal after all
  }
  report->journals.push_back(path);
  size_t problems = report->problems.size();
  if (!RunRecovery(run, report).Recover()) {
    report->problems.push_back(Format("The record %s stays: the next start tries again.", path.c_str()));
    pf::file_close(&f, nullptr);
    return;
  }
  // Deleted while it is still held where the system allows that (see
  // JournalWriter::Remove).
  uint32_t err = pf::remove_file(path.c_str());
  pf::file_close(&f, nullptr);
  if (err != 0) err = pf::remove_file(path.c_str());
  if (err != 0 && report->problems.size() == problems)
    report->problems.push_back(
        Format("Cannot delete %s.%s", path.c_str(), cause_text(pf::cause_of_error(err)).c_str()));
}

}  // namespace

RecoveryReport RecoverInterruptedRunsIn(const std::vector<std::string>& folders) {
  RecoveryReport report;
  std::vector<std::string> seen;
  for (const std::string& folder : folders) {
    if (folder.empty() || std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
    seen.push_back(folder);
    std::vector<std::string> names;
    pf::Dir d;
    if (!pf::dir_open(&d, folder.c_str())) continue;
    pf::DirEntry e;
    while (pf::dir_read(&d, &e))
      if (e.regular && IsJournalName(e.name)) names.push_back(e.name);
    pf::dir_close(&d);
    std::sort(names.begin(), names.end());  // oldest first: the names begin with the time
    for (const std::string& name : names) recover_journal(folder + name, &report);
  }
  return report;
}

RecoveryReport RecoverInterruptedRuns() {
  std::string program, app_directory;
  FindProgram(&program, &app_directory);
  return RecoverInterruptedRunsIn({PreferredTempDirectory(false), app_directory});
}

std::vector<std::string> RecoveryReportLines(const RecoveryReport& r) {
  std::vector<std::string> lines;
  if (r.Empty()) return lines;
  lines.push_back(r.journals.size() == 1 ? "An export was cut short before it could finish; what it had done is undone."
                                         : Format("%u exports were cut short before they could finish; what they had "
                                                  "done is undone.",
                                                  (unsigned)r.journals.size()));
  for (const std::string& f : r.restored) lines.push_back("Restored " + f + ".");
  for (const RecoveryReport::Kept& k : r.kept) {
    std::string line = "Left as it is: " + k.file + ", as " + k.why + ".";
    if (!k.copy.empty()) line += " Its backup is kept in " + k.copy + ".";
    lines.push_back(line);
  }
  for (const std::string& e : r.removed_exports) lines.push_back("Removed the unfinished export " + e + ".");
  for (const std::string& p : r.problems) lines.push_back(p);
  return lines;
}

std::string RecoveryReportText(const RecoveryReport& r) {
  std::string text;
  for (const std::string& line : RecoveryReportLines(r)) text += (text.empty() ? "" : "\n") + line;
  return text;
}
