/*
 * Runs modal dialogs inside the caller's frame: a dialog copies the front-end image's pixels,
 * draws its box over them, presents, polls keys in its own loop, then puts the pixels back and
 * presents again. Dialog_DrawBox does the layout, and the row it returns places the yes/no words
 * or the entry line. The dialogs share the front-end image, the key ring and Front_gPointerOn, so
 * keys left over from the page below have to be drained before an answer counts. The wait box is
 * split into an open and a close call, with its saved page carried between them on the heap.
 */
#include "frontend/common/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "frontend/common/fe3d.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "game/braxel/drivertable.h"
#include "game/braxel/platform.h"
#include "game/pc/audio.h"
#include "game/pc/feaudio.h"
#include "lib/gfx/blit.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/window.h"

int32_t Dialog_gMessageTime = 350;

void Dialog_ResetMessageTime() { Dialog_gMessageTime = 350; }

namespace {

constexpr int32_t kYesText = 762, kNoText = 763, kDefaultName = 673, kNameText = 764;

// The page under a dialog, kept while it is up.
struct Page {
  // Rows packed without gaps, two bytes a pixel; empty when there was no image to copy.
  std::vector<uint8_t> pixels;
};

Page savepage() {
  Page p;
  ImageWindow* img = Fe3d_Image();
  if (!img) return p;
  p.pixels.resize(size_t(img->width) * size_t(img->height) * 2);
  for (int32_t y = 0; y < img->height; y++)
    std::memcpy(p.pixels.data() + size_t(y) * img->width * 2, img->base + img->rowrun[y], size_t(img->width) * 2);
  return p;
}

void restorepage(const Page& p) {
  ImageWindow* img = Fe3d_Image();
  // An empty copy, or one taken from an image of another size, is ignored rather than copied past
  // the end of either side.
  if (!img || p.pixels.size() != size_t(img->width) * size_t(img->height) * 2) return;
  for (int32_t y = 0; y < img->height; y++)
    std::memcpy(img->base + img->rowrun[y], p.pixels.data() + size_t(y) * img->width * 2, size_t(img->width) * 2);
}

// Looks at the live key table, not the key ring, so a key still down from before the dialog is
// noticed even though its press was already read.
bool keysheld() {
  for (const auto& k : keydowntable)
    if (k.load()) return true;
  return false;
}

// One round of a dialog's wait: speech and tasks run, a little sleep.
void idle() { sleepms(2); }

const char* text(int32_t id) {
  const char* s = Text_String(id);
  return s ? s : "";
}

// The default name's first seven letters and the player's digit.
struct Name {
  // Seven letters, one digit and the terminator.
  char s[9];
};
// A default text "Abcdefghij" gives "Abcdefg2" for player 2. The digit is right for players 0 to
// 9.
Name defaultname(int32_t player) {
  Name n{};
  std::snprintf(n.s, sizeof n.s, "%.7s%c", text(kDefaultName), char('0' + player));
  return n;
}

// An empty string counts as blank too.
bool blank(const char* s) {
  for (; *s; s++)
    if (*s != ' ') return false;
  return true;
}

void drawlines(const std::vector<const char*>& lines, int32_t* row) {
  *row = Dialog_DrawBox(lines.data(), int32_t(lines.size()));
}

}  // namespace

