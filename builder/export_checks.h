// The checks of the password and the destination before an export starts,
// in their fixed order and with their messages: the one place these rules
// live, for the command line and for the password dialog alike. Each check
// returns what happens to the form rather than touching one: the messages
// to show (caption "ERROR"), the fields to empty and the field to focus.
// The question about creating a missing folder goes through a callback.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/export_request.h"

enum FormField : unsigned {
  kPasswordField = 1,
  kConfirmationField = 2,
  kDestinationField = 4,
};

struct CheckResult {
  bool accepted = false;
  std::vector<std::string> messages;  // in order, each in a box captioned "ERROR"
  unsigned emptied = 0;               // FormField bits: fields (text and string) to empty
  unsigned focus = 0;                 // one FormField bit, or 0 to leave the focus
};

constexpr size_t kFieldMax = 256;  // characters per field

// A Yes/No question (caption, text): true for Yes.
using YesNoQuestion = std::function<bool(const char* caption, const std::string& text)>;

// Every check of OK in order: field lengths, password, destination, the
// directory probe (which may ask, then create the folders). On acceptance
// the request's archive_path, export_path and password are set. Along the
// way archive_path changes as the dialog's OK changes it.
CheckResult CheckPasswordAndDestination(const std::string& password, const std::string& confirmation,
                                        const std::string& destination, const YesNoQuestion& ask,
                                        ExportRequest* request);

// The parts of it, in the same order.
CheckResult CheckFieldLengths(const std::string& password, const std::string& confirmation,
                              const std::string& destination);
CheckResult CheckPassword(const std::string& password, const std::string& confirmation);
// Sets archive_path and export_path, and the folder to probe (ending in a
// separator, or empty for the current one).
CheckResult CheckDestination(const std::string& destination, ExportRequest* request, std::string* directory);
// Does the folder exist? A probe file "ALABALAN.IZA" is made there and
// deleted; one that existed before shows the folder exists and is left as
// it was. When the probe fails the user is asked whether to create the
// folder (CreateDirectoryPath).
CheckResult ProbeDestinationDirectory(const std::string& directory, const YesNoQuestion& ask);

// Creates every missing folder on the way to path, which ends with a file
// name that is ignored: 0, or 1 the path holds no separator, 2 its drive
// does not exist, 3 its root cannot be reached, 4 a folder's parent is
// missing and cannot be made, 5 access to a folder is denied.
int CreateDirectoryPath(const std::string& path);
