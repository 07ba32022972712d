/*
 * Builds sound streams and music maps as byte vectors. SndStreamWriter's named methods shape a
 * payload and pass it to chunk, which appends to one growing buffer; the order of calls is the
 * order in the file, and nothing checks it. writemusicmap lays out a whole map in one pass, with
 * section offsets the caller has usually taken from the stream writer.
 */
#include "tools/lib/sndstreamwriter.h"

#include <cstring>

#include "tools/lib/soundbankwriter.h"

namespace {

void put32le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// The size counts the 8 header bytes too: a 4-byte payload is stored with size 12, and an empty
// one, as in end, with 8.
SndStreamWriter& SndStreamWriter::chunk(const char* id, const std::vector<uint8_t>& payload) {
  b_.insert(b_.end(), id, id + 4);
  put32le(b_, static_cast<uint32_t>(payload.size() + 8));
  b_.insert(b_.end(), payload.begin(), payload.end());
  return *this;
}

SndStreamWriter& SndStreamWriter::header(const std::vector<uint8_t>& pt) { return chunk("SCHl", pt); }

SndStreamWriter& SndStreamWriter::count(uint32_t blocks) {
  std::vector<uint8_t> p;
  put32le(p, blocks);
  return chunk("SCCl", p);
}

// The sample count goes in front of the encoded bytes, so the chunk is 12 bytes longer than bytes.
SndStreamWriter& SndStreamWriter::data(uint32_t samples, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> p;
  put32le(p, samples);
  p.insert(p.end(), bytes.begin(), bytes.end());
  return chunk("SCDl", p);
}

SndStreamWriter& SndStreamWriter::loop(uint32_t offset) {
  std::vector<uint8_t> p;
  put32le(p, offset);
  return chunk("SCLl", p);
}

SndStreamWriter& SndStreamWriter::end() { return chunk("SCEl", {}); }

std::vector<uint8_t> streamheader(int32_t bits, int32_t channels, int32_t codec, int32_t rate) {
  SndTagWriter w;
  w.samples().tag(0x81, bits, 1).tag(0x82, channels, 1).tag(0x83, codec, 1).tag(0x84, rate, 4).end();
  return w.finish().bytes;
}

// The fixed part is 12 bytes, with section and row counts held in one byte each. Eight sections,
// four rows and eight events give 12 + 224 + 32 + 32 = 300 bytes.
std::vector<uint8_t> writemusicmap(const MusicMapSpec& spec) {
  std::vector<uint8_t> b(spec.magic, spec.magic + 4);
  b.push_back(spec.version);
  b.push_back(spec.start);
  b.push_back(static_cast<uint8_t>(spec.sections.size()));
  b.push_back(spec.events);
  b.insert(b.end(), 3, 0);
  b.push_back(static_cast<uint8_t>(spec.eventrows.size()));
  for (const auto& s : spec.sections) {
    uint8_t rec[28] = {};
    rec[0] = s.row;
    // A branchcount of 0 or more overrides the true count, while the loop below still stores at
    // most eight branches: 4 + 8 * 3 fills the 28-byte record.
    rec[1] = static_cast<uint8_t>(s.branchcount >= 0 ? s.branchcount : static_cast<int32_t>(s.branches.size()));
    for (size_t i = 0; i < s.branches.size() && i < 8; i++) {
      rec[4 + 3 * i] = static_cast<uint8_t>(s.branches[i].lo);
      rec[5 + 3 * i] = static_cast<uint8_t>(s.branches[i].hi);
      rec[6 + 3 * i] = s.branches[i].next;
    }
    b.insert(b.end(), rec, rec + 28);
  }
  // Short rows are padded with 0 and long ones cut, so the table stays rows times events bytes.
  for (const auto& row : spec.eventrows)
    for (size_t e = 0; e < spec.events; e++) b.push_back(e < row.size() ? row[e] : 0);
  for (const auto& s : spec.sections)
    for (int i = 3; i >= 0; i--) b.push_back(static_cast<uint8_t>(s.offset >> (8 * i)));
  return b;
}
