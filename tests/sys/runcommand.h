// Runs a shell command line and collects what it writes (standard error
// too when the command redirects it).
#pragma once

#include <cstdio>
#include <string>

// The status as the shell reports it (0 only for a normal exit with code
// 0), -1 when the command could not be started.
inline int runcommand(const std::string& cmd, std::string* output) {
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  return pclose(p);
}
