// The shims over the recording test driver: the driver bound as the
// module binds it, the settings, display and driver abilities set as the
// settings step and the mode set would, and the calls the driver saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compat/display.h"
#include "compat/settings.h"
#include "compat/shims.h"
#include "compat/startup.h"
#include "tests/compat/driverfixture.h"

namespace fixture {

using StateCalls = std::vector<std::pair<int32_t, intptr_t>>;

class Shims : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Patch_LoadDriver(FAKEDRV_FULL, row.slots).status, Compat_kBound);
    Compat_ClearRenderState();
    Compat_ResetDisplay();
    Compat_DefaultSettings(&Compat_gSettings);
    Compat_gSettings.DriverType = Compat_kDriverD3D;
    Compat_gAbilities.apiversion = BRAXEL_kVersionD3D8;
    hooks = CompatHooks{};
    Compat_gGameHooks = &hooks;
    driver.clear();
  }
  void TearDown() override {
    Compat_ClearRenderState();
    Compat_ResetDisplay();
    Compat_DefaultSettings(&Compat_gSettings);
    Compat_gGameHooks = nullptr;
  }
  // The display a mode set of width x height leaves.
  static void mode(int32_t width, int32_t height) {
    Compat_gDisplay.width = width;
    Compat_gDisplay.height = height;
    Compat_gDisplay.scalex = static_cast<float>(width) * 0.0015625f;
    Compat_gDisplay.scaley = static_cast<float>(height) * 0.0020833334f;
  }
  std::vector<FakeCall> calls() const { return driver.calls(); }
  // The setstate calls since the last clear, (key, value).
  StateCalls states() const {
    StateCalls out;
    for (const FakeCall& c : driver.calls())
      if (std::string(c.op) == "setstate") out.push_back({static_cast<int32_t>(c.arg[0]), c.arg[1]});
    return out;
  }
  // The operation names since the last clear, ';' after each.
  std::string ops() const {
    std::string out;
    for (const FakeCall& c : driver.calls()) out += std::string(c.op) + ";";
    return out;
  }
  std::vector<FakeCall> named(const char* op) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : driver.calls())
      if (std::string(c.op) == op) out.push_back(c);
    return out;
  }

  SentinelRow row;
  DriverView driver{FAKEDRV_FULL};
  CompatHooks hooks{};
};

inline BraxelVertex Vertex(float x, float y, float oow = 1.0f, uint32_t colour = 0x80405060u, float z = 0.25f) {
  BraxelVertex v{};
  v.x = x, v.y = y, v.z = z, v.oow = oow, v.colour = colour;
  return v;
}

}  // namespace fixture
