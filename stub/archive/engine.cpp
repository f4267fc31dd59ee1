// The extraction engine.
#include "stub/archive/engine.h"

#include <stdlib.h>

#include "common/bytes.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/crc32.h"
#include "stub/archive/crushed.h"
#include "stub/archive/heap.h"
#include "stub/archive/stored.h"

namespace {

void send(Handler progress, EntryInfo* e, int32_t event, int32_t value) {
  if (progress) progress(e, event, value);
}

// Puts the archive at the entry's end given its first data byte's position;
// with that position unknown, skips from where it stands.
void skip_from(EntryInfo* e, int64_t start) {
  if (start >= 0)
    arc_seek(e->archive, start + e->compressed_size, 0);
  else
    skip_entry(e);
}

int64_t output_free_bytes(const char* path, int drive) {
  return pf::kDriveLetters ? drive_free_bytes(drive) : pf::free_bytes(path);
}

// The decoder pulls stored bytes in blocks from the entry's archive handle.
uint32_t read_archive(void* ctx, uint8_t* buf, uint32_t max) {
  return arc_read((int)(intptr_t)ctx, buf, max);
}

// A Crushed entry: original_size bytes decoded chunk by chunk into the
// window and written from there. *crc receives the complemented CRC-32 of
// the stored bytes the decoder took. Returns 0, CX_BADMEM (after event -3),
// CX_BADCRC (damaged stream), CX_DISKFULL or CX_ABORTED.
int unpack_crushed(EntryInfo* e, Handler progress, uint32_t* crc) {
  CrushedSource source = {read_archive, (void*)(intptr_t)e->archive};
  uint8_t* window = (uint8_t*)heap_alloc(kCrushedWindow);
  if (!window || crushed_reset(source, e->compressed_size) != 0) {
    free(window);
    send(progress, e, CX_BADMEM, 0);
    return CX_BADMEM;
  }
  int status = 0;
  uint32_t remaining = e->original_size;
  while (remaining > 0 && e->abort != kAbortRequest) {
    uint32_t n = remaining < kCrushedWindow ? remaining : kCrushedWindow;
    if (crushed_produce(e, n, window, progress) != 0) {
      status = CX_BADCRC;
      break;
    }
    if (arc_write(e->output, window, n) < n) {
      status = CX_DISKFULL;
      break;
    }
    remaining -= n;
  }
  free(window);
  *crc = ~crushed_crc();
  // Give back what the decoder read ahead, so the archive stands where a
  // byte-by-byte reader would have left it: at the next header.
  if (uint32_t unread = crushed_unread()) arc_seek(e->archive, -(int64_t)unread, 1);
  if (status) return status;
  return e->abort == kAbortRequest ? CX_ABORTED : 0;
}

}  // namespace

FreeSpaceQuery g_free_space = output_free_bytes;

int engine_start() {
  crc_table_build();
  return 0;
}

int engine_stop() {
  crc_table_free();
  crushed_release();
  return 0;
}

int extract_entry_with(EntryInfo* e, Handler progress) {
  if (e->archive < 0 || e->output < 0) return CX_BADHANDLE;

  // Free space, unless nothing goes to a disk: unknown (-1) lets the entry
  // go on, since refusing would make extraction impossible wherever the
  // system will not tell.
  int drive = path_drive(e->name);
  if (arc_writes_disk(e->output)) {
    int64_t space = g_free_space(e->name, drive);
    if (space >= 0 && space < (int64_t)e->original_size) {
      send(progress, e, CX_DISKFULL, drive);
      skip_entry(e);
      return CX_DISKFULL;
    }
  }
  if (!crc_table_build()) {
    send(progress, e, CX_BADMEM, 0);
    skip_entry(e);
    return CX_BADMEM;
  }
  if (e->flags & kFlagNotExtractable) {
    send(progress, e, CX_PROTECTED, 0);
    skip_entry(e);
    return 0;
  }

  int64_t start = arc_tell(e->archive);
  uint32_t crc = 0;
  int status;
  if (e->method == kMethodStored) {
    send(progress, e, EV_UNSTORING, 0);
    status = copy_stored(e, progress, &crc);
  } else if (e->method == kMethodCrushed) {
    status = unpack_crushed(e, progress, &crc);
  } else {
    send(progress, e, EV_BAD_METHOD, 0);
    skip_entry(e);
    return 0;
  }
  // Buffered output may only fail when it reaches the file.
  if (status == 0 && arc_flush(e->output) != 0) status = CX_DISKFULL;

  switch (status) {
    case CX_BADMEM:
      skip_from(e, start);
      return CX_BADMEM;
    case CX_DISKFULL:
      send(progress, e, CX_DISKFULL, drive);
      skip_from(e, start);
      return CX_DISKFULL;
    case CX_ABORTED:
      // A stopped entry leaves the archive inside or past its data: a Stored
      // one skips compressed_size from where the copy stopped, a Crushed one
      // stays where the decoder stopped. The walk cannot go on from there.
      if (e->method == kMethodStored) skip_entry(e);
      return CX_ABORTED;
    case CX_BADCRC:  // the decoder gave up: reported like a CRC mismatch
      skip_from(e, start);
      break;
  }
  send(progress, e, EV_DONE, 0);
  if (status == CX_BADCRC || crc != e->crc32) {
    send(progress, e, CX_BADCRC, (int32_t)crc);
    return CX_BADCRC;
  }
  return 0;
}

int skip_entry(EntryInfo* e) {
  return arc_seek(e->archive, e->compressed_size, 1) < 0 ? CX_ERROR : 0;
}

int path_drive(const char* path) {
  if (pf::kDriveLetters && path && path[0] && path[1] == ':') {
    return ascii_upper(path[0]) - 'A';
  }
  return pf::current_drive();
}

int64_t drive_free_bytes(int drive) { return pf::drive_free_bytes(drive); }
