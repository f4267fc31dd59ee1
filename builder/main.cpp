// tessaly: the export builder's program. See command_line.h.
#include "builder/command_line.h"

int main(int argc, char** argv) { return RunCommandLine(argc, argv); }
