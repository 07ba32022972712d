/*
 * Registers bank images in ten slots and resolves their items, regions, tables and sample data
 * within checked bounds. SNDregisterbank parses the header, then checkitem verifies each used
 * table entry as a patch or a "PT" tag stream before marking it relocated. Lookups go through
 * SNDbankitem, whose SndItemRef carries the bounds that the later resolvers need. An item outside
 * the image is kept in a per-slot list that takes precedence over the table entry. The slots hold
 * only pointers to the caller's memory, which must outlive the registration. Functions that change
 * slots need the started hook to answer true.
 */
#include "lib/snd/sndbank.h"

#include <cstring>
#include <vector>

namespace {

// An item of a slot's table that lives outside the bank image: added with
// SNDaddbankitem or moved with SNDmoveitem. The image's own table entry
// cannot hold its address (4 bytes on disk), so the slot keeps it here, and
// it takes the place of whatever the image's entry says.
struct OuterItem {
  uint32_t index;
  uint8_t* item;
  // Bounds every offset of the item, since SNDbankitem hands out the item as its own image.
  size_t size;
  bool ownbase;  // sample data offsets count from the item itself
};

// Shared by every function below, with no locking here. slots[i] and outer[i] belong together:
// registration empties the list when it takes a slot, and unregistration empties it before freeing
// the slot.
struct BankState {
  SndBankHooks hooks;
  SndBankSlot slots[SND_BANKSLOTS];
  std::vector<OuterItem> outer[SND_BANKSLOTS];
};
BankState gBanks;

// A missing hook counts as not started, so entry points that test this return SND_ENOTSTARTED
// until SNDsetbankhooks has supplied one.
bool started() { return gBanks.hooks.started && gBanks.hooks.started(); }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Assembled byte by byte, so the result depends neither on the alignment of p nor on the byte
// order of the machine. Each byte is widened to unsigned first, so that the shift by 24 cannot
// reach a sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t sle32(const uint8_t* p) { return static_cast<int32_t>(le32(p)); }

// The span an image or item may be resolved within; positions are byte
// offsets from its start, computed in 64 bits so no pointer leaves it.
struct Span {
  const uint8_t* base;
  size_t size;
  int64_t at(const uint8_t* p) const { return static_cast<int64_t>(p - base); }
  // need bytes at position pos lie inside.
  bool holds(int64_t pos, size_t need) const {
    // need <= size is tested first so that size - need cannot wrap. With size 100 and need 68,
    // positions 0 to 32 pass; with need 0, position 100, the end itself, passes too.
    return pos >= 0 && need <= size && pos <= static_cast<int64_t>(size - need);
  }
};

// A table designated by an offset stored at field, counting from the field.
bool fieldtable(const Span& s, const uint8_t* field, size_t need, int64_t* pos) {
  *pos = s.at(field) + sle32(field);
  // *pos is written even when the test fails, so it may be used only after a true result. A field
  // at position 52 holding -12 designates position 40.
  return s.holds(*pos, need);
}

bool ispatch(const uint8_t* item, size_t avail) {
  return avail >= 4 && std::memcmp(item, "PATl", 4) == 0;
}
bool ispt(const uint8_t* item, size_t avail) {
  return avail >= 2 && item[0] == 'P' && item[1] == 'T';
}

// Template sample data: the data base plus the offset, or the offset from
// its own field when there is no data base.
bool templatedata(const Span& image, const uint8_t* field, const uint8_t* database, size_t datasize,
                  const uint8_t** data, size_t* avail) {
  if (database) {
    const int32_t off = sle32(field);
    // An offset equal to datasize is accepted and yields zero available bytes, so callers must
    // look at the length as well as the pointer.
    if (off < 0 || static_cast<size_t>(off) > datasize) return false;
    *data = database + off;
    *avail = datasize - static_cast<size_t>(off);
    return true;
  }
  // Asks for no bytes, only that the start lies within the image or at its end; *avail then tells
  // how much follows.
  int64_t pos;
  if (!fieldtable(image, field, 0, &pos)) return false;
  *data = image.base + pos;
  *avail = image.size - static_cast<size_t>(pos);
  return true;
}

// Checks a patch whole: its regions and every table they designate.
int32_t checkpatch(const Span& image, const uint8_t* item, size_t avail, const uint8_t* database,
                   size_t datasize) {
  if (avail < SND_PATCHBYTES) return SND_EFORMAT;
  const uint8_t regions = item[7];
  int64_t rpos;
  // The whole region array is checked at once: 3 regions need 3 x 68 = 204 bytes. The loop below
  // can then read any region field without a further test.
  if (!fieldtable(image, item + 12, static_cast<size_t>(regions) * SND_REGIONBYTES, &rpos))
    return SND_EFORMAT;
  for (int32_t i = 0; i < regions; i++) {
    const uint8_t* r = image.base + rpos + static_cast<int64_t>(i) * SND_REGIONBYTES;
    int64_t pos;
    // The three curve offsets at bytes 24, 28 and 32 are optional: 0 means no table, anything else
    // must reach 128 bytes inside the image.
    for (int32_t f = 24; f <= 32; f += 4)
      if (sle32(r + f) != 0 && !fieldtable(image, r + f, 128, &pos)) return SND_EFORMAT;
    // The table at byte 36 is not optional: its offset is checked even when 0. It takes 8 bytes
    // per segment, so a region with 5 segments needs 40 bytes.
    if (!fieldtable(image, r + 36, static_cast<size_t>(r[10]) * 8, &pos)) return SND_EFORMAT;
    const uint8_t* data;
    size_t dlen;
    // Byte 64 is the data offset of the region's template, which starts at byte 40 and holds that
    // offset at its own byte 24.
    if (!templatedata(image, r + 64, database, datasize, &data, &dlen)) return SND_EFORMAT;
  }
  return 0;
}

// Walks a "PT" tag stream whole. With write set, each sample-tag section's
// 4-byte 0x8A value receives its data offset (0x88). Returns the number of
// sample-tag sections, or -7.
int32_t walkpt(uint8_t* item, size_t avail, const uint8_t* database, size_t datasize, bool write) {
  SndTagCursor c;
  if (SNDtagstream(item, avail, &c) != 0) return SND_EFORMAT;
  int32_t sections = 0;
  bool insamples = false;
  int32_t off88 = 0;
  // Offset of the current section's 0x8A value bytes, or -1 while none has been seen. Together
  // with off88 it is reset at each 0xFD, so nothing carries over from one section to the next.
  int64_t pos8a = -1;
  SndTag t;
  for (;;) {
    const int32_t r = SNDnexttag(&c, &t);
    if (r < 0) return SND_EFORMAT;
    if (r == 0) break;
    const bool closes = t.number == SND_TAG_END || t.number == SND_TAG_RECORDEND;
    // A section's tags may come in either order, so the offset is checked and written only when
    // the section closes. A following 0xFD closes it too. No section stays open at the end,
    // because SNDnexttag returns 0 only after 0xFF, which has closed it here.
    if ((closes || t.number == SND_TAG_SAMPLES) && insamples) {
      // Without a data base the offset has no range to be held against here, so it passes
      // unchecked.
      if (database && (off88 < 0 || static_cast<size_t>(off88) > datasize)) return SND_EFORMAT;
      if (write && pos8a >= 0) {
        uint8_t* v = item + pos8a;
        const uint32_t u = static_cast<uint32_t>(off88);
        // Big-endian, as SNDnexttag reads values. An offset of 0x1234 is stored as 00 00 12 34.
        v[0] = static_cast<uint8_t>(u >> 24);
        v[1] = static_cast<uint8_t>(u >> 16);
        v[2] = static_cast<uint8_t>(u >> 8);
        v[3] = static_cast<uint8_t>(u);
      }
      insamples = false;
    }
    if (t.number == SND_TAG_SAMPLES) {
      insamples = true;
      sections++;
      off88 = 0;
      pos8a = -1;
    } else if (insamples && t.number == 0x88 && t.hasvalue) {
      off88 = t.value;
    } else if (insamples && t.number == 0x8A && t.length == 4) {
      pos8a = static_cast<int64_t>(t.valuepos);
    }
  }
  return sections;
}

// Accepts an item of either kind and returns 8, or a negative code. With relocate set, an item
// already marked is refused and a good one is marked after all checks have passed, so a failure
// leaves it unchanged. With relocate clear nothing is written and the mark is ignored, which lets
// the move functions check copies that already carry it.
int32_t checkitem(const Span& image, uint8_t* item, const uint8_t* database, size_t datasize,
                  bool relocate) {
  const size_t avail = image.size - static_cast<size_t>(image.at(item));
  if (ispatch(item, avail)) {
    if (avail < SND_PATCHBYTES) return SND_EFORMAT;
    if (relocate && item[5] != 0) return SND_EFAIL;
    const int32_t r = checkpatch(image, item, avail, database, datasize);
    if (r < 0) return r;
    if (relocate) item[5] = 1;
    return 8;
  }
  if (ispt(item, avail)) {
    if (avail < 4) return SND_EFORMAT;
    if (relocate && (item[3] & 1)) return SND_EFAIL;
    const int32_t n = walkpt(item, avail, database, datasize, false);
    if (n < 0) return n;
    // A stream without any 0xFD section is well formed but has no samples, hence SND_EFAIL and not
    // SND_EFORMAT.
    if (n == 0) return SND_EFAIL;
    if (relocate) {
      // The second walk writes. Running it only after the first has accepted the entire stream
      // keeps a bad item from being half rewritten.
      walkpt(item, avail, database, datasize, true);
      item[3] |= 1;
    }
    return 8;
  }
  return SND_EFAIL;
}

// The range test must come first, since it guards the array access. A slot is in use exactly when
// its image is not null.
bool goodslot(int32_t slot) {
  return slot >= 0 && slot < SND_BANKSLOTS && gBanks.slots[slot].image != nullptr;
}

// The pointer returned goes stale when the slot's list grows or loses an entry, so use it before
// either happens.
OuterItem* outeritem(int32_t slot, uint32_t i) {
  for (OuterItem& o : gBanks.outer[slot])
    if (o.index == i) return &o;
  return nullptr;
}

// Undoes registration of an outer item: a "PT" header loses its relocated
// flag; the entry leaves the slot's table.
void unregisterouter(int32_t slot, uint32_t i) {
  auto& v = gBanks.outer[slot];
  for (size_t k = 0; k < v.size(); k++) {
    if (v[k].index != i) continue;
    if (ispt(v[k].item, v[k].size) && v[k].size >= 4) v[k].item[3] &= static_cast<uint8_t>(~1u);
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(k));
    // Each index has at most one entry, and the erase has shifted the list, so the search ends
    // here.
    return;
  }
}

