#include "game/common/race.h"

int32_t Race_Tick = 0;
int32_t Race_Sample = 0;
std::atomic<int32_t> Race_PausedFlag{0};
std::atomic<int32_t> Race_PauseFrame{0};
std::atomic<int32_t> Race_LastPauseFrame{0};
