// The result pages after a race: the summary (finishing order, race
// time, records), the lap times, the tournament standings and final, and
// the knockout results and final. They run the post-race checks
// (postrace.h) once per race and lead on through the menu engine.
#pragma once

#include <cstdint>

#include "frontend/common/screens.h"

// A page's frame loop: poll (when given) each pass, its result ending the
// loop; draw (the whole page, presented after) when something changed;
// keys at most once per 15 ticks to onkey until it gives a result.
using Results_DrawFn = void (*)(MenuScreen*);
using Results_KeyFn = intptr_t (*)(MenuScreen*, int32_t key);
using Results_PollFn = intptr_t (*)(MenuScreen*);
intptr_t Results_RunPage(MenuScreen* screen, Results_DrawFn draw, Results_KeyFn onkey, Results_PollFn poll);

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
