#include "frontend/common/fetext.h"

int32_t Text_Load(int32_t) {
  Text_Free();
  return 0;
}

void Text_Free() {}

const char* Text_String(int32_t) { return nullptr; }
