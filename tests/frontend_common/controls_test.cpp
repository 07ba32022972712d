// The controls pages as the demo's page file holds them.
#include <gtest/gtest.h>

#include "frontend/common/menu.h"
#include "frontend/common/screens.h"
#include "frontend/pc/fecontrol.h"
#include "tests/frontend_common/fedata.h"

namespace {

using ControlsPages = FrontEndData;

// The link is checked by results alone: an item's target and the Enter key must both give the
// calibration page's own result, so no menu loop runs here.
TEST_F(ControlsPages, TheControlsPageLeadsToTheCalibration) {
  ASSERT_EQ(Menu_LoadScreens(), 1);
  ASSERT_EQ(Text_Load(0), 1);
  MenuScreen* calibrate = Menu_Screen(Menu_kCalibrate);
  ASSERT_NE(calibrate, nullptr);
  EXPECT_EQ(Menu_HandlerTable[calibrate->handler], &Fecontrol_CalibrateScreen);
  MenuScreen* controls = Menu_Screen(Menu_kControls);
  Menu_ApplyRules(controls);
  int16_t found = -1;
  // Items without a target are passed over before their result is asked for; if several lead
  // there, the last one is kept.
  for (int16_t i = 0; i < controls->count; i++)
    if (controls->items[i]->target && Menu_TargetResult(controls->items[i]) == Menu_ScreenResult(calibrate)) found = i;
  // Still -1 when no item matched, which must not become the current item.
  ASSERT_GE(found, 0);
  controls->current = found;
  EXPECT_EQ(Menu_HandleKey(controls, Menu_kKeyEnter), Menu_ScreenResult(calibrate));
  // Its one item ends the measuring and goes back.
  ASSERT_GE(calibrate->count, 1);
  calibrate->current = 0;
  EXPECT_EQ(Menu_HandleKey(calibrate, Menu_kKeyEnter), Menu_kBack);
}

}  // namespace