// The widest line sets the width, the title line counting 60 more, and 30 is added as margin. A
// message 200 wide under an empty title gives width 230 and x0 = 205. The height is 60 for two
// lines and 90 for three; a lone title gets no dark box, just the stripe and badge.
int32_t Dialog_DrawBox(const char* const* lines, int32_t count, int32_t* outx, int32_t* outy, int32_t* outw) {
  Fe3d_SelectImage();
  int32_t width = 0;
  for (int32_t i = 0; i < count; i++) width = std::max(width, Front_TextWidth(lines[i], 18) + (i == 0 ? 60 : 0));
  width += 30;
  const int32_t height = count >= 2 ? 30 * (count - 1) + 30 : 0;
  // Centred on the screen: x0 the left edge, y0 the middle row.
  const int32_t x0 = (640 - width) / 2, y0 = 240;
  if (outx) *outx = x0;
  if (outy) *outy = y0;
  if (outw) *outw = width;
  // The dark box blended over the page, its stripe and badge on top.
  const int32_t top = y0 - height / 2, boxh = height;
  // The fill goes into the box's own window, so the front-end image has to be selected again
  // before blendshape, which draws into the current window.
  if (ImageWindow* box = boxh > 0 ? makewindow(width, boxh, 16, gfxmemflags) : nullptr) {
    setwindow(box);
    fillclip(rgbtopixel(0xFF080808));
    Fe3d_SelectImage();
    blendshape(box->base, x0, top, 180);
    removewindow(box);
    Fe3d_SelectImage();
  }
  // The stripe may start left of the box: at width 230 it starts at x0 - 85. The clip cuts it at
  // x0 + 20 and is put back before the badge, which lies outside it at x0 - 164.
  const ClipRect full = currentclip();
  setclip(x0 + 20, 0, 640, 480);
  Menu_DrawImage(Pointer_Shape("dbar"), 0x3000, x0 + width - 315, y0 - 31);
  setclip(full.x0, full.y0, full.x1, full.y1);
  Menu_DrawImage(Pointer_Shape("dlog"), 0x2C00, x0 - 164, y0 - 142);
  if (count > 0) Front_DrawText(lines[0], x0 + 60 + (width - 60) / 2, y0 - 25, 18, 2, 0);
  for (int32_t i = 1; i < count; i++) Front_DrawText(lines[i], x0 + width / 2, y0 - 15 + 30 * (i - 1), 18, 2, 2);
  // The row is 255 whatever the line count: one 30-pixel step below the first message line at 225.
  return y0 + 15;
}

void Dialog_DrawMessage(int32_t id) {
  std::vector<const char*> lines = {"", text(id)};
  // Message 780 continues in text 781, and Dialog_MessageBox gives it double time.
  if (id == 780) lines.push_back(text(781));
  int32_t row = 0;
  drawlines(lines, &row);
}

// Closes by itself when its time is up, or earlier on a key. Both waits measure from the same
// start tick, so holding a key down does not lengthen the display.
void Dialog_MessageBox(int32_t id) {
  char trace[32];
  std::snprintf(trace, sizeof trace, "Dialog_MessageBox %d", int(id));
  Platform_Trace(trace);
  const int32_t pointer = Front_gPointerOn;
  Front_gPointerOn = 0;
  const Page page = savepage();
  Dialog_DrawMessage(id);
  Feutil_Present();
  const int32_t time = id == 780 ? 2 * Dialog_gMessageTime : Dialog_gMessageTime;
  const int32_t start = readtickcount();
  // The key that brought the box up may still be down. Waiting for its release and flushing the
  // ring keeps it from closing the box at once.
  while (keysheld() && readtickcount() - start < time) {
    Feaudio_Service();
    idle();
  }
  flushkeys();
  plat::input_script_dialog(true);
  while (readtickcount() - start < time) {
    if (Feutil_PollKey()) break;
    idle();
  }
  restorepage(page);
  Feutil_Present();
  // A pointer that was off comes back as 1, so the box leaves the pointer on in either case.
  Front_gPointerOn = pointer ? pointer : 1;
}

// A language outside 0..5 uses the first entry, 'Y'.
int32_t Dialog_YesKey(int32_t language) {
  static const char kYes[6] = {'Y', 'J', 'O', 'S', 'S', 'J'};
  return kYes[language >= 0 && language < 6 ? language : 0];
}

int32_t Dialog_Confirm1(int32_t id) { return Dialog_Confirm(1, &id); }

