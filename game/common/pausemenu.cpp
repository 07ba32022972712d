#include "game/common/pausemenu.h"

#include "frontend/common/fesettings.h"
#include "game/common/gamesetup.h"
#include "game/common/krvl.h"
#include "game/common/race.h"
#include "game/common/replay.h"
#include "game/common/simqueue.h"
#include "game/pc/audio.h"
#include "lib/comm/packet.h"

PauseMenu PauseMenu_gState = {};

namespace {

constexpr int32_t kRepeatDelay = 12;
constexpr int32_t kLevelStep = 3;

// Row moves, indexed by link race, remote, no restart (in that bit order)
// and the row: the rows that are not offered are skipped.
constexpr int32_t kUp[8][6] = {
    {5, 0, 1, 2, 3, 4}, {5, 0, 0, 2, 3, 4}, {5, 0, 0, 1, 3, 4}, {5, 0, 0, 0, 3, 4},
    {4, 0, 1, 2, 3, 4}, {4, 0, 0, 2, 3, 4}, {4, 0, 0, 1, 3, 4}, {4, 0, 0, 0, 3, 4},
};
constexpr int32_t kDown[8][6] = {
    {1, 2, 3, 4, 5, 0}, {2, 0, 3, 4, 5, 0}, {1, 3, 0, 4, 5, 0}, {3, 0, 0, 4, 5, 0},
    {1, 2, 3, 4, 0, 0}, {2, 0, 3, 4, 0, 0}, {1, 3, 0, 4, 0, 0}, {3, 0, 0, 4, 0, 0},
};

int32_t shown(int32_t level) { return level * 130 / 127; }
int pressed(int32_t key) { return Input_InterfaceKey(key, 1); }
int held(int32_t key) { return Input_InterfaceKey(key, 0); }

int32_t stepLevel(int32_t level, int32_t by) {
  level += by;
  return level < 0 ? 0 : level > 127 ? 127 : level;
}

// The race music follows the music level.
void followMusicLevel() {
  if (!Krvl_gRaceMusicOn && gMusicLevelRace > 0) {
    Audio_StartRaceMusic(GameSetup_gData.TRACK, gMusicLevelRace);
    Krvl_gRaceMusicOn = 1;
  } else if (Krvl_gRaceMusicOn && gMusicLevelRace == 0) {
    Audio_FadeOutMusic();
    Krvl_gRaceMusicOn = 0;
  }
}

int32_t mainPage(PauseMenu& m) {
  if (pressed(Race_kKeyPause)) return Race_kMenuContinue;
  const int32_t t = m.linkRace << 2 | m.remote << 1 | m.noRestart;
  if (Input_KeyRepeat(Race_kKeyUp, kRepeatDelay)) m.row = kUp[t][m.row];
  if (Input_KeyRepeat(Race_kKeyDown, kRepeatDelay)) m.row = kDown[t][m.row];
  const int32_t by = held(Race_kKeyLeft) ? -kLevelStep : held(Race_kKeyRight) ? kLevelStep : 0;
  if (by && m.row == PauseMenu_kMusic) {
    gMusicLevelRace = stepLevel(gMusicLevelRace, by);
    m.shownMusic = shown(gMusicLevelRace);
  } else if (by && m.row == PauseMenu_kEffects) {
    gSfxLevel = stepLevel(gSfxLevel, by);
    gSfxLevelSaved = gSfxLevel;
    m.shownEffects = shown(gSfxLevel);
  }
  if (!pressed(Race_kKeySelect)) return Race_kMenuNone;
  switch (m.row) {
    case PauseMenu_kContinue:
      return Race_kMenuContinue;
    case PauseMenu_kRestart:
      return Race_kMenuRestart;
    case PauseMenu_kQuit:
      if (Replay_State == Replay_kPlayback) return Race_kMenuQuit;
      m.page = PauseMenu_kQuitPage;
      m.row = PauseMenu_kDecline;
      return Race_kMenuNone;
    case PauseMenu_kExit:
      m.page = PauseMenu_kExitPage;
      m.row = PauseMenu_kDecline;
      return Race_kMenuNone;
    default:
      return Race_kMenuNone;
  }
}

int32_t confirmPage(PauseMenu& m) {
  if (pressed(Race_kKeyPause)) return Race_kMenuContinue;
  if (Input_KeyRepeat(Race_kKeyLeft, kRepeatDelay) || Input_KeyRepeat(Race_kKeyRight, kRepeatDelay))
    m.row = m.row == PauseMenu_kAccept ? PauseMenu_kDecline : PauseMenu_kAccept;
  if (!pressed(Race_kKeySelect)) return Race_kMenuNone;
  const bool quit = m.page == PauseMenu_kQuitPage;
  if (m.row == PauseMenu_kAccept) return quit ? Race_kMenuQuit : Race_kMenuExit;
  m.page = PauseMenu_kMainPage;
  m.row = quit ? PauseMenu_kQuit : PauseMenu_kExit;
  return Race_kMenuNone;
}

}  // namespace

void MinFront_OpenPauseMenu() {
  PauseMenu& m = PauseMenu_gState;
  const GameSetup& g = GameSetup_gData;
  m = PauseMenu{};
  m.active = 1;
  m.linkRace = g.commMode > GameSetup_kSplitScreen ? 1 : 0;
  m.remote = Front_gSettings.bytes[FeSettings_kRemote] ? 1 : 0;
  m.shownMusic = m.remote ? 0 : shown(gMusicLevelRace);
  m.shownEffects = shown(gSfxLevel);
  const bool cup = g.RACETYPE == GameSetup_kTournament || g.RACETYPE == GameSetup_kKnockOut;
  m.noRestart = Replay_State == Replay_kPlayback ? 0 : (cup || (m.linkRace && !IsHost)) ? 1 : 0;
}

int32_t MinFront_PauseMenuInput() {
  PauseMenu& m = PauseMenu_gState;
  const int32_t result = m.page == PauseMenu_kMainPage ? mainPage(m) : confirmPage(m);
  if (result == Race_kMenuNone) followMusicLevel();
  return result;
}

void MinFront_DrawPauseMenu() {}

void MinFront_ClosePauseMenu() { PauseMenu_gState.active = 0; }
