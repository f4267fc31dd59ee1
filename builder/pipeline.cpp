#include "builder/pipeline.h"

#include <string.h>

#include <set>
#include <vector>

#include "builder/compress/pack.h"
#include "builder/export_file.h"
#include "builder/file_utils.h"
#include "builder/journal.h"
#include "builder/messages.h"
#include "builder/progress.h"
#include "builder/verify.h"
#include "cipher/crypt_file.h"

namespace {

constexpr int kGoOn = -1;                     // a step's way of saying: next step
constexpr int kRenameFailed = 8154;           // CryptFileInPlace: only the temporary file holds the data
constexpr uint64_t kLargestFile = 0xFFFFFFFFu - (uint64_t)kTailSize;  // encrypted, it still fits 32 bits

// Files go through the pipeline in batches: their backups (or restored
// forms) are put on the disk together, with one flush per batch, not one
// per file. A batch ends at this many files or bytes (a larger file makes
// a batch of its own).
constexpr size_t kBatchFiles = 4096;
constexpr uint64_t kBatchBytes = 64u << 20;
// How often a backup looks for another name when others take its own.
constexpr int kNameTries = 100;

struct Source {
  std::string entry;    // as selected
  std::string working;  // the name the run works with
  uint64_t size = 0;
  pf::FileId id;
};

// Where the batch that starts at `first` of n items ends.
template <class SizeOf>
size_t batch_end(size_t first, size_t n, SizeOf size_of) {
  size_t end = first;
  uint64_t bytes = 0;
  while (end < n && end - first < kBatchFiles && (end == first || bytes + size_of(end) <= kBatchBytes))
    bytes += size_of(end++);
  return end;
}

// Windows drops white space at both ends and dots at the end of a name;
// elsewhere a name is what it says.
std::string working_name(const std::string& entry) {
  if (!pf::kDriveLetters) return entry;
  const char* space = " \t\r\n\v\f";
  size_t first = entry.find_first_not_of(space);
  if (first == std::string::npos) return "";
  std::string name = entry.substr(first, entry.find_last_not_of(space) - first + 1);
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// The progress handler with a way out: an interrupt stops the library.
int compression_event_or_stop(uint8_t* record, int32_t event, int32_t value) {
  int r = OnCompressionEvent(record, event, value);
  return pf::interrupted() ? CX_ABORTED : r;
}

// The copy of a source under its own name again, with its times and
// attributes.
bool copy_back(const std::string& source, const Backup& backup, std::string* reason) {
  if (CopyWholeFile(backup.path, source, reason) != 0) return false;
  if (!backup.have_status) return true;
  if (pf::set_times(source.c_str(), backup.times) && pf::set_attributes(source.c_str(), backup.attributes)) return true;
  *reason = " Cannot give the file its times and attributes.";
  return false;
}

// Two files of a batch may go through one temporary name (A.TXT and A.DOC
// through A.TMP): the second waits until the first has taken its place.
// Nothing else has that name, as the run refused files beside which it was
// taken.
bool temp_in_use(const std::string& path) { return pf::file_exists(CryptTempOf(path).c_str()); }

// Removes what a failed CryptFileInPlace left under its temporary name. The
// run made sure that no file of that name was there before; where names
// have a read-only attribute the temporary file may have taken the source's
// and resisted its removal.
void RemoveCryptLeftover(const std::string& source) {
  std::string temp = CryptTempOf(source);
  if (temp.empty() || !pf::file_exists(temp.c_str())) return;
  pf::make_writable(temp.c_str());
  DeleteOrWarn(temp, true);
}

// A source whose own restore failed (or whose encryption failed after it
// was removed) takes its backup's content under its name. The backup stays,
// and the user is told where it is. The temporary file of a failed final
// rename holds a copy the user no longer needs once this worked.
void PutBackFromBackup(const std::string& source, const Backup& backup, bool rename_failed) {
  pf::make_writable(source.c_str());
  if (DeleteOrWarn(source, true)) {
    std::string reason;
    if (copy_back(source, backup, &reason)) {
      if (rename_failed) RemoveCryptLeftover(source);
    } else {
      ShowMessage("Cannot copy to temporary file",
                  Format("Cannot copy %s to %s. %s", backup.path.c_str(), source.c_str(), reason.c_str()));
    }
  }
  ShowMessage("ERROR", Format("Error occured during processing of the file to be compressed. You have a copy of "
                              "the file in %s.",
                              backup.path.c_str()));
}

class ExportRun {
 public:
  ExportRun(const ExportRequest& request, const ExportSetup& setup) : request_(request), setup_(setup) {}
  ~ExportRun() {
    volatile uint8_t* k = reinterpret_cast<volatile uint8_t*>(&keys_);
    for (size_t i = 0; i < sizeof keys_; i++) k[i] = 0;
    CryptForgetKeys();
  }
  int Run();

 private:
  // A file of the batch under way: its backup, and what the first half of
  // its encryption left for the second.
  struct Pending {
    const Source* source = nullptr;
    Backup backup;
    std::string full_source, full_backup;  // as the journal names them
    bool backed_up = false;  // the backup exists
    bool temp_written = false;
    CryptPending crypt;
  };

  int StartLibrary();
  int ClearWorkingArchive();
  int FormExportPath();
  int OpenJournal();
  int CommitJournal(bool flush);
  int BeginArchive();
  int MakeKeys();
  int MeasureFiles();
  void NoteOwnFiles();
  int RefuseSameFile(const Source& s);
  int EncryptAll();
  int EncryptBatch(size_t first, size_t end);
  int NameBackups(size_t first);
  int LinkBackup(Pending* p, std::string* reason, CopyDetails* copied);
  int MakeBackup(Pending* p);
  int SecureBackups();
  size_t WriteTemporaries(size_t begin, int* result);
  int TakePlaces(size_t begin, size_t end);
  void DropPending(size_t from);
  int AddToArchive(const std::string& name);
  int ProcessArchive();
  int WriteExport();
  int VerifyExportWritten();
  int Finish(int result);
  int CloseJournal(int result, bool keep);

  const ExportRequest& request_;
  const ExportSetup& setup_;
  std::string exe_;
  RunKeys keys_ = {};
  BackupMap backups_;
  std::vector<Source> sources_;
  std::vector<Pending> batch_;
  uint64_t total_ = 0;
  bool export_ours_ = false;  // the file at exe_ was made by this run
  JournalWriter journal_;
  // File identities seen: a source's entry, or "" for one of the run's own
  // files (described in own_files_).
  using Identity = std::pair<uint64_t, uint64_t>;
  std::map<Identity, std::string> identities_, own_files_;
  std::set<uint64_t> no_links_;  // volumes where backups are copies
};

int ExportRun::Run() {
  ResetTempNames();
  int r = StartLibrary();
  if (r == kGoOn) r = ClearWorkingArchive();
  if (r == kGoOn) r = FormExportPath();
  if (r == kGoOn) r = OpenJournal();
  if (r == kGoOn) r = BeginArchive();
  if (r != kGoOn) {
    // Nothing of the user's was touched yet, nor anything made.
    if (journal_.open()) journal_.Remove();
    return r;
  }
  // From here on every way out cleans up.
  using Step = int (ExportRun::*)();
  for (Step step : {&ExportRun::MakeKeys, &ExportRun::MeasureFiles, &ExportRun::EncryptAll,
                    &ExportRun::ProcessArchive, &ExportRun::WriteExport, &ExportRun::VerifyExportWritten}) {
    r = pf::interrupted() ? kExportInterrupted : (this->*step)();
    if (r != kGoOn) break;
  }
  return Finish(r == kGoOn ? kExportOk : r);
}

int ExportRun::StartLibrary() {
  int st = pack_start();
  if (st == CX_BADMEM) return ShowMessage("ERROR: cxInit()", "CX_BADMEM"), kExportNoMemory;
  if (st == CX_ERROR) return ShowMessage("ERROR: cxInit()", "CX_ERROR"), kExportFailed;
  return kGoOn;
}

int ExportRun::ClearWorkingArchive() {
  const std::string& archive = request_.archive_path;
  if (!pack_file_exists(archive.c_str())) return kGoOn;
  if (!AskYesNo("WARNING", "ORV_ARCHIVE_ALREADY_EXISTS")) return kExportDeclined;
  return DeleteOrWarn(archive) ? kGoOn : kExportDeclined;
}

int ExportRun::FormExportPath() {
  size_t dot = request_.archive_path.rfind('.');
  if (dot == std::string::npos) {
    ShowMessage("ERROR", "Wrong name of the self-extracting file");
    return kExportFailed;
  }
  exe_ = request_.export_path.empty() ? request_.archive_path.substr(0, dot + 1) + "EXE" : request_.export_path;
  return kGoOn;
}

// The journal goes beside the backups before anything is made or touched;
// its first record names the working archive and the temporary file the
// library is about to make for it.
int ExportRun::OpenJournal() {
  std::string directory = BackupDirectory(setup_.app_directory), reason;
  if (directory.empty()) {
    ShowMessage("ERROR", "Cannot create temporary filename");
    return kExportFailed;
  }
  if (!journal_.Create(directory, &reason)) {
    ShowMessage("ERROR", Format("Cannot make the journal of the run in %s.%s", directory.c_str(), reason.c_str()));
    return kExportFailed;
  }
  journal_.AddWorkingArchive(FullPath(request_.archive_path), FullPath(pack_temp_name(request_.archive_path.c_str())));
  return CommitJournal(false);
}

int ExportRun::CommitJournal(bool flush) {
  std::string reason;
  if (journal_.Commit(flush, &reason)) return kGoOn;
  ShowMessage("ERROR", Format("Cannot write the journal %s.%s", journal_.path().c_str(), reason.c_str()));
  return kExportFailed;
}

int ExportRun::BeginArchive() {
  switch (int st = pack_begin(request_.archive_path.c_str())) {
    case 0: return kGoOn;
    case CX_BADTEMP: ShowMessage("ERROR", "ORV_BADTEMP"); return kExportBadTemp;
    case CX_BUSY: ShowMessage("ERROR", "ORV_CX_BUSY"); return kExportBusy;
    case CX_BADHANDLE: ShowMessage("ERROR", "ORV_BADFILE"); return kExportBadHandle;
    case CX_BADMEM: ShowMessage("ERROR", "CX_BADMEM"); return kExportNoMemory;
    default: ShowMessage("ERROR", Format("CX_ERROR = %d", st)); return kExportFailed;
  }
}

// The file key comes whole from the system's secure random source: a key
// made from the time could be found again by anyone who knows roughly when
// the export was made.
int ExportRun::MakeKeys() {
  backups_.clear();
  if (!pf::random_bytes(keys_.file, kKeySize)) {
    ShowMessage("ERROR", "Cannot make the file key: the system's random source failed.");
    return kExportFailed;
  }
  make_password_key(request_.password.c_str(), keys_.password);
  // What ends every file this run encrypts, so that recovery knows them.
  uint8_t trailer[kTrailerSize];
  build_export_trailer(keys_.file, keys_.password, trailer);
  journal_.AddTail(ContentCrc::of(trailer, sizeof trailer));
  return kGoOn;
}

// Takes each file's length, and refuses, before anything is touched, a
// file whose encrypted form would not fit the archive's 32-bit sizes, a
// file selected twice under any name, the run's own files, and a file
// beside which a file of its temporary name (A.TMP for A.TXT) exists.
int ExportRun::MeasureFiles() {
  NoteOwnFiles();
  for (const std::string& entry : request_.files) {
    Source s;
    s.entry = entry;
    s.working = working_name(entry);
    pf::File f;
    pf::FileStatus st;
    pf::Cause cause = pf::kCauseNone;
    bool known = false;
    if (pf::file_open_status(&f, s.working.c_str(), pf::kOpenRead, &st, &cause)) {
      known = true;
      pf::file_close(&f, nullptr);
    }
    if (!known) {
      if (cause == pf::kCauseNone) cause = pf::kCauseGeneric;
      std::string why;
      AppendCauseText(cause, &why);
      ShowMessage("ERROR", Format("Cannot open %s.%s", s.working.c_str(), why.c_str()));
      return kExportFailed;
    }
    s.size = st.size;
    s.id = st.id;
    if (s.size > kLargestFile) {
      ShowMessage("ERROR", Format("%s is too large for an export: files of up to %lu bytes fit.", s.working.c_str(),
                                  (unsigned long)kLargestFile));
      return kExportRefusedFile;
    }
    int r = RefuseSameFile(s);
    if (r != kGoOn) return r;
    // Encrypting in place goes through this name, replacing what is there.
    std::string temp = CryptTempOf(s.working);
    if (pf::file_exists(temp.c_str())) {
      ShowMessage("ERROR", Format("%s cannot be exported: encrypting it in place would overwrite %s.",
                                  s.entry.c_str(), temp.c_str()));
      return kExportRefusedFile;
    }
    total_ += s.size;
    sources_.push_back(s);
  }
  return kGoOn;
}

// Encrypting one file twice would leave it encrypted after the restore.
int ExportRun::RefuseSameFile(const Source& s) {
  auto seen = identities_.find({s.id.volume, s.id.index});
  if (seen == identities_.end()) {
    identities_[{s.id.volume, s.id.index}] = s.entry;
    return kGoOn;
  }
  if (seen->second.empty()) {
    ShowMessage("ERROR", Format("%s cannot be exported: it is the %s.", s.entry.c_str(), own_files_[{s.id.volume, s.id.index}].c_str()));
  } else {
    ShowMessage("ERROR", Format("%s and %s are the same file. Select it once.", seen->second.c_str(), s.entry.c_str()));
  }
  return kExportRefusedFile;
}

// The run's own files, which no source may be.
void ExportRun::NoteOwnFiles() {
  struct Own {
    const char* role;
    const std::string& path;
  } own[] = {{"working archive", request_.archive_path}, {"export file", exe_}, {"stub", setup_.stub_path}};
  for (const Own& o : own) {
    pf::FileId id;
    if (!pf::file_identity(o.path.c_str(), &id)) continue;
    identities_[{id.volume, id.index}] = "";
    own_files_[{id.volume, id.index}] = std::string(o.role) + " " + o.path;
  }
}

// Batch by batch: every backup of the batch made, put on the disk and
// recorded in the journal (on the disk too) before any of its sources is
// touched; then the encrypted forms written beside the sources and put on
// the disk; then each takes its source's place and is added to the archive.
int ExportRun::EncryptAll() {
  ProgressBegin(total_);
  ProgressResetCompression();
  for (size_t first = 0; first < sources_.size();) {
    size_t end = batch_end(first, sources_.size(), [&](size_t i) { return sources_[i].size; });
    int r = EncryptBatch(first, end);
    if (r != kGoOn) return r;
    first = end;
  }
  return kGoOn;
}

int ExportRun::EncryptBatch(size_t first, size_t end) {
  batch_.assign(end - first, Pending{});
  int r = NameBackups(first);
  for (size_t i = 0; i < batch_.size() && r == kGoOn; i++)
    r = pf::interrupted() ? kExportInterrupted : MakeBackup(&batch_[i]);
  if (r == kGoOn) r = SecureBackups();
  // Through the temporary files in groups (see temp_in_use).
  for (size_t begin = 0; r == kGoOn && begin < batch_.size();) {
    size_t stop = WriteTemporaries(begin, &r);
    if (r == kGoOn) r = TakePlaces(begin, stop);
    begin = stop;
  }
  if (r != kGoOn) DropPending(0);
  batch_.clear();
  return r;
}

// The batch's backups named, and the names written to the journal before
// any of them is made: a run cut short between the two leaves no copy that
// recovery would not know of.
int ExportRun::NameBackups(size_t first) {
  std::vector<JournalCopy> copies;
  for (size_t i = 0; i < batch_.size(); i++) {
    Pending& p = batch_[i];
    p.source = &sources_[first + i];
    if (MakeTempName(setup_.app_directory, &p.backup.path) != 0) {
      ShowMessage("ERROR", "Cannot create temporary filename");
      return kExportFailed;
    }
    p.full_source = FullPath(p.source->working);
    p.full_backup = FullPath(p.backup.path);
    copies.push_back(JournalCopy{p.full_source, p.full_backup});
  }
  journal_.AddCopies(copies);
  return CommitJournal(false);
}

// A backup is, where it can be, the source file itself under a second
// name in the backups' folder (a hard link): nothing is copied, the one
// flush of the batch puts the name on the disk, and the restore gives the
// file itself its name back, with everything the system keeps of it (its
// other names, its owner, extended attributes). That needs a system that
// flushes whole volumes and the folder on the source's volume; elsewhere,
// or when the system refuses the link, the backup is a private copy.
// Returns 0, 2 when the name is taken, or -1 when there is no link.
int ExportRun::LinkBackup(Pending* p, std::string* reason, CopyDetails* copied) {
  const Source& s = *p->source;
  if (!pf::volume_flush_offered() || no_links_.count(s.id.volume)) return -1;
  if (pf::link_file(s.working.c_str(), p->backup.path.c_str()) != 0) {
    if (pf::file_exists(p->backup.path.c_str())) return 2;
    no_links_.insert(s.id.volume);
    return -1;
  }
  // What the journal records of the file, read through its own name.
  int r = ReadWholeFile(s.working, reason, copied);
  if (r == 0) return 0;
  DeleteOrWarn(p->backup.path);
  return r;
}

int ExportRun::MakeBackup(Pending* p) {
  const std::string& name = p->source->working;
  Backup& backup = p->backup;
  std::string reason;
  CopyDetails copied;
  for (int tries = 0;; tries++) {
    int r = LinkBackup(p, &reason, &copied);
    backup.linked = r == 0;
    if (r < 0)
      r = CopyWholeFile(name, backup.path, &reason, CopyTarget::kPrivate, &copied, !pf::volume_flush_offered());
    if (r == 0) break;
    // Another builder using the same folder took the name since it was
    // chosen: the backup gets the next free one, recorded before it is made.
    bool taken = r == 2 && tries < kNameTries && pf::file_exists(backup.path.c_str());
    if (taken && MakeTempName(setup_.app_directory, &backup.path) == 0) {
      p->full_backup = FullPath(backup.path);
      journal_.AddCopies({JournalCopy{p->full_source, p->full_backup}});
      if (CommitJournal(false) != kGoOn) return kExportFailed;
      continue;
    }
    ShowMessage("Cannot copy to temporary file", Format("Cannot copy %s to temporary file %s. %s", name.c_str(),
                                                        backup.path.c_str(), reason.c_str()));
    return kExportFailed;
  }
  p->backed_up = true;
  backup.have_status = true;
  backup.times = copied.source.times;
  backup.attributes = copied.source.attributes;
  backup.size = copied.bytes;
  backup.crc = copied.crc;
  backup.volume = p->source->id.volume;
  // What the encryption will write first: recovery knows its temporary file
  // by it, should the run be cut short in the middle of writing it.
  if (copied.head_size == sizeof copied.head) {
    CryptHead(keys_.file, keys_.password, copied.head);
    backup.head_crc = ContentCrc::of(copied.head, sizeof copied.head);
  }
  return kGoOn;
}

// The batch's backups and their records on the disk before any of its
// sources is touched. Where the system flushes a volume at once, one flush
// of the journal's volume takes both: the backups lie beside the journal.
// Elsewhere each backup was flushed as it was made, and the journal is.
int ExportRun::SecureBackups() {
  for (const Pending& p : batch_) {
    const Backup& b = p.backup;
    journal_.AddSource(JournalSource{p.full_source, p.full_backup, b.size, b.times, b.attributes, b.crc, b.head_crc});
  }
  if (!pf::volume_flush_offered()) return CommitJournal(true);
  int r = CommitJournal(false);
  pf::Cause cause = pf::kCauseNone;
  if (r != kGoOn || pf::volume_flush(journal_.file(), &cause)) return r;
  std::string why;
  AppendCauseText(cause, &why);
  ShowMessage("ERROR", Format("Cannot put the backups on the disk.%s", why.c_str()));
  return kExportFailed;
}

// Writes the encrypted forms of batch files from begin on, up to the first
// whose temporary name is in use, then puts them on the disk. Returns where
// it stopped; *result is kGoOn or a failure's result.
size_t ExportRun::WriteTemporaries(size_t begin, int* result) {
  size_t i = begin;
  std::vector<OnVolume> written;
  for (; i < batch_.size() && (i == begin || !temp_in_use(batch_[i].source->working)); i++) {
    if (pf::interrupted()) return *result = kExportInterrupted, i;
    Pending& p = batch_[i];
    ProgressShowFile(p.source->entry);
    const std::string& name = p.source->working;
    int r = CryptToTemporary(name.c_str(), keys_.file, keys_.password, kCryptEncrypt, !pf::volume_flush_offered(),
                             &p.crypt);
    if (r != 0) {
      ShowMessage("ERROR", "Encrypt file failure");
      return *result = kExportFailed, i;
    }
    p.temp_written = true;
    // Beside a copied backup the encrypted form is on the disk before it
    // takes the file's place, so that recovery finds it whole. Beside a
    // linked one it is not: the restore drops it unread, and recovery
    // knows one that never reached the disk (recovery.h).
    if (!p.backup.linked) written.push_back(OnVolume{p.source->id.volume, CryptTempOf(name)});
  }
  pf::Cause cause = pf::kCauseNone;
  if (!FlushVolumes(written, &cause)) {
    std::string why;
    AppendCauseText(cause, &why);
    ShowMessage("ERROR", Format("Cannot put the encrypted files on the disk.%s", why.c_str()));
    *result = kExportFailed;
  }
  return i;
}

int ExportRun::TakePlaces(size_t begin, size_t end) {
  for (size_t i = begin; i < end; i++) {
    Pending& p = batch_[i];
    const std::string& name = p.source->working;
    int r = CryptTakePlace(name.c_str(), p.crypt);
    p.temp_written = false;
    if (r != 0) {
      ShowMessage("ERROR", "Encrypt file failure");
      // After a failed final rename the source is gone: the backup is the
      // only plain copy and must not be deleted.
      if (r == kRenameFailed) {
        PutBackFromBackup(name, p.backup, true);
        p.backed_up = false;
      }
      return kExportFailed;
    }
    ProgressAddBytes(p.source->size);
    ProgressAddBytes(p.source->size);
    backups_[name] = p.backup;
    p.backed_up = false;  // the clean-up restores it now
    int added = AddToArchive(name);
    if (added != kGoOn) return added;
  }
  return kGoOn;
}

// After a failure: the batch's files that were not encrypted lose their
// backups and what their encryption left beside them.
void ExportRun::DropPending(size_t from) {
  for (size_t i = from; i < batch_.size(); i++) {
    Pending& p = batch_[i];
    if (p.temp_written || p.backed_up) RemoveCryptLeftover(p.source->working);
    if (p.backed_up) DeleteOrWarn(p.backup.path);
  }
}

int ExportRun::AddToArchive(const std::string& name) {
  switch (int st = pack_add(name.c_str())) {
    case 0: return kGoOn;
    case CX_BADARG: ShowMessage("ERROR", "ORV_CX_BADARG"); return kExportBadArg;
    case CX_BADMEM: ShowMessage("ERROR", "CX_BADMEM"); return kExportNoMemory;
    default: ShowMessage("ERROR", Format("Error after cxAdd(); code = %d", st)); return kExportFailed;
  }
}

int ExportRun::ProcessArchive() {
  pack_set_handler(HANDLER_OVERWRITE, OnOverwriteQuery);
  pack_set_handler(HANDLER_PROGRESS, compression_event_or_stop);
  int st = pack_process();
  pack_finish();
  if (st == CX_ABORTED && pf::interrupted()) return kExportInterrupted;
  if (st != 0) {
    ShowMessage("ERROR", Format("Error after cxProcessArchive(); code = %d", st));
    return kExportFailed;
  }
  if (!pack_file_exists(request_.archive_path.c_str())) {
    ShowMessage("ERROR", "Successfully processed archive, but did not find the resulting file.");
    return kExportFailed;
  }
  return kGoOn;
}

int ExportRun::WriteExport() {
  if (pack_file_exists(exe_.c_str())) {
    if (!AskYesNo("WARNING", "Destination file already exist. Press YES to overwrite. Press NO to quit operation."))
      return kExportDeclined;
    if (!DeleteOrWarn(exe_)) return kExportDeclined;
  }
  // Recorded before it exists: a run that never finishes leaves no export.
  // (Not flushed: should the machine stop before the record is on the
  // disk, an unfinished export may stay, which the stub refuses to open;
  // nothing of the user's depends on it.)
  journal_.AddExport(FullPath(exe_), FullPath(setup_.stub_path));
  if (CommitJournal(false) != kGoOn) return kExportFailed;
  ExportWriting writing;
  int st = BuildSelfExtractArchive(request_.archive_path, setup_.stub_path, exe_, &writing);
  export_ours_ = writing.created;
  switch (st) {
    case 0: break;
    case CX_BADARCHIVE: ShowMessage("ERROR", "CX_BADARCHIVE"); return kExportBadArchive;
    case CX_BADHEADER: ShowMessage("ERROR", "CX_BADHEADER"); return kExportBadHeader;
    case CX_NOEXIST: ShowMessage("ERROR", "CX_NOEXIST"); return kExportNoArchive;
    case kExportNotWritten:
      ShowMessage("ERROR", Format("Cannot write the self-extracting file %s.%s", exe_.c_str(), writing.reason.c_str()));
      return kExportNotWrittenResult;
    default:
      ShowMessage("ERROR", Format("Default after BuildSelfExtractArchive(); Error code: %x",
                                  (unsigned)(int32_t)(int16_t)st));
      return kExportFailed;
  }
  if (!pack_file_exists(exe_.c_str())) {
    ShowMessage("ERROR", "Successfully build the self-extracting file, but cannot find the EXE file");
    return kExportFailed;
  }
  if (AppendExportTrailer(exe_.c_str(), keys_.file, keys_.password) != 0) {
    ShowMessage("ERROR", "Successfully build the self-extracting file, but cannot modify the EXE file");
    return kExportFailed;
  }
  return kGoOn;
}

int ExportRun::VerifyExportWritten() {
  std::vector<uint64_t> sizes;
  for (const Source& s : sources_) sizes.push_back(s.size);
  std::string problem = VerifyExport(exe_, sizes, keys_.file, keys_.password);
  if (pf::interrupted()) return kExportInterrupted;
  if (problem.empty()) return kGoOn;
  ShowMessage("ERROR", Format("The self-extracting file %s does not read back correctly: %s. It is deleted.",
                              exe_.c_str(), problem.c_str()));
  return kExportUnverified;
}

// The clean-up. A run that did not succeed leaves no export of its own.
int ExportRun::Finish(int result) {
  int restored = RestoreSources(backups_, request_.archive_path, keys_);
  if (result == kExportOk) result = restored;
  if (pf::interrupted()) result = kExportInterrupted;
  bool export_left = result != kExportOk && export_ours_ && !DeleteOrWarn(exe_, true);
  result = CloseJournal(result, restored != kExportOk || export_left);
  // An interrupt that came while the journal went still counts.
  if (result == kExportOk && pf::interrupted()) {
    if (export_ours_) DeleteOrWarn(exe_, true);
    result = kExportInterrupted;
  }
  return result;
}

// The journal goes last, once nothing of the run is left to undo. When
// something is (a file that could not be restored, a copy or a file that
// could not be deleted), it stays for the next start to finish the work.
int ExportRun::CloseJournal(int result, bool keep) {
  if (keep) {
    journal_.Close();
    ShowMessage("WARNING", Format("The journal of this run stays in %s: the next start of the program finishes "
                                  "what could not be done.",
                                  journal_.path().c_str()));
    return result;
  }
  uint32_t err = journal_.Remove();
  if (err == 0) return result;
  ShowMessage("WARNING: cannot delete file", Format("File name: %s Error code: %x", journal_.path().c_str(), (unsigned)err));
  // The journal names the export as the run's own: it goes too.
  if (result == kExportOk && export_ours_) DeleteOrWarn(exe_, true);
  return kExportFailed;
}

}  // namespace

int RunExport(const ExportRequest& request, const ExportSetup& setup) {
  ExportRun run(request, setup);
  return run.Run();
}

namespace {

using BackupEntry = BackupMap::value_type;

// When restored files could not be put on the disk, their copies stay, and
// the user is told where.
void WarnCopiesKept(pf::Cause cause, const std::vector<const Backup*>& kept) {
  std::string why, names;
  AppendCauseText(cause, &why);
  for (const Backup* b : kept) names += (names.empty() ? "" : ", ") + b->path;
  ShowMessage("WARNING", Format("Cannot put the restored files on the disk.%s Their copies are kept: %s.", why.c_str(),
                                names.c_str()));
}

// Restores sources of a batch from begin on, up to the first whose
// temporary name is in use (see temp_in_use): each decrypted into its
// temporary file, those put on the disk, then each taking its source's
// place. The restored ones go into restored, their copies into done once
// they may go. Returns where it stopped; *result becomes kExportFailed
// when anything failed.
size_t RestoreGroup(const std::vector<const BackupEntry*>& batch, size_t begin, const RunKeys& keys,
                    std::vector<OnVolume>* restored, std::vector<const Backup*>* done, int* result) {
  struct Written {
    const BackupEntry* entry;
    CryptPending crypt;
  };
  std::vector<Written> written;
  std::vector<OnVolume> temps;
  size_t i = begin;
  for (; i < batch.size() && (i == begin || !temp_in_use(batch[i]->first)); i++) {
    const auto& [source, backup] = *batch[i];
    ProgressShowFile(source);
    CryptPending crypt;
    int r = CryptToTemporary(source.c_str(), keys.file, keys.password, kCryptDecrypt, !pf::volume_flush_offered(),
                             &crypt);
    if (r == 0) {
      written.push_back(Written{batch[i], crypt});
      temps.push_back(OnVolume{backup.volume, CryptTempOf(source)});
      continue;
    }
    ShowMessage("ERROR", "Encrypt file failure");
    *result = kExportFailed;
    PutBackFromBackup(source, backup, false);
    RemoveCryptLeftover(source);
  }
  pf::Cause cause = pf::kCauseNone;
  bool on_disk = FlushVolumes(temps, &cause);
  std::vector<const Backup*> kept;
  for (const Written& w : written) {
    const auto& [source, backup] = *w.entry;
    int r = CryptTakePlace(source.c_str(), w.crypt);
    if (r == 0) {
      ProgressAddBytes(w.crypt.length);
      restored->push_back(OnVolume{backup.volume, source});
      // A copy goes only once what it copies is back on the disk.
      (on_disk ? done : &kept)->push_back(&backup);
      continue;
    }
    ShowMessage("ERROR", "Encrypt file failure");
    *result = kExportFailed;
    PutBackFromBackup(source, backup, r == kRenameFailed);
    if (r != kRenameFailed) RemoveCryptLeftover(source);
  }
  if (!on_disk) {
    WarnCopiesKept(cause, kept);
    *result = kExportFailed;
  }
  return i;
}

}  // namespace

int RestoreSources(const BackupMap& backups, const std::string& archive_path, const RunKeys& keys) {
  pack_set_handler(HANDLER_OVERWRITE, nullptr);
  pack_set_handler(HANDLER_PROGRESS, nullptr);
  pack_shutdown();
  // Not there when the run ended before the library wrote it.
  int result = DeleteOrWarn(archive_path, true) ? kExportOk : kExportFailed;
  std::vector<OnVolume> restored;
  std::vector<const Backup*> done;
  // A linked backup is the file itself: it takes its name back in one step,
  // and the encrypted form goes. Where that fails it is decrypted in place
  // like the others, and the backup deleted after.
  std::vector<const BackupEntry*> all;
  for (const BackupEntry& e : backups) {
    const auto& [source, backup] = e;
    if (backup.linked) {
      ProgressShowFile(source);
      if (pf::replace_file(backup.path.c_str(), source.c_str()) == 0) {
        ProgressAddBytes(backup.size + kTailSize);
        restored.push_back(OnVolume{backup.volume, source});
        continue;
      }
    }
    all.push_back(&e);
  }
  for (size_t first = 0; first < all.size();) {
    size_t end = batch_end(first, all.size(), [&](size_t i) { return all[i]->second.size; });
    std::vector<const BackupEntry*> batch(all.begin() + (long)first, all.begin() + (long)end);
    for (size_t begin = 0; begin < batch.size();) begin = RestoreGroup(batch, begin, keys, &restored, &done, &result);
    first = end;
  }
  // The restored files' names on the disk, then their copies deleted.
  pf::Cause cause = pf::kCauseNone;
  if (!FlushVolumes(restored, &cause)) {
    WarnCopiesKept(cause, done);
    return kExportFailed;
  }
  for (const Backup* b : done)
    if (!DeleteOrWarn(b->path)) result = kExportFailed;
  return result;
}
