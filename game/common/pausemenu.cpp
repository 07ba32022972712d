/*
 * Runs the in-race pause menu: opening it builds a fresh state record, the input call moves the
 * selection and returns a Race_kMenu result, and the draw call paints the panel from the same
 * record without changing it. MinFront_OpenPauseMenu has to run first, because it works out which
 * rows are offered and the starting bar lengths. Input goes to the main page or to a yes/no page,
 * which share one row field. The volume rows write straight to the global levels, and the race
 * music is started or faded to match.
 */
#include "game/common/pausemenu.h"

#include "frontend/common/fesettings.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/raceview.h"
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
// With remote and no restart set but no link race, the index is 3, so down from row 0 goes to row
// 3, past rows 1 and 2. In a link race row 4 wraps to 0, so row 5 is never reached.
constexpr int32_t kDown[8][6] = {
    {1, 2, 3, 4, 5, 0}, {2, 0, 3, 4, 5, 0}, {1, 3, 0, 4, 5, 0}, {3, 0, 0, 4, 5, 0},
    {1, 2, 3, 4, 0, 0}, {2, 0, 3, 4, 0, 0}, {1, 3, 0, 4, 0, 0}, {3, 0, 0, 4, 0, 0},
};

// Scales a level of 0 to 127 to a bar of 0 to 130 pixels, rounding down: 64 gives 65.
int32_t shown(int32_t level) { return level * 130 / 127; }
int pressed(int32_t key) { return Input_InterfaceKey(key, 1); }
int held(int32_t key) { return Input_InterfaceKey(key, 0); }

int32_t stepLevel(int32_t level, int32_t by) {
  level += by;
  return level < 0 ? 0 : level > 127 ? 127 : level;
}

// The race music follows the music level.
void followMusicLevel() {
  // Krvl_gRaceMusicOn makes each change happen once, although this runs on repeated input calls.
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
  // Levels move on each call while the key is held, with no repeat delay; left wins if both keys
  // are down.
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
      // Quitting a playback needs no confirmation. Otherwise the question opens with decline
      // selected, so a second press of select does not quit.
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
  // With only two choices, left and right both just swap them.
  if (Input_KeyRepeat(Race_kKeyLeft, kRepeatDelay) || Input_KeyRepeat(Race_kKeyRight, kRepeatDelay))
    m.row = m.row == PauseMenu_kAccept ? PauseMenu_kDecline : PauseMenu_kAccept;
  if (!pressed(Race_kKeySelect)) return Race_kMenuNone;
  const bool quit = m.page == PauseMenu_kQuitPage;
  if (m.row == PauseMenu_kAccept) return quit ? Race_kMenuQuit : Race_kMenuExit;
  m.page = PauseMenu_kMainPage;
  // The row field held the yes/no choice, so it must be set back to a main page row, here the one
  // that asked the question.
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
  // Restart is withheld in tournaments and knockouts, and in link races from anyone but the host;
  // a playback can be restarted regardless.
  m.noRestart = Replay_State == Replay_kPlayback ? 0 : (cup || (m.linkRace && !IsHost)) ? 1 : 0;
}

int32_t MinFront_PauseMenuInput() {
  PauseMenu& m = PauseMenu_gState;
  const int32_t result = m.page == PauseMenu_kMainPage ? mainPage(m) : confirmPage(m);
  // Skipped once the call returns a choice that leaves the menu.
  if (result == Race_kMenuNone) followMusicLevel();
  return result;
}

