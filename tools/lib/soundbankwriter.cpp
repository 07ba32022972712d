/*
 * Assembles sound banks in memory, from patches described by structs, from tagged items made by
 * SndTagWriter, or from raw bytes. writesoundbank first lays down the header and offset table,
 * then the items, and last the sample data, patching the fields that point to it. Two kinds of
 * offset occur: links to items, regions, envelopes, curves and tag tables count from the field
 * that holds them, while sample data offsets count from the start of the bank. Positions are kept
 * as indexes rather than pointers because the vector moves as it grows.
 */
#include "tools/lib/soundbankwriter.h"

#include <cstring>

namespace {

constexpr size_t SND_PATCH_HEADER = 16;
constexpr size_t SND_REGION_SIZE = 68;

// The put functions overwrite bytes in place, so the buffer must already reach past the field.
void put8(std::vector<uint8_t>& b, size_t at, uint8_t v) { b[at] = v; }
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void putbe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Returns where the appended bytes begin, which callers turn into an offset.
size_t append(std::vector<uint8_t>& b, const std::vector<uint8_t>& d) {
  const size_t at = b.size();
  b.insert(b.end(), d.begin(), d.end());
  return at;
}
void align4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

}  // namespace

// With withsize the four bytes at offset 4 are reserved here and filled by finish, once the length
// is known.
SndTagWriter::SndTagWriter(bool withsize, uint8_t playbyte) : withsize_(withsize) {
  b_ = {'P', 'T', playbyte, static_cast<uint8_t>(withsize ? 2 : 0)};
  if (withsize) b_.insert(b_.end(), 4, 0);
}

