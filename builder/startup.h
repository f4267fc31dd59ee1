// The builder's start-up: its own path, the stub beside it, the folder it
// was started from, and the cipher self-test.
#pragma once

#include <string>

struct BuilderSetup {
  std::string program;        // the program's own full path
  std::string stub_path;      // the stub that heads every export
  std::string app_directory;  // the program's folder, ending in a separator
};

// The stub beside a program: everything after the last "." of its file name
// replaced by "STB", or ".STB" appended when the file name has no ".".
std::string StubPathFor(const std::string& program);

// The program's own full path and its folder (ending in a separator), from
// the system; false when either is unknown.
bool FindProgram(std::string* program, std::string* app_directory);

// Finds the program's path, its stub (stub_override, when not empty, in
// place of the one beside the program) and its folder, then runs the cipher
// self-test. False after a message box ("ERROR") when the path is unknown,
// the stub missing or the folder not found; a failed self-test ends the
// program (status 1) after its own message.
bool StartBuilder(const std::string& stub_override, BuilderSetup* setup);
