/*
 * Runs the audio, force feedback and credits pages, each as a handler that keeps its own loop and
 * returns a result to the screen loop. The two slider pages turn their settings bytes into bar
 * units (0 to 140) on entry, step them there through readround and finishround, and turn them back
 * on leaving unless the page is undone. Sound levels and the force strength take effect while the
 * page is open, so undo has to restore them here as well as in the settings. The credits scroll by
 * one falling position, from which each frame's layout is worked out afresh.
 */
#include "frontend/common/options.h"

#include <algorithm>
#include <cstdio>

#include "frontend/common/dialog.h"
#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "frontend/pc/forcefb.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/draw.h"
#include "lib/snd/snddrv.h"
#include "lib/snd/sndcore.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"

namespace {

constexpr uint8_t kScanEnter = 0x1C, kScanEsc = 0x01, kScanUp = 0x48, kScanDown = 0x50;
// Bar units, not levels. A strength step of 14 is 14 * 100 / 140 = 10 percent. A level stepped to
// the top stops at 139, which converts to 126.
constexpr int32_t kLevelStep = 8, kLevelTop = 139, kStrengthStep = 14, kStrengthTop = 140;
constexpr int32_t kMusicFade = 50;
constexpr int32_t kFrameTicks = 5;

uint8_t* bytes() { return Front_gSettings.bytes; }

// Reads the live key state and not the key queue, so a held key counts on every frame and nothing
// is consumed.
bool held(uint8_t scan) { return keydowntable[scan].load(std::memory_order_relaxed) != 0; }

int32_t currenttext(const MenuScreen* s) {
  return s->current >= 0 && s->current < s->count ? s->items[s->current]->text : -1;
}

// A slider over the bar the page's item draws: the bar, the knob at the
// shown value and the two arrows (pressed while their key is down).
void drawslider(int32_t text, int32_t shown, bool leftDown, bool rightDown) {
  // The offset of 19 matches where Menu_DrawItems puts a value in the large fonts, so the knob and
  // arrows line up with the bar there. The arrow offsets are repeated in arrowclicked and have to
  // change together.
  const int32_t x = Text_X(text) + 19, y = Text_Y(text);
  Menu_DrawShape("audi", 0x3000, x - 2, y + 2);
  Menu_DrawShape("abar", 0x3000, x + shown - 3, y);
  Menu_DrawShape(leftDown ? "laul" : "laud", 0x3000, x + 146, y + 2);
  Menu_DrawShape(rightDown ? "raul" : "raud", 0x3000, x + 164, y + 2);
}

// Which arrow of a slider row the pointer clicked: -1, 1, or 0.
int32_t arrowclicked(int32_t text) {
  const int32_t x = Text_X(text) + 19, y = Text_Y(text);
  if (Pointer_InRect(x + 146, y + 2, 14, 14)) return -1;
  if (Pointer_InRect(x + 164, y + 2, 14, 14)) return 1;
  return 0;
}

// One round's key on a slider page: a click on a row's arrow, or left and
// right while a slider row is current (current, -1 none), step that row;
// any other key is the menu engine's.
struct Round {
  // A nonzero direction means a slider is to step and the key is already spent; row is meaningful
  // only then.
  int32_t key = 0, direction = 0, row = -1;
};
Round readround(const int32_t* texts, int32_t rows, int32_t current, int32_t* deadline) {
  Round r;
  r.key = Menu_TakeKey(deadline);
  // Arrows are tested only when the key is Enter, and by where the pointer is. Enter with the
  // pointer on an arrow therefore steps that row, even when another item is current.
  if (r.key == Menu_kKeyEnter)
    for (int32_t i = 0; i < rows && !r.direction; i++)
      if (const int32_t a = arrowclicked(texts[i])) r.direction = a, r.row = i;
  if (!r.direction && current >= 0 && (r.key == Menu_kKeyLeft || r.key == Menu_kKeyRight))
    r.direction = r.key == Menu_kKeyLeft ? -1 : 1, r.row = current;
  // Clears the key so that finishround does not also hand it to the menu engine, which would act
  // on it a second time.
  if (r.direction) r.key = 0;
  return r;
}

// The rest of a round after a slider's step: another key goes to the menu
// engine. 0 when the round had no key (after a short rest).
bool finishround(MenuScreen* s, const Round& k, intptr_t* result) {
  // True tells the caller to redraw. A slider step has already been carried out, so it needs
  // nothing more here.
  if (k.direction) return true;
  if (!k.key) {
    sleepms(2);
    return false;
  }
  *result = Menu_HandleKey(s, k.key);
  return true;
}

// The audio page's three sliders: the items, the settings bytes they show
// and the levels they set.
struct Slider {
  // The setting byte holds bar units while the page is open and a 0 to 127 level after it closes;
  // level points to the live value the sound code uses.
  int32_t text;
  int32_t setting;
  int32_t* level;
};
const Slider kSliders[3] = {{238, FeSettings_kMusicLevel, &gMusicLevelFrontEnd},
                            {239, FeSettings_kRaceMusicLevel, &gMusicLevelRace},
                            {240, FeSettings_kSfxLevel, &gSfxLevel}};

int32_t sliderof(int32_t text) {
  for (int32_t i = 0; i < 3; i++)
    if (kSliders[i].text == text) return i;
  return -1;
}

// The loop the race-music and effects sliders play while one is current.
struct Sample {
  int32_t voice = -1;
  void play(int32_t volume) {
    // Called on each pass while a race-side row is current: it starts the effect again once it has
    // run out, and otherwise only adjusts the volume of the voice still playing.
    if (voice < 0 || SNDvoicedone(voice) == 1) voice = Sfx_PlayFrontEndEffect(7, volume);
    else SNDvoicevolume(voice, volume);
  }
  void stop() {
    if (voice >= 0) SNDvoicestop(voice);
    voice = -1;
  }
};

void restartsound(int32_t eightBit, int32_t mono) {
  char line[48];
  std::snprintf(line, sizeof line, "Options sound restart %d %d", int(eightBit), int(mono));
  Platform_Trace(line);
  Audio_FadeOutMusic();
  // The effects bank is released before the sound system is set up again and loaded afterwards.
  // Music starts last, once the new setup is in place.
  Audio_FreeFrontEndBank();
  Dialog_DrawMessage(774);
  Feutil_Present();
  Audio_ReinitSound(eightBit, mono, SNDgetcaps(0), 0);
  Sfx_LoadFrontEndBank();
  Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
}

}  // namespace

