// Car model writer: the ".geo" model files of the car archive (a 140-byte
// header, then 32 parts, each a 52-byte header with its counts, origin,
// three pointer slots the game fills and a material area, its vertices and
// its polygons), the helpers that build parts out of faces, and the demo
// models of every car type: race cars, traffic, buses and trucks, and the
// trackside objects, each with its three levels of detail.
//
// Model units are 1/256 of a world unit. A face is given by its corners as
// seen from outside, counter-clockwise from the bottom left of its texture;
// it is stored with the reversed-winding flag, which makes it face out with
// its texture upright.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/bigwriter.h"

namespace carmodel {

constexpr int32_t kParts = 32;
constexpr int32_t kFileHeader = 140;
constexpr int32_t kPartHeader = 52;
constexpr int32_t kVertexBytes = 6;
constexpr int32_t kPolygonBytes = 12;
constexpr int32_t kUnit = 256;  // model units per world unit

// Polygon flags; the top three bits count the texture frames (0 one).
enum : uint8_t { kTriangle = 0x01, kQuad = 0x02, kReversed = 0x04, kTwoSided = 0x10 };
constexpr uint8_t frameFlags(int32_t frames) { return uint8_t((frames & 7) << 5); }

// Part roles.
enum : int32_t {
  kPartHullTop = 0,
  kPartCabin = 1,
  kPartFloor = 2,
  kPartNose = 3,
  kPartRear = 4,
  kPartRightSide = 5,
  kPartLeftSide = 6,
  kPartFrontBumper = 7,
  kPartRearBumper = 8,
  kPartAnimated = 9,
  kPartMirrors = 10,
  kPartBrakeLights = 11,
  kPartWheels = 12,  // 12/13 front right, 14/15 front left, 16/17 rear right, 18/19 rear left: disc, then tread
  kPartMiddle = 20,  // 20..23 the middle detail
  kPartLow = 24,     // 24, 25 the low detail
};

struct Vertex {
  int16_t x, y, z;
};

struct Polygon {
  uint8_t flags = kQuad;
  uint8_t frame = 0;
  uint16_t texture = 0;
  uint8_t index[4] = {};
  char name[4] = {};
};

struct Part {
  int32_t origin[3] = {0, 0, 0};  // 16.16 world units
  std::vector<Vertex> vertices;
  std::vector<Polygon> polygons;
  uint8_t material[20] = {};  // the game fills it from its own tables
};

struct Model {
  uint8_t header[kFileHeader] = {};
  Part parts[kParts];
};

// The file's bytes (little-endian; a padding vertex after an odd count).
std::vector<uint8_t> encode(const Model& model);

// ---- Building parts -----------------------------------------------------------------

struct P3 {
  int32_t x, y, z;  // model units
};

// The vertex of part at p (an existing one when the part has it); -1 when
// the part is full (256 vertices) or p does not fit 16 bits.
int32_t vertex(Part& part, P3 p);
// A quad: corners counter-clockwise from outside, bottom-left first.
void face(Part& part, P3 bl, P3 br, P3 tr, P3 tl, const char* name, uint8_t extra = 0);
void tri(Part& part, P3 a, P3 b, P3 c, const char* name, uint8_t extra = 0);
// The faces of an axis-aligned box that have a name (order: right, left,
// top, bottom, front, rear; null leaves a face out).
struct BoxNames {
  const char* right = nullptr;
  const char* left = nullptr;
  const char* top = nullptr;
  const char* bottom = nullptr;
  const char* front = nullptr;
  const char* rear = nullptr;
};
void box(Part& part, P3 low, P3 high, const BoxNames& names, uint8_t extra = 0);

// ---- Demo models ----------------------------------------------------------------------

// The model of a car type 0..55.
Model demoModel(int32_t type);
// The archive entry of a type's model: its id and ".geo".
std::string entryName(int32_t type);
// One entry for each id of types 0..55.
std::vector<BigEntry> demoEntries();

// Texture names the demo models use; the car art gives a shape for each
// (frames step the second character).
namespace names {
inline constexpr const char* kPaint = "p0nt";
inline constexpr const char* kSide = "s0de";
inline constexpr const char* kNose = "n0se";
inline constexpr const char* kTail = "t0il";  // two frames: lights off, braking
inline constexpr const char* kGlass = "g0ls";
inline constexpr const char* kRim = "r0im";  // four frames: three spoke positions, then a blur
inline constexpr const char* kTread = "t0rd";
inline constexpr const char* kDark = "d0rk";
inline constexpr const char* kWing = "w0ng";
inline constexpr const char* kBusSide = "b0sd";
inline constexpr const char* kBusFront = "b0fr";
inline constexpr const char* kBusWindow = "b0wn";
inline constexpr const char* kWood = "l0og";
inline constexpr const char* kWoodEnd = "l1og";  // the log's cut ends (a name of its own)
inline constexpr const char* kCrate = "c0rt";
inline constexpr const char* kKeg = "k0eg";
inline constexpr const char* kKegTop = "k1eg";
}  // namespace names

}  // namespace carmodel
