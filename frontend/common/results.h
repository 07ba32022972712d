// The result pages after a race: the summary (finishing order, race
// time, records), the lap times, the tournament standings and final, and
// the knockout results and final. They run the post-race checks
// (postrace.h) once per race and lead on through the menu engine.
#pragma once

#include <cstdint>

#include "frontend/common/screens.h"
#include "game/common/cars.h"

intptr_t Results_Summary(MenuScreen* screen);
intptr_t Results_LapTimes(MenuScreen* screen);
intptr_t Results_TournamentStandings(MenuScreen* screen);
intptr_t Results_TournamentFinal(MenuScreen* screen);
intptr_t Results_KnockoutResults(MenuScreen* screen);
intptr_t Results_KnockoutFinal(MenuScreen* screen);

// The name shown for a racer: a human's racer name, a computer car's
// nickname by its persona.
const char* Results_RacerName(int32_t car);
// The tournament order of the racer slots (best first): most points, on
// equal points a human before a computer car and of two humans the one
// placed better in the last race. places: the last race's positions.
void Results_StandingsOrder(const int32_t* points, const bool* human, const int32_t* places, int32_t racers,
                            int32_t* order);
// The bonus cars unlocked by a final standing (0-based) from those
// unlocked before: never fewer.
int32_t Results_BonusCarsAfter(int32_t standing, int32_t before);
// The standings' spoken clip for a human at standing 0..2 (null for any
// other): split screen's player 0 and 1 have their own, -1 the others.
const char* Results_StandingsClip(int32_t standing, int32_t splitPlayer);
// Vertical offset of the lap table for a lap count.
int32_t Results_LapTableOffset(int32_t laps);

// The knockout speech after a race for the humans of this machine (cars
// of the results table; playerTwoAlone: a split screen's player two raced
// on alone). Reads the knockout slots after the race's elimination.
const char* Results_KnockoutClip(const carObj* cars, int32_t racers, bool playerTwoAlone);

// The knockout's race link between result pages, by checkpoint packets:
// ready (a client going on), go (the host, once every client is ready),
// quit (any machine leaving ends the series on all).
enum : int16_t { Results_kCheckpointGo = 1, Results_kCheckpointReady = 2, Results_kCheckpointQuit = 22 };
enum : int32_t { Results_kLinkStay = 0, Results_kLinkGoOn = 1, Results_kLinkOver = 2 };
// Each frame (goOn 0): over once another machine quit or the link is lost.
// Going on (goOn 1): over as well when this machine's human is out; else
// ready is told and, with message 776 up and the system tasks running,
// the step waits for the others, then goes on; Esc while it waits stays.
// Without a link going on is at once.
int32_t Results_KnockoutLinkStep(int32_t goOn);