// Writes the low length bytes, highest first: -1 with length 1 is FF, and 22050 with length 4 is
// 00 00 56 22. Length 0 writes the number and a zero length alone.
SndTagWriter& SndTagWriter::tag(uint8_t number, int32_t value, int length) {
  b_.push_back(number);
  b_.push_back(static_cast<uint8_t>(length));
  const auto u = static_cast<uint32_t>(value);
  for (int i = length - 1; i >= 0; i--) b_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

// The short form has one length byte, and 0xFF there marks the long form, so values of 255 bytes
// or more need longform.
SndTagWriter& SndTagWriter::bytes(uint8_t number, const std::vector<uint8_t>& value, bool longform) {
  b_.push_back(number);
  if (longform) {
    b_.push_back(0xFF);
    const auto n = static_cast<uint32_t>(value.size());
    for (int i = 3; i >= 0; i--) b_.push_back(static_cast<uint8_t>(n >> (8 * i)));
  } else {
    b_.push_back(static_cast<uint8_t>(value.size()));
  }
  b_.insert(b_.end(), value.begin(), value.end());
  return *this;
}

// Writes a zero value and remembers where it stands, because the table's place is unknown until
// the tag stream is complete.
SndTagWriter& SndTagWriter::pointer(uint8_t number, const std::vector<uint8_t>& table) {
  tag(number, 0, 4);
  tables_.emplace_back(b_.size() - 4, table);
  return *this;
}

// The 0x88 value stays zero through finish as well; writesoundbank fills it once the item has its
// place in a bank.
SndTagWriter& SndTagWriter::sampledata(const std::vector<uint8_t>& data) {
  tag(0x88, 0, 4);
  data_.emplace_back(b_.size() - 4, data);
  tag(0x8A, 0, 4);
  return *this;
}

SndTagWriter& SndTagWriter::samples() { return raw(0xFD); }
SndTagWriter& SndTagWriter::recordend() { return raw(0xFE); }
SndTagWriter& SndTagWriter::filler() { return raw(0xFC); }
SndTagWriter& SndTagWriter::end() { return raw(0xFF); }
SndTagWriter& SndTagWriter::raw(uint8_t b) {
  b_.push_back(b);
  return *this;
}

// Works on a copy, so the writer is unchanged. A pointer value at 20 whose table lands at 50
// becomes 30. The size field covers tags and tables but not the sample data, which is handed on
// separately.
SndPtItem SndTagWriter::finish() const {
  SndPtItem it;
  it.bytes = b_;
  for (const auto& [vp, table] : tables_) {
    const size_t at = append(it.bytes, table);
    putbe32(it.bytes, vp, static_cast<uint32_t>(static_cast<int64_t>(at) - static_cast<int64_t>(vp)));
  }
  if (withsize_) put32(it.bytes, 4, static_cast<uint32_t>(it.bytes.size()));
  it.data = data_;
  return it;
}

std::vector<uint8_t> writesoundbank(const SndBankSpec& spec) {
  // Version 0 has a fixed table of 128 entries; later versions have one per item.
  const uint32_t count = spec.version == 0 ? 128 : static_cast<uint32_t>(spec.items.size());
  const size_t table = spec.version >= 2 ? 12 : 8;
  // The table starts zeroed, and an entry nobody fills stays 0.
  std::vector<uint8_t> b(table + 4 * count, 0);
  std::memcpy(b.data(), "BNKl", 4);
  put8(b, 4, spec.version);
  if (spec.version >= 1)
    put16(b, 6, spec.countfield >= 0 ? static_cast<uint32_t>(spec.countfield) : count);
  else if (spec.countfield >= 0)
    put16(b, 6, static_cast<uint32_t>(spec.countfield));
  // At this point b holds just header and table, so its size is the default: 12 + 4 * 8 = 44 for
  // eight items.
  if (spec.version >= 2)
    put32(b, 8, spec.headersize >= 0 ? static_cast<uint32_t>(spec.headersize)
                                     : static_cast<uint32_t>(b.size()));

  // Sample data fix-ups: field position, data, big-endian tag value or not.
  struct Fix {
    size_t field;
    const std::vector<uint8_t>* data;
    bool be;
  };
  // The data pointers refer into spec, which outlives this function's work, so nothing is copied.
  std::vector<Fix> fixes;
  for (size_t i = 0; i < spec.items.size() && i < count; i++) {
    const SndBankItem& item = spec.items[i];
    if (std::holds_alternative<std::monostate>(item)) continue;
    align4(b);
    const size_t at = b.size();
    // Counts from the table entry itself. The first item of an eight-item version 2 bank starts at
    // 44, its entry is at 12, and 32 is stored.
    put32(b, table + 4 * i, static_cast<uint32_t>(at - (table + 4 * i)));
    if (const auto* raw = std::get_if<std::vector<uint8_t>>(&item)) {
      append(b, *raw);
    } else if (const auto* pt = std::get_if<SndPtItem>(&item)) {
      append(b, pt->bytes);
      // The item recorded positions from its own start, so its start in the bank is added.
      for (const auto& [vp, data] : pt->data) fixes.push_back({at + vp, &data, true});
    } else {
      const auto& p = std::get<SndPatchSpec>(item);
      b.resize(at + SND_PATCH_HEADER + SND_REGION_SIZE * p.regions.size(), 0);
      std::memcpy(&b[at], "PATl", 4);
      put8(b, at + 4, p.version);
      put8(b, at + 6, p.mode);
      put8(b, at + 7, static_cast<uint8_t>(p.regions.size()));
      put16(b, at + 8, static_cast<uint16_t>(p.tune));
      put8(b, at + 10, p.pan);
      put8(b, at + 11, p.level);
      // The field at 12 leads to the regions at 16, so it stores 4.
      put32(b, at + 12, SND_PATCH_HEADER - 12);
      for (size_t r = 0; r < p.regions.size(); r++) {
        const SndRegionSpec& g = p.regions[r];
        const size_t ra = at + SND_PATCH_HEADER + SND_REGION_SIZE * r;
        // Bytes 4 to 7 are zero here because the voice mask is written over them next.
        const uint8_t f[20] = {g.vello, g.velhi, g.keylo, g.keyhi, 0, 0, 0, 0, g.priority, g.rootkey,
                               static_cast<uint8_t>(g.envelope.size()), 0, g.bendctl, g.bendrange,
                               g.reverb, g.voices, g.pan, g.panspread, g.level, g.levelspread};
        std::memcpy(&b[ra], f, sizeof f);
        put32(b, ra + 4, g.voicemask);
        put16(b, ra + 20, static_cast<uint16_t>(g.tune));
        put16(b, ra + 22, static_cast<uint16_t>(g.tunespread));
        const SndTemplateSpec& t = g.tmpl;
        // The template takes the last 28 of the region's 68 bytes, and its data offset is the
        // final field.
        const size_t ta = ra + 40;
        std::memcpy(&b[ta], "TMpl", 4);
        put8(b, ta + 4, t.version);
        put8(b, ta + 5, t.bits);
        put8(b, ta + 6, t.channels);
        put8(b, ta + 7, t.codec);
        put16(b, ta + 10, t.rate);
        put32(b, ta + 12, static_cast<uint32_t>(t.count));
        put32(b, ta + 16, static_cast<uint32_t>(t.loopstart));
        put32(b, ta + 20, static_cast<uint32_t>(t.loopend));
        fixes.push_back({ta + 24, &t.data, false});
      }
      // Tables of each region after the regions.
      for (size_t r = 0; r < p.regions.size(); r++) {
        const SndRegionSpec& g = p.regions[r];
        const size_t ra = at + SND_PATCH_HEADER + SND_REGION_SIZE * r;
        const size_t env = b.size();
        b.resize(env + 8 * g.envelope.size());
        for (size_t e = 0; e < g.envelope.size(); e++) {
          put32(b, env + 8 * e, static_cast<uint32_t>(g.envelope[e].first));
          put32(b, env + 8 * e + 4, static_cast<uint32_t>(g.envelope[e].second));
        }
        put32(b, ra + 36, static_cast<uint32_t>(env - (ra + 36)));
        const std::vector<uint8_t>* curves[3] = {&g.volcurve, &g.pancurve, &g.bendcurve};
        for (int c = 0; c < 3; c++) {
          // A missing curve leaves its offset 0. The three fields stand at 24, 28 and 32 in the
          // region, before the envelope's at 36.
          if (curves[c]->empty()) continue;
          const size_t ca = append(b, *curves[c]);
          put32(b, ra + 24 + 4 * c, static_cast<uint32_t>(ca - (ra + 24 + 4 * c)));
        }
      }
    }
  }
  // Data goes in after the last item. Tagged items take a big-endian offset, patch templates a
  // little-endian one.
  for (const Fix& f : fixes) {
    align4(b);
    const size_t at = append(b, *f.data);
    if (f.be)
      putbe32(b, f.field, static_cast<uint32_t>(at));
    else
      put32(b, f.field, static_cast<uint32_t>(at));
  }
  return b;
}

std::vector<uint8_t> pcm16bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(2 * s.size());
  for (size_t i = 0; i < s.size(); i++) put16(b, 2 * i, static_cast<uint16_t>(s[i]));
  return b;
}
