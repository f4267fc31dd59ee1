// Makes a whole export file from a set of files, the way the builder's
// pipeline does it, for the demo, the benchmarks and tests: each file is
// copied and encrypted in place with one run's keys, the copies are packed
// with the archive library, and the export is the stub, a preamble, the
// archive and the trailer.
#pragma once

#include <string>
#include <vector>

// 0, or a non-zero code after a message on standard error. The copies are
// made under a scratch folder and removed again; the sources stay as they are.
int make_export(const std::string& exe, const std::string& stub, const std::string& password,
                const std::vector<std::string>& files);
