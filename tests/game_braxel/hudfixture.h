// The HUD set up as the race load sets it up, on the art of the tools'
// writers: the HUD archive, the in-race texts and (when a test writes one)
// hudcon.dat in scratch folders the PathTable names, drawn through the
// recording driver row.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/braxel/camera.h"
#include "game/braxel/dashhud.h"
#include "game/braxel/hud.h"
#include "game/braxel/renderlist.h"
#include "game/braxel/texture.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "include/compat.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/game_braxel/recorddriver.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/hudart.h"

// The HUD's folders in a scratch folder, named in the PathTable (render
// art, dash texts, configuration), with the tools' HUD archive and texts.
struct HudFolders {
  std::string render, texts, config;
  void use(const ScratchDir& dir) {
    render = dir.winpath("render") + "\\";
    texts = dir.winpath("dash") + "\\";
    config = dir.winpath("config") + "\\";
    PathTable[13] = render.c_str();
    PathTable[14] = texts.c_str();
    PathTable[25] = config.c_str();
    std::string error;
    ASSERT_TRUE(hudart::writeFiles(dir.path("render"), dir.path("dash"), &error)) << error;
    dir.mkdirs("config");
  }
};

class HudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) initmemmanlimit(2000, 16 << 20);
    ASSERT_TRUE(dir.ok());
    std::memcpy(savedPaths, PathTable, sizeof savedPaths);
    savedSetup = GameSetup_gData;
    folders.use(dir);
    GameSetup_gData = GameSetup{};
    GameSetup_gData.NUMLAPS = 3;
    recdriver::install();
    arena.assign(RenderList_kArenaBytes, 0);
    RenderList_UseArena(arena.data(), int32_t(arena.size()));
    Texture_LoadRace();
    Draw_gExec.texture = 0;
  }
  void TearDown() override {
    DashHUD_Free();
    Hud_FreeHudArchive();
    Texture_FreeRace();
    RenderList_UseArena(nullptr, 0);
    recdriver::uninstall();
    Compat_gHooks = CompatHooks{};
    DashHUD_gConfig = HudConfig{};
    for (CamContext& c : gCamContexts) c = CamContext{};
    Replay_State = Replay_kRecording;
    Race_Tick = 0;
    GameSetup_gData = savedSetup;
    std::memcpy(PathTable, savedPaths, sizeof savedPaths);
    closewinfiles();
  }
  // The race load's HUD steps.
  void loadHud() {
    Hud_OpenHudArchive();
    DashHUD_Init();
    Hud_FreeHudArchive();
  }
  // The packets of a list, in order.
  static std::vector<PrimPacket*> packets(RenderNodeList l) {
    std::vector<PrimPacket*> out;
    for (PrimPacket* p = l.head; p; p = p == l.tail ? nullptr : p->next) out.push_back(p);
    return out;
  }

  ScratchDir dir;
  HudFolders folders;
  const char* savedPaths[PathTable_kSlots];
  GameSetup savedSetup{};
  std::vector<uint8_t> arena;
};
