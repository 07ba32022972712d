/*
 * Serialises shapes into the bytes of one file. Each element is laid out on its own by
 * shapeelement, whose chain offsets are relative, so build can put it behind the directory without
 * patching it. Only the directory's offsets are absolute, and build works them out as it appends
 * the elements.
 */
#include "tools/lib/shapewriter.h"

#include <cstring>

#include "tools/lib/bytes.h"

namespace {

// The chain word: type in the low byte, signed 24-bit offset above it.
void putchain(std::vector<uint8_t>& v, size_t at, uint8_t type, int32_t next) {
  // The shift drops the top byte of next, so a step backwards keeps its sign in 24 bits: type 0x7C
  // with next -20 gives 0xFFFFEC7C.
  put32(v, at, uint32_t(type) | uint32_t(next) << 8);
}

}  // namespace

ShapeAttachmentDesc palettebody(uint8_t type, uint16_t count, const std::vector<uint8_t>& entries) {
  // The body starts after the chain word, so an index here is the attachment's offset less 4:
  // twelve bytes put the entries at 16. The count is written as given, not taken from entries.
  ShapeAttachmentDesc a{type, std::vector<uint8_t>(12, 0)};
  a.body[0] = uint8_t(count);
  a.body[1] = uint8_t(count >> 8);
  a.body.insert(a.body.end(), entries.begin(), entries.end());
  return a;
}

ShapeAttachmentDesc hotspotbody(const std::vector<int32_t>& xy) {
  ShapeAttachmentDesc a{0x7C, std::vector<uint8_t>(4, 0)};
  for (int32_t v : xy)
    for (int b = 0; b < 4; b++) a.body.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  return a;
}

ShapeAttachmentDesc commentbody(const std::string& text) {
  std::vector<uint8_t> body(4 + text.size() + 1, 0);
  std::memcpy(body.data() + 4, text.data(), text.size());
  ShapeAttachmentDesc a{0x6F, std::move(body)};
  return a;
}

std::vector<uint8_t> shapeelement(const ShapeDesc& s, int32_t* headerat) {
  // Lay out: attachments placed before, the shape, the others; then chain
  // them in the given order.
  std::vector<uint8_t> out;
  std::vector<int32_t> at(s.attachments.size());
  for (size_t i = 0; i < s.attachments.size(); i++)
    if (s.attachments[i].before) {
      at[i] = int32_t(out.size());
      out.resize(out.size() + 4);
      out.insert(out.end(), s.attachments[i].body.begin(), s.attachments[i].body.end());
    }
  const int32_t header = int32_t(out.size());
  out.resize(out.size() + 16, 0);
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  for (size_t i = 0; i < s.attachments.size(); i++)
    if (!s.attachments[i].before) {
      at[i] = int32_t(out.size());
      out.resize(out.size() + 4);
      out.insert(out.end(), s.attachments[i].body.begin(), s.attachments[i].body.end());
    }
  put16(out, header + 4, s.width);
  put16(out, header + 6, s.height);
  put16(out, header + 8, uint16_t(s.hotx));
  put16(out, header + 10, uint16_t(s.hoty));
  put16(out, header + 12, s.xpos);
  put16(out, header + 14, s.ypos);
  int32_t prev = header;
  uint8_t prevtype = s.type;
  for (size_t i = 0; i < s.attachments.size(); i++) {
    // A word holds its own node's type but the distance to the next node, so it is written once
    // that node's place is known. The shape header is the first node.
    putchain(out, size_t(prev), prevtype, at[i] - prev);
    prev = at[i];
    prevtype = s.attachments[i].type;
  }
  // Offset 0 ends the chain; with no attachments this is the header's own word.
  putchain(out, size_t(prev), prevtype, 0);
  if (headerat) *headerat = header;
  return out;
}

ShapeFileWriter& ShapeFileWriter::add(const ShapeDesc& shape) {
  Entry e;
  std::memcpy(&e.name, shape.name, 4);
  e.bytes = shapeelement(shape, &e.headerat);
  entries_.push_back(std::move(e));
  return *this;
}

ShapeFileWriter& ShapeFileWriter::addraw(const char name[4], const std::vector<uint8_t>& element) {
  Entry e;
  std::memcpy(&e.name, name, 4);
  e.bytes = element;
  e.headerat = 0;
  entries_.push_back(std::move(e));
  return *this;
}

std::vector<uint8_t> ShapeFileWriter::build() const {
  std::vector<uint8_t> out(16 + 8 * entries_.size(), 0);
  put32(out, 8, uint32_t(entries_.size()));
  for (size_t i = 0; i < entries_.size(); i++) {
    const size_t base = out.size();
    out.insert(out.end(), entries_[i].bytes.begin(), entries_[i].bytes.end());
    put32(out, 16 + 8 * i, entries_[i].name);
    // Points at the shape header, past any attachments placed before it.
    put32(out, 16 + 8 * i + 4, uint32_t(base + size_t(entries_[i].headerat)));
  }
  put32(out, 0, uint32_t(out.size()));
  return out;
}
