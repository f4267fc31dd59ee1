/*
 * Builds formatted texts and shows them through pf::message_box; DeleteOrWarn pairs deleting a
 * file with the warning box when that fails.
 */
#include "builder/messages.h"

#include <stdio.h>

#include "platform/platform.h"

std::string Format(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The sizing pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative count (an encoding error) gives an empty string.
  std::string out(n > 0 ? (size_t)n : 0, '\0');
  // The + 1 lets vsnprintf write its NUL into the string's terminator slot: "%02x" of 10 gives n =
  // 2 and writes "0a".
  if (n > 0) vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

void ShowMessage(const char* caption, const std::string& text) {
  pf::message_box(caption, text.c_str(), pf::kBoxOk);
}

bool AskYesNo(const char* caption, const std::string& text) {
  return pf::message_box(caption, text.c_str(), pf::kBoxYesNo | pf::kBoxIconQuestion | pf::kBoxDefaultSecond) ==
         pf::kBoxResultYes;
}

bool DeleteOrWarn(const std::string& path, bool absent_is_fine) {
  uint32_t err = pf::remove_file(path.c_str());
  if (err == 0 || (absent_is_fine && pf::error_is_not_found(err))) return true;
  ShowMessage("WARNING: cannot delete file", Format("File name: %s Error code: %x", path.c_str(), (unsigned)err));
  return false;
}
