/*
 * Answers settings lookups from text held in memory: profile_load reads a file once into a string,
 * and the lookups search that string without going back to disk. They share scan, which walks the
 * lines from the top, finds the section and passes its entries to a callback. profile_string and
 * profile_int stop at the first matching key through find, while profile_entries takes the whole
 * section. Nothing is cached between calls, and names and values stay views into the caller's
 * string until copied out.
 */
#include "platform/profile.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace plat {

namespace {

// '\r' counts as blank, so files with CR LF line ends read the same; '\n' is absent because scan
// has already split on it.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Trims only b, so a must arrive trimmed. A null b acts as an empty name and matches "[]" or a
// line such as "=x".
bool sameword(std::string_view a, const char* b) {
  std::string_view w = trim(b ? std::string_view(b) : std::string_view());
  if (a.size() != w.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (fold(a[i]) != fold(w[i])) return false;
  return true;
}

// One key=value line of a section.
struct Entry {
  std::string_view key, value;
};

// Calls fn(entry) for each entry of the first section named section, in
// file order; fn returns false to stop.
template <typename Fn>
void scan(const std::string& text, const char* section, Fn fn) {
  std::string_view all(text);
  bool inside = false, seen = false;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = trim(all.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name. For "[ab]" close is 3, so two
      // characters are taken from index 1.
      std::string_view name = trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      if (inside) return;  // the section has ended
      if (!seen && sameword(name, section)) inside = seen = true;
      continue;
    }
    if (!inside) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    Entry e{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
    // The size test keeps a lone quote from serving as both ends. Blanks inside the quotes
    // survive, since trimming came first.
    if (e.value.size() >= 2 && (e.value.front() == '"' || e.value.front() == '\'') &&
        e.value.back() == e.value.front())
      e.value = e.value.substr(1, e.value.size() - 2);
    if (!fn(e)) return;
  }
}

// The value is a view into text, and is left untouched when the key is absent.
bool find(const std::string& text, const char* section, const char* key, std::string_view* value) {
  bool found = false;
  scan(text, section, [&](const Entry& e) {
    if (!sameword(e.key, key)) return true;
    *value = e.value;
    found = true;
    return false;
  });
  return found;
}

}  // namespace

std::string profile_load(const char* path) {
  std::string text;
  if (!path || !path[0]) return text;
  int32_t fh = file_open(path, kFileRead, kShareRead, FileDisposition::open_existing, kFileSequential);
  if (fh < 0) return text;
  char buf[16384];
  while (text.size() < kProfileMaxBytes) {
    size_t want = kProfileMaxBytes - text.size();
    if (want > sizeof buf) want = sizeof buf;
    int32_t n = file_read(fh, buf, static_cast<int32_t>(want));
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  file_close(fh);
  return text;
}

int32_t profile_string(const std::string& text, const char* section, const char* key, const char* def,
                       char* out, int32_t size) {
  if (!out || size <= 0) return 0;
  std::string_view v = def ? std::string_view(def) : std::string_view();
  std::string_view found;
  if (find(text, section, key, &found)) v = found;
  // One byte is kept for the terminator: with size 8 at most 7 characters are copied.
  size_t n = v.size() < static_cast<size_t>(size - 1) ? v.size() : static_cast<size_t>(size - 1);
  if (n) std::memcpy(out, v.data(), n);
  out[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t profile_int(const std::string& text, const char* section, const char* key, int32_t def) {
  std::string_view v;
  if (!find(text, section, key, &v)) return def;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // Checking after each digit keeps n small enough that the next n * 10 + 9 cannot overflow 64
    // bits.
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

int32_t profile_entries(const std::string& text, const char* section, ProfileEntryFn fn, void* context) {
  int32_t count = 0;
  std::string key, value;
  scan(text, section, [&](const Entry& e) {
    // Both strings are reused for the next entry, so the callback must copy what it wants to keep.
    key.assign(e.key);
    value.assign(e.value);
    if (fn) fn(key.c_str(), value.c_str(), context);
    count++;
    return true;
  });
  return count;
}

}  // namespace plat
