// Shape file writer: builds the bytes of a shape file (directory of named
// shapes, each a 16-byte header, its pixels and a chain of attachments) for
// tests and demo data. Pixels are given as raw bytes, row after row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShapeAttachmentDesc {
  uint8_t type;
  // Bytes after the 4-byte chain word.
  std::vector<uint8_t> body = {};
  // Placed in the file before the shape, so that the chain steps backwards.
  bool before = false;
};

struct ShapeDesc {
  char name[4];
  uint8_t type;
  uint16_t width, height;
  int16_t hotx = 0, hoty = 0;
  uint16_t xpos = 0, ypos = 0;  // 12-bit positions with their flag bits
  std::vector<uint8_t> pixels = {};
  std::vector<ShapeAttachmentDesc> attachments = {};  // in chain order
};

// Attachment bodies. Palettes: count at offset 4, entries from offset 16.
ShapeAttachmentDesc palettebody(uint8_t type, uint16_t count, const std::vector<uint8_t>& entries);
// Hot spots: pairs of signed 32-bit x, y from offset 8.
ShapeAttachmentDesc hotspotbody(const std::vector<int32_t>& xy);
// Comment text (with its terminating zero) from offset 8.
ShapeAttachmentDesc commentbody(const std::string& text);

class ShapeFileWriter {
 public:
  ShapeFileWriter& add(const ShapeDesc& shape);
  // A directory entry whose element is the given bytes as they stand (a
  // palette entry of its own, or anything a test wants to hand the reader).
  ShapeFileWriter& addraw(const char name[4], const std::vector<uint8_t>& element);
  // The whole file: 16-byte header (bytes 0-3 the file size, count at 8),
  // the directory, then each entry's elements in order.
  std::vector<uint8_t> build() const;

 private:
  struct Entry {
    uint32_t name;
    std::vector<uint8_t> bytes;
    int32_t headerat;  // offset of the shape header within bytes
  };
  std::vector<Entry> entries_;
};

// One shape with its attachments as a standalone block; *headerat receives
// the offset of the shape header within it.
std::vector<uint8_t> shapeelement(const ShapeDesc& shape, int32_t* headerat);
