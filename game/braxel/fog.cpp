/*
 * Chooses the fog colour and density table from the track slice a view is on and passes them to
 * the Glide extensions. Fog_InitTrack comes first: it builds the tables for the track, and until
 * then Fog_SetForView does nothing. After that Fog_ForSlice makes the choice and Fog_SetForView
 * applies it. gFog remembers the last colour and table, so that only changes reach the driver.
 */
#include "game/braxel/fog.h"

#include <algorithm>
#include <cstring>

#include "include/compat.h"
#include "game/braxel/trackrender.h"

namespace {

struct FogState {
  uint8_t tables[Fog_kTables][Fog_kTableBytes];
  int32_t track = -1;
  // -1 means that no table has been selected yet, so the next selection always goes through.
  int32_t table = -1;
  uint32_t colour = 0;
  float d0 = 0, d1 = 0;
};
FogState gFog;

struct TrackFog {
  uint32_t colour;
  float d0, d1;
};
TrackFog trackFog(int32_t track) {
  switch (track) {
    case 0:
      return {0xFF000204u, 0.008f, 0.028f};
    case 2:
      return {0xFFCC6134u, 0.002f, 0.022f};
    case 4:
      return {0xFF848284u, 0.002f, 0.022f};
    case 5:
      return {0xFF7D8084u, 0.003f, 0.023f};
    case 6:
      return {0xFFBDBD86u, 0.002f, 0.022f};
    case 7:
      return {0xFF848284u, 0.005f, 0.025f};
    case 8:
      return {0xFF000204u, 0.003f, 0.023f};
    default:
      // Tracks 1 and 3 and unknown numbers share these values.
      return {0xFF848284u, 0.003f, 0.023f};
  }
}

// A slice range (inclusive) with its colour and table; tried in order.
struct Range {
  int32_t lo, hi;
  uint32_t colour;
  int32_t table;
};

// The first range holding s, or null.
template <size_t N>
const Range* find(const Range (&ranges)[N], int32_t s) {
  // Ranges overlap, so their order decides. On track 4 slice 1300 lies in both 1290..1340 and
  // 1063..1365 and takes the first, colour 0xFF A82906 with table 10.
  for (const Range& r : ranges)
    if (s >= r.lo && s <= r.hi) return &r;
  return nullptr;
}

// Track 0: a darker colour through its covered stretch.
constexpr Range kTrack0[] = {
    {549, 582, 0xFF3E3E3Eu, 0}, {548, 583, 0xFF3D3D3Du, 0}, {546, 584, 0xFF3C3C3Cu, 0}, {541, 589, 0xFF3B3B3Bu, 0},
    {531, 599, 0xFF383838u, 0}, {521, 609, 0xFF2E2E2Eu, 0}, {516, 614, 0xFF282828u, 0}, {511, 619, 0xFF202020u, 0},
    {509, 626, 0xFF181818u, 0}, {506, 624, 0xFF101010u, 0}, {501, 629, 0xFF0E0E0Eu, 0}, {496, 639, 0xFF0D0D0Du, 0},
    {491, 644, 0xFF0C0C0Cu, 0}, {486, 654, 0xFF080808u, 0}, {481, 649, 0xFF060606u, 0},
};
// Track 4: the same for the mirror; colour and table change together.
constexpr Range kTrack4[] = {
    {606, 752, 0xFF828490u, 14}, {604, 753, 0xFF82848Fu, 13}, {601, 754, 0xFF82848Eu, 12},
    {599, 755, 0xFF82848Du, 11}, {596, 756, 0xFF82848Cu, 10}, {594, 757, 0xFF82848Bu, 9},
    {591, 758, 0xFF82848Au, 8},  {589, 759, 0xFF828489u, 7},  {586, 760, 0xFF828488u, 6},
    {584, 761, 0xFF828487u, 4},  {581, 762, 0xFF828486u, 3},  {579, 763, 0xFF828485u, 2},
    {576, 764, 0xFF828484u, 1},
    {1290, 1340, 0xFFA82906u, 10}, {1289, 1341, 0xFF982506u, 10}, {1288, 1342, 0xFF882106u, 10},
    {1287, 1343, 0xFF781D06u, 10}, {1286, 1344, 0xFF681906u, 10}, {1285, 1345, 0xFF581506u, 10},
    {1284, 1346, 0xFF481106u, 10}, {1283, 1347, 0xFF380D06u, 10}, {1282, 1348, 0xFF280906u, 10},
    {1281, 1349, 0xFF180506u, 10},
    {1063, 1365, 0xFF030303u, 11}, {1062, 1366, 0xFF030303u, 10}, {1061, 1367, 0xFF030303u, 9},
    {1060, 1368, 0xFF030303u, 8},  {1059, 1369, 0xFF030303u, 7},  {1058, 1370, 0xFF030303u, 6},
    {1057, 1371, 0xFF030303u, 5},  {1056, 1372, 0xFF030303u, 4},  {1055, 1373, 0xFF030303u, 3},
    {1054, 1374, 0xFF030303u, 2},  {1053, 1375, 0xFF030303u, 1},
    {1052, 1376, 0xFF030303u, 0}, {1051, 1377, 0xFF070707u, 0}, {1050, 1378, 0xFF131313u, 0},
    {1049, 1378, 0xFF1F1F1Fu, 0}, {1048, 1379, 0xFF2B2B2Bu, 0}, {1047, 1380, 0xFF373737u, 0},
    {1046, 1381, 0xFF434343u, 0}, {1045, 1382, 0xFF4F4F4Fu, 0}, {1044, 1383, 0xFF5B5B5Bu, 0},
    {1043, 1384, 0xFF676767u, 0}, {1042, 1385, 0xFF737373u, 0}, {1041, 1386, 0xFF7F7F7Fu, 0},
    {1040, 1387, 0xFF818081u, 0}, {1039, 1388, 0xFF828182u, 0}, {1038, 1389, 0xFF838283u, 0},
};
// Each slice outwards adds 8 to every colour channel: 1534 starts with 25282C and 1533 with
// 2D3034. One step past the last range is 7D8084, the track's plain colour, so the change has no
// jump.
constexpr Range kTrack5[] = {
    {1534, 1706, 0xFF25282Cu, 0}, {1533, 1707, 0xFF2D3034u, 0}, {1532, 1708, 0xFF35383Cu, 0},
    {1531, 1709, 0xFF3D4044u, 0}, {1530, 1710, 0xFF45484Cu, 0}, {1529, 1711, 0xFF4D5054u, 0},
    {1528, 1712, 0xFF55585Cu, 0}, {1527, 1713, 0xFF5D6064u, 0}, {1526, 1714, 0xFF65686Cu, 0},
    {1525, 1715, 0xFF6D7074u, 0}, {1524, 1716, 0xFF75787Cu, 0},
};
// Track 7: the main view's table only.
constexpr Range kTrack7[] = {
    {1376, 1524, 0, 9}, {1351, 1549, 0, 8}, {1326, 1574, 0, 7}, {1301, 1599, 0, 6}, {1276, 1624, 0, 4},
    {1251, 1649, 0, 3}, {1226, 1674, 0, 2}, {1206, 1749, 0, 1},
};

void fogTable(int32_t n) {
  // The extension pointers may be null; the choice is then still recorded in gFog but nothing is
  // sent.
  if (Glide_gExtensions.fogtable) Glide_gExtensions.fogtable(gFog.tables[n]);
}

}  // namespace

