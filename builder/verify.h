// Reading a finished export back the way the stub reads it, writing
// nothing: the preamble found by the stub's own scan, every entry decoded
// by the stub's engine with its CRC-32 checked, each entry's tail and the
// trailer checked against the run's keys.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// sizes: the plain length of each file, in the order they were added.
// Returns an empty string when the export reads back, else what is wrong.
// An interrupt stops it early (with a text saying so).
std::string VerifyExport(const std::string& exe, const std::vector<uint64_t>& sizes, const uint8_t* file_key,
                         const uint8_t* password_key);