// Position of item i of a slot's table in its image, or -1 for none.
int64_t itempos(const SndBankSlot& s, const SndBankHeader& h, uint32_t i) {
  const uint8_t* e = s.image + h.table + 4 * static_cast<size_t>(i);
  const int32_t v = sle32(e);
  if (v == 0) return -1;
  // The offset counts from the entry itself, not from the image start. With the table at 12, entry
  // 3 lies at 24; a value of 100 puts the item at 124.
  const int64_t pos = static_cast<int64_t>(h.table) + 4 * static_cast<int64_t>(i) + v;
  if (pos < 0 || pos >= static_cast<int64_t>(s.size)) return -1;
  return pos;
}

// Undoes registration of table entry i: a "PT" header loses its relocated
// flag; a patch or header leaves the table.
void unregisteritem(SndBankSlot& s, const SndBankHeader& h, uint32_t i) {
  // The position has to be taken before the entry is cleared below, because it is computed from
  // that entry.
  const int64_t pos = itempos(s, h, i);
  if (pos < 0) return;
  uint8_t* item = s.image + pos;
  const size_t avail = s.size - static_cast<size_t>(pos);
  const bool patch = ispatch(item, avail);
  const bool pt = !patch && ispt(item, avail);
  if (pt && avail >= 4) item[3] &= static_cast<uint8_t>(~1u);
  if (patch || pt) std::memset(s.image + h.table + 4 * static_cast<size_t>(i), 0, 4);
}

}  // namespace

