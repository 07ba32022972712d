#include "frontend/common/fesettings.h"

FeSettings Front_gSettings;
char Front_gNicknames[Front_kNicknameCount][FeSettings_kNameSize];
uint8_t* Front_gTournament;
uint8_t* Front_gKnockout;

namespace {

bool inside(int32_t offset, int32_t n) { return offset >= 0 && offset <= FeSettings_kSize - n; }

}  // namespace

uint8_t FeSettings_Byte(const FeSettings& s, int32_t offset) {
  return inside(offset, 1) ? s.bytes[offset] : 0;
}

int16_t FeSettings_Int16(const FeSettings& s, int32_t offset) {
  if (!inside(offset, 2)) return 0;
  return static_cast<int16_t>(s.bytes[offset] | s.bytes[offset + 1] << 8);
}

uint32_t FeSettings_Word32(const FeSettings& s, int32_t offset) {
  if (!inside(offset, 4)) return 0;
  const uint8_t* p = s.bytes + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint8_t* FeSettings_RacerName(FeSettings& s, int32_t i) {
  if (i < 0 || i >= FeSettings_kRacerCount) return nullptr;
  return s.bytes + FeSettings_kRacerNames + FeSettings_kNameSize * i;
}

const uint8_t* FeSettings_RacerName(const FeSettings& s, int32_t i) {
  return FeSettings_RacerName(const_cast<FeSettings&>(s), i);
}

uint32_t FeSettings_KeyMap(const FeSettings& s, int32_t i) {
  if (i < 0 || i >= FeSettings_kKeyMapWords) return 0;
  return FeSettings_Word32(s, FeSettings_kKeyMap + 4 * i);
}

uint32_t FeSettings_SplitKeyMap(const FeSettings& s, int32_t player, int32_t i) {
  if (player < 0 || player > 1 || i < 0 || i >= FeSettings_kKeyMapWords) return 0;
  return FeSettings_Word32(s, FeSettings_kSplitKeyMap + 8 * i + 4 * player);
}
