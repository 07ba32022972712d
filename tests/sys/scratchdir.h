// A temporary directory of the test's own under /tmp, removed with its
// contents when the object goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/korval_test_XXXXXX";
    if (char* p = mkdtemp(tmpl)) root_ = p;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  // Host path of rel ('/' separated) inside the directory.
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }
  // The same place as the library names it: drive, backslashes.
  std::string winpath(const std::string& rel) const {
    std::string s = "C:" + root_ + "/" + rel;
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }

  void mkdirs(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }

  void write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path p(path(rel));
    std::filesystem::create_directories(p.parent_path());
    if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

  std::vector<uint8_t> read(const std::string& rel) const {
    std::vector<uint8_t> out;
    if (std::FILE* f = std::fopen(path(rel).c_str(), "rb")) {
      uint8_t buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
      std::fclose(f);
    }
    return out;
  }

  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

 private:
  std::string root_;
};

// Makes dir the current directory for the object's life.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path saved_;
};

// Bytes that differ from their neighbours and repeat only every 251.
inline std::vector<uint8_t> patternbytes(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>((i + seed) % 251);
  return v;
}
