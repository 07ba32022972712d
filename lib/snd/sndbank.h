// Sound banks and sample headers: the "BNKl" bank image with its item table,
// the "PATl" patch (regions, each with a "TMpl" sample template) and the
// "PT" note header (a tag stream of note records and sample tags), with the
// ten bank slots and their registration.
//
// Registration checks and marks an image in place; it does not write
// addresses into it (a 4-byte field holds no pointer here). Every offset of
// the image stays as it is on disk and is resolved at use through the
// functions below, against the image, or against the slot's data base for
// sample data. Registration checks every offset, count and length against
// the image's size first, so a registered image can be walked without
// further checks of its structure; tables that a pointer tag designates are
// checked when they are resolved, with the size the caller needs.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t SND_BANKSLOTS = 10;
constexpr int32_t SND_REGIONBYTES = 68;
constexpr int32_t SND_TEMPLATEBYTES = 28;
constexpr int32_t SND_PATCHBYTES = 16;

// Result codes of the library.
constexpr int32_t SND_EFAIL = -1;
constexpr int32_t SND_EFORMAT = -7;
constexpr int32_t SND_EARG = -8;
constexpr int32_t SND_EFULL = -9;
constexpr int32_t SND_ENOTSTARTED = -10;
constexpr int32_t SND_EVERSION = -11;
constexpr int32_t SND_EUNKNOWN = -15;

// What the banks need of the library core, which owns the started flag and
// the voices. Without hooks the library counts as not started.
struct SndBankHooks {
  bool (*started)() = nullptr;
  void (*stopslotvoices)(int32_t slot) = nullptr;  // SNDvoicestop on the slot's voices
  void (*installclosehook)() = nullptr;            // unregister-all at shutdown
};
void SNDsetbankhooks(const SndBankHooks* hooks);

// A bank slot: the image and the base that sample data offsets count from
// (the image itself for banks registered with SNDregisterbankimage).
struct SndBankSlot {
  uint8_t* image = nullptr;  // null: free
  size_t size = 0;
  const uint8_t* database = nullptr;
  size_t datasize = 0;
};
const SndBankSlot* SNDbankslot(int32_t slot);

// An item and the bounds it may be resolved within.
struct SndItemRef {
  uint8_t* item = nullptr;
  size_t avail = 0;            // bytes from item to the end of its image
  const uint8_t* image = nullptr;
  size_t imagesize = 0;
  const uint8_t* database = nullptr;  // null: data offsets count from their field
  size_t datasize = 0;
};

// Bank header fields.
struct SndBankHeader {
  uint8_t version = 0;
  uint32_t count = 0;       // items in the table (128 for version 0)
  uint32_t headersize = 0;  // version 2 and above
  uint32_t table = 0;       // offset of the item table
};
// -7 unless the image starts with "BNKl" and holds its whole item table.
int32_t SNDparsebankheader(const uint8_t* image, size_t size, SndBankHeader* out);

// Patch, region and template fields (the offsets as in the file).
struct SndPatch {
  uint8_t version, relocated, mode, regions;
  int16_t tune;
  uint8_t pan, level;
  int32_t regionoffset;
};
struct SndTemplate {
  uint8_t version, bits, channels, codec;
  uint16_t rate;
  int32_t count, loopstart, loopend, dataoffset;
};
struct SndRegion {
  uint8_t vello, velhi, keylo, keyhi;
  uint32_t voicemask;
  uint8_t priority, rootkey, segments, bendctl, bendrange, reverb, voices, pan, panspread,
      level, levelspread;
  int16_t tune, tunespread;
  int32_t volcurve, pancurve, bendcurve, envelope;  // offsets from their fields
  SndTemplate tmpl;
};
void SNDreadpatch(const uint8_t* item, SndPatch* out);    // 16 bytes
void SNDreadregion(const uint8_t* region, SndRegion* out);  // 68 bytes
void SNDreadtemplate(const uint8_t* tmpl, SndTemplate* out);  // 28 bytes

// Region i of a registered patch (68 bytes in bounds), or null.
const uint8_t* SNDpatchregion(const SndItemRef& ref, int32_t i);
// The table a region offset designates (field at byte 24, 28, 32 or 36 of
// the region); null when the offset is 0 or the table lies outside.
const uint8_t* SNDregiontable(const SndItemRef& ref, const uint8_t* region, int32_t field,
                              size_t need);
