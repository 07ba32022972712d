/*
 * Looks up entries of an archive image by name or by number and returns pointers into that image.
 * readdir brings both directory forms into one description, readentry decodes one entry within the
 * image's bounds, and findentry walks from entry to entry with it. The public lookups build on
 * findentry, while countbigentries does its own walk with readentry. The overloads that take a
 * bare address first find the length through the memory block and then call the view form. Nothing
 * is kept between calls.
 */
#include "lib/sys/bigfile.h"

#include <cstring>

#include "lib/sys/mem.h"

namespace {

constexpr size_t kMaxImage = 0x7FFFFFFF;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
// Each byte is widened to unsigned before the shift, as a byte of 0x80 or more shifted by 24 would
// not fit a signed int. Reading bytewise also needs no alignment.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct Dir {
  int kind = BIG_NONE;
  size_t first = 0;  // offset of entry 0
  // Taken from the header unchecked, so it may lie past the image; readentry tests against both
  // limits.
  size_t end = 0;    // directory end as stated
  // 6 for the compact form (3 bytes offset, 3 bytes size), 8 for "BIGF" (4 and 4).
  size_t fixed = 0;  // bytes of an entry before its name
  uint32_t count = 0;
};

struct Entry {
  size_t name = 0;  // offset of the name
  size_t namelen = 0;
  size_t next = 0;  // offset of the following entry
  uint32_t offset = 0;
  uint32_t size = 0;
};

bool readdir(const BigFile& b, Dir* d) {
  const uint8_t* p = b.image;
  if (!p) return false;
  if (b.size >= 6 && p[0] == 0xC0 && p[1] == 0xFB) {
    d->kind = BIG_COMPACT;
    // The stated length counts from offset 4, behind the mark and the length field. For C0 FB 00
    // 20 00 03 the end is 4 + 32 = 36 and the count 3.
    d->end = 4 + be16(p + 2);
    d->count = be16(p + 4);
    d->first = 6;
    d->fixed = 6;
    return true;
  }
  if (b.size >= 16 && std::memcmp(p, "BIGF", 4) == 0) {
    d->kind = BIG_BIGF;
    d->count = be32(p + 8);
    d->end = be32(p + 12);
    d->first = 16;
    d->fixed = 8;
    return true;
  }
  return false;
}

// The entry at pos: it must start before the directory end, and its fixed
// fields, name and terminating zero must lie in the image.
bool readentry(const BigFile& b, const Dir& d, size_t pos, Entry* e) {
  // pos is compared with the image size before the subtraction, which would otherwise wrap. The
  // extra byte is the terminating zero of an empty name.
  if (pos >= d.end || pos >= b.size || b.size - pos < d.fixed + 1) return false;
  const uint8_t* p = b.image + pos;
  const size_t name = pos + d.fixed;
  // Bounded by the image, not by the stated directory end, so a name that starts inside the
  // directory may end beyond it.
  const void* nul = std::memchr(b.image + name, 0, b.size - name);
  if (!nul) return false;
  e->name = name;
  e->namelen = static_cast<const uint8_t*>(nul) - (b.image + name);
  // Always at least 7 bytes past pos, so a walk cannot stand still. A compact entry at 6 with a
  // five-letter name has its name at 12 and the next entry at 18.
  e->next = name + e->namelen + 1;
  if (d.kind == BIG_COMPACT) {
    e->offset = be24(p);
    e->size = be24(p + 3);
  } else {
    e->offset = be32(p);
    e->size = be32(p + 4);
  }
  return true;
}

