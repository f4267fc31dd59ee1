// The one door to the operating system. Everything outside platform/ talks to
// files, the console and the system through these calls; the POSIX side lives
// in platform/posix, the Win32 side in platform/win32.
//
// The layer is linked into the stub, so it keeps to plain structs, fixed
// buffers and return codes: no exceptions, no allocating containers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace pf {

// ---------------------------------------------------------------------------
// Failure causes of file operations, in the categories the builder reports.
enum Cause : int {
  kCauseNone = 0,
  kCauseGeneric = 1,
  kCauseNotFound = 2,
  kCauseBadPath = 3,
  kCauseTooManyOpen = 4,
  kCauseAccessDenied = 5,
  kCauseInvalidHandle = 6,
  kCauseRemoveCurrentDir = 7,
  kCauseDirectoryFull = 8,
  kCauseBadSeek = 9,
  kCauseHardwareIO = 10,
  kCauseSharingViolation = 11,
  kCauseLockViolation = 12,
  kCauseDiskFull = 13,
  kCauseEndOfFile = 14,
};

// Directory separator of the system ('/' on POSIX, '\\' on Windows).
extern const char kSeparator;
// True where paths carry drive letters and compare without regard to case.
extern const bool kDriveLetters;
// True where a file with the read-only, hidden or system attribute cannot
// be deleted before they are cleared (Windows).
extern const bool kAttributesResistRemoval;

// ---------------------------------------------------------------------------
// Files through system handles, with failure causes. Positions are 64-bit on
// every build.
struct File {
  intptr_t handle = -1;  // descriptor or HANDLE; -1 when closed
  bool open() const { return handle != -1; }
};

enum OpenFlags : unsigned {
  kOpenRead = 1,        // read access
  kOpenWrite = 2,       // write access
  kOpenCreate = 4,      // create, or truncate an existing file
  kOpenExclusive = 8,   // share the file with no one while it is open
  // Create a new file, with write access: fails when anything of that name
  // exists, a link included, so no link is ever followed (cause
  // kCauseAccessDenied).
  kOpenNew = 16,
  kOpenProgram = 32,    // with kOpenNew or kOpenCreate: executable as the umask allows (POSIX)
};

enum SeekOrigin : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

bool file_open(File* f, const char* path, unsigned flags, Cause* cause);
// Creates a new file as kOpenNew does, open for reading and writing, that
// only its owner may read or write.
bool file_create_private(File* f, const char* path, Cause* cause);
bool file_close(File* f, Cause* cause);
// Reads up to n bytes; *got receives the count (0 at end of file).
bool file_read(File f, void* buf, uint32_t n, uint32_t* got, Cause* cause);
// Writes all n bytes or fails (a short write is a failure, kCauseDiskFull).
bool file_write(File f, const void* buf, uint32_t n, Cause* cause);
// Returns the new position, or -1 with *cause set.
int64_t file_seek(File f, int64_t offset, int origin, Cause* cause);
bool file_set_size(File f, int64_t size, Cause* cause);
// Puts the file's data and size on the disk before it returns.
bool file_flush(File f, Cause* cause);

// Reads up to n bytes from offset, as file_read does from the file position;
// where the position stands afterwards is not defined.
bool file_read_at(File f, int64_t offset, void* buf, uint32_t n, uint32_t* got, Cause* cause);

// ---------------------------------------------------------------------------
// C streams with 64-bit positions (fseek/ftell are 32-bit on 32-bit Windows).
int stream_seek(FILE* s, int64_t offset, int origin);  // 0 or -1
int64_t stream_tell(FILE* s);                           // position or -1
// getc without the per-call stream lock (the programs are single-threaded).
int stream_getc(FILE* s);

// ---------------------------------------------------------------------------
// Attributes and times.
enum Attributes : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrArchive = 0x20,
  // POSIX: the word also carries the file's permission bits (mode & 07777,
  // shifted left by kAttrPermissionShift) and this mark, so that setting
  // attributes read from one file gives another file the same permissions.
  kAttrPermissions = 0x8000,
};
constexpr int kAttrPermissionShift = 16;

// Times are nanoseconds since 1970-01-01 00:00:00 UTC. kNoTime marks a time
// the system does not keep (reading) or one to leave alone (writing).
constexpr int64_t kNoTime = INT64_MIN;
struct FileTimes {
  int64_t created = kNoTime;
  int64_t modified = kNoTime;
  int64_t accessed = kNoTime;
};

