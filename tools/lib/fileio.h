// Whole-file reading and writing for the command-line tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces *out with the file's bytes; false when it cannot be opened or a
// read fails.
bool readfile(const char* path, std::vector<uint8_t>* out);
// Creates or truncates the file; false unless every byte reached it.
bool writefile(const char* path, const std::vector<uint8_t>& bytes);
// Writes folder/name, the folder (and those above it) made first when
// missing; false, with "cannot write PATH" in *error (may be null), when
// the file cannot be written.
bool writefilein(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                 std::string* error);
