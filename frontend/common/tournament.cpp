#include "frontend/common/tournament.h"

#include "frontend/common/fesettings.h"
#include "lib/sys/mem.h"

void Tournament_Begin() {}

void Tournament_End() {
  if (Front_gTournament) freemem(Front_gTournament);
  Front_gTournament = nullptr;
}

int32_t Tournament_RacesDone() { return 0; }
