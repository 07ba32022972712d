// Archives: many named files in one image, loaded whole and read in place.
// Two directory forms, both big-endian: the compact one (C0 FB, 24-bit
// offsets and sizes, 16-bit directory length and count) and "BIGF" (32-bit
// fields). Nothing here reads a disk or copies data; results point into the
// caller's image.
//
// Archives come from data files, so every lookup is bounded by the image's
// length: an entry whose record or name runs past the image ends the walk,
// and an entry whose data lies outside the image is not found. On a
// well-formed archive the results are those of an unchecked walk.
//
// Each operation comes in two forms:
//  - on a BigFile view (image and length), for callers that know the length;
//  - on the image address alone, as loaded by the whole-file loaders: the
//    length is that of the memory block holding the image (from the image
//    address to the block's end). An image in no memory block is treated as
//    no archive, since its end cannot be known.
#pragma once

#include <cstddef>
#include <cstdint>

// A bounded view of an archive image.
struct BigFile {
  const uint8_t* image = nullptr;
  size_t size = 0;
};

constexpr int BIG_NONE = 0;
constexpr int BIG_COMPACT = 1;
constexpr int BIG_BIGF = 2;

// View of image and size. A size above 0x7FFFFFFF is cut to it: offsets and
// sizes are handed out as signed 32-bit values.
BigFile bigfileview(const void* image, size_t size);
// View of an image held in a memory block: from the image to the block's
// end; an empty view when no block holds the address.
BigFile bigfileofblock(const void* image);

// 1 compact, 2 "BIGF", 0 anything else (also an image too short for its
// header, or a null image).
int typeofbigfile(const BigFile& big);
int typeofbigfile(const void* image);

// Offset of the end of the directory as the header states it (compact:
// 4 + the 16-bit length; "BIGF": the 32-bit field at 12); 0 for kind 0.
uint32_t bigdirectoryend(const BigFile& big);
uint32_t bigdirectoryend(const void* image);

// The entry search. With a name, the first entry whose whole name equals it,
// letters compared without regard to case; with a null name, the entry of
// that number (from 0, in directory order). Returns the address of the
// entry's name in the image and stores its data offset and size when the
// pointers are given; null and 0, 0 when nothing is found. The flag has no
// effect.
char* locatebigentrya(const BigFile& big, const char* name, int32_t number, int32_t* offset,
                      int32_t* size, int flag);
char* locatebigentrya(const void* image, const char* name, int32_t number, int32_t* offset,
                      int32_t* size, int flag);

// The entry's data offset, 0 when not found.
int32_t locatebigoffseta(const BigFile& big, const char* name, int flag);
int32_t locatebigoffseta(const void* image, const char* name, int flag);
int32_t locatebigoffset(const void* image, const char* name);
int32_t locatebigoffset0(const void* image, const char* name);

// The address of the entry's data, null when not found.
void* locatebigdataa(const BigFile& big, const char* name, int flag);
void* locatebigdataa(const void* image, const char* name, int flag);
void* locatebigdata(const void* image, const char* name);
void* locatebigdata0(const void* image, const char* name);

// For each name of the comma-separated list in turn, stores the data address
// (or null) in the next element of out; returns the address for the last
// name. The list is not modified.
void* locatebigs(const BigFile& big, const char* list, void** out, int flag = 1);
void* locatebigs(const void* image, const char* list, void** out, int flag = 1);
void* locatebigs0(const void* image, const char* list, void** out);

// The directory's count field, but never more than the entries that lie
// wholly in the image (a count from a damaged file must not send callers
// looping over entries that are not there); 0 for kind 0.
int32_t countbigentries(const BigFile& big);
int32_t countbigentries(const void* image);

// Data address of the entry of that number, null past the last entry.
void* locatebigindex(const BigFile& big, int32_t number);
void* locatebigindex(const void* image, int32_t number);

// Copies the entry's name into buffer (cut to buffersize - 1 characters and
// terminated; names come from the file and may be of any length) and returns
// buffer; past the last entry stores an empty string and returns null.
char* bigentryname(const BigFile& big, int32_t number, char* buffer, size_t buffersize);
char* bigentryname(const void* image, int32_t number, char* buffer, size_t buffersize);
