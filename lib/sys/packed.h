// Packed data: the header every packed image starts with, and the four
// decoders (LZ, Huffman, byte-pair, run-length) that unpack a whole image
// from memory to memory in one call.
//
// Packed images come from data files, so every decoder is bounded: it is
// given the length of the image and the capacity of the destination, never
// reads outside the one nor writes outside the other, and refuses (returns 0)
// an image that is truncated, malformed or does not unpack to exactly the
// size its header states. The destination is owned by the caller (the
// whole-file loader allocates the unpacked size); nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

// Header types (first byte). The lowest bit never changes the codec; for the
// odd LZ and Huffman types it announces a 3-byte field before the size.
constexpr uint8_t PACK_LZ = 0x10;
constexpr uint8_t PACK_HUFF = 0x30;
constexpr uint8_t PACK_HUFF_DELTA1 = 0x32;  // with 0xFB: one running sum after decoding
constexpr uint8_t PACK_HUFF_DELTA2 = 0x34;  // with 0xFB: two running sums
constexpr uint8_t PACK_PAIR = 0x46;
constexpr uint8_t PACK_RLE = 0x4A;

// Second byte: one of these two, or the bytes are not packed data.
constexpr uint8_t PACK_MARK = 0xFB;
constexpr uint8_t PACK_MARK2 = '2';

// Largest unpacked size the 24-bit field can state.
constexpr uint32_t PACK_MAXSIZE = 0xFFFFFF;

enum class PackCodec : uint8_t { none, lz, huff, pair, rle };

// A parsed header. On disk: type, mark, the optional 3-byte skipped field,
// then the 24-bit big-endian unpacked size; the codec's data follows.
struct PackedHeader {
  uint8_t type = 0;
  uint8_t mark = 0;
  PackCodec codec = PackCodec::none;
  bool hasskip = false;
  uint32_t skipped = 0;     // the skipped field's value, 0 when absent
  uint32_t size = 0;        // unpacked size in bytes
  uint32_t headerlen = 0;   // 5 or 8: offset of the codec's data
};

// Codec of a type byte (its lowest bit ignored); none for other types.
PackCodec packcodec(uint8_t type);

// Parses the header the way the type's own decoder reads it. False when the
// bytes are not packed data or too short to hold the header.
bool parsepackedheader(const void* src, size_t srclen, PackedHeader* out);

// Unpacked size stated by the header, 0 when the image is not packed data.
uint32_t unpackedsize(const void* src, size_t srclen);

// Unpacks the image into dst (capacity dstcap, at least the unpacked size).
// Returns the unpacked size; 0 when the image is not packed data, when dst is
// too small (nothing written then) or when the image is truncated or corrupt
// (dst may then hold a partial result, never beyond dstcap). The flag is kept
// for the library's entry-point convention and changes nothing.
uint32_t unpacka(const void* src, size_t srclen, void* dst, size_t dstcap, int flag);
uint32_t unpack(const void* src, size_t srclen, void* dst, size_t dstcap);
uint32_t unpack0(const void* src, size_t srclen, void* dst, size_t dstcap);

// As unpacka, but tells success apart from an empty image: true with *size
// set when the image unpacked completely into dst.
bool unpackchecked(const void* src, size_t srclen, void* dst, size_t dstcap, uint32_t* size);

// The decoders. Each reads its own header (without checking the mark byte:
// the dispatcher does that) and returns the unpacked size, or 0 on the
// failures listed for unpacka. With doit clear, unpacklz and unpackhuff only
// return the size (0 for a null source); with it set they unpack.
uint32_t unpacklz(const void* src, size_t srclen, void* dst, size_t dstcap, int doit);
uint32_t unpackhuff(const void* src, size_t srclen, void* dst, size_t dstcap, int doit);
uint32_t unpackpair(const void* src, size_t srclen, void* dst, size_t dstcap);
uint32_t unpackrle(const void* src, size_t srclen, void* dst, size_t dstcap);
