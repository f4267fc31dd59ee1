// The request the dialogs fill and the export consumes.
#pragma once

#include <string>
#include <vector>

struct ExportRequest {
  std::string archivePath;
  std::vector<std::string> files;
  std::string password;
  bool proceed = false;
};
