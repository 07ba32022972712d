#include "frontend/common/stattool.h"

int32_t Stattool_GetLapRecord(int32_t) { return 0; }
