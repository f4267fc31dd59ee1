/*
 * Finds the program's own path and folder, derives the stub beside it unless one is given, and
 * runs the cipher self-test. A missing stub is reported before a missing folder.
 */
#include "builder/startup.h"

#include "builder/compress/pack.h"
#include "builder/file_utils.h"
#include "builder/messages.h"
#include "cipher/selftest.h"
#include "platform/platform.h"

namespace {
constexpr size_t kPathBuffer = 1024;
}  // namespace

std::string StubPathFor(const std::string& program) {
  size_t name = NameStart(program);
  size_t dot = program.rfind('.');
  // A dot before the file name's start belongs to a folder, so "dir.x/app" becomes
  // "dir.x/app.STB", while "app.exe" becomes "app.STB".
  if (dot == std::string::npos || dot < name) return program + ".STB";
  return program.substr(0, dot + 1) + "STB";
}

bool FindProgram(std::string* program, std::string* app_directory) {
  char buf[kPathBuffer];
  if (!pf::self_path(buf, sizeof buf)) return false;
  *program = buf;
  *app_directory = program->substr(0, NameStart(*program));
  return !app_directory->empty();
}

bool StartBuilder(const std::string& stub_override, BuilderSetup* setup) {
  bool found = FindProgram(&setup->program, &setup->app_directory);
  // FindProgram can fill the path yet return false when the path has no separator, so the path is
  // tested here and the folder only after the stub.
  if (setup->program.empty()) {
    ShowMessage("ERROR", "Cannot find full path of the application!");
    return false;
  }
  std::string own_stub = StubPathFor(setup->program);
  setup->stub_path = stub_override.empty() ? own_stub : stub_override;
  if (!pack_file_exists(setup->stub_path.c_str())) {
    ShowMessage("ERROR", Format("Cannot find file %s.", setup->stub_path.c_str()));
    return false;
  }
  if (!found) {
    ShowMessage("ERROR", "Cannot find directory from which application was started!");
    return false;
  }
  CipherSelfTest();
  return true;
}