namespace {

// Rows of the main page: the label's size and place in the pause art.
struct RowArt {
  int32_t w, h, v;
};
// Indexed by menu row; the v values do not follow row order.
constexpr RowArt kRowArt[6] = {{155, 24, 0}, {155, 24, 25}, {155, 24, 73}, {255, 24, 97}, {155, 24, 49}, {255, 28, 199}};
constexpr int32_t kRowY[6] = {88, 123, 158, 193, 228, 264};

void quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  PrimFlatQuad q{};
  q.kind = Prim_kFlatQuad;
  // Corners go round the outline from the top left; another order would cross the edges.
  const int32_t c[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  for (int32_t k = 0; k < 8; k++) q.corner[k] = c[k];
  q.colour = colour;
  Draw_FlatQuadPacket(&q);
}

void art(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint32_t colour) {
  PrimShapeRect r{};
  r.kind = Prim_kShapeRect;
  r.x = x, r.y = y, r.width = w, r.height = h, r.u = u, r.v = v;
  r.texture = Hrz_PauseArt();
  r.colour = colour;
  Draw_ShapeRectPacket(&r);
}

void chatArea() {
  auto box = [](int32_t x0, int32_t x1, int32_t y, int32_t bottom) {
    quad(x0, y - 10, x1, y - 9, 0xFFFFFFFFu);
    quad(x0, y - 9, x1, bottom, 0x7F8F8F8Fu);
  };
  // A relay link gets eight single-line rows 15 pixels apart; otherwise there are two entries 60
  // apart with a taller text box.
  if (gLinkRelay) {
    for (int32_t i = 0; i < 8; i++) {
      const int32_t y = 307 + 15 * i;
      box(129, 203, y, y + 2);
      box(209, 515, y, y + 2);
    }
  } else {
    for (int32_t y : {307, 367}) {
      box(129, 203, y, y + 2);
      box(209, 515, y, y + 47);
    }
  }
  Chat_Draw(1);
}

}  // namespace

void PauseMenu_Draw() {
  const PauseMenu& m = PauseMenu_gState;
  const bool main = m.page == PauseMenu_kMainPage;
  // Link races keep the rows 36 pixels higher, leaving room for the chat boxes below.
  const int32_t b = m.linkRace ? 0 : 36;
  BRAXEL_clip(64, 48, 576, 432);
  quad(64, 48, 576, 432, 0x3F10063Fu);
  if (main) {
    // Fourteen tiles of 38 reach x = 596, past the panel edge at 576, so the strip depends on the
    // clip set above.
    for (int32_t i = 0; i < 14; i++) art(64 + 38 * i, 48, 38, 29, 209, 227, 0x7FFFFFFFu);
    art(255, 48, 130, 29, 0, 229, 0xFFFFFFFFu);
    art(334, b + 158, 170, 28, 0, 172, 0x7FFFFFFFu);
    art(334, b + 194, 170, 28, 0, 172, 0x7FFFFFFFu);
    // Two quads meet at the level and together fill 355 to 485, the 130 pixels that shown() scales
    // to.
    quad(355, b + 166, 355 + m.shownMusic, b + 178, 0x7FFFFF00u);
    quad(355 + m.shownMusic, b + 166, 485, b + 178, 0x7F0000FFu);
    quad(355, b + 202, 355 + m.shownEffects, b + 214, 0x7FFFFF00u);
    quad(355 + m.shownEffects, b + 202, 485, b + 214, 0x7F0000FFu);
  }
  const int32_t top = main ? 77 : 48;
  quad(64, 429, 576, 432, 0x20000000u);
  quad(573, top, 576, 432, 0x20000000u);
  quad(64, top, 67, 432, 0x10FFFFFFu);
  quad(64, top, 576, top + 3, 0x10FFFFFFu);
  if (!main) {
    art(190, 128, 255, 27, 0, GameSetup_gData.RACETYPE == GameSetup_kKnockOut ? 147 : 120, 0xFFFFFFFFu);
    const bool accept = m.row == PauseMenu_kAccept;
    art(348, 230, 93, 39, 163, 39, accept ? 0xB0FFFFFFu : 0x7F5F5F5Fu);
    art(195, 230, 93, 39, 163, 0, accept ? 0x7F5F5F5Fu : 0xB0FFFFFFu);
    return;
  }
  const int32_t rows = m.linkRace ? 5 : 6;
  for (int32_t r = 0; r < rows; r++) {
    // These conditions must agree with the rows skipped in kUp and kDown, or a greyed row could be
    // selected.
    const bool offered = !(r == PauseMenu_kRestart && m.noRestart) && !(r == PauseMenu_kMusic && m.remote);
    const uint32_t colour = !offered ? 0x2F5F5F5Fu : r == m.row ? 0x7FFFFFFFu : 0x7F5F5F5Fu;
    art(134, b + kRowY[r], kRowArt[r].w, kRowArt[r].h, 0, kRowArt[r].v, colour);
  }
  if (m.linkRace && Replay_State < Replay_kPlayback) chatArea();
}

void MinFront_DrawPauseMenu() { PauseMenu_Draw(); }

// Only the flag is cleared; page and row stay as they were until the next opening resets the
// record.
void MinFront_ClosePauseMenu() { PauseMenu_gState.active = 0; }
