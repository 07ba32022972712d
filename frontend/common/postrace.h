// The checks the front end makes once on every race's result: tournament
// points, who is knocked out of a knockout, and the records. They work on
// the results table, a copy of the race's car records made when a result
// page opens, and each runs once per race: its pending flag is set when
// the player leaves the result pages and cleared when it has run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/common/cars.h"

constexpr int32_t Postrace_kCars = 12;
constexpr int32_t Postrace_kNoCar = 36;  // the car id of an empty slot
constexpr int32_t Postrace_kKnockoutSlots = 9;

// The results table: Postrace_kCars records, Postrace_gCount filled.
extern carObj Postrace_gResults[Postrace_kCars];
extern int32_t Postrace_gCount;

// Pending flags, 1 until the check ran for this race.
struct PostraceFlags {
  uint8_t records, lapRecord, points, knockout, stats;
};
extern PostraceFlags Postrace_gPending;
// The place (1..10) of the race record each car set, 0 none.
extern int32_t Postrace_gRecordPlaces[Postrace_kCars];

// Every check pending again (the player leaves the result pages).
void Postrace_ArmChecks();

// The results table from the race's copy (none: an empty one). Unless the
// race was a replay or demo: a human that did not finish on one machine,
// or no finishing human in a networked race, leaves every computer car
// unfinished; laps done are cut to the race's laps less one; a networked
// knockout ranks the empty slots last.
void Postrace_PrepareResults();

// The racers of the race (humans and computer cars), at least 1.
int32_t Postrace_Racers();
// Of the table.
int32_t Postrace_CarId(const carObj& car, int32_t index);
bool Postrace_Human(const carObj& car);
bool Postrace_Finished(const carObj& car);
// Race time in ticks (64 a second).
int32_t Postrace_RaceTime(const carObj& car);
// 1 when a human among the racers finished.
int32_t Postrace_HumanFinished(const carObj* cars, int32_t racers);
// The racer index at each place (order[k]: place k + 1), -1 where none.
void Postrace_FinishingOrder(const carObj* cars, int32_t racers, int32_t* order);

// Points for the places 1..8 of the racers (a human who did not finish
// gets none and ranks after everybody), and the track marked done.
void Postrace_AddTournamentPoints(const carObj* cars, int32_t racers);
// The last-placed racer (empty slots skipped) loses its knockout slot;
// a race left before its end on one machine loses the series for all.
void Postrace_EliminateKnockout(const carObj* cars, int32_t racers);
// The knockout slot of racer index car by the link mode (see the .cpp).
int32_t Postrace_KnockoutSlot(int32_t car, int32_t commMode, int32_t players);

// The knockout's end: on one machine the first two racer names become the
// players' names and the settings are saved; then the table is dropped.
void Postrace_EndKnockout();

// ---- Records ------------------------------------------------------------------------
// No record is made while a typed code is in force, in a multiplayer single
// race (race type 3), with either player's extra option on, or for a car
// beyond the regular cars and the bonus cars unlocked.

// 1 when this race may make records at all.
int32_t Postrace_RecordsAllowed();
// 1 when a record may carry the car id.
int32_t Postrace_RecordCar(int32_t carId);
// The style a record of this race is kept under (1 wild arcade, 2 arcade, 0).
int32_t Postrace_RecordStyle();

// Enters the race times that make the top ten of the race's lap count, best
// place first, each holder asked for a name and told by speech; places[car]
// gets the place 1..10. The records file is written when any was entered
// and there is room. 1 when any record was entered.
int32_t Postrace_UpdateRaceRecords(const carObj* cars, int32_t racers, int32_t* places);
// The car whose best lap counts (by the link mode) and that lap: 1 when it
// equals or beats the track's lap record.
int32_t Postrace_CheckLapRecord(const carObj* cars, int32_t* car, int32_t* lap);
// The car's lap as the track's lap record, with its holder's name (taken
// from a race record just named, else asked).
void Postrace_StoreLapRecord(const carObj* cars, int32_t car, int32_t lap);
// The name question's prompt for the car: "Player N:  Enter your name",
// N the player who set the record.
void Postrace_RecordPrompt(int32_t car, char* out, size_t size);
// Asks the record holder's name (up to 8 characters) into name (9 bytes)
// and keeps it as the car's racer name and its player's name. 1.
int32_t Postrace_AskRecordName(char* name, int32_t car);