int32_t Dialog_Confirm(int32_t count, const int32_t* texts) {
  const Page page = savepage();
  Front_gPointerOn = 1;
  std::vector<const char*> lines = {""};
  for (int32_t i = 0; i < count; i++) lines.push_back(text(texts[i]));
  const int32_t yes = Dialog_YesKey(Front_gSettings.bytes[FeSettings_kLanguage]);
  int32_t choice = 0;  // starts on no
  // While false, input is thrown away; it turns true once no key is down.
  bool released = !keysheld(), redraw = true;
  int32_t row = 0;
  for (;;) {
    if (redraw) {
      // The box is blended over what is there, so drawing it again without restoring the page
      // first would darken it a little more at each change.
      restorepage(page);
      drawlines(lines, &row);
      Front_DrawText(Text_String(kYesText), 280, row, 18, 2, choice ? 2 : 1);
      Front_DrawText(Text_String(kNoText), 360, row, 18, 2, choice ? 1 : 2);
      Feutil_Present();
      redraw = false;
    }
    Pointer_Update();
    // The pointer over a word selects it.
    for (int32_t w = 0; w < 2; w++) {
      const int32_t width = Front_TextWidth(Text_String(w ? kNoText : kYesText), 18);
      const int32_t cx = w ? 360 : 280;
      // A word 30 wide centred on 280 is hit from x = 261 over 38 pixels. Comparing with the
      // present choice keeps a resting pointer from repeating the sound and the redraw.
      if (Pointer_InRect(cx - width / 2 - 4, row - 4, width + 8, 26) && choice != (w ? 0 : 1)) {
        choice = w ? 0 : 1;
        Sfx_PlayFrontEndEffect(1, 45);
        redraw = true;
      }
    }
    // Presses and clicks are dropped until the keys are up, so the key that opened the question
    // cannot also answer it.
    if (!released) {
      released = !keysheld();
      flushkeys();
      Pointer_Clicked();
      if (released) plat::input_script_dialog();
      idle();
      continue;
    }
    const int32_t key = Feutil_PollKey();
    if (!key) {
      idle();
      continue;
    }
    // Letters are folded to upper case because Dialog_YesKey returns upper case.
    const int32_t upper = key >= 'a' && key <= 'z' ? key - 32 : key;
    if (key == Menu_kKeyLeft || key == Menu_kKeyRight) {
      choice ^= 1;
      Sfx_PlayFrontEndEffect(1, 127);
      redraw = true;
    } else if (key == Menu_kKeyEnter) {
      Sfx_PlayFrontEndEffect(0, 127);
      break;
    } else if (key == Menu_kKeyEsc || upper == 'N') {
      choice = 0;
      break;
    } else if (upper == yes) {
      choice = 1;
      break;
    }
  }
  restorepage(page);
  Feutil_Present();
  Platform_Trace(choice ? "Dialog_Confirm yes" : "Dialog_Confirm no");
  return choice;
}

// The order matters: the two deleting keys pass in any mode, then mode 2 refuses its file-name
// characters, then the common set decides. That set leaves out # $ % < = > @ ^ and ~.
int32_t Dialog_Allowed(int32_t c, int32_t mode) {
  if (c == 8 || c == 0x5300) return 1;
  if (mode == 2 && (c == ' ' || c == '"' || c == '*' || c == '.' || c == '/' || c == ':' || c == '<' || c == '>' ||
                    c == '?' || c == '\\' || c == '|'))
    return 0;
  if ((c >= 32 && c <= 34) || (c >= 38 && c <= 59) || c == 63 || (c >= 65 && c <= 93) || (c >= 95 && c <= 125))
    return 1;
  // Codes above 125 pass only when listed here.
  static const uint8_t kExtra[] = {145, 146, 161, 176, 191, 193, 196, 197, 199, 201, 205, 209, 211, 214, 218,
                                   220, 225, 228, 229, 231, 233, 237, 241, 243, 246, 250, 252};
  for (uint8_t e : kExtra)
    if (c == e) return 1;
  return 0;
}

namespace {

// The entry loop of both text dialogs; 1 on Enter with a text, 0 on Esc
// (or Enter on nothing).
int32_t entry(char* buffer, const char* prompt, int32_t maximum, int32_t mode, int32_t colour) {
  // The buffer must hold maximum + 1 bytes; it is written on Enter with a text and left alone
  // otherwise.
  const Page page = savepage();
  // The text so far: at most the maximum, and at most what the buffer
  // holds when entry ends.
  std::vector<char> t;
  for (const char* b = buffer; b && *b && int32_t(t.size()) < maximum; b++) t.push_back(*b);
  auto now = [&t] { return std::string_view(t.data(), t.size()); };
  const bool replace = now() == defaultname(1).s || now() == defaultname(2).s || now() == text(kNameText);
  // A default name is a placeholder: the first character typed replaces the whole of it, while a
  // backspace first keeps it and edits it instead.
  bool fresh = replace;
  const int32_t start = readtickcount();
  int32_t shown = -1, result = 0;
  bool redraw = true;
  plat::input_script_dialog();
  for (;;) {
    // The cursor shows for 15 ticks and hides for 15; the page is redrawn when that phase flips or
    // the text changes.
    const int32_t blink = ((readtickcount() - start) / 15) & 1;
    if (redraw || blink != shown) {
      restorepage(page);
      int32_t row = 0;
      drawlines({"", prompt}, &row);
      // The terminator is lent to the text for measuring and drawing, then taken off again so that
      // size() stays the letter count.
      t.push_back(0);
      const int32_t w = Front_TextWidth(t.data(), 18);
      Front_DrawText(t.data(), 320, row, 18, 2, colour);
      t.pop_back();
      // The text is centred on 320, so its right end is half its width further: 100 wide puts the
      // cursor at 371.
      if (!blink) Front_DrawText("_", 320 + w / 2 + 1, row, 18, 0, colour);
      Feutil_Present();
      shown = blink;
      redraw = false;
    }
    const int32_t key = Feutil_PollKey();
    if (!key) {
      idle();
      continue;
    }
    if (key == Menu_kKeyEsc) break;
    if (key == Menu_kKeyEnter) {
      if (!t.empty() && buffer) {
        std::memcpy(buffer, t.data(), t.size());
        buffer[t.size()] = 0;
        result = 1;
      }
      break;
    }
    if (key == Menu_kKeyBackspace || key == 0x5300) {
      if (!t.empty()) t.pop_back();
      fresh = false;
      redraw = true;
      continue;
    }
    // Arrow and function keys come as codes above 255 and are skipped here; 0x5300 was handled
    // above.
    if (key > 255 || !Dialog_Allowed(key, mode) || (mode == 1 && (key < 32 || key > 254))) continue;
    if (fresh) {
      t.clear();
      fresh = false;
    }
    if (int32_t(t.size()) < maximum) t.push_back(char(key));
    redraw = true;
  }
  restorepage(page);
  Feutil_Present();
  return result;
}

}  // namespace