// Both directions round down, so a round trip can lose one: level 64 shows as 70, and 70 converts
// back to 63.
int32_t Options_ShownLevel(int32_t level) { return std::clamp(level, 0, 127) * 140 / 127; }
int32_t Options_Level(int32_t shown) { return std::min(std::max(shown, 0) * 127 / 140, 127); }
int32_t Options_StepLevel(int32_t shown, int32_t direction) {
  // The clamp catches the last partial step: 136 + 8 = 144 becomes 139.
  return std::clamp(shown + kLevelStep * direction, 0, kLevelTop);
}
int32_t Options_ShownStrength(int32_t percent) { return std::clamp(percent, 0, 100) * 140 / 100; }
int32_t Options_Strength(int32_t shown) { return std::min(std::max(shown, 0) * 100 / 140, 100); }
int32_t Options_StepStrength(int32_t shown, int32_t direction) {
  return std::clamp(shown + kStrengthStep * direction, 0, kStrengthTop);
}

// ---- Audio --------------------------------------------------------------------------

intptr_t Options_AudioScreen(MenuScreen* s) {
  uint8_t* b = bytes();
  // These levels live outside Front_gSettings, so the screen loop's undo does not cover them. They
  // are kept to be put back on undo.
  const int32_t entry[3] = {gMusicLevelFrontEnd, gMusicLevelRace, gSfxLevel};
  const uint8_t mono = b[FeSettings_kMonoSound], eightBit = b[FeSettings_kEightBitSound];
  const int32_t caps = SNDgetcaps(0);
  MenuItem* sampleSize = Menu_FindItem(Menu_kAudio, 245);
  // When the capabilities are known and lack both of these bits, eight-bit sound is forced and its
  // item greyed, before Menu_EnterScreen chooses a starting item. The old byte was saved above, so
  // forcing a change also causes a sound restart on leaving.
  if (caps > 0 && !(caps & 0x0C)) {
    b[FeSettings_kEightBitSound] = 1;
    Menu_Grey(sampleSize, 1);
  }
  for (const Slider& sl : kSliders) b[sl.setting] = uint8_t(Options_ShownLevel(*sl.level));
  Menu_EnterScreen(s);
  Sample sample;
  // A music value of -1 matches no level, so the first pass always fades to the wanted one.
  int32_t music = -1, deadline = 0, pressed = 0, pressedUntil = 0;
  uint8_t choice = b[FeSettings_kMusicChoice], interactive = b[FeSettings_kInteractiveMusic];
  intptr_t r = 0;
  bool changed = true;
  while (r == 0) {
    // Repeated on each pass so that the live levels follow the bytes.
    for (const Slider& sl : kSliders) *sl.level = Options_Level(b[sl.setting]);
    const int32_t current = sliderof(currenttext(s));
    const bool raceSide = current == 1 || current == 2;
    if (raceSide) sample.play(gSfxLevel / 2);
    else sample.stop();
    // On the race music and effects rows the music plays at the race level, so the two can be
    // heard against each other; elsewhere it returns to the front end level.
    const int32_t want = raceSide ? gMusicLevelRace : gMusicLevelFrontEnd;
    if (want != music) {
      SNDstreamfade(kMusicFade, want);
      music = want;
    }
    if (b[FeSettings_kMusicChoice] != choice) {
      choice = b[FeSettings_kMusicChoice];
      if (choice >= 1 && choice <= 16) Audio_PlayAsfMusic(Audio_ChooseMusic(0), gMusicLevelFrontEnd);
      else Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
      // The new piece starts at the front end level. Forgetting the last level makes the next pass
      // fade it to whatever the current row calls for.
      music = -1;
    }
    if (b[FeSettings_kInteractiveMusic] != interactive) {
      interactive = b[FeSettings_kInteractiveMusic];
      if (interactive && !Audio_ReserveMusicCache()) {
        Dialog_MessageBox(780);
        // Clearing the local copy along with the byte keeps the next pass from seeing the refusal
        // as another change.
        b[FeSettings_kInteractiveMusic] = interactive = 0;
      }
      changed = true;
    }
    if (pressed && readtickcount() >= pressedUntil) pressed = 0, changed = true;
    if (changed || Feutil_gRedraw) {
      Menu_ComposePage(s);
      for (int32_t i = 0; i < 3; i++)
        drawslider(kSliders[i].text, b[kSliders[i].setting], pressed == -(i + 1), pressed == i + 1);
      Feutil_Present();
      changed = false;
    }
    Pointer_Update();
    if (Pointer_HitTest(s)) changed = true;
    // Must stay in the order of kSliders, because the row found in this list is used as an index
    // into that one.
    static const int32_t kTexts[3] = {238, 239, 240};
    const Round k = readround(kTexts, 3, current, &deadline);
    if (k.direction) {
      uint8_t& shown = b[kSliders[k.row].setting];
      shown = uint8_t(Options_StepLevel(shown, k.direction));
      Sfx_PlayFrontEndEffect(0, 127);
      if (k.row == 0) {
        gMusicLevelFrontEnd = Options_Level(shown);
        SNDstreamvolume(gMusicLevelFrontEnd);
        // The volume was set directly, so recording it keeps the next pass from starting a fade to
        // the same level when no race-side row is current.
        music = gMusicLevelFrontEnd;
      }
      // Packs row and direction into one number: left on row 1 is -2, right on row 0 is 1, and 0
      // is no arrow. The arrow is drawn pressed for ten ticks.
      pressed = k.direction * (k.row + 1);
      pressedUntil = readtickcount() + 10;
    }
    if (!finishround(s, k, &r)) continue;
    changed = true;
  }
  sample.stop();
  // The bytes are still in bar units here. That is harmless to the settings because the screen
  // loop copies its snapshot over them on this result.
  if (r == Menu_kUndo) {
    gMusicLevelFrontEnd = entry[0], gMusicLevelRace = entry[1], gSfxLevel = entry[2];
    SNDstreamfade(kMusicFade, gMusicLevelFrontEnd);
    return r;
  }
  for (const Slider& sl : kSliders) {
    *sl.level = Options_Level(b[sl.setting]);
    // Puts the bytes back to levels from 0 to 127 before the settings are used outside this page.
    b[sl.setting] = uint8_t(*sl.level);
  }
  gSfxLevelSaved = gSfxLevel;
  Sfx_SetStereo(b[FeSettings_kMonoSound] ? 0 : 1);
  SNDsetquality(b[FeSettings_kSoundQuality] ? 0 : -50);
  // Sound is restarted only if one of its two format settings differs from its value on entry.
  if (b[FeSettings_kMonoSound] != mono || b[FeSettings_kEightBitSound] != eightBit) {
    restartsound(b[FeSettings_kEightBitSound], b[FeSettings_kMonoSound]);
  } else if (choice >= 1 && choice <= 14) {
    // The race's pieces are not the menus' music.
    Audio_StopMusic();
    Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
  } else {
    // The race level may still be playing if a race-side row was current on leaving, so the music
    // is brought back to the front end level.
    SNDstreamfade(kMusicFade, gMusicLevelFrontEnd);
  }
  return r;
}

