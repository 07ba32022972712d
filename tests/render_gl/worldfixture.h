// A race's world drawn through the real driver: the demo data tree, the
// track, sky, fog and weather loaded as the race load does it, the driver
// bound into row 1 through the compatibility module's binding with its fog
// emulation, and frames rendered by the race view frame from a camera put
// into the render view's camera frame. Pictures are read back and saved
// under the build tree's tests/world.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compat/driverload.h"
#include "compat/glide.h"
#include "compat/startup.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/braxel/raceview.h"
#include "game/braxel/trackrender.h"
#include "game/common/bworld.h"
#include "game/common/gamesetup.h"
#include "game/common/krvl.h"
#include "game/common/race.h"
#include "include/compat.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/dx8/host.h"
#include "tests/game_braxel/worldcamera.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"
#include "tools/lib/fileio.h"
#include "tools/lib/pngwriter.h"
#include "tools/lib/worldart.h"

namespace worldtest {

using dx8test::Picture;

inline void savePicture(const Picture& p, const char* name) {
  std::vector<uint32_t> rgb;
  for (uint32_t y = 0; y < p.height; y++)
    for (uint32_t x = 0; x < p.width; x++) rgb.push_back(p.rgb(x, y));
  std::filesystem::create_directories(WORLD_PICTURES);
  writefile((std::string(WORLD_PICTURES) + "/" + name + ".png").c_str(), pngfromrgb(p.width, p.height, rgb));
}

// Channels of a 0x00RRGGBB pixel.
inline int red(uint32_t c) { return int(c >> 16 & 255); }
inline int green(uint32_t c) { return int(c >> 8 & 255); }
inline int blue(uint32_t c) { return int(c & 255); }
inline int luma(uint32_t c) { return (red(c) * 3 + green(c) * 6 + blue(c)) / 10; }

// The demo tree, built once for every test.
inline const ScratchDir& demoTree() {
  static const ScratchDir dir;
  static const bool built = demotree::build(dir.root(), nullptr);
  EXPECT_TRUE(built && dir.ok());
  return dir;
}

class World : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(dx8test::Switch(640, 480, 32), 0);
    std::memcpy(savedPaths, PathTable, sizeof savedPaths);
    savedSetup = GameSetup_gData;
    savedGlide = Glide_gExtensions;
    if (!lowmemadr) initmemmanlimit(2000, 64 << 20), ownMemory = true;
    // The row the module binds, with its fog emulation.
    ASSERT_EQ(Patch_LoadDriver(DX8_SO, BraxelDriverTable[1]).status, Compat_kBound);
    selectdriver(1);
    Compat_gSettings.Fog = 1;
    Compat_gSettings.Shading = 1;
    Glide_gExtensions.fogcolorvalue = Patch_GrFogColorValue;
    Glide_gExtensions.foggenerateexp = Patch_GuFogGenerateExp;
    Glide_gExtensions.fogtable = Patch_GrFogTable;
    Glide_gExtensions.fogmode = Patch_GrFogMode;
    Glide_gExtensions.alphablendfunction = Patch_GrAlphaBlendFunction;
    Glide_gExtensions.texclampmode = Patch_GrTexClampMode;
    BRAXEL_window(BRAXEL_kBackBuffer);

    Platform_SetDataRoot(demoTree().root().c_str());
    GameSetup_gData.TRACK = demotree::kTrack;
    GameSetup_gData.HORIZONDISPLAY = 1;
    GameSetup_gData.commMode = 0;
    GameSetup_gData.MIRRORED = 0;
    Race_Tick = 0;
    // The race load's steps that concern the world, in its order.
    RaceView_InitProgram();
    BW_LoadTrackTextures();
    Krvl_LoadEffectsArt();
    Hrz_ReadHorizonData();
    RaceView_LoadRace();
    BW_LoadTrack();
    ASSERT_EQ(BW_TrackLoaded(), 1);
    Horizon_Init();
    RaceView_BeginRace();
    BW_ResetWorld();
    // The world alone: no instruments, map or mirror over it.
    HudConfig& hud = DashHUD_gConfig;
    hud.hud[0] = hud.hud[1] = hud.map[0] = hud.map[1] = hud.mirror = 0;
  }

  void TearDown() override {
    RaceView_FreeRace();
    Horizon_Kill();
    BW_FreeTrack();
    if (RaceView_gEffectsArt) freemem(RaceView_gEffectsArt);
    RaceView_gEffectsArt = nullptr;
    Fog_InitTrack(-1);
    Glide_gExtensions = savedGlide;
    Compat_ClearFogState();
    for (BraxelOp& o : BraxelDriverTable[1]) o = nullptr;
    selectdriver(0);
    std::memcpy(PathTable, savedPaths, sizeof savedPaths);
    GameSetup_gData = savedSetup;
    Race_Tick = 0;
    if (ownMemory) {
      closewinfiles();  // the file table lives in the memory manager
      restorememman();
    }
  }

  static CameraFrame cameraAt(int32_t s, Fixed height, Fixed lateral = 0, Angle16 yaw = 0) {
    return worldcamera::at(s, height, lateral, yaw);
  }

  // Frames from the camera until the chunks it sees are streamed in, then
  // the last one read back.
  Picture render(const CameraFrame& camera, int32_t frames = 12) {
    worldcamera::hold(camera);
    for (int32_t i = 0; i < frames; i++) RaceView_RenderFrame(0);
    BRAXEL_flushwindow();
    return dx8test::Read();
  }

  const char* savedPaths[PathTable_kSlots] = {};
  GameSetup savedSetup{};
  GlideExtensions savedGlide{};
  bool ownMemory = false;
};

}  // namespace worldtest
