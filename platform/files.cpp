/*
 * Turns the caller's Windows-style names into host paths and serves file, mapping, search and
 * drive requests with POSIX calls. A name is rewritten as text by host_form, then resolve_case
 * matches it to the stored names one component at a time, and the system call gets the result.
 * File handles are plain descriptors kept above 0, passed straight to read, write and lseek. A
 * directory search is a sorted snapshot taken by dir_first and handed out by dir_next until
 * dir_close frees it. The one piece of shared state is the table of mapped views, guarded by its
 * own mutex.
 */
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/kernel.h"

namespace plat {

// EINTR is retried inside transferall, so this is the retry code that can reach a caller. The
// extern declaration in the header gives the constant external linkage.
const int kErrIoPending = EAGAIN;

namespace {

// Only ASCII letters fold, whatever the locale; bytes from 0x80 up compare as they are.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_folded(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (fold(*a) != fold(*b)) return false;
  // Both strings must end together: "map" against "maps" stops at 0 against 's' and is unequal.
  return *a == *b;
}

// Case-folded byte order, ties broken by the raw bytes, so that a listing
// never depends on the order the host's directory hands out names.
bool less_folded(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    // Compared as unsigned, so bytes above 0x7F sort after ASCII even where char is signed.
    unsigned char x = static_cast<unsigned char>(fold(a[i]));
    unsigned char y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached only by names that differ in case alone: "A.DAT" sorts before "a.dat".
  return a < b;
}

bool has_drive(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Slashes for backslashes, drive prefix dropped.
std::string host_form(const char* name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  // A bare "C:" becomes an empty string here, which resolve_case turns into ".".
  if (has_drive(s)) s.erase(0, 2);
  return s;
}

// The stored name in dir that equals comp without regard to case; empty
// when there is none.
std::string find_folded(const std::string& dir, const std::string& comp) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    if (!equal_folded(e->d_name, comp.c_str())) continue;
    // Keeping the smallest name makes the choice independent of readdir's order: with "DATA" and
    // "Data" both stored, "data" finds "DATA".
    if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

// Rebuilds the path from the left, looking up each component in the parent already resolved. With
// data/maps stored, "Data/MAPS/New.dat" becomes "data/maps/New.dat".
std::string resolve_case(const std::string& s) {
  struct stat st;
  // lstat does not follow a final link, so a link whose target is gone still counts as a stored
  // name.
  if (!s.empty() && lstat(s.c_str(), &st) == 0) return s;  // stored as named: no walk
  std::string result;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    result = "/";
    while (i < s.size() && s[i] == '/') i++;
  }
  bool matching = true;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string comp = s.substr(i, j - i);
    i = j;
    while (i < s.size() && s[i] == '/') i++;
    if (comp.empty()) continue;
    if (!result.empty() && result.back() != '/') result += '/';
    // "." and ".." are copied through; full_path is what folds them.
    if (!matching || comp == "." || comp == "..") {
      result += comp;
      continue;
    }
    std::string candidate = result + comp;
    if (lstat(candidate.c_str(), &st) == 0) {
      result = candidate;
      continue;
    }
    std::string found = find_folded(result, comp);
    if (found.empty()) {
      matching = false;  // nothing below a missing folder can exist
      result += comp;
    } else {
      result += found;
    }
  }
  // The loop swallows slashes, so a trailing one is put back; full_path looks for it.
  if (!s.empty() && s.back() == '/' && !result.empty() && result.back() != '/') result += '/';
  if (result.empty()) result = ".";
  return result;
}

std::string cwd_string() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    // Only a short buffer is worth another try. Doubling from 4096 ends after a try with 2 MiB;
    // any failure comes back as an empty string.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

std::mutex& map_lock() {
  static std::mutex m;
  return m;
}
// View address to mapped length: munmap needs the length, while file_unmap is given just the
// address. Hold map_lock while using it.
std::map<void*, size_t>& map_views() {
  static std::map<void*, size_t> m;
  return m;
}

}  // namespace