// ---- Force feedback --------------------------------------------------------------------

intptr_t Options_ForceFeedbackScreen(MenuScreen* s) {
  uint8_t& strength = bytes()[FeSettings_kForceStrength];
  const uint8_t stored = strength;
  // From here until the loop ends the byte is in bar units; the percentage is kept in stored for
  // undo.
  strength = uint8_t(Options_ShownStrength(stored));
  Menu_EnterScreen(s);
  int32_t deadline = 0;
  intptr_t r = 0;
  bool changed = true;
  while (r == 0) {
    if (changed || Feutil_gRedraw) {
      Menu_ComposePage(s);
      drawslider(350, strength, false, false);
      Feutil_Present();
      changed = false;
    }
    Pointer_Update();
    if (Pointer_HitTest(s)) changed = true;
    static const int32_t kText = 350;
    const Round k = readround(&kText, 1, currenttext(s) == kText ? 0 : -1, &deadline);
    if (k.direction) {
      strength = uint8_t(Options_StepStrength(strength, k.direction));
      // The device follows each step, so the new strength applies while the page is still open.
      ForceFb_SetStrength(Options_Strength(strength));
      Sfx_PlayFrontEndEffect(0, 127);
    }
    if (!finishround(s, k, &r)) continue;
    changed = true;
  }
  // Undo restores the exact old byte, avoiding any rounding. Otherwise the bar goes back to
  // percent: 84 gives 60. The device is then told either way, since the loop may have changed it.
  strength = r == Menu_kUndo ? stored : uint8_t(Options_Strength(strength));
  ForceFb_SetStrength(strength);
  return r;
}

