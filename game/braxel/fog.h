// The race's table fog: twenty exponential fog tables of rising density per
// track, and per view a fog colour and one of the tables chosen from the
// track and the slice its tracker stands on, so that tunnels and covered
// stretches darken or lighten the fog gradually as a car nears and leaves
// them. The fog reaches the driver through the 3D-card entries of the
// compatibility module (include/compat.h); setters that are asked for what
// is already set do nothing.
#pragma once

#include <cstdint>

constexpr int32_t Fog_kTables = 20;
constexpr int32_t Fog_kTableBytes = 64;

// At track load: current table -1 and colour 0, table fog on, the track's
// colour and densities, the tables built, table 0 selected.
void Fog_InitTrack(int32_t track);
// Table i = an exponential fog of density d0 + i (d1 - d0) / 20.
void Fog_BuildTables(float d0, float d1);
// n held to 0..19.
void Fog_SelectTable(int32_t n);
void Fog_SetColour(uint32_t colour);
void Fog_SetColourAndTable(uint32_t colour, int32_t n);
uint32_t Fog_GetColour();
// The fog of the view being drawn: main views 0, the rear-view mirror 1.
void Fog_SetForView(int32_t mirror);

// The track the fog was set up for (-1 none), the current table (-1 none).
int32_t Fog_Track();
int32_t Fog_CurrentTable();
// The density a track's table n is built with.
float Fog_Density(int32_t track, int32_t n);

// The colour and table of a view on a track at slice s, as the rules give
// them (colour 0: unchanged; table -1: unchanged).
struct FogChoice {
  uint32_t colour;
  int32_t table;
};
FogChoice Fog_ForSlice(int32_t track, int32_t s, int32_t mirror);
