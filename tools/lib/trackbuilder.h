// Track builder: turns a centre-line description into the files of one
// track (stream, collection, draw counts, AI speed tables, smackable
// placement) and keeps the geometry it made, so tests can say where a
// point lies without asking the reader.
//
// All arithmetic is integer (16.16 through the maths module), so the same
// description gives the same bytes on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/sys/fixmath.h"

namespace trackbuilder {

// Slices are this far apart along the centre line, unless a track says
// otherwise.
constexpr Fixed kSliceLength = 4 * kFixOne;

enum class Profile {
  flat,   // height kept
  slope,  // height changes evenly by rise over the segment
  crest,  // rises to rise at the middle and back down (a parabola)
};

struct Segment {
  int32_t slices = 0;
  Angle16 turn = 0;  // heading change over the segment; positive turns right
  Profile profile = Profile::flat;
  Fixed rise = 0;
  uint8_t leftSide = 1;  // wall kinds; 2 is an enclosed side (tunnel)
  uint8_t rightSide = 1;
  uint8_t music = 0;   // interactive-music section of its slices
  uint8_t speed = 50;  // AI racer speed, metres per second
};

// Explicit link slices of one slice's row (-1 none). They replace the
// automatic links of that slice.
struct Link {
  int32_t slice;
  int16_t a;
  int16_t b;
};

// Trackside object of item 11, placed beside slice's point.
struct Object {
  int32_t slice;
  Fixed lateral;  // along the right vector
  Fixed radius;
  uint16_t state;
  uint8_t kind;  // 2 knockable
};

struct Smackable {
  int32_t type;
  int32_t slice;
  Fixed lateral;
  Angle16 yaw;
};

// Surface kind byte of one road polygon (the row's polygon p, counted from
// the right edge).
struct SurfaceMark {
  int32_t slice;
  int32_t polygon;
  uint8_t kind;
};

// ---- What the renderer draws beside the road ----------------------------------

// A texture attribute of the collection file: the first texture of the
// track's texture file it draws with, the renderer's flags (0x04 animated,
// 0x10 two-sided, 0x20, 0x40), the variant flags (0x10 mirrored across,
// ...), frames and ticks per frame of an animated texture.
struct TextureAttr {
  uint16_t first = 0;
  uint8_t flags = 0;
  uint8_t variants = 0;
  uint8_t frames = 1;
  uint8_t ticks = 0;
};

// The texture numbers (attribute indexes) and shading words the road's
// polygons draw with. A negative shade keeps the plain track's values (0,
// and each lane polygon its index from the right edge).
struct Look {
  uint16_t road = 0;  // the whole road in one quad (the far bands)
  uint16_t laneOuterRight = 0, laneOuterLeft = 0, laneInner = 0;
  uint16_t wall = 1, wallLeft = 1;
  uint16_t tunnelWall = 1, tunnelWallLeft = 1;
  uint16_t ceiling = 2;
  uint16_t verge = 0;
  int32_t shade = -1;
  int32_t tunnelShade = -1;
};

// An object's shape: vertices in 1/256 units about its position, and
// polygons of four vertex indexes (drawn as the renderer orders them: the
// texture's top-left corner at the second index, top-right at the first,
// bottom-right at the fourth, bottom-left at the third).
struct ObjectPoly {
  uint16_t texture;
  uint16_t shade;
  uint8_t v[4];
};
struct ObjectShape {
  std::vector<std::array<int16_t, 3>> vertices;
  std::vector<ObjectPoly> polygons;
};

// A keyed animation: keys every ticksPerKey ticks, positions (Fixed, about
// the object) and rotations (quaternions in 2.14, the scalar last).
struct AnimKeyDesc {
  FixVec position;
  int16_t q[4];
};
struct KeyedAnimation {
  uint16_t ticksPerKey = 6;
  std::vector<AnimKeyDesc> keys;
};

// A scenery object beside slice's point: lateral along the right vector,
// height up; type 1 static, 3 playing animation index, 4 movable (index:
// its object state entry); list 0, 1 or 2: the chunk's first, second or
// third object list (items 7, 18, 19).
struct Scenery {
  int32_t slice;
  Fixed lateral;
  Fixed height;
  uint8_t type;
  uint16_t shape;
  uint8_t index = 0;
  int32_t list = 0;
};

struct TrackDesc {
  int32_t number = 0;
  Angle16 startHeading = 0;  // 0 along +z, 0x4000 along +x
  Fixed sliceLength = kSliceLength;
  std::vector<Segment> segments;
  int32_t slicesPerChunk = 4;
  int32_t chunksPerMeta = 4;
  int32_t lanesLeft = 2;
  int32_t lanesRight = 2;
  int32_t laneWidth = 8;  // half metres
  Fixed wallHeight = kFixOne;
  Fixed tunnelHeight = 6 * kFixOne;
  uint8_t surfaceKind = 1;
  // Rows link to the nearest slice of another part of the loop whose point
  // lies within the road width (where the loop meets itself).
  bool autoLinks = true;
  std::vector<Link> links;
  std::vector<SurfaceMark> surfaceMarks;
  std::vector<Object> objects;
  std::vector<Smackable> smackables;
  int32_t visibleAhead = 12;
  int32_t visibleBehind = 4;
  Fixed visibleRadius = 48 * kFixOne;  // other chunks whose centre is this near are listed too
  int32_t textureAttributes = 3;