// Subtracting avoids a sum that could wrap. In an image of 100 bytes, offset 90 with size 10
// passes and size 11 does not. An empty entry at offset 100 passes too, and its address must not
// be read.
bool datainside(const BigFile& b, const Entry& e) {
  return e.offset <= b.size && e.size <= b.size - e.offset;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whole-name comparison, letters folded, nothing else. (A quick test on the
// first four bytes with their 0x20 bit set could reject earlier, but never
// rejects anything this comparison accepts, so it is left out.)
bool samename(const uint8_t* entry, size_t entrylen, const char* want, size_t wantlen) {
  // Lengths are compared first because want may be a piece of a longer list with no zero behind
  // it.
  if (entrylen != wantlen) return false;
  for (size_t i = 0; i < wantlen; i++)
    if (lower(entry[i]) != lower(static_cast<unsigned char>(want[i]))) return false;
  return true;
}

// Finds by name (wantlen characters of want) or, with a null want, by number.
// Only an entry whose data lies in the image is found: a matching entry that
// points outside ends the search empty-handed.
bool findentry(const BigFile& b, const char* want, size_t wantlen, int32_t number, Entry* out) {
  Dir d;
  if (!readdir(b, &d)) return false;
  // No entry has a negative number, so the walk is spared.
  if (!want && number < 0) return false;
  Entry e;
  int32_t n = 0;
  // The header's count plays no part here: the walk ends at the directory end or at the first
  // entry that does not fit the image. Of several entries with the same name the first one wins.
  for (size_t pos = d.first; readentry(b, d, pos, &e); pos = e.next, n++) {
    const bool match = want ? samename(b.image + e.name, e.namelen, want, wantlen) : n == number;
    if (!match) continue;
    if (!datainside(b, e)) return false;
    *out = e;
    return true;
  }
  return false;
}

bool findentry(const BigFile& b, const char* name, int32_t number, Entry* out) {
  return findentry(b, name, name ? std::strlen(name) : 0, number, out);
}

// Drops the const of the view for the public results; writing through them changes the caller's
// image.
char* mut(const uint8_t* p) { return reinterpret_cast<char*>(const_cast<uint8_t*>(p)); }

}  // namespace

BigFile bigfileview(const void* image, size_t size) {
  BigFile b;
  b.image = static_cast<const uint8_t*>(image);
  b.size = image ? (size > kMaxImage ? kMaxImage : size) : 0;
  return b;
}

BigFile bigfileofblock(const void* image) {
  if (!image) return {};
  MemBlock* blk = findblockcontaining(const_cast<void*>(image));
  if (!blk) return {};
  const char* base = static_cast<const char*>(getblockadr(blk));
  const int32_t len = getblocksize(blk);
  const char* at = static_cast<const char*>(image);
  // The address must lie inside the block's data. With a block at 1000 of 500 bytes and an image
  // at 1100, the view gets 1500 - 1100 = 400 bytes.
  if (!base || len <= 0 || at < base || at >= base + len) return {};
  return bigfileview(image, static_cast<size_t>(base + len - at));
}

int typeofbigfile(const BigFile& big) {
  Dir d;
  return readdir(big, &d) ? d.kind : BIG_NONE;
}
// The block is looked up anew on each call, so a caller with many lookups does better to build one
// view and pass that.
int typeofbigfile(const void* image) { return typeofbigfile(bigfileofblock(image)); }

uint32_t bigdirectoryend(const BigFile& big) {
  Dir d;
  return readdir(big, &d) ? static_cast<uint32_t>(d.end) : 0;
}
uint32_t bigdirectoryend(const void* image) { return bigdirectoryend(bigfileofblock(image)); }

char* locatebigentrya(const BigFile& big, const char* name, int32_t number, int32_t* offset,
                      int32_t* size, int /*flag*/) {
  Entry e;
  const bool found = findentry(big, name, number, &e);
  // Found data lies in the image, whose size fits 31 bits.
  if (offset) *offset = found ? static_cast<int32_t>(e.offset) : 0;
  if (size) *size = found ? static_cast<int32_t>(e.size) : 0;
  return found ? mut(big.image + e.name) : nullptr;
}
char* locatebigentrya(const void* image, const char* name, int32_t number, int32_t* offset,
                      int32_t* size, int flag) {
  return locatebigentrya(bigfileofblock(image), name, number, offset, size, flag);
}

// An entry whose stated offset is 0 gives the same result as a missing one; locatebigdataa can
// tell them apart.
int32_t locatebigoffseta(const BigFile& big, const char* name, int flag) {
  int32_t offset = 0;
  locatebigentrya(big, name, 0, &offset, nullptr, flag);
  return offset;
}
int32_t locatebigoffseta(const void* image, const char* name, int flag) {
  return locatebigoffseta(bigfileofblock(image), name, flag);
}
int32_t locatebigoffset(const void* image, const char* name) {
  return locatebigoffseta(image, name, 1);
}
int32_t locatebigoffset0(const void* image, const char* name) {
  return locatebigoffseta(image, name, 0);
}

void* locatebigdataa(const BigFile& big, const char* name, int flag) {
  int32_t offset = 0;
  // Tests the returned name address rather than the offset, since 0 is a possible offset.
  if (!locatebigentrya(big, name, 0, &offset, nullptr, flag)) return nullptr;
  return mut(big.image + offset);
}
void* locatebigdataa(const void* image, const char* name, int flag) {
  return locatebigdataa(bigfileofblock(image), name, flag);
}
void* locatebigdata(const void* image, const char* name) { return locatebigdataa(image, name, 1); }
void* locatebigdata0(const void* image, const char* name) {
  return locatebigdataa(image, name, 0);
}

// out needs one element for each comma plus one. An empty piece, as in "a,,b", takes an element
// too, and an empty list stores one.
void* locatebigs(const BigFile& big, const char* list, void** out, int /*flag*/) {
  if (!list || !out) return nullptr;
  void* last = nullptr;
  for (const char* p = list;; p++) {
    const char* comma = std::strchr(p, ',');
    const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    Entry e;
    last = findentry(big, p, len, 0, &e) ? mut(big.image + e.offset) : nullptr;
    *out++ = last;
    if (!comma) break;
    // The loop's own step then moves past the comma. For "a,bc" the pieces start at 0 and 2 with
    // lengths 1 and 2.
    p = comma;
  }
  return last;
}
void* locatebigs(const void* image, const char* list, void** out, int flag) {
  return locatebigs(bigfileofblock(image), list, out, flag);
}
void* locatebigs0(const void* image, const char* list, void** out) {
  return locatebigs(image, list, out, 0);
}

// Does not look at where the data lies, so an entry counted here can still give null from
// locatebigindex. A stated count of 5 with three readable entries gives 3.
int32_t countbigentries(const BigFile& big) {
  Dir d;
  if (!readdir(big, &d)) return 0;
  Entry e;
  uint32_t n = 0;
  for (size_t pos = d.first; n < d.count && readentry(big, d, pos, &e); pos = e.next) n++;
  return static_cast<int32_t>(n);  // entries are at least 7 bytes, so n fits
}
int32_t countbigentries(const void* image) { return countbigentries(bigfileofblock(image)); }

// Walks from the first entry on each call, so a loop over all numbers costs time with the square
// of the count.
void* locatebigindex(const BigFile& big, int32_t number) {
  Entry e;
  return findentry(big, nullptr, number, &e) ? mut(big.image + e.offset) : nullptr;
}
void* locatebigindex(const void* image, int32_t number) {
  return locatebigindex(bigfileofblock(image), number);
}

char* bigentryname(const BigFile& big, int32_t number, char* buffer, size_t buffersize) {
  if (!buffer || buffersize == 0) return nullptr;
  Entry e;
  // Fails also for an entry whose data lies outside the image, even though its name could be read.
  if (!findentry(big, nullptr, number, &e)) {
    buffer[0] = 0;
    return nullptr;
  }
  // The size is at least 1 here, so the subtraction cannot wrap. A buffer of 4 turns "abcdef" into
  // "abc"; a buffer of 1 gets an empty string and is still returned.
  const size_t n = e.namelen < buffersize - 1 ? e.namelen : buffersize - 1;
  std::memcpy(buffer, big.image + e.name, n);
  buffer[n] = 0;
  return buffer;
}
char* bigentryname(const void* image, int32_t number, char* buffer, size_t buffersize) {
  return bigentryname(bigfileofblock(image), number, buffer, buffersize);
}