// The hooks are copied, so the caller's struct need not stay alive. Null resets them, after which
// the library counts as not started.
void SNDsetbankhooks(const SndBankHooks* hooks) { gBanks.hooks = hooks ? *hooks : SndBankHooks{}; }

const SndBankSlot* SNDbankslot(int32_t slot) {
  return goodslot(slot) ? &gBanks.slots[slot] : nullptr;
}

int32_t SNDparsebankheader(const uint8_t* image, size_t size, SndBankHeader* out) {
  if (!image || size < 8 || std::memcmp(image, "BNKl", 4) != 0) return SND_EFORMAT;
  SndBankHeader h;
  h.version = image[4];
  // Version 0 has no count to read and always has 128 entries; with the table at 8, such an image
  // needs at least 8 + 512 = 520 bytes.
  h.count = h.version == 0 ? 128 : le16(image + 6);
  h.table = h.version >= 2 ? 12 : 8;
  if (h.version >= 2) {
    if (size < 12) return SND_EFORMAT;
    h.headersize = le32(image + 8);
  }
  // Summed in 64 bits before the comparison. *out is filled only once this has passed, so a failed
  // parse leaves it as it was.
  if (static_cast<uint64_t>(h.table) + 4ull * h.count > size) return SND_EFORMAT;
  *out = h;
  return 0;
}

