#include "builder/verify.h"

#include <string.h>

#include "builder/messages.h"
#include "cipher/format.h"
#include "common/export_layout.h"
#include "platform/platform.h"
#include "stub/archive/arcfile.h"
#include "stub/archive/engine.h"
#include "stub/archive/reader.h"
#include "stub/archive/tail_keeper.h"

namespace {

// Lets an interrupt stop the decoding of a large entry.
int stop_when_interrupted(EntryInfo* e, int32_t, int32_t) {
  if (pf::interrupted()) e->abort = kAbortRequest;
  return 0;
}

struct Reader {
  int handle;
  explicit Reader(const std::string& path) : handle(arc_open(path.c_str(), ARC_READ)) {}
  ~Reader() {
    if (handle >= 0) arc_close(handle);
  }
  bool read_at(int64_t at, void* buf, uint32_t n) { return arc_seek(handle, at, 0) == at && arc_read(handle, buf, n) == n; }
};

// The tail of a decoded entry: the run's signature, its file key wrapped
// under the password, and a key check that opens with the password alone.
bool tail_matches(const uint8_t* tail, const uint8_t* file_key, const uint8_t* password_key) {
  uint8_t unwrapped[kKeySize];
  return is_signature(tail + kTailSignature) && check_tail_builder(tail, file_key, password_key) &&
         check_tail_stub(tail, password_key, unwrapped) && memcmp(unwrapped, file_key, kKeySize) == 0;
}

std::string check_entries(Reader& r, int64_t size, const std::vector<uint64_t>& sizes, const uint8_t* file_key,
                          const uint8_t* password_key) {
  EntryInfo e = {};
  e.archive = r.handle;
  e.output = -1;
  arc_seek(r.handle, 0, 0);
  size_t n = 0;
  int64_t end = -1;
  uint8_t first_tail[kTailSize - kTailSignature];
  for (int st = first_entry(&e); st == 0; st = read_entry(&e), n++) {
    std::string name = e.name;
    if (n >= sizes.size()) return "it holds more entries than files were exported";
    if (e.original_size != sizes[n] + kTailSize) return "entry " + name + " does not have the size of its file";
    TailKeeper keeper = {};
    e.output = arc_open_sink(keep_tail, &keeper);
    if (e.output < 0) return "no file slot is free";
    int status = extract_entry_with(&e, stop_when_interrupted);
    arc_close(e.output);
    e.output = -1;
    if (status == CX_ABORTED) return "interrupted";
    if (status != 0) return Format("entry %s does not decode (status %d)", name.c_str(), status);
    if (keeper.total != e.original_size) return "entry " + name + " decodes to another size";
    // Every file of a run ends in the same signature, wrapped key and key
    // check: the first is checked with the keys, the others against it.
    const uint8_t* fields = keeper.tail + kTailSignature;
    const size_t field_bytes = kTailSize - kTailSignature;
    bool opens = n == 0 ? tail_matches(keeper.tail, file_key, password_key) : memcmp(fields, first_tail, field_bytes) == 0;
    if (!opens) return "entry " + name + " does not open with the password";
    if (n == 0) memcpy(first_tail, fields, field_bytes);
    end = arc_tell(r.handle);
  }
  if (n != sizes.size()) return Format("it holds %u entries for %u files", (unsigned)n, (unsigned)sizes.size());
  if (end != size - kTrailerSize) return "its entries do not end where the trailer begins";
  return "";
}

}  // namespace

std::string VerifyExport(const std::string& exe, const std::vector<uint64_t>& sizes, const uint8_t* file_key,
                         const uint8_t* password_key) {
  engine_start();
  Reader r(exe);
  if (r.handle < 0) return "it cannot be opened";
  int64_t size = arc_seek(r.handle, 0, 2);
  uint8_t trailer[kTrailerSize], expected[kTrailerSize];
  build_export_trailer(file_key, password_key, expected);
  if (size < kTrailerSize || !r.read_at(size - kTrailerSize, trailer, kTrailerSize) ||
      memcmp(trailer, expected, kTrailerSize) != 0)
    return "its trailer is not the run's";

  // The stub finds the preamble and the first entry by scanning from the
  // first byte; the preamble's texts are empty, so the entry follows it.
  arc_seek(r.handle, 0, 0);
  int64_t preamble = find_preamble(nullptr, r.handle) - kSignatureSize;
  uint8_t lengths[kPreambleSize - kPreambleDestinationLength];
  if (preamble < 0 || !r.read_at(preamble + kPreambleDestinationLength, lengths, sizeof lengths))
    return "its preamble is not found";
  for (uint8_t b : lengths)
    if (b != 0) return "its preamble holds texts";
  arc_seek(r.handle, 0, 0);
  if (find_first_entry(nullptr, r.handle) != preamble + kPreambleSize) return "its first entry does not follow the preamble";
  return check_entries(r, size, sizes, file_key, password_key);
}
