// The fixed tables of the movie codec, shared by the decoder and the
// encoder in tools/: the coefficient codes, the zigzag scan, the intra
// quantiser matrix and the transform's scale factors.
#pragma once

#include <cstdint>

namespace dct {

// One coefficient code: run of zeros, level (positive; the sign bit
// follows the code), the code bits read most significant first, and their
// number (sign bit not counted).
struct Code {
  uint8_t run;
  uint8_t level;
  uint16_t bits;
  uint8_t length;
};

// End of block "10" and escape "000001" (then a 16-bit token).
constexpr uint32_t kEobBits = 0x2, kEobLength = 2;
constexpr uint32_t kEscapeBits = 0x1, kEscapeLength = 6;
// The token that ends a block, and the DC field that ends a frame.
constexpr uint16_t kEobToken = 0xFE00;
constexpr int32_t kFrameEnd = 511;

inline constexpr Code kCodes[] = {
    {0, 1, 0x3, 2},     {1, 1, 0x3, 3},     {0, 2, 0x4, 4},     {2, 1, 0x5, 4},     {0, 3, 0x5, 5},
    {3, 1, 0x7, 5},     {4, 1, 0x6, 5},     {1, 2, 0x6, 6},     {5, 1, 0x7, 6},     {6, 1, 0x5, 6},
    {7, 1, 0x4, 6},     {0, 4, 0x6, 7},     {2, 2, 0x4, 7},     {8, 1, 0x7, 7},     {9, 1, 0x5, 7},
    {0, 5, 0x26, 8},    {0, 6, 0x21, 8},    {1, 3, 0x25, 8},    {3, 2, 0x24, 8},    {10, 1, 0x27, 8},
    {11, 1, 0x23, 8},   {12, 1, 0x22, 8},   {13, 1, 0x20, 8},   {0, 7, 0xA, 10},    {1, 4, 0xC, 10},
    {2, 3, 0xB, 10},    {4, 2, 0xF, 10},    {5, 2, 0x9, 10},    {14, 1, 0xE, 10},   {15, 1, 0xD, 10},
    {16, 1, 0x8, 10},   {0, 8, 0x1D, 12},   {0, 9, 0x18, 12},   {0, 10, 0x13, 12},  {0, 11, 0x10, 12},
    {1, 5, 0x1B, 12},   {2, 4, 0x14, 12},   {3, 3, 0x1C, 12},   {4, 3, 0x12, 12},   {6, 2, 0x1E, 12},
    {7, 2, 0x15, 12},   {8, 2, 0x11, 12},   {17, 1, 0x1F, 12},  {18, 1, 0x1A, 12},  {19, 1, 0x19, 12},
    {20, 1, 0x17, 12},  {21, 1, 0x16, 12},  {0, 12, 0x1A, 13},  {0, 13, 0x19, 13},  {0, 14, 0x18, 13},
    {0, 15, 0x17, 13},  {1, 6, 0x16, 13},   {1, 7, 0x15, 13},   {2, 5, 0x14, 13},   {3, 4, 0x13, 13},
    {5, 3, 0x12, 13},   {9, 2, 0x11, 13},   {10, 2, 0x10, 13},  {22, 1, 0x1F, 13},  {23, 1, 0x1E, 13},
    {24, 1, 0x1D, 13},  {25, 1, 0x1C, 13},  {26, 1, 0x1B, 13},  {0, 16, 0x1F, 14},  {0, 17, 0x1E, 14},
    {0, 18, 0x1D, 14},  {0, 19, 0x1C, 14},  {0, 20, 0x1B, 14},  {0, 21, 0x1A, 14},  {0, 22, 0x19, 14},
    {0, 23, 0x18, 14},  {0, 24, 0x17, 14},  {0, 25, 0x16, 14},  {0, 26, 0x15, 14},  {0, 27, 0x14, 14},
    {0, 28, 0x13, 14},  {0, 29, 0x12, 14},  {0, 30, 0x11, 14},  {0, 31, 0x10, 14},  {0, 32, 0x18, 15},
    {0, 33, 0x17, 15},  {0, 34, 0x16, 15},  {0, 35, 0x15, 15},  {0, 36, 0x14, 15},  {0, 37, 0x13, 15},
    {0, 38, 0x12, 15},  {0, 39, 0x11, 15},  {0, 40, 0x10, 15},  {1, 8, 0x1F, 15},   {1, 9, 0x1E, 15},
    {1, 10, 0x1D, 15},  {1, 11, 0x1C, 15},  {1, 12, 0x1B, 15},  {1, 13, 0x1A, 15},  {1, 14, 0x19, 15},
    {1, 15, 0x13, 16},  {1, 16, 0x12, 16},  {1, 17, 0x11, 16},  {1, 18, 0x10, 16},  {6, 3, 0x14, 16},
    {11, 2, 0x1A, 16},  {12, 2, 0x19, 16},  {13, 2, 0x18, 16},  {14, 2, 0x17, 16},  {15, 2, 0x16, 16},
    {16, 2, 0x15, 16},  {27, 1, 0x1F, 16},  {28, 1, 0x1E, 16},  {29, 1, 0x1D, 16},  {30, 1, 0x1C, 16},
    {31, 1, 0x1B, 16},
};
inline constexpr int32_t kCodeCount = int32_t(sizeof kCodes / sizeof kCodes[0]);

// Zigzag position -> raster index (row * 8 + column).
inline constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The default intra quantiser matrix, raster order (entry 0 unused).
inline constexpr uint8_t kIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// 8192 / (a(u) a(v)), a(0) = 1, a(k) = sqrt(2) cos(k pi / 16), rounded:
// the transform's prescaling, raster order.
inline constexpr int32_t kScale[64] = {
    8192,  5906,  6270,  6967,  8192,  10426, 15137, 29692,  5906,  4258,  4520,  5023,  5906,
    7517,  10913, 21407, 6270,  4520,  4799,  5332,  6270,  7980,  11585, 22725,  6967,  5023,
    5332,  5925,  6967,  8867,  12873, 25251, 8192,  5906,  6270,  6967,  8192,  10426, 15137,
    29692, 10426, 7517,  7980,  8867,  10426, 13270, 19266, 37791, 15137, 10913, 11585, 12873,
    15137, 19266, 27969, 54864, 29692, 21407, 22725, 25251, 29692, 37791, 54864, 107619,
};

// A coefficient token: run in bits 10..15, signed level in bits 0..9.
constexpr uint16_t token(int32_t run, int32_t level) { return uint16_t(run << 10 | (level & 0x3FF)); }
constexpr int32_t tokenRun(uint16_t t) { return t >> 10; }
constexpr int32_t tokenLevel(uint16_t t) { return int32_t(t & 0x3FF) - (t & 0x200 ? 0x400 : 0); }

// Levels an escape can carry (-512 with run 63 would read as the end of block).
constexpr int32_t kLevelMax = 511;

// The header of a video chunk.
constexpr int32_t kHeaderSize = 24;
inline constexpr char kChunkId[5] = "mTCD";
// Quantiser scales the decoder takes.
constexpr int32_t kQuantMin = 1, kQuantMax = 31;

}  // namespace dct
