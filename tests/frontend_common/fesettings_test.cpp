/*
 * Checks the settings accessors against the raw bytes of the 684-byte record, so that a setter and
 * getter sharing the same mistake cannot hide it. The first test works at the record's two ends,
 * then compares a snapshot to show that out-of-range calls change nothing. The second pins fields
 * and table entries to fixed file offsets.
 */
#include "frontend/common/fesettings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Little-endian at the record's edges; nothing reads or writes past them.
TEST(FeSettingsTest, RawAccessStaysInsideTheRecord) {
  FeSettings s;
  std::memset(s.bytes, 0, sizeof s.bytes);
  // 680 is the last offset where four bytes fit, filling 680 to 683.
  FeSettings_SetWord32(s, 680, 0x44332211);
  EXPECT_EQ(s.bytes[680], 0x11);
  EXPECT_EQ(s.bytes[683], 0x44);
  EXPECT_EQ(FeSettings_Word32(s, 680), 0x44332211u);
  EXPECT_EQ(FeSettings_Int16(s, 682), 0x4433);
  FeSettings_SetInt16(s, 0, -2);
  EXPECT_EQ(s.bytes[0], 0xFE);
  EXPECT_EQ(s.bytes[1], 0xFF);
  EXPECT_EQ(FeSettings_Int16(s, 0), -2);

  // Taken after the edge writes, so both ends hold nonzero bytes that a stray write would disturb.
  FeSettings before = s;
  for (int32_t at : {-1, 681, 684, 100000}) FeSettings_SetWord32(s, at, 0xFFFFFFFF);
  for (int32_t at : {-1, 683, 684}) FeSettings_SetInt16(s, at, -1);
  for (int32_t at : {-1, 684}) FeSettings_SetByte(s, at, 9);
  // A bad index can still point inside the record: colour 15 of player 0 would be 0x021 + 15 =
  // 0x030, the extra field.
  FeSettings_SetKeyMap(s, 10, 1);
  FeSettings_SetKeyMap(s, -1, 1);
  FeSettings_SetSplitKeyMap(s, 2, 0, 1);
  FeSettings_SetColour(s, 0, 15, 1);
  FeSettings_SetColour(s, 2, 0, 1);
  FeSettings_SetCalibration(s, 4, 0, 0, 1);
  FeSettings_SetCalibration(s, 0, 2, 0, 1);
  FeSettings_SetCalibration(s, 0, 0, 6, 1);
  FeSettings_SetNetCar(s, 11, 0, 1);
  FeSettings_SetNetCar(s, 0, 8, 1);
  EXPECT_EQ(std::memcmp(before.bytes, s.bytes, sizeof s.bytes), 0);
  EXPECT_EQ(FeSettings_Word32(s, 681), 0u);
  EXPECT_EQ(FeSettings_Byte(s, -1), 0);
  EXPECT_EQ(FeSettings_BytePtr(s, 684), nullptr);
  EXPECT_EQ(FeSettings_BytePtr(s, 683), s.bytes + 683);
  EXPECT_EQ(FeSettings_PlayerName(s, 2), nullptr);
  EXPECT_EQ(FeSettings_RacerName(s, 8), nullptr);
}

// The two players' fields by their file offsets, and the tables' strides.
TEST(FeSettingsTest, FieldsLandAtTheirFileOffsets) {
  using F = FeSettings_PlayerField;
  // The distance between the players varies: 0x1b for car, 0x1a for steering, 0x1c for
  // rampSteering.
  const struct {
    F field;
    int32_t p1, p2;
  } cases[] = {
      {F::car, 0x01f, 0x03a},           {F::transmission, 0x020, 0x03b}, {F::colour, 0x021, 0x03c},
      {F::extra, 0x030, 0x04b},         {F::steering, 0x032, 0x04c},     {F::frontDownforce, 0x033, 0x04e},
      {F::rearDownforce, 0x034, 0x04f}, {F::gearRatio, 0x035, 0x050},    {F::brakeBias, 0x037, 0x051},
      {F::rampSteering, 0x036, 0x052},  {F::rampGas, 0x038, 0x053},      {F::rampBrake, 0x039, 0x054},
      {F::name, 0x1ac, 0x1b5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FeSettings_PlayerOffset(0, c.field), c.p1);
    EXPECT_EQ(FeSettings_PlayerOffset(1, c.field), c.p2);
  }
  EXPECT_EQ(FeSettings_PlayerOffset(-1, F::car), -1);

  FeSettings s{};
  FeSettings_SetSplitKeyMap(s, 1, 9, 0xA1B2C3D4);
  EXPECT_EQ(s.bytes[0x094 + 8 * 9 + 4], 0xD4);
  FeSettings_SetKeyMap(s, 9, 0x01020304);
  EXPECT_EQ(s.bytes[0x06c + 36], 0x04);
  // Six shorts per player, so player 1's entry 5 is number 1 * 6 + 5 = 11 of its group.
  FeSettings_SetCalibration(s, FeSettings_kCalMax, 1, 5, 0x0102);
  EXPECT_EQ(s.bytes[0x136 + 3 * 24 + 2 * 11], 0x02);
  EXPECT_EQ(s.bytes[0x195], 0x01);  // the last byte of the calibration block
  FeSettings_SetNetCar(s, FeSettings_kNetRampBrake, 7, 0x0506);
  EXPECT_EQ(s.bytes[0x2a8], 0x06);
  EXPECT_EQ(s.bytes[0x2a9], 0x05);
  FeSettings_SetColour(s, 1, 14, 87);
  EXPECT_EQ(s.bytes[0x04a], 87);
  // Racer names lie nine bytes apart: 7 * 9 = 63.
  EXPECT_EQ(FeSettings_RacerName(s, 7), s.bytes + 0x0e4 + 63);
  EXPECT_EQ(FeSettings_KeyBinding(0x30, 'B'), 0x42003004u);
}

}  // namespace
