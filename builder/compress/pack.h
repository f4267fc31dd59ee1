// The archive library: the builder's side of the export archive. It collects
// the files to pack and writes them as entries back to back (each Stored or
// Crushed, whichever is smaller). It reads archives back with the stub's own
// reader (stub/archive/reader.h), and its open files are the stub's file
// table (stub/archive/arcfile.h), through which the builder also writes the
// export.
//
// State is process-wide: one archive is built at a time, two handler slots,
// one open-file table. Every call returns a status (0 or a negative CX_
// code); nothing throws. Calling order while building:
//   pack_start; pack_begin; pack_add per file; pack_set_handler (101, 100);
//   pack_process; pack_finish (whatever pack_process returned); and in the
//   clean-up pack_set_handler (101, null), (100, null), pack_shutdown.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "common/bytes.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/status.h"

// ---------------------------------------------------------------------------
// The entry record: a byte block of kPackRecordSize bytes, zeroed by the
// caller, shared with the builder by offset. Integers are little-endian
// (load_le32 (rec + kRecOriginal), say; common/bytes.h).
//
//   offset size field
//     4     4  archive handle from pack_open (set by the caller)
//     8     8  offset of the entry header in the archive file
//    16     8  offset of the entry's first data byte
//    24     4  modification time, seconds since 1970 (signed)
//    28     4  CRC-32 of the stored data bytes
//    32     2  mode word (st_mode form)
//    34     2  name length
//    36     1  method (1 Stored, 2 Crushed)
//    37     1  version needed
//    38     4  compressed size (data bytes in the archive)
//    42     4  original size
//    46     1  origin byte
//    47     1  flags byte
//    48     2  extra length
//    81   508  name, NUL-terminated
// Bytes 0..3 and 50..80 stay zero. During pack_process the handlers get the
// library's own record of the file being packed: handle -1, the entry name
// and the original size; the rest is filled in when the entry is written.
constexpr size_t kPackRecordSize = 589;
enum : size_t {
  kRecHandle = 4,
  kRecHeaderOffset = 8,
  kRecDataOffset = 16,
  kRecMtime = 24,
  kRecCrc = 28,
  kRecMode = 32,
  kRecNameLength = 34,
  kRecMethod = 36,
  kRecVersion = 37,
  kRecCompressed = 38,
  kRecOriginal = 42,
  kRecOrigin = 46,
  kRecFlags = 47,
  kRecExtraLength = 48,
  kRecName = 81,
};
constexpr size_t kRecNameCapacity = kPackRecordSize - kRecName;  // with the NUL

inline const char* rec_name(const uint8_t* rec) { return (const char*)rec + kRecName; }

// A handler: (record, event, value) -> integer. The library ignores what it
// returns, except that CX_ABORTED from the progress handler stops
// pack_process (an interrupted export).
typedef int (*PackHandler)(uint8_t* record, int32_t event, int32_t value);

// Events sent to the progress handler during pack_process: PACK_EV_BYTES
// with value 0 when a file begins, then with the bytes of it read so far
// (after every 64 KiB at most, and once at its end; capped at INT32_MAX).
enum : int32_t { PACK_EV_BYTES = 1 };

// ---------------------------------------------------------------------------
// Building an archive.

// Starts the library. 0 (also when already started).
int pack_start();
// Begins the archive at path; it is written by pack_process into a
// temporary file beside it and takes the path's name when complete.
// 0, CX_ERROR (not started), CX_BUSY (an archive is being built),
// CX_BADARG (no path), CX_BADHANDLE (the path is a directory or its folder
// does not exist), CX_BADTEMP (the temporary file cannot be created).
int pack_begin(const char* archive_path);
// The name pack_begin would give the temporary file of an archive at path
// now: the path followed by "~" and the first number for which no file
// exists. Empty when there is none.
std::string pack_temp_name(const char* archive_path);
// Adds one file. Entry names are taken relative to the deepest folder
// common to all files added, with "\" separators. 0 (a path added before is
// not added twice), CX_ERROR (no archive begun, or already processed),
// CX_BADARG (not a readable file, larger than 4 GiB - 1, or its entry name
// would be longer than 254 bytes), CX_BADMEM.
int pack_add(const char* path);
// HANDLER_PROGRESS or HANDLER_OVERWRITE (stored, never called); null clears.
// 0 or CX_BADARG.
int pack_set_handler(int id, PackHandler fn);
// Writes every added file into the archive. 0; CX_ERROR (nothing begun,
// already processed, a file could not be read or the archive not renamed),
// CX_NOEXIST (an added file has gone), CX_BADARG (a file grew past 4 GiB
// - 1), CX_BADTEMP (the temporary file cannot be made again), CX_DISKFULL
// (a write failed), CX_BADMEM, CX_ABORTED (the progress handler asked to
// stop; pack_finish removes what was written). Files are read by the paths they were added
// under, made absolute then: a later change of directory does not matter.
int pack_process();
// Ends the archive begun: removes the temporary file if it is still there
// and forgets the added files. 0.
int pack_finish();
// Finishes any archive, closes every open file, clears the handlers. 0.
int pack_shutdown();

// ---------------------------------------------------------------------------
// Reading archives and files.

// The stub's archive check (check_archive): 0 when path holds an archive
// whose first entry reads (an entry without a name counts), CX_NOEXIST,
// CX_BADHANDLE (exists but cannot be opened), CX_BADARCHIVE (no entry can
// be read where the first one should be: no signature, a damaged header or
// one that needs a newer version), CX_BADARG (no path), CX_BADMEM. An ".arq"
// file starts with its first entry, any other is searched for it (an export
// .EXE, say); where paths carry drive letters, a path without an extension
// gets ".arq".
int pack_check_archive(const char* path);
// Non-zero when a file or folder of that name exists.
int pack_file_exists(const char* path);

// Open files: the stub's table of kArcSlots (20) slots, shared with the
// archive check. Flags (ARC_READ and its kin): 1 read, 2 write, 4 append
// (created if absent, every write goes to the end), 8 create (truncates).
// A handle >= 0, or CX_BADARG (no path or no mode), CX_ERROR (cannot open),
// CX_NOSLOT, CX_BADMEM. A handle serves reading or writing: a stream opened
// for both must not switch between them without a seek, which the library
// does not offer.
int pack_open(const char* path, int flags);
void pack_close(int handle);
void pack_putc(int byte, int handle);
// Bytes written or read; CX_BADHANDLE for a handle not open. A read gives 0
// at the end of the file or when it fails.
int32_t pack_write(int handle, const void* buf, int32_t count);
int32_t pack_read(int handle, void* buf, int32_t count);

// Entry walk with the stub's reader over the archive open at the record's
// handle. pack_find_first finds the first entry as the stub does (first_entry:
// the signature searched from the start of the file, an export .EXE's
// included; offset 0 when there is none), pack_find_next reads the one behind
// the entry in the record (next_entry). Names are as the stub reads them:
// "\" between parts, upper-cased unless the entry keeps its case.
// 0 with the record filled. Otherwise the walk ends, with the reader's
// status: CX_BADHEADER where no entry begins (the end of the file, the
// export's trailer, a damaged header), CX_BADARCHIVE for an empty file,
// CX_NEWVERSION, CX_NONAME (the record is filled all the same),
// CX_BADHANDLE (the record's handle is not open); pack_find_next also
// CX_NOEXIST when no entry was found before and CX_ERROR when the entry's
// data cannot be skipped.
int pack_find_first(uint8_t* record);
int pack_find_next(uint8_t* record);
