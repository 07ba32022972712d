// Car model files: the ".geo" of each car type in the car archive, read
// into records of our own (the file's pointer slots are never used), with
// the polygons' texture numbers laid out for the car textures, the wheel
// tweaks of some types and the vertex normals of the race cars; the model
// cache of the race (one model a type, shared by its cars).
//
// A file is a 140-byte header and 32 parts, each a 52-byte header (vertex
// count, polygon count, origin, three pointer slots, a material area), its
// vertices (i16 x, y, z in 1/256 units, one padding vertex after an odd
// count) and its 12-byte polygons.
#pragma once

#include <cstdint>

#include "game/braxel/trnf.h"

enum {
  CarModel_kParts = 32,
  CarModel_kTypes = 56,     // the model cache's entries
  CarModel_kMaxVertices = 256,  // vertex indices are bytes
  CarModel_kMaxPolygons = 1024,
  CarModel_kNormals = 5000,  // the race's normals table
  CarModel_kMaxBrakeLights = 32,
};
constexpr int32_t CarModel_kFileHeader = 140;
constexpr int32_t CarModel_kPartHeader = 52;

// Polygon flag bits beyond the back end's: a four-vertex polygon, and the
// frame count in the top three bits (0 one frame).
enum { CarModel_kQuad = 2 };
inline int32_t CarModel_Frames(uint8_t flags) { return (flags >> 5) ? (flags >> 5) : 1; }

struct CarModel {
  int32_t type;
  GeomPart parts[CarModel_kParts];
  // The polygons of each part, writable (the wheels' spin frames and the
  // brake lights' frames are set in them before each car is drawn).
  GeomPolygon* polygons[CarModel_kParts];
  // Part 11's brake-light polygons (flags of 32 and more).
  int32_t brakeCount;
  GeomPolygon* brake[CarModel_kMaxBrakeLights];
  // The first polygon of each wheel's spinning part (12, 14, 16, 18), null
  // when it has none.
  GeomPolygon* tread[4];
  // Texture records one set of the car's textures takes: a record a frame
  // of every polygon, numbered in part and polygon order.
  int32_t textureRecords;
  // The bounding box of every part's vertices about its origin (16.16).
  FixVec low, high;
};

// Reads a model file image of the car type; null when it is not a model
// (*why then says why): counts, offsets and vertex indices are checked
// against the image before anything is kept.
CarModel* CarModel_Parse(const uint8_t* data, int32_t size, int32_t type, const char** why);
void CarModel_Free(CarModel* model);
// The tweaks of the file's wheels: type 4 moves the first polygon of parts
// 12 and 14 out by 5 in x; types below 15 do the same for parts 16 and 18
// when that polygon is a quad.
void CarModel_TweakWheels(CarModel* model);
// Vertex normals for the parts with polygons, at most 125 vertices and at
// most 65 polygons, from the race's normals table; a part that does not
// fit gets none.
void CarModel_BuildNormals(CarModel* model);
// Normals left in the race's table.
int32_t CarModel_NormalsFree();

// ---- The race's models -----------------------------------------------------------------

void R3DCar_InitModelCache();
void R3DCar_ResetCounters();
void R3DCar_FreeModels();
// The model of a car type from the cache, else loaded from the car archive
// ("<id>.geo") with its tweaks and normals; a model that is missing or not
// a model ends the race's load with a report naming it.
CarModel* R3DCar_LoadModel(const char* id, int32_t type);
// Models loaded since the counters were reset: race cars, and the extra
// models of traffic types above 16.
void R3DCar_ModelCounts(int32_t* race, int32_t* traffic);
