// Race loop state read by the schedules, the input sampling and the sim
// queue. The loop itself (and the rest of its state) lives here too.
#pragma once

#include <atomic>
#include <cstdint>

// 64 Hz simulation tick counter; main thread only.
extern int32_t Race_Tick;
// Index of the next input sample the loop handles; main thread only.
extern int32_t Race_Sample;
// 1 while the race is paused; the input thread reads it.
extern std::atomic<int32_t> Race_PausedFlag;
// Frame at which every machine pauses (0 = none pending); written by the
// pause-control packet handler, on the host under the sim-queue lock.
extern std::atomic<int32_t> Race_PauseFrame;
// Frame of the previous pause (32 after a queue reset).
extern std::atomic<int32_t> Race_LastPauseFrame;
