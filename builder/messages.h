// The builder's message boxes and the texts they share. Every box goes
// through pf::message_box, which a front end may route elsewhere.
#pragma once

#include <stdarg.h>

#include <string>

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A box with an OK button and no icon.
void ShowMessage(const char* caption, const std::string& text);
// A Yes/No question with the question icon, No the default. True for Yes.
bool AskYesNo(const char* caption, const std::string& text);

// Deletes a file; when that fails shows "WARNING: cannot delete file" with
// the name and the system's error code. True when the file is gone. With
// absent_is_fine a file that is not there counts as gone, without a word.
bool DeleteOrWarn(const std::string& path, bool absent_is_fine = false);
