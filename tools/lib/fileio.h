// Whole-file reading and writing for the command-line tools.
#pragma once

#include <cstdint>
#include <vector>

// Replaces *out with the file's bytes; false when it cannot be opened or a
// read fails.
bool readfile(const char* path, std::vector<uint8_t>* out);
// Creates or truncates the file; false unless every byte reached it.
bool writefile(const char* path, const std::vector<uint8_t>& bytes);
