// The 20-slot file table over C streams.
#include "stub/archive/arcfile.h"

#include <stdio.h>
#include <string.h>

#include "common/bytes.h"
#include "platform/platform.h"
#include "stub/archive/heap.h"
#include "stub/archive/status.h"

namespace {

// A used slot holds either a stream with its name (arc_open) or a sink with ctx and an optional
// flush (arc_open_sink). A zeroed Slot is free.
struct Slot {
  FILE* stream;  // null for a sink
  char* name;    // upper-cased copy of the name it was opened under
  ArcSink sink;
  ArcFlush flush;
  void* ctx;
  bool used;
};

// Zero-initialised, so every slot starts free.
Slot g_slots[kArcSlots];

Slot* slot_of(int handle) {
  if (handle < 0 || handle >= kArcSlots || !g_slots[handle].used) return nullptr;
  return &g_slots[handle];
}

// The stream of a handle in use, or null.
FILE* stream_of(int handle) {
  Slot* s = slot_of(handle);
  return s ? s->stream : nullptr;
}

// Returns the lowest free index, so closed handles are reused from the bottom. CX_NOSLOT when all
// slots are taken.
int free_slot() {
  int h = 0;
  while (h < kArcSlots && g_slots[h].used) h++;
  return h < kArcSlots ? h : CX_NOSLOT;
}

// The C open mode for arc_open's flags, always binary; null for no mode.
const char* open_mode(int flags) {
  // ARC_CREATE wins over ARC_APPEND, which wins over plain read and write. ARC_CREATE | ARC_WRITE
  // (10) gives "wb", and ARC_READ | ARC_WRITE gives "r+b".
  bool rd = flags & ARC_READ;
  if (flags & ARC_CREATE) return rd ? "w+b" : "wb";
  if (flags & ARC_APPEND) return rd ? "a+b" : "ab";
  if (rd) return flags & ARC_WRITE ? "r+b" : "rb";
  if (flags & ARC_WRITE) return "wb";
  return nullptr;
}

}  // namespace

int arc_open(const char* name, int flags) {
  const char* mode = open_mode(flags);
  if (!name || !*name || !mode) return CX_BADARG;
  // The stream is opened before a slot is found. Each later failure closes it again, so the table
  // stays as it was.
  FILE* s = fopen(name, mode);
  if (!s) return CX_ERROR;
  int h = free_slot();
  if (h < 0) {
    fclose(s);
    return h;
  }
  size_t n = strlen(name);
  char* copy = (char*)heap_alloc(n + 1);
  if (!copy) {
    fclose(s);
    return CX_BADMEM;
  }
  memcpy(copy, name, n + 1);
  ascii_upper_in_place(copy);
  g_slots[h] = Slot{s, copy, nullptr, nullptr, nullptr, true};
  return h;
}

// A sink slot has no stream, so stream_of gives null and reads, getc, tell and seek fail on it.
int arc_open_sink(ArcSink sink, void* ctx, ArcFlush flush) {
  if (!sink) return CX_BADARG;
  int h = free_slot();
  if (h >= 0) g_slots[h] = Slot{nullptr, nullptr, sink, flush, ctx, true};
  return h;
}

bool arc_in_use(int handle) { return slot_of(handle) != nullptr; }

bool arc_is_sink(int handle) {
  Slot* s = slot_of(handle);
  return s && !s->stream;
}

bool arc_writes_disk(int handle) {
  Slot* s = slot_of(handle);
  return s && (s->stream || s->flush);
}

// Zeroes the whole slot so free_slot can hand it out again.
int arc_close(int handle) {
  Slot* s = slot_of(handle);
  if (!s) return CX_BADHANDLE;
  if (s->stream) fclose(s->stream);
  free(s->name);
  *s = Slot{};
  return 0;
}

uint32_t arc_read(int handle, void* buf, uint32_t count) {
  FILE* s = stream_of(handle);
  if (!s || !buf || !count) return 0;
  return (uint32_t)fread(buf, 1, count, s);
}

uint32_t arc_write(int handle, const void* buf, uint32_t count) {
  Slot* s = slot_of(handle);
  if (!s || !buf || !count) return 0;
  // A sink takes all or nothing: count when it accepts the bytes, 0 when it does not.
  if (!s->stream) return s->sink(s->ctx, buf, count) ? count : 0;
  return (uint32_t)fwrite(buf, 1, count, s->stream);
}

int arc_getc(int handle) {
  FILE* s = stream_of(handle);
  if (!s) return -1;
  int c = pf::stream_getc(s);
  return c == EOF ? -1 : c;
}

int64_t arc_tell(int handle) {
  FILE* s = stream_of(handle);
  return s ? pf::stream_tell(s) : -1;
}

// Rejects an origin outside 0 to 2 before it reaches the stream. Success reports the new position
// through tell.
int64_t arc_seek(int handle, int64_t offset, int origin) {
  FILE* s = stream_of(handle);
  if (!s || origin < 0 || origin > 2) return -1;
  if (pf::stream_seek(s, offset, origin) != 0) return -1;
  return pf::stream_tell(s);
}

int arc_flush(int handle) {
  Slot* s = slot_of(handle);
  if (!s) return -1;
  // A sink without a flush always succeeds here.
  if (!s->stream) return s->flush && !s->flush(s->ctx) ? -1 : 0;
  // ferror also catches a write that failed earlier, even if this flush succeeds.
  return fflush(s->stream) == 0 && !ferror(s->stream) ? 0 : -1;
}