// Sample data of a region's template and the bytes available from there.
const uint8_t* SNDtemplatedata(const SndItemRef& ref, const uint8_t* region, size_t* avail);

// --- "PT" tag streams -------------------------------------------------------

constexpr uint8_t SND_TAG_END = 0xFF;
constexpr uint8_t SND_TAG_RECORDEND = 0xFE;
constexpr uint8_t SND_TAG_SAMPLES = 0xFD;
constexpr uint8_t SND_TAG_FILLER = 0xFC;

struct SndTagCursor {
  const uint8_t* base = nullptr;  // the item
  size_t len = 0;                 // bytes of the item that may be read
  size_t pos = 0;                 // next element
  bool ended = false;             // 0xFF has been returned
};
struct SndTag {
  uint8_t number = 0;      // 0xFF, 0xFE, 0xFD or a tag number
  uint32_t length = 0;     // value bytes
  size_t valuepos = 0;     // offset of the value bytes in the item
  bool hasvalue = false;   // length 0..4
  int32_t value = 0;       // big-endian, sign-extended; 0 for length 0
};

// Sets up a cursor over the tag stream of a "PT" item of avail bytes (the
// item size bounds it when flag bit 1 is set). -7 when it is no "PT" item
// or its header does not fit.
int32_t SNDtagstream(const uint8_t* item, size_t avail, SndTagCursor* out);
// The next element (filler skipped). 1 with *out filled; 0 after 0xFF has
// been returned; -7 when the element runs past the end.
int32_t SNDnexttag(SndTagCursor* c, SndTag* out);
// The table a pointer tag designates (offset from its first value byte),
// when need bytes of it lie inside the item's image; else null (also for 0).
const uint8_t* SNDtagpointer(const SndItemRef& ref, const SndTag& tag, size_t need);

// --- Items and banks --------------------------------------------------------

// Relocates one item of avail bytes: checks it whole and marks it
// relocated. image/imagesize bound offsets that count from their field.
// 8; -1 when already relocated, a "PT" header without 0xFD, or neither kind;
// -7 when an offset, count or length lies outside.
int32_t SNDrelocateitem(uint8_t* item, size_t avail, const uint8_t* database, size_t datasize);

struct SndItemInfo {
  uint8_t reverb, bits, codec, channels;
  uint16_t rate;
  uint16_t unused;
};
static_assert(sizeof(SndItemInfo) == 8);
// Format summary of an unregistered item. 0; -7 when it is neither kind or
// its first template lies outside (out is zeroed).
int32_t SNDiteminfo(const uint8_t* item, size_t avail, SndItemInfo* out);

int32_t SNDregisterbank(int32_t* id, uint8_t* image, size_t size, const uint8_t* database,
                        size_t datasize);
int32_t SNDregisterbankimage(int32_t* id, uint8_t* image, size_t size);
int32_t SNDunregisterbank(int32_t id);
int32_t SNDbankheadersize(int32_t slot);
int32_t SNDitemsize(int32_t slot, int32_t item);
// Copies the bank header (header-size bytes; destsize must hold them) to
// dest and makes the copy the slot's image. Items outside the copy are
// dropped from its table. 0 or a code.
int32_t SNDmovebankheader(uint8_t* dest, size_t destsize, int32_t slot);

// Adds an item of size bytes that lies outside any bank image to the first
// empty entry of the slot's table, relocated with itself as its data base;
// the item must stay in memory while the slot holds it. *index gets the
// entry (-1 on failure). The relocation result, -9 with no empty entry.
int32_t SNDaddbankitem(int32_t slot, int32_t* index, uint8_t* item, size_t size);
// Copies item (a "PT" header with its size field) to dest and makes the
// copy the slot's item. -7 when the copy would not hold what the item's
// offsets reach. 0 or a code.
int32_t SNDmoveitem(uint8_t* dest, size_t destsize, int32_t slot, int32_t item);

// Items of a registered slot: the item count, and item i (false for an
// empty entry or a bad index).
int32_t SNDbankitemcount(int32_t slot);
bool SNDbankitem(int32_t slot, int32_t index, SndItemRef* out);