void SNDreadpatch(const uint8_t* p, SndPatch* o) {
  o->version = p[4];
  o->relocated = p[5];
  o->mode = p[6];
  o->regions = p[7];
  o->tune = static_cast<int16_t>(le16(p + 8));
  o->pan = p[10];
  o->level = p[11];
  o->regionoffset = sle32(p + 12);
}

// Makes no bounds check, so the caller must have 28 readable bytes. Bytes 0 to 3 and 8 to 9 are
// not looked at.
void SNDreadtemplate(const uint8_t* p, SndTemplate* o) {
  o->version = p[4];
  o->bits = p[5];
  o->channels = p[6];
  o->codec = p[7];
  o->rate = le16(p + 10);
  o->count = sle32(p + 12);
  o->loopstart = sle32(p + 16);
  o->loopend = sle32(p + 20);
  o->dataoffset = sle32(p + 24);
}

// Needs 68 readable bytes, as SNDpatchregion provides. Offsets are copied as stored;
// SNDregiontable and SNDtemplatedata resolve them from the raw region, because they count from the
// position of their field.
void SNDreadregion(const uint8_t* p, SndRegion* o) {
  o->vello = p[0];
  o->velhi = p[1];
  o->keylo = p[2];
  o->keyhi = p[3];
  o->voicemask = le32(p + 4);
  o->priority = p[8];
  o->rootkey = p[9];
  o->segments = p[10];
  o->bendctl = p[12];
  o->bendrange = p[13];
  o->reverb = p[14];
  o->voices = p[15];
  o->pan = p[16];
  o->panspread = p[17];
  o->level = p[18];
  o->levelspread = p[19];
  o->tune = static_cast<int16_t>(le16(p + 20));
  o->tunespread = static_cast<int16_t>(le16(p + 22));
  o->volcurve = sle32(p + 24);
  o->pancurve = sle32(p + 28);
  o->bendcurve = sle32(p + 32);
  o->envelope = sle32(p + 36);
  SNDreadtemplate(p + 40, &o->tmpl);
}

const uint8_t* SNDpatchregion(const SndItemRef& ref, int32_t i) {
  const Span s{ref.image, ref.imagesize};
  if (!ref.item || !ispatch(ref.item, ref.avail) || ref.avail < SND_PATCHBYTES) return nullptr;
  if (i < 0 || i >= ref.item[7]) return nullptr;
  int64_t pos;
  if (!fieldtable(s, ref.item + 12, static_cast<size_t>(ref.item[7]) * SND_REGIONBYTES, &pos))
    return nullptr;
  return ref.image + pos + static_cast<int64_t>(i) * SND_REGIONBYTES;
}

const uint8_t* SNDregiontable(const SndItemRef& ref, const uint8_t* region, int32_t field,
                              size_t need) {
  const Span s{ref.image, ref.imagesize};
  if (!region || (field != 24 && field != 28 && field != 32 && field != 36)) return nullptr;
  if (!s.holds(s.at(region), SND_REGIONBYTES)) return nullptr;
  // Only the three curves treat 0 as no table. For field 36 an offset of 0 designates the field's
  // own position, as in checkpatch.
  if (field != 36 && sle32(region + field) == 0) return nullptr;
  int64_t pos;
  if (!fieldtable(s, region + field, need, &pos)) return nullptr;
  return ref.image + pos;
}