// ---- Credits ------------------------------------------------------------------------------

void Options_LayOutCredits(int32_t p, int32_t width, CreditsFrame* out) {
  *out = CreditsFrame{};
  int32_t x = width / 2, y = p;
  bool mark = false;
  for (int32_t id = Options_kCreditsFirst; id <= Options_kCreditsLast; id++) {
    const int32_t c = Text_Colour(id);
    // The text's colour number drives the layout. A line of colour 4 reached at y 100 drops to
    // 113, and the next would be at 139; a colour 2 line right after it moves up 26 and shares row
    // 113. The mark is then cleared, so a second name gets its own row.
    if (c == 4) {
      x -= 20;
      y += 13;
      mark = true;
    } else if (c == 5) {
      x -= 20;
    } else if (c == 2 && mark) {
      // A name on its role's row.
      y -= 26;
      mark = false;
    }
    // Keeps lines a little beyond the drawn band of 100 to 450, so they slide in and out at its
    // edges, and stops adding when the frame's array is full.
    if (y > 74 && y < 476 && out->count < int32_t(sizeof out->lines / sizeof out->lines[0]))
      out->lines[out->count++] = {int16_t(id), int16_t(x), int16_t(y)};
    if (id == Options_kCreditsPicture && y > -100 && y < 450) out->hasPicture = 1, out->pictureY = y;
    // The ending is reached when its first line comes within ten pixels of the band's top. That y
    // is kept so the closing slide starts where the scroll stopped.
    if (id == Options_kCreditsEnding && y <= 110 && !out->ended) out->ended = 1, out->endY = y;
    y += 26;
  }
}

void Options_BuildCreditsLayers() {
  static const char* const kLanguages[6] = {"engl", "germ", "fren", "span", "itly", "swed"};
  Fe3d_SelectImage();
  fillclip(0);
  Menu_DrawShape("knwd", 0x3000, 100, 50);
  Menu_DrawShape("chy2", 0x3000, 300, 30);
  // Both layers are composed in the same image, so the first has to be uploaded before the image
  // is cleared for the second.
  Fe3d_UploadScreenSet(Fe3d_Image(), 0);
  fillclip(0);
  Menu_DrawShape("Bac1", 0x0400, 0, 0);
  const uint8_t language = bytes()[FeSettings_kLanguage];
  Menu_DrawShape(kLanguages[language < 6 ? language : 0], 0x0400, 0, 0);
  Fe3d_UploadScreenSet(Fe3d_Image(), 1);
}

namespace {

void drawline(int32_t id, int32_t x, int32_t y) {
  const int32_t align = Text_Alignment(id), colour = Text_Colour(id);
  Front_DrawText(Text_String(id), x, y, 18, align, colour);
  if (colour == 4) Front_DrawText(":", x + 10, y, 18, align, colour);
}

void waitframe(int32_t deadline) {
  while (readtickcount() < deadline) {
    // Audio is serviced during the wait so the music is kept going between frames. A deadline
    // already past returns at once.
    Feaudio_Service();
    sleepms(1);
  }
}

}  // namespace