void Fog_InitTrack(int32_t track) {
  gFog.track = track;
  // Forgetting the old table and colour makes the setters below send theirs even when they match
  // the previous track's.
  gFog.table = -1;
  gFog.colour = 0;
  if (Glide_gExtensions.fogmode) Glide_gExtensions.fogmode(2);
  const TrackFog f = trackFog(track);
  Fog_SetColour(f.colour);
  // Must come before the selection, which sends the table's bytes as they are at that moment.
  Fog_BuildTables(f.d0, f.d1);
  Fog_SelectTable(0);
}

void Fog_BuildTables(float d0, float d1) {
  gFog.d0 = d0, gFog.d1 = d1;
  for (int32_t i = 0; i < Fog_kTables; i++) {
    std::memset(gFog.tables[i], 0, sizeof gFog.tables[i]);
    // Densities rise from d0 in steps of a twentieth of the span: on track 0, table 10 gets 0.008
    // + 10 * 0.020 * 0.05 = 0.018. Without the extension the tables stay zero. Rebuilding alone
    // sends nothing to the driver.
    if (Glide_gExtensions.foggenerateexp)
      Glide_gExtensions.foggenerateexp(gFog.tables[i], d0 + float(i) * (d1 - d0) * 0.05f);
  }
}

void Fog_SelectTable(int32_t n) {
  // Clamped first, so an out-of-range number is compared and stored as the table really used.
  n = std::clamp(n, 0, Fog_kTables - 1);
  if (n == gFog.table) return;
  gFog.table = n;
  fogTable(n);
}

void Fog_SetColour(uint32_t colour) {
  if (colour == gFog.colour) return;
  gFog.colour = colour;
  if (Glide_gExtensions.fogcolorvalue) Glide_gExtensions.fogcolorvalue(colour);
}

void Fog_SetColourAndTable(uint32_t colour, int32_t n) {
  Fog_SetColour(colour);
  Fog_SelectTable(n);
}

uint32_t Fog_GetColour() { return gFog.colour; }
int32_t Fog_Track() { return gFog.track; }
int32_t Fog_CurrentTable() { return gFog.table; }

float Fog_Density(int32_t track, int32_t n) {
  const TrackFog f = trackFog(track);
  // Repeats the formula of Fog_BuildTables and must change along with it. It works from the track
  // number and does not need the tables built.
  return f.d0 + float(std::clamp(n, 0, Fog_kTables - 1)) * (f.d1 - f.d0) * 0.05f;
}

FogChoice Fog_ForSlice(int32_t track, int32_t s, int32_t mirror) {
  // Where the ranges do not choose a table, the mirror gets table 19 and the main view table 0.
  const int32_t plain = mirror ? 19 : 0;
  const Range* r = nullptr;
  switch (track) {
    case 0:
      r = find(kTrack0, s);
      return {r ? r->colour : 0xFF000204u, plain};
    case 4:
      r = find(kTrack4, s);
      // The range sets the table for both views, so mirror has no effect on this track.
      return {r ? r->colour : 0xFF848284u, r ? r->table : 0};
    case 5:
      r = find(kTrack5, s);
      return {r ? r->colour : 0xFF7D8084u, plain};
    case 7:
      r = find(kTrack7, s);
      // Colour 0 tells Fog_SetForView to keep the current colour. Slice 1400 gives table 9 in the
      // main view and 19 in the mirror.
      return {0, mirror ? 19 : (r ? r->table : 0)};
    default:
      return {0, plain};
  }
}

void Fog_SetForView(int32_t mirror) {
  // Colour and table are shared by all views, so a view drawn without this call keeps the fog of
  // the one before.
  if (gFog.track < 0) return;  // no track set up
  const FogChoice c = Fog_ForSlice(gFog.track, BW_ViewTrackerSlice(), mirror);
  if (c.colour) Fog_SetColour(c.colour);
  if (c.table >= 0) Fog_SelectTable(c.table);
}
