/*
 * Orders list items by lowercased bytes, then shorter first, then by raw bytes so case-only
 * differences still sort.
 */
#include "builder/dialogs/window_backend.h"

#include "common/bytes.h"

bool ListSortsBefore(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    char ca = ascii_lower(a[i]), cb = ascii_lower(b[i]);
    if (ca != cb) return (unsigned char)ca < (unsigned char)cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}