int32_t Dialog_EnterText(char* buffer, int32_t prompt, int32_t maximum, int32_t mode) {
  return entry(buffer, text(prompt), maximum, mode, 2);
}

int32_t Dialog_EnterName(char* buffer, int32_t prompt, int32_t maximum) {
  return Dialog_EnterNameAs(buffer, text(prompt), maximum);
}

// Edits a local copy, so Esc leaves the caller's buffer as it was. A name of spaces becomes player
// 1's default, which may take eight letters, so the buffer needs at least nine bytes even for a
// smaller maximum.
int32_t Dialog_EnterNameAs(char* buffer, const char* prompt, int32_t maximum) {
  char copy[64] = {};
  std::snprintf(copy, sizeof copy, "%s", buffer ? buffer : "");
  const int32_t ok = entry(copy, prompt ? prompt : "", std::min(maximum, int32_t(sizeof copy) - 1), 1, 2);
  if (ok && blank(copy)) std::snprintf(copy, sizeof copy, "%s", defaultname(1).s);
  if (ok && buffer) std::memcpy(buffer, copy, std::strlen(copy) + 1);
  return ok;
}

int32_t Dialog_AskPlayerName() {
  char name[FeSettings_kNameSize + 1] = {};
  // The stored name may fill its field without a terminator, hence the larger zeroed buffer and
  // the cut at eight letters.
  std::memcpy(name, FeSettings_PlayerName(Front_gSettings, 0), FeSettings_kNameSize);
  name[8] = 0;
  const int32_t ok = Dialog_EnterText(name, 743, 8, 1);
  if (ok) {
    if (blank(name)) std::snprintf(name, sizeof name, "%s", defaultname(1).s);
    char* stored = FeSettings_PlayerName(Front_gSettings, 0);
    // Cleared first so that a shorter name leaves no tail of the old one.
    std::memset(stored, 0, FeSettings_kNameSize);
    std::memcpy(stored, name, std::min<size_t>(std::strlen(name), 8));
  }
  return ok;
}

// Made by Dialog_OpenWaitBox and freed by Dialog_CloseWaitBox, so a pointer to it is dead after
// the close.
struct DialogWaitBox {
  Page page;
  int32_t opened;
};

DialogWaitBox* Dialog_OpenWaitBox(int32_t text1, int32_t text2) {
  Front_gPointerOn = 0;
  auto* box = new DialogWaitBox{savepage(), 0};
  int32_t row = 0;
  drawlines({"", text(text1), text(text2)}, &row);
  Feutil_Present();
  // Taken after presenting, so the shortest display time counts from when the box could be seen.
  box->opened = readtickcount();
  return box;
}

void Dialog_CloseWaitBox(DialogWaitBox* box, int32_t failed) {
  if (!box) return;
  // Keeps the box up for at least 150 ticks even if the work ended sooner. Without a running timer
  // the tick count would not advance, so the wait is given up.
  while (readtickcount() - box->opened < 150 && tickspersecond.load() > 0) {
    runsystemtasks(0);
    idle();
  }
  restorepage(box->page);
  delete box;
  BRAXEL_window(BRAXEL_kBackBuffer);
  Feutil_Present();
  if (failed) {
    Dialog_MessageBox(771);
    const int32_t start = readtickcount();
    while (readtickcount() - start < 256 && tickspersecond.load() > 0) idle();
  }
  Front_gPointerOn = 1;
}

