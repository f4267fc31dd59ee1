/*
 * Reads archives back on the builder's side, on files it opens itself. find_first_signature scans
 * from the start of the file, within kSearchWindow, for the first entry signature. read_header
 * reads up to kHeaderMax bytes at an offset and passes them to packfmt::decode. check_archive
 * normalizes the path, opens the file, finds where its first header should be and turns the decode
 * status into a check result.
 */
#include "builder/compress/pack_reader.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "stub/archive/status.h"

namespace packread {

int64_t find_first_signature(pf::File f) {
  uint8_t sig[kSignatureSize];
  make_signature(sig, kSignatureEntry);
  uint8_t buf[8192];
  size_t kept = 0;   // bytes carried over from the previous block
  int64_t base = 0;  // file offset of buf[0]
  if (pf::file_seek(f, 0, pf::kSeekSet, nullptr) < 0) return -1;
  // The last 3 bytes of each pass are carried into the next, so a 4-byte signature split across
  // two reads is still found. For example, a full 8192-byte buffer keeps 3 bytes and moves base on
  // by 8189.
  while (base + (int64_t)kept < kSearchWindow) {
    // Each read is capped so that no byte beyond the window is ever read. A read that fails or
    // returns nothing ends the search.
    uint32_t want = (uint32_t)std::min<int64_t>(sizeof buf - kept, kSearchWindow - base - kept), got = 0;
    if (!pf::file_read(f, buf + kept, want, &got, nullptr) || got == 0) return -1;
    size_t n = kept + got;
    for (size_t i = 0; i + 4 <= n; i++)
      if (buf[i] == sig[0] && memcmp(buf + i, sig, 4) == 0) return base + (int64_t)i;
    kept = std::min<size_t>(3, n);
    memmove(buf, buf + n - kept, kept);
    base += (int64_t)(n - kept);
  }
  return -1;
}

int read_header(pf::File f, int64_t at, packfmt::Header* h, size_t* size) {
  uint8_t buf[packfmt::kHeaderMax];
  uint32_t got = 0;
  if (pf::file_seek(f, at, pf::kSeekSet, nullptr) < 0 || !pf::file_read(f, buf, sizeof buf, &got, nullptr))
    return CX_ERROR;
  // A short read near the end of the file is not an error here: decode gets only the got bytes.
  return packfmt::decode(buf, got, h, size);
}

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// The last part of the path has an extension: a "." after its first
// character that does not follow another ".".
bool has_extension(const std::string& p) {
  // A dot at the start of the name, after a separator or after another dot, does not count. So
  // ".profile", "dir/.x" and "x..y" have no extension, and neither does "a.b/c", where the last
  // dot lies in a folder.
  size_t dot = p.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  size_t sep = p.find_last_of("\\/");
  if (sep != std::string::npos && sep > dot) return false;
  return p[dot - 1] != '.' && !is_sep(p[dot - 1]);
}

bool ends_with_arq(const std::string& p) {
  if (p.size() < 4) return false;
  const char* e = p.c_str() + p.size() - 4;
  // OR-ing in 0x20 lowers ASCII capitals, so ".ARQ" matches as well.
  return e[0] == '.' && (e[1] | 0x20) == 'a' && (e[2] | 0x20) == 'r' && (e[3] | 0x20) == 'q';
}

}  // namespace

int check_archive(const char* path) {
  std::string p = path ? path : "";
  while (!p.empty() && p.back() == ' ') p.pop_back();
  if (p.empty()) return CX_NOEXIST;
  if (!has_extension(p)) p += ".arq";
  if (!pf::file_exists(p.c_str())) return CX_NOEXIST;
  pf::File f;
  if (!pf::file_open(&f, p.c_str(), pf::kOpenRead, nullptr)) return CX_BADHANDLE;
  // A name ending in ".arq" must start with its entry. Any other file is scanned, and when no
  // signature turns up, the header is still tried at 0.
  int64_t at = ends_with_arq(p) ? 0 : find_first_signature(f);
  packfmt::Header h;
  size_t size = 0;
  int st = read_header(f, at < 0 ? 0 : at, &h, &size);
  pf::file_close(&f, nullptr);
  // When decode cannot find an entry or the read fails, the file is no archive. Success and
  // CX_NONAME both pass the check, and any other status means a bad header.
  if (st == CX_NOEXIST || st == CX_ERROR) return CX_BADARCHIVE;
  return st == 0 || st == CX_NONAME ? 0 : CX_BADHEADER;
}

}  // namespace packread
