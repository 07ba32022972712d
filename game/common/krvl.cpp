#include "game/common/krvl.h"

#include "lib/sys/thread.h"

int Krvl_Main(int, char**) {
  initthreads();
  return 0;
}
