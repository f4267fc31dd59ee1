// The archive benchmark's driver: packs a folder with the archive library,
// or unpacks an archive with the stub's reader and engine, and then prints
// the process's peak resident memory. scripts/bench-archive.sh times it
// beside zip and unzip on the same files.
//
//   bench_archive pack ARCHIVE DIR     every file below DIR, in name order
//   bench_archive unpack ARCHIVE DIR   into DIR, which must exist
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/archive_io.h"

namespace {

// VmHWM of /proc/self/status: the most memory the process has held, in KiB.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kib = -1;
  while (status >> key)
    if (key == "VmHWM:" && status >> kib) break;
  return kib;
}

std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: bench_archive pack ARCHIVE DIR | unpack ARCHIVE DIR\n", stderr);
    return 2;
  }
  int st;
  if (strcmp(argv[1], "pack") == 0) st = pack_files(argv[2], files_below(argv[3]));
  else if (strcmp(argv[1], "unpack") == 0) st = unpack_archive(argv[2], argv[3]);
  else return 2;
  if (st) fprintf(stderr, "%s: status %d\n", argv[1], st);
  printf("peak_kib %ld\n", peak_kib());
  return st ? 1 : 0;
}
