// The trace lines a program run printed (KORVAL_TRACE=1), for the tests that
// run the program and read what it did.
#pragma once

#include <string>
#include <vector>

// The "[TRACE] " lines of output, without the prefix.
inline std::vector<std::string> tracelines(const std::string& output) {
  std::vector<std::string> trace;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(pos, end - pos);
    if (line.rfind("[TRACE] ", 0) == 0) trace.push_back(line.substr(8));
    pos = end + 1;
  }
  return trace;
}