bool native_path(const char* name, std::string* out) {
  if (!name || !*name) return false;
  *out = resolve_case(host_form(name));
  return true;
}

// Folding is done on the text, without asking where links lead: "/data/maps/../a.dat" becomes
// "/data/a.dat".
bool full_path(const char* name, std::string* out) {
  std::string p;
  if (!native_path(name, &p)) return false;
  // resolve_case gives at least ".", so p[0] exists.
  if (p[0] != '/') {
    std::string cwd = cwd_string();
    if (cwd.empty()) return false;
    p = cwd + "/" + p;
  }
  bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // ".." at the root has nothing to remove and is dropped: "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(comp);
  }
  std::string r;
  for (const std::string& c : parts) r += "/" + c;
  if (r.empty()) r = "/";
  if (trailing && r.back() != '/') r += '/';
  *out = r;
  return true;
}

int32_t current_directory(char* buf, int32_t size) {
  std::string cwd = cwd_string();
  if (cwd.empty() || cwd.size() >= static_cast<size_t>(INT32_MAX)) return 0;
  int32_t len = static_cast<int32_t>(cwd.size());
  // For "/data" a size of 5 returns 6 and stores nothing, while a size of 6 stores it and returns
  // 5. A result below size therefore means success. The check above keeps len + 1 within int32_t.
  if (!buf || size < len + 1) return len + 1;
  std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
  return len;
}

// ---- Files ----------------------------------------------------------------

