#include "builder/pipeline.h"

#include <string.h>

#include <vector>

#include "builder/compress/pack.h"
#include "builder/export_file.h"
#include "builder/file_utils.h"
#include "builder/messages.h"
#include "builder/progress.h"
#include "builder/verify.h"
#include "cipher/crypt_file.h"

namespace {

constexpr int kGoOn = -1;                     // a step's way of saying: next step
constexpr int kRenameFailed = 8154;           // CryptFileInPlace: only the temporary file holds the data
constexpr uint64_t kLargestFile = 0xFFFFFFFFu - (uint64_t)kTailSize;  // encrypted, it still fits 32 bits

struct Source {
  std::string entry;    // as selected
  std::string working;  // the name the run works with
  uint64_t size = 0;
  pf::FileId id;
};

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

uint64_t length_or_zero(const std::string& path) {
  pf::File f;
  if (!pf::file_open(&f, path.c_str(), pf::kOpenRead, nullptr)) return 0;
  int64_t size = pf::file_seek(f, 0, pf::kSeekEnd, nullptr);
  pf::file_close(&f, nullptr);
  return size < 0 ? 0 : (uint64_t)size;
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

// The name CryptFileInPlace works through beside a file.
std::string crypt_temp_of(const std::string& path) {
  char temp[4096];
  return crypt_temp_name(path.c_str(), temp, sizeof temp) ? std::string(temp) : std::string();
}

// Removes what a failed CryptFileInPlace left under its temporary name. The
// run made sure that no file of that name was there before; where names
// have a read-only attribute the temporary file may have taken the source's
// and resisted its removal.
void RemoveCryptLeftover(const std::string& source) {
  std::string temp = crypt_temp_of(source);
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
  }
  int Run();

 private:
  int StartLibrary();
  int ClearWorkingArchive();
  int FormExportPath();
  int BeginArchive();
  int MakeKeys();
  int MeasureFiles();
  void NoteOwnFiles();
  int RefuseSameFile(const Source& s);
  int EncryptAll();
  int EncryptAndAdd(const Source& s);
  int AddToArchive(const std::string& name);
  int ProcessArchive();
  int WriteExport();
  int VerifyExportWritten();
  int Finish(int result);

  const ExportRequest& request_;
  const ExportSetup& setup_;
  std::string exe_;
  RunKeys keys_ = {};
  BackupMap backups_;
  std::vector<Source> sources_;
  uint64_t total_ = 0;
  bool export_ours_ = false;  // the file at exe_ was made by this run
  // File identities seen: a source's entry, or "" for one of the run's own
  // files (described in own_files_).
  using Identity = std::pair<uint64_t, uint64_t>;
  std::map<Identity, std::string> identities_, own_files_;
};

int ExportRun::Run() {
  ResetTempNames();
  int r = StartLibrary();
  if (r == kGoOn) r = ClearWorkingArchive();
  if (r == kGoOn) r = FormExportPath();
  if (r == kGoOn) r = BeginArchive();
  if (r != kGoOn) return r;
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
    pf::Cause cause = pf::kCauseNone;
    int64_t size = -1;
    if (pf::file_open(&f, s.working.c_str(), pf::kOpenRead, &cause)) {
      size = pf::file_seek(f, 0, pf::kSeekEnd, &cause);
      pf::file_close(&f, nullptr);
    }
    if (size < 0 || !pf::file_identity(s.working.c_str(), &s.id)) {
      if (cause == pf::kCauseNone) cause = pf::kCauseGeneric;
      std::string why;
      AppendCauseText(cause, &why);
      ShowMessage("ERROR", Format("Cannot open %s.%s", s.working.c_str(), why.c_str()));
      return kExportFailed;
    }
    s.size = (uint64_t)size;
    if (s.size > kLargestFile) {
      ShowMessage("ERROR", Format("%s is too large for an export: files of up to %lu bytes fit.", s.working.c_str(),
                                  (unsigned long)kLargestFile));
      return kExportRefusedFile;
    }
    int r = RefuseSameFile(s);
    if (r != kGoOn) return r;
    // Encrypting in place goes through this name, replacing what is there.
    std::string temp = crypt_temp_of(s.working);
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

int ExportRun::EncryptAll() {
  ProgressBegin(total_);
  ProgressResetCompression();
  for (const Source& s : sources_) {
    int r = pf::interrupted() ? kExportInterrupted : EncryptAndAdd(s);
    if (r != kGoOn) return r;
  }
  return kGoOn;
}

int ExportRun::EncryptAndAdd(const Source& s) {
  ProgressShowFile(s.entry);
  const std::string& name = s.working;
  Backup backup;
  if (MakeTempName(setup_.app_directory, &backup.path) != 0) {
    ShowMessage("ERROR", "Cannot create temporary filename");
    return kExportFailed;
  }
  backup.have_status = pf::get_times(name.c_str(), &backup.times) && pf::get_attributes(name.c_str(), &backup.attributes);
  std::string reason;
  if (CopyWholeFile(name, backup.path, &reason, CopyTarget::kPrivate) != 0) {
    ShowMessage("Cannot copy to temporary file", Format("Cannot copy %s to temporary file %s. %s", name.c_str(),
                                                        backup.path.c_str(), reason.c_str()));
    return kExportFailed;
  }
  ProgressAddBytes(s.size);
  int r = CryptFileInPlace(name.c_str(), keys_.file, keys_.password, kCryptEncrypt);
  if (r != 0) {
    ShowMessage("ERROR", "Encrypt file failure");
    // After a failed final rename the source is gone: the backup is the
    // only plain copy and must not be deleted.
    if (r == kRenameFailed) {
      PutBackFromBackup(name, backup, true);
    } else {
      DeleteOrWarn(backup.path);
      RemoveCryptLeftover(name);
    }
    return kExportFailed;
  }
  ProgressAddBytes(s.size);
  backups_[name] = backup;
  return AddToArchive(name);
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
  if (result != kExportOk && export_ours_) DeleteOrWarn(exe_, true);
  return result;
}

}  // namespace

int RunExport(const ExportRequest& request, const ExportSetup& setup) {
  ExportRun run(request, setup);
  return run.Run();
}

int RestoreSources(const BackupMap& backups, const std::string& archive_path, const RunKeys& keys) {
  pack_set_handler(HANDLER_OVERWRITE, nullptr);
  pack_set_handler(HANDLER_PROGRESS, nullptr);
  pack_shutdown();
  // Not there when the run ended before the library wrote it.
  int result = DeleteOrWarn(archive_path, true) ? kExportOk : kExportFailed;
  for (const auto& [source, backup] : backups) {
    uint64_t length = length_or_zero(source);
    ProgressShowFile(source);
    int r = CryptFileInPlace(source.c_str(), keys.file, keys.password, kCryptDecrypt);
    if (r == 0) {
      ProgressAddBytes(length);
      if (!DeleteOrWarn(backup.path)) result = kExportFailed;
      continue;
    }
    ShowMessage("ERROR", "Encrypt file failure");
    result = kExportFailed;
    PutBackFromBackup(source, backup, r == kRenameFailed);
    if (r != kRenameFailed) RemoveCryptLeftover(source);
  }
  return result;
}
