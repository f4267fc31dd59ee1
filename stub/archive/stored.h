// The Stored method: the entry's data is the file itself.
#pragma once

#include <stdint.h>

#include "stub/archive/entry.h"

constexpr uint32_t kStoredBuffer = 4096;   // copy buffer when memory allows
constexpr uint32_t kStoredMinBuffer = 256;  // smallest one tried
constexpr int kStoredChunksPerEvent = 8;

// Copies original_size bytes from entry->archive to entry->output in chunks
// of the copy buffer's size, folding them into a CRC-32 whose complemented
// value goes to *crc. Every eighth full chunk sends EV_EXTRACTING with the
// bytes copied so far to progress (when not null). A short read ends the copy
// quietly; the CRC-32 comparison then reports the entry. Returns 0,
// CX_BADMEM (after event -3: no buffer even at 256 bytes), CX_ABORTED (the
// abort word was set), or CX_DISKFULL when a write came back short (without
// an event: the caller knows the drive).
int copy_stored(EntryInfo* entry, Handler progress, uint32_t* crc);