// Null means the offset lies outside, and *avail is then 0. A non-null result can still come with
// *avail 0, when the offset points exactly at the end.
const uint8_t* SNDtemplatedata(const SndItemRef& ref, const uint8_t* region, size_t* avail) {
  const Span s{ref.image, ref.imagesize};
  *avail = 0;
  if (!region || !s.holds(s.at(region), SND_REGIONBYTES)) return nullptr;
  const uint8_t* data;
  if (!templatedata(s, region + 64, ref.database, ref.datasize, &data, avail)) return nullptr;
  return data;
}

int32_t SNDtagstream(const uint8_t* item, size_t avail, SndTagCursor* out) {
  if (!item || !ispt(item, avail) || avail < 4) return SND_EFORMAT;
  SndTagCursor c;
  c.base = item;
  c.len = avail;
  c.pos = 4;
  // Bit 1 of byte 3 announces a little-endian size at byte 4. That size counts the 8 header bytes
  // too, so it cannot be below 8, and tags start after it. Without the bit, tags start at byte 4
  // and may run to the end of avail.
  if (item[3] & 2) {
    if (avail < 8) return SND_EFORMAT;
    const uint32_t size = le32(item + 4);
    if (size < 8 || size > avail) return SND_EFORMAT;
    c.len = size;
    c.pos = 8;
  }
  *out = c;
  return 0;
}

int32_t SNDnexttag(SndTagCursor* c, SndTag* out) {
  if (c->ended) return 0;
  for (;;) {
    // Running out of bytes before 0xFF is an error, not a normal end, so a stream must be
    // terminated explicitly.
    if (c->pos >= c->len) return SND_EFORMAT;
    const uint8_t b = c->base[c->pos];
    if (b == SND_TAG_FILLER) {
      c->pos++;
      continue;
    }
    SndTag t;
    t.number = b;
    // These three markers are a single byte, with no length or value after them. Only 0xFF ends
    // the stream; 0xFE ends a record, and reading may go on after it.
    if (b == SND_TAG_END || b == SND_TAG_RECORDEND || b == SND_TAG_SAMPLES) {
      c->pos++;
      if (b == SND_TAG_END) c->ended = true;
      *out = t;
      return 1;
    }
    if (c->pos + 1 >= c->len) return SND_EFORMAT;
    const uint8_t l = c->base[c->pos + 1];
    size_t vp = c->pos + 2;
    uint64_t len = l;
    // A length byte of 0xFF is an escape: the real length follows as four big-endian bytes, so the
    // value starts 6 bytes into the element instead of 2.
    if (l == 0xFF) {
      if (c->len - c->pos < 6) return SND_EFORMAT;
      const uint8_t* q = c->base + c->pos + 2;
      len = (static_cast<uint32_t>(q[0]) << 24) | (static_cast<uint32_t>(q[1]) << 16) |
            (static_cast<uint32_t>(q[2]) << 8) | q[3];
      vp = c->pos + 6;
    }
    // Compared by subtraction, so a huge length cannot wrap past the end.
    if (vp > c->len || len > c->len - vp) return SND_EFORMAT;
    t.length = static_cast<uint32_t>(len);
    t.valuepos = vp;
    t.hasvalue = len <= 4;
    if (t.hasvalue && len > 0) {
      uint32_t v = 0;
      for (uint32_t i = 0; i < len; i++) v = (v << 8) | c->base[vp + i];
      // Sign-extends short values: the single byte 0x80 becomes 0xFFFFFF80, or -128. Four-byte
      // values are left out because they already fill the word and a shift by 32 would be
      // undefined.
      if (len < 4 && (v & (1u << (8 * len - 1)))) v |= ~0u << (8 * len);
      t.value = static_cast<int32_t>(v);
    }
    c->pos = vp + static_cast<size_t>(len);
    *out = t;
    return 1;
  }
}

const uint8_t* SNDtagpointer(const SndItemRef& ref, const SndTag& tag, size_t need) {
  if (!tag.hasvalue || tag.value == 0 || !ref.item) return nullptr;
  const Span s{ref.image, ref.imagesize};
  // Counts from the first value byte. For a value at item offset 20, a tag value of -8 designates
  // item offset 12. Negative results are caught by holds.
  const int64_t pos = s.at(ref.item) + static_cast<int64_t>(tag.valuepos) + tag.value;
  return s.holds(pos, need) ? ref.image + pos : nullptr;
}

