// The hand-off list the front end builds for a race: the settings record
// turned into the set-up's tag records (gamesetup.h), with the computer
// opponents and traffic chosen, their colours and personas, the starting
// grid of tournaments and knockouts, the control bindings and the typed
// codes' flag word.
#pragma once

#include <cstdint>

// Network checkpoint 24, then the list written over the block from its
// start (grown to 64 KB for it) and the block shrunk to it. Without the
// menus (the program racing its text setup) the block is the text setup's
// list and stays as it is.
void* Front_BuildDataStream(void* block);
// The list into words (capacity of them, the end word included); the
// words written, 0 when it does not fit.
int32_t Front_WriteDataStream(int32_t* words, int32_t capacity);

int32_t Front_RacerInRace(int32_t slot);
int32_t Front_RaceLaps();
// The finishing places of a network knockout race recomputed.
void Front_NetPlaces();

// The track id of a track index (0 for an index outside 0..7).
int32_t Front_TrackId(int32_t trackIndex);
int32_t Front_OpponentCar(int32_t i);
int32_t Front_OpponentPersona(int32_t i);
// Resets the traffic picks of a race; the next pick and its colour.
void Front_ClearTrafficPicks();
int32_t Front_TrafficCar();
int32_t Front_TrafficColour();
// A binding passed through the steering response (0..3): analog bindings
// get their low end moved toward the high end.
uint32_t Front_SteeringScale(uint32_t binding, int32_t response);
// The ramp flags from the bindings: a control bound to a key ramps, and so
// does one whose axis binding the race drives by its default key.
void Front_RecomputeRamps();
// The next byte of the game's random table at the front end's position.
uint8_t Front_NextRandomByte();

// Added to the single races' opponent personas; drawn at every front-end
// entry.
extern int32_t Front_gPersonaBase;
// The finishing places of the last race by racer slot, 9 none (knockout)
// and of the tournament's racers.
extern uint8_t Front_gKnockoutPlaces[9];
extern uint8_t Front_gTournamentPlaces[8];
// 1 while the race was chosen in the menus (the list is the front end's).
extern int32_t Front_gMenusChoseRace;
