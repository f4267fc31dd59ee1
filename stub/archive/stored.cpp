// The Stored copy.
#include "stub/archive/stored.h"

#include <stdlib.h>

#include "stub/archive/arcfile.h"
#include "stub/archive/crc32.h"
#include "stub/archive/heap.h"

int copy_stored(EntryInfo* e, Handler progress, uint32_t* crc) {
  uint32_t size = kStoredBuffer;
  uint8_t* buf = (uint8_t*)heap_alloc(size);
  while (!buf && size > kStoredMinBuffer) {
    size /= 2;
    buf = (uint8_t*)heap_alloc(size);
  }
  if (!buf) {
    if (progress) progress(e, CX_BADMEM, 0);
    return CX_BADMEM;
  }

  uint32_t reg = 0xFFFFFFFFu;
  uint32_t remaining = e->original_size;
  int chunks = 0, status = 0;
  while (remaining > 0 && e->abort != kAbortRequest) {
    uint32_t n = remaining < size ? remaining : size;
    if (arc_read(e->archive, buf, n) < n) break;
    reg = crc_add_block(reg, buf, n);
    if (arc_write(e->output, buf, n) < n) {
      status = CX_DISKFULL;
      break;
    }
    remaining -= n;
    // Full chunks only: the short last one does not complete a group, so
    // an entry below eight buffers (32767 bytes, say) sends nothing.
    if (progress && n == size && ++chunks == kStoredChunksPerEvent) {
      progress(e, EV_EXTRACTING, (int32_t)(e->original_size - remaining));
      chunks = 0;
    }
  }
  free(buf);
  *crc = ~reg;
  if (status) return status;
  return e->abort == kAbortRequest ? CX_ABORTED : 0;
}
