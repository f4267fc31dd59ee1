// The extraction engine: the CRC table and the Crushed decoder's storage,
// and the extraction of one entry, reported through the handler slots
// (handlers.h, part of the engine's interface). It prints nothing; the
// shell's progress handler turns its events into text. All state is
// process-wide and the calls are not reentrant.
#pragma once

#include <stdint.h>

#include "stub/archive/entry.h"
#include "stub/archive/handlers.h"

// Builds the CRC table (extract_entry retries if memory was short). 0.
int engine_start();
// Releases the CRC table and the decoder's lookup storage. 0.
int engine_stop();

// Extracts the entry whose header was just read: entry->archive stands at
// its first data byte, entry->output is the open output file and
// entry->name its full path. Returns
//   0            extracted (EV_DONE sent), or skipped because of its flags
//                (event CX_PROTECTED) or its method (EV_BAD_METHOD);
//   CX_BADCRC    the CRC-32 of the stored bytes differs, or the Crushed
//                stream is damaged: EV_DONE, then event -7 with the CRC;
//   CX_DISKFULL  too little free space before the entry, or a write failed
//                during it: event -33 with the drive number, no EV_DONE;
//   CX_BADMEM    no buffer or table memory: event -3;
//   CX_ABORTED   the handler set the abort word: no EV_DONE, no CRC check;
//   CX_BADHANDLE archive or output negative: no event.
// Except after CX_ABORTED (and CX_BADHANDLE) the archive then stands at the
// next entry header, also when the entry was skipped or failed. Events go to
// the handler registered under HANDLER_PROGRESS. An output that writes to
// no disk (a sink without a flush) needs no free space: the test is left
// out.
// The same, with the events sent to `progress` instead (null: no events).
int extract_entry_with(EntryInfo* entry, Handler progress);
inline int extract_entry(EntryInfo* entry) {
  return extract_entry_with(entry, get_handler(HANDLER_PROGRESS));
}

// Moves entry->archive forward by compressed_size: 0, or CX_ERROR.
int skip_entry(EntryInfo* entry);

// Drive number (A = 0) of a path's drive letter, else of the current
// directory; -1 where the system has no drive letters or it is unknown.
int path_drive(const char* path);
// Free bytes of a drive; -1 when unknown.
int64_t drive_free_bytes(int drive);

// The free-space test's question: free bytes for the output file at path on
// drive, or -1 when unknown. By default the drive's where paths carry drive
// letters, else the volume's that will hold the file. Tests put in their own,
// and the shell's extraction one that asks the volume once for the run.
typedef int64_t (*FreeSpaceQuery)(const char* path, int drive);
extern FreeSpaceQuery g_free_space;