// On POSIX the read-only attribute is the absence of owner write permission;
// the other attributes are ignored. A word without kAttrPermissions changes
// only the write permissions (read-only, or writable by the owner).
bool get_attributes(const char* path, uint32_t* attributes);
bool set_attributes(const char* path, uint32_t attributes);
bool get_times(const char* path, FileTimes* times);
bool set_times(const char* path, const FileTimes& times);
// The same through a file open for writing.
bool file_set_times(File f, const FileTimes& times);
// Makes a file readable and writable by its owner (clears read-only).
bool make_writable(const char* path);

// Which file it is: device and inode on POSIX, volume serial number and
// file index on Windows (see file_identity).
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
};
// What an open file says of itself, in one call: its size, times,
// attributes (as get_attributes gives them) and identity.
struct FileStatus {
  uint64_t size = 0;
  FileTimes times;
  uint32_t attributes = 0;
  FileId id;
};
bool file_status(File f, FileStatus* status, Cause* cause);
// file_open, then file_status, with one look at the file fewer where the
// open looks at it anyway (POSIX). On failure nothing is left open.
bool file_open_status(File* f, const char* path, unsigned flags, FileStatus* status, Cause* cause);
// Gives a file open for writing these times and attributes, as set_times
// and set_attributes do by name.
bool file_set_status(File f, const FileTimes& times, uint32_t attributes, Cause* cause);

// ---------------------------------------------------------------------------
// Names in the file system.
bool file_exists(const char* path);    // a file or directory of that name
bool is_directory(const char* path);
// Deletion and renaming return 0 or the system's error code.
uint32_t remove_file(const char* path);
uint32_t rename_file(const char* from, const char* to);
// The failure cause that a system error code of the two calls above means.
Cause cause_of_error(uint32_t system_error);
// Creates one directory: 0, or the system's error code.
uint32_t make_directory(const char* path);
// Removes an empty directory: 0, or the system's error code.
uint32_t remove_directory(const char* path);
// Renames a file. Without replace it fails when anything of the new name
// exists, a link included, and nothing is replaced; with replace an
// existing file of that name (not a directory) is replaced in one step.
// 0, or the system's error code.
uint32_t move_file(const char* from, const char* to, bool replace);
// What a name stands for, the name itself looked at: a link is not
// followed, and counts as kKindOther like a device or a pipe.
enum PathKind : int { kKindAbsent = 0, kKindFile = 1, kKindDirectory = 2, kKindOther = 3 };
PathKind path_kind(const char* path);
// The longest path the system's file calls take (in bytes, without the
// terminator), and the length of a path once made full (a relative one
// with the current directory before it), which is what the limit applies
// to; 0 when that cannot be told (the Windows ANSI calls cannot tell it
// for a path beyond their limit).
extern const size_t kPathMax;
size_t full_path_length(const char* path);
bool error_is_not_found(uint32_t system_error);   // path does not exist
bool error_is_access_denied(uint32_t system_error);
// True when the running user owns an open file (a journal found in a
// folder that others may write to is acted on only then).
bool file_owned_by_user(File f);
// A directory that only its owner can enter: made with owner-only access
// when absent; an existing one must be a directory (not a link) of the
// running user's own, and is then closed to others. False when refused.
bool make_private_directory(const char* path);

// Which file a path names, links followed. Two paths name the same file
// when their identities are equal.
bool file_identity(const char* path, FileId* id);
inline bool same_file(const FileId& a, const FileId& b) {
  return a.volume == b.volume && a.index == b.index;
}

// The entries of one directory, "." and ".." left out. A link is neither a
// directory nor a regular file, so walks do not follow links.
struct Dir {
  intptr_t handle = -1;
};
struct DirEntry {
  char name[1024];
  bool directory;
  bool regular;
};
bool dir_open(Dir* d, const char* path);
bool dir_read(Dir* d, DirEntry* e);  // false after the last entry
void dir_close(Dir* d);

bool current_directory(char* buf, size_t cap);
bool change_directory(const char* path);
// Current drive as a number (A = 0), or -1 where there are no drives.
int current_drive();
bool change_drive(int drive);
// Free bytes on the volume that holds path (which need not exist yet: its
// nearest existing parent directory is asked), or -1 when unknown.
int64_t free_bytes(const char* path);
// Free bytes of a drive by number (A = 0); -1 when unknown or no drives.
int64_t drive_free_bytes(int drive);

