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
  if (dot == std::string::npos || dot < name) return program + ".STB";
  return program.substr(0, dot + 1) + "STB";
}

bool StartBuilder(const std::string& stub_override, BuilderSetup* setup) {
  char buf[kPathBuffer];
  if (!pf::self_path(buf, sizeof buf)) {
    ShowMessage("ERROR", "Cannot find full path of the application!");
    return false;
  }
  setup->program = buf;
  std::string own_stub = StubPathFor(setup->program);
  setup->stub_path = stub_override.empty() ? own_stub : stub_override;
  if (!pack_file_exists(setup->stub_path.c_str())) {
    ShowMessage("ERROR", Format("Cannot find file %s.", setup->stub_path.c_str()));
    return false;
  }
  size_t folder = NameStart(own_stub);
  if (folder == 0) {
    ShowMessage("ERROR", "Cannot find directory from which application was started!");
    return false;
  }
  setup->app_directory = own_stub.substr(0, folder);
  CipherSelfTest();
  return true;
}
