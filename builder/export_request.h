// What the command line (and the coming dialogs) hand to the export: the
// files, the password, where the export and the working archive go.
#pragma once

#include <string>
#include <vector>

struct ExportRequest {
  // The working archive: the export's name with its extension replaced by
  // "ORV". Empty while no destination has been accepted.
  std::string archive_path;
  // The export file. Where names ignore letter case this is archive_path
  // with the extension "EXE"; elsewhere it is the name as given.
  std::string export_path;
  std::vector<std::string> files;  // in the order they are exported
  std::string password;            // 1 to 8 characters
  bool proceed = false;            // the files were accepted
};
