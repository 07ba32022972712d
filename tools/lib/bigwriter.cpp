/*
 * Checks that a list of entries fits the chosen directory form, then lays out header, directory
 * and data in one buffer. Both passes start from bigdirectorysize, so the offsets checked first
 * are the ones written later. A failed check returns before *out is touched.
 */
#include "tools/lib/bigwriter.h"

#include <algorithm>
#include <cstddef>

namespace {

// Stores the low n bytes of value, highest first: 0x1234 with n = 2 becomes 12 34. Higher bits are
// dropped silently, so ranges must be checked beforehand.
void putbe(std::vector<uint8_t>& v, size_t at, uint64_t value, int n) {
  for (int i = 0; i < n; i++) v[at + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
}

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

uint64_t bigdirectorysize(BigForm form, const std::vector<BigEntry>& entries) {
  const uint64_t header = form == BigForm::compact ? 6 : 16;
  const uint64_t fixed = form == BigForm::compact ? 6 : 8;
  uint64_t n = header;
  for (const BigEntry& e : entries) n += fixed + e.name.size() + 1;
  return n;
}

bool buildbigfile(BigForm form, const std::vector<BigEntry>& entries, std::vector<uint8_t>* out,
                  std::string* error) {
  const bool compact = form == BigForm::compact;
  const uint64_t fieldmax = compact ? 0xFFFFFF : 0xFFFFFFFF;
  const uint64_t dirend = bigdirectorysize(form, entries);
  for (const BigEntry& e : entries)
    if (e.name.find('\0') != std::string::npos) return fail(error, "name holds a zero byte");
  if (compact) {
    if (entries.size() > 0xFFFF) return fail(error, "more than 65535 entries");
    if (dirend - 4 > 0xFFFF) return fail(error, "directory longer than 65535 bytes");
  } else if (entries.size() > 0xFFFFFFFF || dirend > 0xFFFFFFFF) {
    return fail(error, "directory beyond 32-bit offsets");
  }
  uint64_t total = dirend;
  for (const BigEntry& e : entries) {
    if (e.data.size() > fieldmax) return fail(error, "entry too large: " + e.name);
    // Tests where this entry starts, before its size is added; the last entry's end may lie past
    // the field's range.
    if (total > fieldmax) return fail(error, "offset out of range: " + e.name);
    total += e.data.size();
  }

  std::vector<uint8_t>& v = *out;
  v.assign(static_cast<size_t>(total), 0);
  size_t pos;
  if (compact) {
    v[0] = 0xC0;
    v[1] = 0xFB;
    // The stored length leaves out the first four bytes: one entry named "ab" gives 6 + 6 + 2 + 1
    // = 15 bytes, stored as 11.
    putbe(v, 2, dirend - 4, 2);
    putbe(v, 4, entries.size(), 2);
    pos = 6;
  } else {
    v[0] = 'B', v[1] = 'I', v[2] = 'G', v[3] = 'F';
    putbe(v, 4, total > 0xFFFFFFFF ? 0 : total, 4);  // the image size; readers ignore it
    putbe(v, 8, entries.size(), 4);
    putbe(v, 12, dirend, 4);
    pos = 16;
  }
  const int w = compact ? 3 : 4;
  uint64_t data = dirend;
  for (const BigEntry& e : entries) {
    putbe(v, pos, data, w);
    putbe(v, pos + w, e.data.size(), w);
    pos += 2 * w;
    for (char c : e.name) v[pos++] = static_cast<uint8_t>(c);
    v[pos++] = 0;
    std::copy(e.data.begin(), e.data.end(), v.begin() + static_cast<ptrdiff_t>(data));
    data += e.data.size();
  }
  return true;
}