void Options_DrawCreditsFrame(int32_t p, CreditsFrame* out) {
  CreditsFrame frame;
  Options_LayOutCredits(p, 640, &frame);
  BRAXEL_window(BRAXEL_kBackBuffer);
  BRAXEL_clearwindow();
  Fe3d_DrawScreenSet(1, 0, 0, 32, 0xFFFFFFFF);
  // The background is drawn before the clip and fills the window; the picture and the lines are
  // confined to the band.
  BRAXEL_clip(0, 100, 640, 450);
  if (frame.hasPicture) Fe3d_DrawScreenSet(0, 0, frame.pictureY, 32, 0xFFFFFFFF);
  // Switched on only around these calls and off again after, so text drawn elsewhere is
  // unaffected.
  Front_g3dText = 1;
  for (int32_t i = 0; i < frame.count; i++) drawline(frame.lines[i].id, frame.lines[i].x, frame.lines[i].y);
  Front_g3dText = 0;
  BRAXEL_clip(0, 0, 640, 480);
  BRAXEL_flushwindow();
  BRAXEL_pageflip();
  if (out) *out = frame;
}

intptr_t CreditsScreen(MenuScreen* s) {
  Audio_FadeOutMusic();
  const int32_t pointer = Front_gPointerOn;
  Front_gPointerOn = 0;
  Menu_EnterScreen(s);
  Options_BuildCreditsLayers();
  Audio_StartFrontEndMusic(19, gMusicLevelFrontEnd);
  // Waits for the key that opened the page to be released and then empties the queue; otherwise
  // that same press could end the credits at once.
  while (held(kScanEnter) || held(kScanEsc)) {
    Feaudio_Service();
    sleepms(2);
  }
  flushkeys();
  Pointer_Clicked();
  int32_t p = Options_kCreditsStart;
  bool stopped = false;
  CreditsFrame frame;
  int32_t keyDeadline = 0;
  while (p > -Options_kCreditsLength) {
    // Adds to the normal scroll of one per frame: holding down moves 11 in all, and holding up
    // goes back 6 net, never above the starting position.
    if (held(kScanDown)) p -= 10;
    if (held(kScanUp)) p = std::min(p + 7, int32_t(Options_kCreditsStart));
    // Taken before drawing, so the time spent drawing is part of the five-tick frame and the speed
    // stays even.
    const int32_t deadline = readtickcount() + kFrameTicks;
    Options_DrawCreditsFrame(p, &frame);
    waitframe(deadline);
    const int32_t key = Menu_TakeKey(&keyDeadline);
    if (key == Menu_kKeyEnter || key == Menu_kKeyEsc) {
      stopped = true;
      break;
    }
    if (frame.ended) break;
    p -= 1;
  }
  if (!stopped) {
    // The ending: two chimes at full level, then the last lines slide out.
    Platform_Trace("Credits ending");
    const int32_t level = gSfxLevel;
    // Raised for the two chimes and restored right after the second, so the player's own effects
    // level is not lost.
    gSfxLevel = 127;
    Sfx_PlayFrontEndEffect(6, 127);
    waitframe(readtickcount() + 100);
    Sfx_PlayFrontEndEffect(4, 127);
    gSfxLevel = level;
    // If the scroll ran out its full length without the ending line being reached, the current
    // position stands in for it.
    const int32_t endY = frame.ended ? frame.endY : p;
    // The offset more than doubles each frame: 0, 2, 6, 14, 30, 62, 126, 254, 510. The lines speed
    // off to the right in nine frames.
    for (int32_t d = 0; d < 600; d = 2 * d + 2) {
      const int32_t deadline = readtickcount() + kFrameTicks;
      BRAXEL_window(BRAXEL_kBackBuffer);
      BRAXEL_clearwindow();
      Fe3d_DrawScreenSet(1, 0, 0, 32, 0xFFFFFFFF);
      Front_g3dText = 1;
      for (int32_t i = 0; i < 3; i++) {
        const int32_t id = Options_kCreditsEnding + i;
        Front_DrawText(Text_String(id), 320 + d, endY + 26 * i, 18, Text_Alignment(id), Text_Colour(id));
      }
      Front_g3dText = 0;
      BRAXEL_flushwindow();
      BRAXEL_pageflip();
      waitframe(deadline);
    }
  }
  Front_g3dText = 0;
  Audio_FadeOutMusic();
  Audio_StartFrontEndMusic(18, gMusicLevelFrontEnd);
  // The pointer was turned off for the credits. It comes back with its earlier value, or as 1 if
  // it was off on entry.
  Front_gPointerOn = pointer ? pointer : 1;
  flushkeys();
  return Menu_kBack;
}