// The running program's own full path.
bool self_path(char* buf, size_t cap);
// The temporary directory, ending in a separator ($TMPDIR or /tmp on POSIX;
// /var/tmp where that one is a file system in memory, which a restart
// empties).
bool temp_directory(char* buf, size_t cap);
// The system directory (Windows); false where the system has none (POSIX).
bool system_directory(char* buf, size_t cap);
// A short text that tells the running user from others, fit for a file
// name: the user id on POSIX, the user name on Windows.
bool user_tag(char* buf, size_t cap);

// ---------------------------------------------------------------------------
// Files that must outlive a crash of the program or of the machine.

// Locks an open file for as long as it stays open, without waiting; the
// system lets the lock go when the process ends, however it ends. While it
// is held, opening the file with kOpenExclusive fails elsewhere with
// kCauseSharingViolation (on Windows any open handle does that already).
// False with that cause when someone else holds the file so.
bool file_lock(File f, Cause* cause);
// True where volume_flush puts a whole volume on the disk in one call
// (Linux); elsewhere each file is flushed on its own (file_flush).
bool volume_flush_offered();
// Puts every written file and name of the volume that holds an open file
// on the disk before it returns.
bool volume_flush(File f, Cause* cause);
// Gives a file a second name in the same volume (a hard link; the name
// given is not followed when it is a link): 0, or the system's error code,
// which a name that exists already (a link included) yields too. Offered
// where volumes are flushed at once (volume_flush_offered), which is what
// puts a new name on the disk; elsewhere it always fails.
uint32_t link_file(const char* existing, const char* new_name);
// Renames from to to, replacing a file of that name in one step, the new
// name on the disk when it returns where volumes are not flushed at once
// (Windows): 0 or the system's error code. A read-only target must be made
// writable first on Windows.
uint32_t replace_file(const char* from, const char* to);

// ---------------------------------------------------------------------------
// Console. Output goes to standard output. Line input reads standard input
// up to a line feed, which is not stored (nor a carriage return before it);
// it returns the length, or -1 at end of input before any character. With
// echo off and a terminal on standard input, typed characters are not shown.
void con_write(const char* text, size_t n);
void con_puts(const char* text);  // without an added line end
void con_putc(char c);
void con_flush();
int con_read_line(char* buf, size_t cap, bool echo);
// One key without echo: from the terminal in raw mode, or, when standard
// input is not a terminal, the first character of the next input line.
// Returns the character, or -1 at end of input.
int con_read_key();
// True when the terminal takes UTF-8 rather than a single-byte code page.
bool con_utf8();
// True when a standard stream is a terminal: 0 input, 1 output, 2 error.
bool is_terminal(int stream);

// ---------------------------------------------------------------------------
// Interrupts: Ctrl-C and termination requests (SIGINT, SIGTERM, SIGHUP;
// console control events on Windows). Once caught they end nothing: each
// only sets a flag that the program reads at its safe points, so a second
// one cannot cut a clean-up short. A read of standard input that one
// interrupts returns early (as at the end of input), and so does one asked
// for after an interrupt (on Windows a raw key read takes Ctrl-C for one).
bool catch_interrupts();
bool interrupted();

// ---------------------------------------------------------------------------
// Message boxes.
enum BoxFlags : unsigned {
  kBoxOk = 0x00,
  kBoxYesNo = 0x04,
  kBoxIconError = 0x10,
  kBoxIconQuestion = 0x20,
  kBoxIconWarning = 0x30,
  kBoxIconMask = 0x70,
  kBoxDefaultSecond = 0x100,
};
enum BoxResult : int { kBoxResultOk = 1, kBoxResultYes = 6, kBoxResultNo = 7 };
// Shows a box and returns the button pressed. Without a window system the
// box goes to standard error as "CAPTION: text" and a Yes/No question is
// asked on the terminal (No without one).
int message_box(const char* caption, const char* text, unsigned flags);
// Tests and tools may route boxes elsewhere; nullptr restores the default.
using MessageBoxHook = int (*)(const char* caption, const char* text, unsigned flags);
void set_message_box_hook(MessageBoxHook hook);

// ---------------------------------------------------------------------------
// Cryptographically secure random bytes from the operating system.
bool random_bytes(void* buf, size_t n);

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t now_seconds();

}  // namespace pf