int32_t file_open(const char* name, uint32_t access, uint32_t, FileDisposition disposition,
                  uint32_t flags) {
  std::string p;
  if (!native_path(name, &p)) {
    errno = ENOENT;
    return -1;
  }
  // Keeps the descriptor from passing to programs this process executes.
  int of = O_CLOEXEC;
  bool rd = access & kFileRead, wr = access & kFileWrite;
  of |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case FileDisposition::open_existing: break;
    case FileDisposition::create_new: of |= O_CREAT | O_EXCL; break;
    case FileDisposition::create_always: of |= O_CREAT | O_TRUNC; break;
    case FileDisposition::truncate_existing:
      if (!wr) {  // emptying a file takes write access
        errno = EACCES;
        return -1;
      }
      of |= O_TRUNC;
      break;
  }
  if (flags & kFileWriteThrough) of |= O_DSYNC;
  int fd;
  do fd = open(p.c_str(), of, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  // open accepts a directory for reading, so the type is checked on the descriptor itself.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  if (fd == 0) {  // 0 means "no handle" to the callers
    // Duplicates to the lowest free descriptor from 1 up. The source has to stay open until that
    // is done, hence the close afterwards.
    int nfd = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    close(fd);
    if (nfd < 0) return -1;
    fd = nfd;
  }
  if (flags & kFileSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

bool file_close(int32_t fh) { return fh > 0 && close(fh) == 0; }

namespace {

// Repeats step(done, left) until n bytes have moved, the call moves none, or
// it fails; a failure after some bytes reports those.
template <class Step>
int32_t transferall(int32_t n, Step step) {
  // A negative count would become a huge size_t in the cast below. A count of 0 returns 0 without
  // calling step.
  if (n < 0) {
    errno = EINVAL;
    return -1;
  }
  int32_t done = 0;
  while (done < n) {
    ssize_t r = step(done, static_cast<size_t>(n - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      // If 60 of 100 bytes moved before the error, the result is 60 and the caller sees a short
      // count, not -1.
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += static_cast<int32_t>(r);
  }
  return done;
}

}  // namespace

int32_t file_read(int32_t fh, void* buf, int32_t n) {
  // The kernel advances the file pointer itself, so only the memory address needs the done offset.
  return transferall(n, [&](int32_t done, size_t left) {
    return read(fh, static_cast<char*>(buf) + done, left);
  });
}

int32_t file_write(int32_t fh, const void* buf, int32_t n) {
  return transferall(n, [&](int32_t done, size_t left) {
    return write(fh, static_cast<const char*>(buf) + done, left);
  });
}

// A position past the end is accepted; the file grows only when something is written there or
// file_set_end is called.
int64_t file_seek(int32_t fh, int64_t position) {
  if (position < 0) {
    errno = EINVAL;
    return -1;
  }
  return lseek(fh, static_cast<off_t>(position), SEEK_SET);
}

int64_t file_tell(int32_t fh) { return lseek(fh, 0, SEEK_CUR); }

// After a seek to 4096 the file becomes exactly 4096 bytes long: the rest is cut off, or the gap
// reads as zeros. The file pointer stays where it is.
bool file_set_end(int32_t fh) {
  off_t at = lseek(fh, 0, SEEK_CUR);
  return at >= 0 && ftruncate(fh, at) == 0;
}

int64_t file_size(int32_t fh) {
  struct stat st;
  if (fstat(fh, &st) != 0) return -1;
  return st.st_size;
}

bool file_delete(const char* name) {
  std::string p;
  struct stat st;
  // stat follows links, so a link to a regular file passes, and unlink then removes the link
  // rather than its target.
  if (!native_path(name, &p) || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return unlink(p.c_str()) == 0;
}

bool file_rename(const char* from, const char* to) {
  std::string a, b;
  // The target name is resolved too, so "SAVE.DAT" replaces a stored "save.dat" instead of adding
  // a second file beside it.
  if (!native_path(from, &a) || !native_path(to, &b)) return false;
  return rename(a.c_str(), b.c_str()) == 0;
}

// ---- Mapped views ---------------------------------------------------------

void* file_map(int32_t fh, size_t size, MapAccess access) {
  if (size == 0 || access == MapAccess::none) {
    errno = EINVAL;
    return nullptr;
  }
  int prot = PROT_READ, flags = MAP_SHARED;
  if (access == MapAccess::read_write) prot |= PROT_WRITE;
  // Private pages take the writes, so the file is left unchanged and its handle needs read access
  // only.
  if (access == MapAccess::copy_on_write) {
    prot |= PROT_WRITE;
    flags = MAP_PRIVATE;
  }
  void* v = mmap(nullptr, size, prot, flags, fh, 0);
  if (v == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(map_lock());
  map_views()[v] = size;
  return v;
}

void file_unmap(void* view) {
  if (!view) return;
  size_t size;
  {
    std::lock_guard<std::mutex> lock(map_lock());
    auto it = map_views().find(view);
    if (it == map_views().end()) return;
    size = it->second;
    // The entry goes before the munmap: once the address is free, another thread's file_map may
    // receive it and record its own size under the same key.
    map_views().erase(it);
  }
  munmap(view, size);
}

// ---- Directory search -----------------------------------------------------

struct DirSearch {
  // Filled completely by dir_first, so files created or deleted during the search do not change
  // it.
  std::vector<DirEntry> entries;
  size_t next = 0;
};

// Matches greedily, remembering only the last '*'. On a mismatch that star takes one more
// character and matching resumes behind it. For "*ab" and "aab", 'b' fails on the second 'a', the
// star takes the first 'a', and "ab" then fits.
bool wildcard_match(const char* pattern, const char* name) {
  size_t plen = std::strlen(pattern);
  // "x.*" also matches "x": the dot and extension are optional.
  if (plen >= 2 && pattern[plen - 2] == '.' && pattern[plen - 1] == '*' && !std::strchr(name, '.')) {
    // "readme.*" is retried as "readme", and "*.*" as "*", which accepts any name without a dot.
    std::string stem(pattern, plen - 2);
    return wildcard_match(stem.c_str(), name);
  }
  const char* p = pattern;
  const char* n = name;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p && fold(*p) == fold(*n))) {
      p++;
      n++;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == 0;
}

DirSearch* dir_first(const char* pattern, DirEntry* out) {
  if (!pattern || !*pattern) return nullptr;
  std::string s(pattern);
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string dir, wild;
  size_t slash = s.rfind('/');
  if (slash != std::string::npos) {
    dir = s.substr(0, slash + 1);
    wild = s.substr(slash + 1);
  } else if (has_drive(s)) {
    dir = s.substr(0, 2);
    wild = s.substr(2);
  } else {
    wild = s;
  }
  if (wild.empty()) return nullptr;
  std::string hostdir;
  if (dir.empty()) hostdir = ".";
  else native_path(dir.c_str(), &hostdir);
  DIR* d = opendir(hostdir.c_str());
  if (!d) return nullptr;
  if (hostdir.back() != '/') hostdir += '/';
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    // Names are listed only if they fit the entry with their zero byte, at most 255 bytes.
    if (std::strlen(e->d_name) >= sizeof(DirEntry::name)) continue;
    if (wildcard_match(wild.c_str(), e->d_name)) names.push_back(e->d_name);
  }
  closedir(d);
  if (names.empty()) return nullptr;
  std::sort(names.begin(), names.end(), less_folded);
  auto* search = new DirSearch;
  for (const std::string& nm : names) {
    DirEntry e{};
    std::memcpy(e.name, nm.c_str(), nm.size() + 1);
    struct stat st;
    // stat follows links. An entry whose target is gone is still listed, with both flags false,
    // and st is read only after success.
    e.attributes = stat((hostdir + nm).c_str(), &st) == 0;
    e.directory = e.attributes && S_ISDIR(st.st_mode);
    search->entries.push_back(e);
  }
  // Takes the first match, so the caller's next dir_next gives the second. The caller owns the
  // returned search.
  if (!dir_next(search, out)) {
    delete search;
    return nullptr;
  }
  return search;
}

bool dir_next(DirSearch* s, DirEntry* out) {
  if (!s || s->next >= s->entries.size()) return false;
  *out = s->entries[s->next++];
  return true;
}

void dir_close(DirSearch* s) { delete s; }

// ---- Drives ---------------------------------------------------------------

uint32_t logical_drives() { return 1u << 2; }

int32_t logical_drive_strings(char* buf, int32_t size) {
  static const char kRoots[] = "/\0";  // drive C; the array adds the final zero
  // Counts '/', its zero and the final zero: 3, returned whether or not anything was stored.
  const int32_t len = static_cast<int32_t>(sizeof kRoots);
  if (buf && size >= len) std::memcpy(buf, kRoots, sizeof kRoots);
  return len;
}

namespace {
// The root of drive C needs no asking; other roots must exist.
bool root_exists(const char* root) {
  std::string p;
  struct statvfs sv;
  if (!native_path(root, &p)) return false;
  // "C:\" resolves to "/" and passes at once; another path passes only if statvfs can read it.
  return p == "/" || statvfs(p.c_str(), &sv) == 0;
}
}  // namespace

int32_t sector_size(const char* root) { return root_exists(root) ? 2048 : 0; }

bool disk_free(const char* root, uint64_t* bytes) {
  std::string p;
  struct statvfs sv;
  if (!native_path(root, &p) || statvfs(p.c_str(), &sv) != 0) return false;
  // f_bavail counts blocks open to unprivileged users, in units of f_frsize. Widening first keeps
  // the product in 64 bits.
  uint64_t have = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  // KORVAL_DISK_FREE caps what is reported: a nearly full disk, for tests
  // and for trying the game's low-space paths.
  if (const char* cap = env_get("KORVAL_DISK_FREE")) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(cap, &end, 10);
    // The whole value must be a decimal number, so "100x" is ignored, and it can only lower the
    // figure.
    if (end != cap && !*end && v < have) have = v;
  }
  if (bytes) *bytes = have;
  return true;
}

bool volume_info(const char* root, uint32_t* flags) {
  if (!root_exists(root)) return false;
  // Names keep their case and full_path already reports the stored case.
  if (flags) *flags = kVolumeCasePreserved | kVolumeUnicode;
  return true;
}

bool drive_is_cdrom(const char*) { return false; }

}  // namespace plat
