/*
 * Writes and reads the journal of an export run. JournalWriter::Create makes a new private file
 * under a fresh name, locks it and queues the magic in pending_; each Add method encodes one
 * record body with Body, and Put queues it framed by its length and CRC-32; Commit sends
 * everything queued in one write, flushed on request. ReadJournal loads the whole file, checks the
 * magic, then walks the records, checking each CRC-32 and decoding the body with Fields inside
 * apply. A Commit sends the magic only when Create has queued it.
 */
#include "builder/journal.h"

#include <string.h>

#include "builder/file_utils.h"
#include "builder/messages.h"
#include "common/bytes.h"

namespace {

constexpr size_t kMagicSize = sizeof kJournalMagic - 1;
constexpr int kNameTries = 16;

// A record's body as it is built: a type letter, then fields.
struct Body {
  std::vector<uint8_t> bytes;
  explicit Body(char type) { bytes.push_back((uint8_t)type); }
  Body& u32(uint32_t v) {
    uint8_t b[4];
    store_le32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  Body& u64(uint64_t v) {
    uint8_t b[8];
    store_le64(b, v);
    bytes.insert(bytes.end(), b, b + 8);
    return *this;
  }
  Body& text(const std::string& s) {
    u32((uint32_t)s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
};

// Reads the fields of a body in turn; any read past its end fails them all.
struct Fields {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  // Once one read runs short, ok stays false, so every later field comes back as 0 or "" and apply
  // reports the body as failed.
  bool take(size_t n) {
    ok = ok && left >= n;
    return ok;
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    uint32_t v = load_le32(p);
    p += 4, left -= 4;
    return v;
  }
  uint64_t u64() {
    if (!take(8)) return 0;
    uint64_t v = load_le64(p);
    p += 8, left -= 8;
    return v;
  }
  std::string text() {
    uint32_t n = u32();
    // A length beyond the bytes left (say 4000 with 10 left) fails here without reading anything.
    if (!take(n)) return "";
    std::string s((const char*)p, n);
    p += n, left -= n;
    return s;
  }
};

bool ends_with(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string random_hex() {
  uint8_t r[8];
  // When the random source fails, the suffix is all zeros and the name rests on the time stamp and
  // the exclusive create alone.
  if (!pf::random_bytes(r, sizeof r)) memset(r, 0, sizeof r);
  std::string hex;
  for (uint8_t b : r) hex += Format("%02x", b);
  return hex;
}

// One record's body applied to the run; false for a body that does not
// parse (a record of a later kind is passed over).
bool apply(const uint8_t* body, size_t n, JournalRun* run) {
  // n is at least 1 here, because ReadJournal stops at a zero length; the fields begin behind the
  // type letter.
  Fields f{body + 1, n - 1};
  switch (body[0]) {
    case 'A':
      run->archive = f.text();
      run->archive_temp = f.text();
      break;
    case 'T':
      run->tail_crc = f.u32();
      run->have_tail = f.ok;
      break;
    case 'B':
      // The count is only an upper bound: reading stops at the first pair that does not parse,
      // keeping the complete pairs before it.
      for (uint32_t n = f.u32(); f.ok && n > 0; n--) {
        JournalCopy c;
        c.source = f.text();
        c.backup = f.text();
        if (f.ok) run->copies.push_back(c);
      }
      break;
    case 'F': {
      JournalSource s;
      s.source = f.text();
      s.backup = f.text();
      s.size = f.u64();
      s.times.created = (int64_t)f.u64();
      s.times.modified = (int64_t)f.u64();
      s.times.accessed = (int64_t)f.u64();
      s.attributes = f.u32();
      s.crc = f.u32();
      s.head_crc = f.u32();
      if (f.ok) run->sources.push_back(s);
      break;
    }
    case 'E':
      run->export_path = f.text();
      run->export_stub = f.text();
      break;
    // An unknown type reads no fields, so f.ok stays true and the record is skipped.
    default: break;
  }
  return f.ok;
}

}  // namespace

bool IsJournalName(const std::string& name) {
  return name.rfind(kJournalPrefix, 0) == 0 && ends_with(name, kJournalSuffix);
}

bool ReadJournal(pf::File f, JournalRun* run) {
  *run = JournalRun{};
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  for (int64_t at = 0;;) {
    uint32_t got = 0;
    // A failed read ends loading, and whatever came in before it is still parsed.
    if (!pf::file_read_at(f, at, buf, sizeof buf, &got, nullptr)) break;
    if (got == 0) break;
    data.insert(data.end(), buf, buf + got);
    at += got;
  }
  // A run cut short as it made its journal leaves the magic unfinished:
  // an empty journal.
  if (data.size() < kMagicSize) return data.empty() || memcmp(data.data(), kJournalMagic, data.size()) == 0;
  if (memcmp(data.data(), kJournalMagic, kMagicSize) != 0) return false;
  if (!crc_table_build()) return false;
  // A record needs at least its 4-byte length. Trailing bytes shorter than that are ignored.
  for (size_t at = kMagicSize; data.size() - at >= 4;) {
    uint32_t n = load_le32(data.data() + at);
    // The widening keeps n + 4 from wrapping for n near 2^32. With 20 bytes left, n = 12 fits
    // exactly: 20 - 4 = 16 covers 12 body bytes and 4 CRC bytes.
    if (n == 0 || data.size() - at - 4 < (uint64_t)n + 4) break;
    const uint8_t* body = data.data() + at + 4;
    // A bad CRC-32 or a body that does not parse ends the walk. The records before it stay in run,
    // and the journal still counts as read.
    if (ContentCrc::of(body, n) != load_le32(body + n) || !apply(body, n, run)) break;
    at += 4 + (size_t)n + 4;
  }
  return true;
}

bool JournalWriter::Create(const std::string& directory, std::string* reason) {
  if (!crc_table_build()) return *reason = " No memory. ", false;
  pf::Cause cause = pf::kCauseNone;
  std::string stamp = std::to_string(pf::now_seconds());
  for (int i = 0; i < kNameTries && !file_.open(); i++) {
    path_ = directory + kJournalPrefix + stamp + "-" + random_hex() + kJournalSuffix;
    // Only a name that now exists gets another try; the next try has a new random suffix.
    if (!pf::file_create_private(&file_, path_.c_str(), &cause) && pf::file_exists(path_.c_str())) continue;
    // The create failed and the name is absent, so another name would not help; cause holds the
    // reason.
    if (!file_.open()) break;
  }
  // A journal that cannot be locked is closed and deleted, and the lock's cause becomes the
  // reason.
  if (file_.open() && !pf::file_lock(file_, &cause)) {
    pf::file_close(&file_, nullptr);
    pf::remove_file(path_.c_str());
  }
  if (!file_.open()) {
    reason->clear();
    AppendCauseText(cause, reason);
    return false;
  }
  // This replaces anything queued before Create, so the first Commit starts the file with the
  // magic.
  pending_.assign(kJournalMagic, kJournalMagic + kMagicSize);
  return true;
}

void JournalWriter::Put(const std::vector<uint8_t>& body) {
  uint8_t n[4], crc[4];
  store_le32(n, (uint32_t)body.size());
  // The CRC-32 covers the body only, not its length, as ReadJournal checks it.
  store_le32(crc, ContentCrc::of(body.data(), body.size()));
  pending_.insert(pending_.end(), n, n + 4);
  pending_.insert(pending_.end(), body.begin(), body.end());
  pending_.insert(pending_.end(), crc, crc + 4);
}

void JournalWriter::AddWorkingArchive(const std::string& archive, const std::string& temp) {
  Put(Body('A').text(archive).text(temp).bytes);
}

void JournalWriter::AddTail(uint32_t crc) { Put(Body('T').u32(crc).bytes); }

void JournalWriter::AddCopies(const std::vector<JournalCopy>& copies) {
  Body b('B');
  b.u32((uint32_t)copies.size());
  for (const JournalCopy& c : copies) b.text(c.source).text(c.backup);
  Put(b.bytes);
}

void JournalWriter::AddSource(const JournalSource& s) {
  Put(Body('F')
          .text(s.source)
          .text(s.backup)
          .u64(s.size)
          .u64((uint64_t)s.times.created)
          .u64((uint64_t)s.times.modified)
          .u64((uint64_t)s.times.accessed)
          .u32(s.attributes)
          .u32(s.crc)
          .u32(s.head_crc)
          .bytes);
}

void JournalWriter::AddExport(const std::string& path, const std::string& stub) {
  Put(Body('E').text(path).text(stub).bytes);
}

bool JournalWriter::Commit(bool flush, std::string* reason) {
  pf::Cause cause = pf::kCauseNone;
  bool ok = file_.open();
  if (ok && !pending_.empty()) ok = pf::file_write(file_, pending_.data(), (uint32_t)pending_.size(), &cause);
  // The queue is emptied even when the write failed, so those records are not sent again by a
  // later Commit.
  pending_.clear();
  if (ok && flush) ok = pf::file_flush(file_, &cause);
  if (!ok) {
    reason->clear();
    AppendCauseText(cause, reason);
  }
  return ok;
}

// The lock is kept until the name is gone, so that no other start's
// recovery can take the journal of a run that has finished. Windows does
// not delete a file that is open: there it goes after the close.
uint32_t JournalWriter::Remove() {
  // The name is removed while the file is still open and locked. Where that fails, the name is
  // removed again after the close, and that second result is returned.
  uint32_t err = pf::remove_file(path_.c_str());
  Close();
  return err == 0 ? 0 : pf::remove_file(path_.c_str());
}

void JournalWriter::Close() {
  if (file_.open()) pf::file_close(&file_, nullptr);
}
