// The track records the front end keeps per track (lap and race records).
// The records files are not read yet: no track has a record.
#pragma once

#include <cstdint>

// The lap-record time (ticks) of the track with that statistics index; 0
// when it has none.
int32_t Stattool_GetLapRecord(int32_t statIndex);