int32_t SNDrelocateitem(uint8_t* item, size_t avail, const uint8_t* database, size_t datasize) {
  if (!item) return SND_EFAIL;
  // The item serves as its own image here, so offsets that count from their field cannot reach
  // before it.
  return checkitem(Span{item, avail}, item, database, datasize, true);
}

int32_t SNDiteminfo(const uint8_t* item, size_t avail, SndItemInfo* out) {
  *out = SndItemInfo{};
  if (!item) return SND_EFORMAT;
  if (ispatch(item, avail)) {
    if (avail < SND_PATCHBYTES) return SND_EFORMAT;
    // A patch without regions has no template to report, so it succeeds with all fields zero.
    if (item[7] == 0) return 0;
    const Span s{item, avail};
    int64_t pos;
    if (!fieldtable(s, item + 12, SND_REGIONBYTES, &pos)) return SND_EFORMAT;
    SndTemplate t;
    SNDreadtemplate(item + pos + 40, &t);
    out->bits = t.bits;
    out->channels = t.channels;
    out->codec = t.codec;
    out->rate = t.rate;
    return 0;
  }
  SndTagCursor c;
  if (SNDtagstream(item, avail, &c) != 0) return SND_EFORMAT;
  SndTag t;
  for (;;) {
    const int32_t r = SNDnexttag(&c, &t);
    if (r < 0) {
      *out = SndItemInfo{};
      return SND_EFORMAT;
    }
    // Stops at the end of the first record, so tags of later records do not overwrite the summary.
    if (r == 0 || t.number == SND_TAG_END || t.number == SND_TAG_RECORDEND) break;
    if (!t.hasvalue) continue;
    const auto v = static_cast<uint32_t>(t.value);
    switch (t.number) {
      case 19: out->reverb = static_cast<uint8_t>(v); break;
      case 0x81: out->bits = static_cast<uint8_t>(v); break;
      case 0x82: out->channels = static_cast<uint8_t>(v); break;
      case 0x83: out->codec = static_cast<uint8_t>(v); break;
      // The cast drops the sign extension: two bytes AC 44 arrive as 0xFFFFAC44 and are stored as
      // 44100.
      case 0x84: out->rate = static_cast<uint16_t>(v); break;
      default: break;
    }
  }
  return 0;
}

// Returns 8 when at least one item was registered, 7 for an empty table, or a negative code. *id
// is written only on success. The lowest free slot is taken.
int32_t SNDregisterbank(int32_t* id, uint8_t* image, size_t size, const uint8_t* database,
                        size_t datasize) {
  if (!started()) return SND_ENOTSTARTED;
  SndBankHeader h;
  if (SNDparsebankheader(image, size, &h) != 0) return SND_EFORMAT;
  int32_t slot = 0;
  while (slot < SND_BANKSLOTS && gBanks.slots[slot].image) slot++;
  if (slot == SND_BANKSLOTS) return SND_EFULL;
  SndBankSlot& s = gBanks.slots[slot];
  // The slot is filled before its items are checked because itempos reads the image from it; the
  // failure path below empties it again.
  s = SndBankSlot{image, size, database, database ? datasize : 0};
  gBanks.outer[slot].clear();
  const Span span{image, size};
  int32_t relocated = 0;
  for (uint32_t i = 0; i < h.count; i++) {
    if (sle32(image + h.table + 4 * static_cast<size_t>(i)) == 0) continue;
    const int64_t pos = itempos(s, h, i);
    const int32_t r = pos < 0 ? SND_EFORMAT : checkitem(span, image + pos, database, s.datasize, true);
    if (r < 0) {
      if (gBanks.hooks.stopslotvoices) gBanks.hooks.stopslotvoices(slot);
      // Entry i itself was not marked, since checkitem marks only what passes, so only the entries
      // before it are undone.
      for (uint32_t j = 0; j < i; j++) unregisteritem(s, h, j);
      s = SndBankSlot{};
      return r;
    }
    relocated++;
  }
  if (id) *id = slot;
  if (gBanks.hooks.installclosehook) gBanks.hooks.installclosehook();
  // An empty table registers too: the game keeps only such a bank's header.
  return relocated ? 8 : 7;
}

int32_t SNDregisterbankimage(int32_t* id, uint8_t* image, size_t size) {
  // The image is also the data base, so sample offsets count from its first byte.
  return SNDregisterbank(id, image, size, image, size);
}

