// Writes entries into the archive file: each added file, streamed in blocks,
// as a Stored or Crushed entry, whichever is smaller. Memory stays bounded
// by a few blocks whatever the file sizes: a file larger than one block goes
// out as it is read, behind a header whose sizes, CRC-32 and method are
// patched in once its data is written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "builder/compress/crush_decision.h"
#include "builder/compress/crushed_encoder.h"
#include "builder/compress/pack.h"
#include "platform/platform.h"

// The archive file being written, through a write buffer, with the
// position counted in 64 bits.
class ArchiveOut {
 public:
  ArchiveOut();
  ~ArchiveOut();
  bool create(const char* path);
  bool close();  // flushes; false if any write failed
  bool put(const uint8_t* p, size_t n);
  // Rewrites n bytes at an earlier position and comes back to the end.
  bool patch(int64_t at, const uint8_t* p, size_t n);
  // Drops everything from `at` on: the position becomes `at`.
  bool truncate(int64_t at);
  int64_t position() const { return pos_; }

 private:
  bool flush();
  pf::File file_;
  std::vector<uint8_t> buf_;
  size_t used_ = 0;
  int64_t pos_ = 0;
  bool failed_ = false;
};

// Reports the bytes of the current file read so far to the progress
// handler, never going back (a retried file is not counted twice), and
// notes when the handler asks to stop.
struct PackProgress {
  PackHandler handler = nullptr;
  uint8_t* record = nullptr;
  uint32_t reported = 0;
  bool aborted = false;
  void begin();                 // event with value 0
  void bytes(uint64_t done);    // event when done is past what was reported
};

// One pass over the files of an archive, reusing its buffers. Whether an
// entry is Crushed or Stored is for the CrushDecision to say: the writer
// tries Crushed when it is worth trying (try_percent goes to it) and keeps
// the result when it pays.
class EntryWriter {
 public:
  EntryWriter(ArchiveOut* out, CrushLevel level, PackProgress* progress,
              size_t try_percent = kDefaultTryPercent);
  // Writes the file at path as the entry called name (1..254 bytes). 0, or
  // CX_NOEXIST (cannot be opened), CX_ERROR (a read failed), CX_BADARG
  // (larger than 4 GiB - 1), CX_DISKFULL (a write failed), CX_BADMEM,
  // CX_ABORTED (the progress handler asked to stop).
  int write(const char* path, const std::string& name);

 private:
  struct Source;
  int write_whole(Source& src, size_t n);
  int write_streamed(Source& src);
  int worth_crushing(Source& src);
  template <typename Take>
  int each_block(Source& src, uint64_t* total, Take take);
  int stream_stored(Source& src, uint32_t* crc, uint32_t* size);
  int stream_crushed(Source& src, uint32_t* crc, uint32_t* size, uint32_t* packed);
  static bool sink_thunk(void* ctx, const uint8_t* p, size_t n);

  ArchiveOut* out_;
  CrushLevel level_;
  PackProgress* progress_;
  CrushDecision decision_;
  std::vector<uint8_t> block_;
  uint32_t sink_crc_ = 0;
};