  // The renderer's dressing; the plain track has none of it.
  std::vector<TextureAttr> attributes;  // empty: textureAttributes plain ones
  std::vector<uint8_t> textureArt;      // the texture file; empty: textureFile(textureAttributes)
  Look look;
  Fixed vergeWidth = 0;  // a verge outside each wall top; 0 none
  bool strips = false;   // lane markings as road strips (item 9)
  std::vector<ObjectShape> shapes;
  std::vector<KeyedAnimation> animations;
  std::vector<Scenery> scenery;  // in the chunks
  std::vector<Scenery> globals;  // the track's global objects (collections 7 and 8)
};

// One slice as built: the exact values the collection file holds, plus the
// quantised world positions of its cross-section (the near edge of its row).
struct BuiltSlice {
  FixVec point;
  FixVec up, forward, right;  // unit vectors before byte rounding
  int8_t upb[3], forwardb[3], rightb[3];
  int32_t chunk;
  uint8_t sides;
  int16_t linkA, linkB;
  uint8_t music;
  // Road boundaries from the right edge to the left edge, then the right and
  // left wall tops, as the stream stores them (quantised to 1/256 about the
  // centre of the owning chunk), and the verges' outer edges.
  std::vector<FixVec> boundary;
  FixVec wallTop[2];
  FixVec vergeEdge[2];
};

struct BuiltChunk {
  int32_t number;
  int32_t firstSlice;
  int32_t sliceCount;
  int32_t meta;
  FixVec centre;
  int32_t fileOffset;  // of the chunk record in the stream
  int32_t polyCounts[6];
  int32_t seamVertices, ownVertices;
  std::vector<int16_t> visible;
};

struct BuiltTrack {
  TrackDesc desc;
  std::vector<BuiltSlice> slices;
  std::vector<BuiltChunk> chunks;
  int32_t metaCount = 0;
  int32_t rowPolygons = 0;  // road polygons across one row

  std::vector<uint8_t> stream;      // .trk
  std::vector<uint8_t> collection;  // .col
  std::vector<uint8_t> distances;   // .dis
  std::vector<uint8_t> racerSpeeds;
  std::vector<uint8_t> speedLine;
  std::vector<uint8_t> placement;  // smackables
  std::vector<uint8_t> textures;   // "0.qfs": one shape per texture attribute

  int32_t sliceCount() const { return int32_t(slices.size()); }
  int32_t next(int32_t s) const { return s + 1 == sliceCount() ? 0 : s + 1; }
  // World corners 0..3 of road polygon p (from the right edge) of slice s's
  // row: 0 near-left, 1 near-right, 2 far-right, 3 far-left.
  void rowCorners(int32_t s, int32_t p, FixVec out[4]) const;
  // A point inside that polygon: along and across are fractions (16.16) of
  // the way from the near to the far edge and from its right to its left
  // side.
  FixVec rowPoint(int32_t s, int32_t p, Fixed along, Fixed across) const;
  // A point on the row at a lateral offset from the centre line (along the
  // slice's right vector), a fraction along the slice.
  FixVec sidePoint(int32_t s, Fixed along, Fixed lateral) const;
  // Slices where the loop meets itself: pairs (s, t), s < t, nearest to one
  // another, one per place.
  std::vector<std::pair<int32_t, int32_t>> crossings() const;
};

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws BuildError when the description cannot be built (no slices, turns
// that do not close the loop, geometry outside a chunk's range, too many
// vertices or chunks).
BuiltTrack build(const TrackDesc& desc);

// The world position of a scenery object.
FixVec sceneryPosition(const BuiltTrack& t, const Scenery& o);

// The demonstration track: a figure of eight of 644 slices whose two
// straights cross at grade (a junction, with link slices), a crest in the
// first loop, and a slope up into a tunnel and down again in the second.
TrackDesc figureEight(int32_t number);

// The short track: a flat ring turning right all the way at one rate, walls
// on both sides, so that a car held at one steering angle and speed goes
// round it lap after lap. The game counts a lap only on a track of more
// than 500 slices, so its slices are 5/8 m apart (a lap of 350 m).
constexpr int32_t kRingSlices = 560;
TrackDesc ring(int32_t number);

// The track texture file of count textures: 8-bit shapes "t000".. of
// textureWidth(i) x textureHeight(i), pixels all i, then "!pal" (1x1) whose
// palette of 256 8-bit triplets has entry k = k, 255 - k, k / 2.
std::vector<uint8_t> textureFile(int32_t count);
inline int32_t textureWidth(int32_t i) { return 8 << (i % 4); }
inline int32_t textureHeight(int32_t i) { return 64 >> (i % 3); }

// File names as the game forms them ("%sTr%02d%s" and "%sSm%02d%s").
std::string trackFileName(int32_t number, const std::string& suffix);
std::string placementFileName(int32_t number);
// The AI speed files: "Tr%02d%s.%s", suffix "b" for a backward track.
std::string speedFileName(int32_t number, bool backward, const std::string& extension);

struct OutputFolders {
  std::string track;   // .trk, .col, .dis
  std::string data;    // smackable placement; empty: not written
  std::string speeds;  // AI speed files; empty: not written
  // One extension per handling style; the AI module chooses them.
  std::vector<std::string> racerExtensions{"spd"};
  std::vector<std::string> lineExtensions{"lin"};
};

// Writes the files (the texture file with the track's) into host folders (created when missing). Returns false,
// with a message, when one cannot be written.
bool writeFiles(const BuiltTrack& track, const OutputFolders& folders, std::string* error);

}  // namespace trackbuilder
