#include "game/pc/loading.h"

void Loading_Slides(int32_t) {}
void Loading_Progress(int32_t) {}
void Loading_DrawBackground() {}
