// The stub's file layer: a process-wide table of 20 open byte streams through
// which every archive and output file is read and written. A handle is the
// slot number, 0 to 19. Positions are 64-bit on every build, so an export
// beyond 4 GiB reads the same on the 32-bit Windows stub.
#pragma once

#include <stdint.h>

constexpr int kArcSlots = 20;

// Flags of arc_open. The stub reads archives with ARC_READ and creates
// output files with ARC_CREATE | ARC_WRITE (10).
enum : int { ARC_READ = 1, ARC_WRITE = 2, ARC_APPEND = 4, ARC_CREATE = 8 };

// Opens name in the lowest free slot: the handle, or CX_BADARG (no name, or
// flags that give no mode), CX_ERROR (cannot open), CX_NOSLOT (table full),
// CX_BADMEM (no room for the name copy). A failure leaves the table as it was.
int arc_open(const char* name, int flags);
// 0, or CX_BADHANDLE for a handle out of range or not in use.
int arc_close(int handle);
// Whether a handle is in use, whether it is a sink (arc_open_sink), and
// whether what is written to it goes to a disk (a file, or a sink with a
// flush).
bool arc_in_use(int handle);
bool arc_is_sink(int handle);
bool arc_writes_disk(int handle);

// A write-only slot whose writes go to sink(ctx, data, n) instead of a file;
// the sink returns false when it cannot take them (a failed write). Reads,
// seeks and positions fail on it. A sink that holds data back for a file on
// a disk is given a flush: arc_flush calls flush(ctx), which writes what it
// holds and returns false when that fails. The handle, or CX_BADARG,
// CX_NOSLOT.
typedef bool (*ArcSink)(void* ctx, const void* data, uint32_t n);
typedef bool (*ArcFlush)(void* ctx);
int arc_open_sink(ArcSink sink, void* ctx, ArcFlush flush = nullptr);

// Bytes read or written; 0 for a bad handle, a null buffer or a zero count.
uint32_t arc_read(int handle, void* buf, uint32_t count);
uint32_t arc_write(int handle, const void* buf, uint32_t count);
// The next byte, or -1 at the end or for a bad handle.
int arc_getc(int handle);

// Position, or -1.
int64_t arc_tell(int handle);
// origin 0 start, 1 current, 2 end: the new position, or -1.
int64_t arc_seek(int handle, int64_t offset, int origin);

// Pushes buffered output to the file: 0, or -1 when a write to the stream
// has failed (now or at any earlier write), a sink's flush failed, or the
// handle is bad.
int arc_flush(int handle);