int32_t SNDunregisterbank(int32_t id) {
  if (!started()) return SND_ENOTSTARTED;
  if (id == -1) {
    for (int32_t i = 0; i < SND_BANKSLOTS; i++)
      if (gBanks.slots[i].image) SNDunregisterbank(i);
    return 0;
  }
  if (!goodslot(id)) return SND_EARG;
  SndBankSlot& s = gBanks.slots[id];
  // Voices are stopped first, while the slot and its items are still in place.
  if (gBanks.hooks.stopslotvoices) gBanks.hooks.stopslotvoices(id);
  SndBankHeader h;
  if (SNDparsebankheader(s.image, s.size, &h) == 0)
    for (uint32_t i = 0; i < h.count; i++) unregisteritem(s, h, i);
  while (!gBanks.outer[id].empty()) unregisterouter(id, gBanks.outer[id].front().index);
  s = SndBankSlot{};
  return 0;
}

int32_t SNDbankheadersize(int32_t slot) {
  if (!started()) return SND_ENOTSTARTED;
  if (!goodslot(slot)) return SND_EARG;
  SndBankHeader h;
  if (SNDparsebankheader(gBanks.slots[slot].image, gBanks.slots[slot].size, &h) != 0)
    return SND_EFORMAT;
  if (h.version < 2) return SND_EVERSION;
  // A larger size would turn negative in the int32_t result and read as an error code.
  if (h.headersize > 0x7FFFFFFFu) return SND_EFORMAT;
  return static_cast<int32_t>(h.headersize);
}

int32_t SNDitemsize(int32_t slot, int32_t item) {
  if (!started()) return SND_ENOTSTARTED;
  if (!goodslot(slot)) return SND_EARG;
  const SndBankSlot& s = gBanks.slots[slot];
  SndBankHeader h;
  if (SNDparsebankheader(s.image, s.size, &h) != 0) return SND_EFORMAT;
  if (item < 0 || static_cast<uint32_t>(item) >= h.count) return SND_EARG;
  SndItemRef ref;
  if (!SNDbankitem(slot, item, &ref)) return SND_EARG;
  if (h.version < 2) return SND_EVERSION;
  const uint8_t* p = ref.item;
  if (!ispt(p, ref.avail) || ref.avail < 4) return SND_EFORMAT;
  // Without the size field an item's length is unknown; avail tells only how far the image goes.
  if (!(p[3] & 2)) return SND_EUNKNOWN;
  SndTagCursor c;
  if (SNDtagstream(p, ref.avail, &c) != 0) return SND_EFORMAT;
  return static_cast<int32_t>(c.len);
}

int32_t SNDmovebankheader(uint8_t* dest, size_t destsize, int32_t slot) {
  if (!started()) return SND_ENOTSTARTED;
  if (!dest) return SND_EARG;
  const int32_t hs = SNDbankheadersize(slot);
  if (hs < 0) return hs;
  SndBankSlot& s = gBanks.slots[slot];
  const size_t n = static_cast<size_t>(hs);
  if (n > s.size) return SND_EFORMAT;
  if (n > destsize) return SND_EARG;
  SndBankHeader h;
  if (SNDparsebankheader(s.image, n, &h) != 0) return SND_EFORMAT;  // the table must be in it
  // memmove allows dest to overlap the image. From here on dest is modified, while the slot
  // changes only at the end.
  std::memmove(dest, s.image, n);
  // The table's offsets count from their entries, so they hold in the copy;
  // an item that does not lie whole inside the copy leaves its table.
  SndBankSlot copy{dest, n, s.database, s.datasize};
  const Span span{dest, n};
  for (uint32_t i = 0; i < h.count; i++) {
    uint8_t* e = dest + h.table + 4 * static_cast<size_t>(i);
    if (sle32(e) == 0) continue;
    const int64_t pos = itempos(copy, h, i);
    if (pos < 0 || checkitem(span, dest + pos, copy.database, copy.datasize, false) < 0)
      std::memset(e, 0, 4);
  }
  // Only the image pointer and size change. The data base stays where it was, so for a bank
  // registered with SNDregisterbankimage the old image must remain in memory for its sample data.
  // Outer items keep their indices even if the copy's table entry was cleared.
  s = copy;
  return 0;
}

