// The movies' video: every frame coded on its own, 16x16 macroblocks of
// six 8x8 transform blocks (Cr, Cb, then four luminance blocks), coded
// column by column. A frame decodes into an image of packed pixel pairs:
// one 32-bit word per two pixels, byte 0 Cr, byte 1 Cb, byte 2 the right
// pixel's Y, byte 3 the left pixel's Y, all 0..127; one chroma row serves
// two image rows.
//
// Every size, count and code is checked against the chunk and the frame:
// a bad chunk gives a negative result and the image keeps what it had;
// nothing is written outside the image, the token buffer or the window.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  Dct_kOk = 0,
  Dct_kShortChunk = -1,   // smaller than its header, or than the size it claims
  Dct_kNotVideo = -2,     // not a video chunk
  Dct_kBadSize = -3,      // frame width or height not a positive multiple of 16, or not the movie's
  Dct_kBadQuant = -4,     // quantiser scale out of range
  Dct_kTruncated = -5,    // the bit stream ends inside a block
  Dct_kBadCode = -6,      // a bit pattern that is no coefficient code
  Dct_kPastBlock = -7,    // runs past the 64 coefficients of a block
  Dct_kTooManyTokens = -8,  // more tokens than the token buffer holds
  Dct_kPartialMacroblock = -9,  // the frame ends inside a macroblock
  Dct_kBadDepth = -10,    // conversion: a window of neither 15 nor 16 bits per pixel
  Dct_kBadArgument = -11,
};
// A short text for a result code.
const char* Dct_ResultText(int32_t result);

struct DctChunkHeader {
  uint32_t size;  // the chunk's size, header included
  int32_t width, height, quant;
};
// Reads and checks a video chunk's header: bytes available, id, size,
// frame size and quantiser.
int32_t Dct_ReadHeader(const uint8_t* chunk, size_t bytes, DctChunkHeader* header);

// The coded frame (16-bit little-endian words, each read from its top bit)
// into tokens: per block its DC value, coefficient tokens (run in bits
// 10..15, signed level in 0..9) and the end-of-block token 0xFE00, then a
// final 0xFE00. At most maxBlocks blocks are read. *blocks the blocks
// expanded; the result Dct_kOk or an error.
int32_t Dct_ExpandTokens(const uint8_t* coded, size_t bytes, int32_t maxBlocks, uint16_t* tokens, size_t capacity,
                         int32_t* blocks);

// The dequantisation table for scale q.
void Dct_SetQuantiser(int32_t q);
// Entry k (raster order) of the current table.
int32_t Dct_QuantEntry(int32_t k);

// The six blocks of one macroblock from tokens that Dct_ExpandTokens made,
// into the image at a pixel-pair word (the macroblock's top-left) of an
// image imageWidth pixels wide; the tokens consumed.
int32_t Dct_DecodeMacroblock(const uint16_t* tokens, uint32_t* image, int32_t imageWidth);

// One video chunk (bytes available) into an image of width x height
// pixels (width / 2 x height words); the chunk's frame must be that size.
// tokens holds capacity tokens (width x height gives any frame the encoder
// makes room). Dct_kOk or an error; after an error the image may hold some
// of the new frame's macroblocks, never anything outside it.
int32_t Dct_DecodeFrame(const uint8_t* chunk, size_t bytes, uint32_t* image, int32_t width, int32_t height,
                        uint16_t* tokens, size_t capacity);

// Converts an image of width x height pixels placed with its top-left at
// (x, y) of the current 2D window into the window's 15- or 16-bit pixels,
// clipped to the window's clip rectangle. Mode 0 (1:1) only. 0 when drawn,
// -2 for a window of another depth.
int32_t Dct_ConvertRows(const uint32_t* image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);

// One pixel of a pixel pair as 8-bit red, green and blue (0x00RRGGBB), by
// the same rules as the conversion before its reduction to 5 or 6 bits.
uint32_t Dct_PixelRgb(uint32_t pair, int32_t right);
