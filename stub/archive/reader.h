// The archive reader. An export is the stub image, a preamble and a run of
// entries; the reader finds the preamble and the first entry by scanning for
// their signatures from the start of the file, reads one entry header at a
// time into an EntryInfo record and walks from entry to entry. The layout
// itself is described in common/export_layout.h.
#pragma once

#include <stdint.h>

#include "stub/archive/entry.h"

// Searches from the handle's position for pattern (length bytes) and puts
// the position back. Reads blocks of kScanBlock bytes (smaller when memory
// is short), sends EV_SCAN after each and stops after the block that takes the
// total past limit (0: no limit). Returns the pattern's first file offset,
// CX_BADMEM, CX_ABORTED (the handler set the abort word of the record it was
// given), CX_BADARG, CX_BADHANDLE, or -(1 + length) when not found.
int64_t scan_for_signature(int handle, const uint8_t* pattern, int length, int64_t limit);

// The first entry signature's offset, scanning the named file (opened and
// closed here) or, with name null, the open handle from its position, within
// kScanLimit bytes.
// CX_BADARG for an empty name or a handle outside 0..19, CX_NOEXIST when the
// named file cannot be opened, else as scan_for_signature.
int64_t find_first_entry(const char* name, int handle);
// Likewise for the preamble; the offset is that of the byte just behind its
// signature.
int64_t find_preamble(const char* name, int handle);

// Reads the entry header at the position of entry->archive: 0, or
// CX_BADHANDLE, CX_BADARCHIVE (no signature and the position is 0),
// CX_BADHEADER, CX_NEWVERSION (needs more than 3.1), CX_NONAME. Leaves the
// position at the entry's first data byte, and notes where the header
// (header_offset) and the data (data_offset) start. With entry->end set,
// nothing is read at or beyond it, and an entry whose data would run past
// it is refused (CX_BADHEADER): the entries end where the end is.
int read_entry(EntryInfo* entry);
// Finds the first entry on entry->archive (offset 0 when the scan finds
// none) and reads it: as read_entry, or CX_ABORTED.
int first_entry(EntryInfo* entry);
// Reads the header behind the current entry's data, wherever the archive
// stands after that entry (its data read, partly read or not at all): as
// read_entry, or CX_ERROR when the seek fails. A record that read_entry
// did not fill (data_offset 0) goes on from the current position.
int next_entry(EntryInfo* entry);

// Sets where a walk of entry->archive must end: `trailer` bytes before the
// end of the file (the trailer of an export; 0 for a plain archive). False
// when the file's size cannot be told.
bool set_walk_end(EntryInfo* entry, int trailer);
// After a walk over an archive with its end set has stopped: whether it
// stopped exactly there, every entry read, rather than at damage (a header
// that cannot be read, or data that runs past the end).
bool walk_complete(const EntryInfo* entry);

// Checks that path holds an archive whose first entry can be read: 0, or
// CX_NOEXIST, CX_BADARCHIVE, CX_BADHANDLE, CX_BADMEM, CX_BADARG. A path
// without an extension gets ".arq"; a ".arq" path is a plain archive whose
// first entry is at offset 0, any other is scanned for it.
int check_archive(const char* path);

// Seven-character display name of a method: "Stored ", "Crushed", "Unknown".
const char* method_name(uint32_t method);