int32_t SNDbankitemcount(int32_t slot) {
  if (!goodslot(slot)) return SND_EARG;
  SndBankHeader h;
  if (SNDparsebankheader(gBanks.slots[slot].image, gBanks.slots[slot].size, &h) != 0)
    return SND_EFORMAT;
  return static_cast<int32_t>(h.count);
}

bool SNDbankitem(int32_t slot, int32_t index, SndItemRef* out) {
  if (!goodslot(slot) || index < 0) return false;
  const SndBankSlot& s = gBanks.slots[slot];
  SndBankHeader h;
  if (SNDparsebankheader(s.image, s.size, &h) != 0 || static_cast<uint32_t>(index) >= h.count)
    return false;
  // The outer item is consulted before the table, so a moved item hides the old one its entry
  // still designates. Its offsets are bounded by its own bytes, and the data base is its own or
  // the slot's depending on ownbase.
  if (const OuterItem* o = outeritem(slot, static_cast<uint32_t>(index))) {
    out->item = o->item;
    out->avail = o->size;
    out->image = o->item;
    out->imagesize = o->size;
    out->database = o->ownbase ? o->item : s.database;
    out->datasize = o->ownbase ? o->size : s.datasize;
    return true;
  }
  const int64_t pos = itempos(s, h, static_cast<uint32_t>(index));
  if (pos < 0) return false;
  out->item = s.image + pos;
  out->avail = s.size - static_cast<size_t>(pos);
  out->image = s.image;
  out->imagesize = s.size;
  out->database = s.database;
  out->datasize = s.datasize;
  return true;
}

int32_t SNDaddbankitem(int32_t slot, int32_t* index, uint8_t* item, size_t size) {
  if (!started()) return SND_ENOTSTARTED;
  if (!goodslot(slot) || !item) return SND_EARG;
  const SndBankSlot& s = gBanks.slots[slot];
  SndBankHeader h;
  if (SNDparsebankheader(s.image, s.size, &h) != 0) return SND_EFORMAT;
  // An entry is free only if its offset is 0 and no outer item uses its index; the table alone
  // does not show items added earlier, because their entries stay 0.
  uint32_t i = 0;
  while (i < h.count && (sle32(s.image + h.table + 4 * static_cast<size_t>(i)) != 0 || outeritem(slot, i))) i++;
  if (i == h.count) return SND_EFULL;
  const int32_t r = SNDrelocateitem(item, size, item, size);
  if (r < 0) {
    if (index) *index = -1;
    return r;
  }
  gBanks.outer[slot].push_back(OuterItem{i, item, size, true});
  if (index) *index = static_cast<int32_t>(i);
  return r;
}

int32_t SNDmoveitem(uint8_t* dest, size_t destsize, int32_t slot, int32_t item) {
  if (!started()) return SND_ENOTSTARTED;
  if (!dest) return SND_EARG;
  const int32_t n = SNDitemsize(slot, item);
  if (n < 0) return n;
  if (static_cast<size_t>(n) > destsize) return SND_EARG;
  SndItemRef ref;
  if (!SNDbankitem(slot, item, &ref)) return SND_EARG;
  const OuterItem* was = outeritem(slot, static_cast<uint32_t>(item));
  // Read before the copy and kept by the list entry: an added item goes on counting sample offsets
  // from itself at its new address, while one from the image goes on using the slot's data base.
  const bool ownbase = was && was->ownbase;
  std::memmove(dest, ref.item, static_cast<size_t>(n));
  // The copy must hold everything its offsets reach: its tables, and its
  // sample data when that counts from the item itself.
  const size_t size = static_cast<size_t>(n);
  const uint8_t* base = ownbase ? dest : ref.database;
  const size_t basesize = ownbase ? size : ref.datasize;
  // Relocation is off because the copy already carries the mark of the registered item. On failure
  // dest has been overwritten, but the slot still uses the old item.
  if (checkitem(Span{dest, size}, dest, base, basesize, false) < 0) return SND_EFORMAT;
  // An item already outside the image has its entry updated in place, which keeps one entry per
  // index. The image's table entry is left alone in both cases.
  if (OuterItem* o = outeritem(slot, static_cast<uint32_t>(item))) {
    o->item = dest;
    o->size = size;
  } else {
    gBanks.outer[slot].push_back(OuterItem{static_cast<uint32_t>(item), dest, size, false});
  }
  return 0;
}
