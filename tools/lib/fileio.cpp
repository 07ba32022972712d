/*
 * Moves whole files between disk and byte vectors through C stdio; writefilein makes the folder,
 * then hands the joined path to writefile.
 */
#include "tools/lib/fileio.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

bool readfile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 at the end of the file and on an error alike, so ferror tells them apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool writefile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first, even after a short write: buffered bytes may only fail to reach the disk
  // here.
  return std::fclose(f) == 0 && ok;
}

bool writefilein(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                 std::string* error) {
  std::error_code ec;
  // With ec this does not throw; a folder that could not be made shows up when writefile fails.
  std::filesystem::create_directories(folder, ec);
  const std::string path = (std::filesystem::path(folder) / name).string();
  if (writefile(path.c_str(), bytes)) return true;
  if (error) *error = "cannot write " + path;
  return false;
}