int32_t Dialog_ChooseFromList(const char* const* list, int32_t panel) {
  int32_t n = 0;
  while (list && list[n]) n++;
  const void* shape = Menu_Shape(panel ? "memc" : "bsld");
  const Page page = savepage();
  // Draws one whole state of the panel, shifted right by offset for the slides. At most eight rows
  // show, 22 pixels apart from 98; selected is -1 when the back arrow holds the highlight.
  auto draw = [&](int32_t offset, int32_t top, int32_t selected, bool back) {
    restorepage(page);
    Fe3d_SelectImage();
    Menu_DrawImage(shape, 0x3000, 450 + offset, 80);
    for (int32_t row = 0; row < 8 && top + row < n; row++)
      Front_DrawText(list[top + row], 488 + offset, 98 + 22 * row, 18, 0, top + row == selected ? 2 : 1);
    Front_DrawVerticalText(Text_String(119), 620 + offset, 90, 18, 0, 4);
    Front_DrawText("<", 612 + offset, 270, 18, 0, back ? 2 : 1);
    if (top > 0) Menu_DrawShape("uppd", 0x3000, 588 + offset, 90);
    if (top + 8 < n) Menu_DrawShape("dwnd", 0x3000, 588 + offset, 250);
    Feutil_Present();
  };
  // Slides in over 24 frames, 192 down to 8; the loop's first redraw puts it at 0.
  for (int32_t offset = 192; offset > 0; offset -= 8) draw(offset, 0, 0, false);
  Pointer_SetLimits(450, 85, 640, 295);
  Pointer_Set(n ? 550 : 610, n ? 109 : 260);
  int32_t selected = 0, top = 0, result = -1;
  bool back = n == 0, redraw = true;
  // Set one repeat time back so that the first key is taken at once.
  int32_t last = readtickcount() - Menu_kKeyRepeat;
  int32_t px = Pointer_X(), py = Pointer_Y();
  flushkeys();
  plat::input_script_dialog();
  for (;;) {
    if (redraw) draw(0, top, back ? -1 : selected, back);
    redraw = false;
    Pointer_Update();
    // The pointer selects what it is moved over.
    const bool moved = Pointer_X() != px || Pointer_Y() != py;
    // Remembering the position lets a resting pointer leave a selection made by the arrow keys
    // alone.
    px = Pointer_X(), py = Pointer_Y();
    if (!moved) {
    } else if (Pointer_InRect(600, 85, 40, 210)) {
      if (!back) Sfx_PlayFrontEndEffect(1, 127), back = true, redraw = true;
    } else if (Pointer_InRect(480, 96, 120, 176)) {
      const int32_t row = Pointer_Row(97, 22);
      if (row >= 0 && row < 8 && top + row < n && (back || top + row != selected)) {
        selected = top + row;
        back = false;
        Sfx_PlayFrontEndEffect(1, 127);
        redraw = true;
      }
    }
    // Within the repeat time a key waits in the ring.
    const int32_t key = readtickcount() - last < Menu_kKeyRepeat ? 0 : Feutil_PollKey();
    if (!key) {
      idle();
      continue;
    }
    last = readtickcount();
    redraw = true;
    if (key == Menu_kKeyTab || key == Menu_kKeyLeft || key == Menu_kKeyRight) {
      back = !back && true;
      // An empty list has no row to go to, so the highlight stays on the back arrow.
      if (!back && n == 0) back = true;
    } else if (key == Menu_kKeyUp || key == Menu_kKeyDown) {
      if (back) {
        back = n == 0;
        selected = top;
      } else if (key == Menu_kKeyUp && selected > 0) {
        selected--;
      } else if (key == Menu_kKeyDown && selected + 1 < n) {
        selected++;
      }
      // Scrolls just enough to keep the selection among the eight rows: selected 9 with top 0
      // gives top 2, and selected 1 with top 2 gives top 1.
      top = std::clamp(top, selected - 7, selected);
    } else if (key == Menu_kKeyEnter) {
      Sfx_PlayFrontEndEffect(0, 127);
      result = back || selected >= n ? -1 : selected;
      break;
    } else if (key == Menu_kKeyEsc) {
      Sfx_PlayFrontEndEffect(3, 127);
      break;
    }
  }
  for (int32_t offset = 0; offset <= 210; offset += 12) draw(offset, top, back ? -1 : selected, back);
  Pointer_SetLimits(0, 0, 640, 480);
  restorepage(page);
  Feutil_Present();
  return result;
}
