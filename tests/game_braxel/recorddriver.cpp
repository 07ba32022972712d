/*
 * Replaces one row of the driver table with functions that do no drawing and append each call to a
 * single list. install fills the row and the extension entries and selects the row; from then on,
 * render code that calls through the table ends up in add. Tests read the list back raw, filtered
 * by call number, or as one line of text. The list, the row number and the capability pointer are
 * shared by the whole process, so each install needs its uninstall before another row is used.
 */
#include "tests/game_braxel/recorddriver.h"

#include <sstream>

#include "game/braxel/drivertable.h"
#include "include/compat.h"

namespace recdriver {
namespace {

std::vector<Call> gCalls;
// The row that install filled last, kept because uninstall takes no argument.
int32_t gRow = 1;
const BraxelCaps* gCaps = nullptr;

// Not recorded itself, so capability queries do not show up in a trace.
const BraxelCaps* about() { return gCaps; }

// Vertices are held by value, so a caller may reuse its own vertex storage after the draw.
void add(int32_t op, std::vector<intptr_t> args, std::vector<BraxelVertex> vertices = {}) {
  gCalls.push_back({op, std::move(args), std::move(vertices)});
}

// The comma records the call first and then yields 1 as the result; the one-line entries below
// work the same way.
int32_t window(int32_t target) { return add(BRAXEL_kWindow, {target}), 1; }
int32_t clearwindow() { return add(BRAXEL_kClearWindow, {}), 1; }
int32_t flushwindow() { return add(BRAXEL_kFlushWindow, {}), 1; }
int32_t pageflip() { return add(BRAXEL_kPageFlip, {}), 1; }
int32_t sync(int32_t wait) { return add(BRAXEL_kSync, {wait}), 1; }
int32_t clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return add(BRAXEL_kClip, {x0, y0, x1, y1}), 1; }
int32_t setstate(int32_t key, intptr_t value) { return add(BRAXEL_kSetState, {key, value}), 1; }
int32_t settexture(BraxelTexture t) { return add(BRAXEL_kSetTexture, {intptr_t(t)}), 1; }
BraxelTexture talloc(int32_t w, int32_t h, int32_t f, int32_t k, int32_t l) {
  add(BRAXEL_kTalloc, {w, h, f, k, l});
  // Counted after the add, so the first call after a clear gives 0x1001. Handles differ while the
  // list grows, but a clear starts the numbers again.
  return BraxelTexture(0x1000 + gCalls.size());
}
BraxelTexture tupdate(BraxelTexture t, const void* texels, const uint32_t* palette) {
  // Keeps the addresses, not the texels or palette, so a test may follow them only while that
  // memory lives.
  add(BRAXEL_kTupdate, {intptr_t(t), intptr_t(texels), intptr_t(palette)});
  return t;
}
int32_t drawquad(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c, const BraxelVertex* d) {
  return add(BRAXEL_kDrawQuad, {}, {*a, *b, *c, *d}), 1;
}
int32_t drawtri(const BraxelVertex* a, const BraxelVertex* b, const BraxelVertex* c) {
  return add(BRAXEL_kDrawTri, {}, {*a, *b, *c}), 1;
}
int32_t drawline(const BraxelVertex* a, const BraxelVertex* b) { return add(BRAXEL_kDrawLine, {}, {*a, *b}), 1; }

void blend(int32_t a, int32_t b, int32_t c, int32_t d) { add(kBlend, {a, b, c, d}); }
void chromamode(int32_t m) { add(kChromaMode, {m}); }
void chromavalue(uint32_t v) { add(kChromaValue, {intptr_t(v)}); }
void clamp(int32_t unit, int32_t s, int32_t t) { add(kClamp, {unit, s, t}); }

// One slot type holds functions of many signatures. A caller has to cast the slot back to the
// exact signature, so each recorder's parameters and result must match what callers of that slot
// use.
template <typename F>
BraxelOp op(F f) {
  return reinterpret_cast<BraxelOp>(f);
}

const char* nameOf(int32_t op) {
  switch (op) {
    case BRAXEL_kWindow:
      return "window";
    case BRAXEL_kClearWindow:
      return "clearwindow";
    case BRAXEL_kFlushWindow:
      return "flushwindow";
    case BRAXEL_kPageFlip:
      return "pageflip";
    case BRAXEL_kSync:
      return "sync";
    case BRAXEL_kClip:
      return "clip";
    case BRAXEL_kSetState:
      return "setstate";
    case BRAXEL_kSetTexture:
      return "settexture";
    case BRAXEL_kTalloc:
      return "talloc";
    case BRAXEL_kTupdate:
      return "tupdate";
    case BRAXEL_kDrawQuad:
      return "drawquad";
    case BRAXEL_kDrawTri:
      return "drawtri";
    case BRAXEL_kDrawLine:
      return "drawline";
    case kBlend:
      return "blend";
    case kChromaMode:
      return "chromamode";
    case kChromaValue:
      return "chromavalue";
    case kClamp:
      return "clamp";
    default:
      return "?";
  }
}

}  // namespace

std::vector<Call>& calls() { return gCalls; }
void setCaps(const BraxelCaps* caps) { gCaps = caps; }
void clear() { gCalls.clear(); }

void install(int32_t row) {
  gRow = row;
  BraxelOp* r = BraxelDriverTable[row];
  // Slots without a recorder end up null instead of keeping an earlier function.
  for (int32_t i = 0; i < BRAXEL_kSlots; i++) r[i] = nullptr;
  r[BRAXEL_kAbout] = op(about);
  r[BRAXEL_kWindow] = op(window);
  r[BRAXEL_kClearWindow] = op(clearwindow);
  r[BRAXEL_kFlushWindow] = op(flushwindow);
  r[BRAXEL_kPageFlip] = op(pageflip);
  r[BRAXEL_kSync] = op(sync);
  r[BRAXEL_kClip] = op(clip);
  r[BRAXEL_kSetState] = op(setstate);
  r[BRAXEL_kSetTexture] = op(settexture);
  r[BRAXEL_kTalloc] = op(talloc);
  r[BRAXEL_kTupdate] = op(tupdate);
  r[BRAXEL_kDrawQuad] = op(drawquad);
  r[BRAXEL_kDrawTri] = op(drawtri);
  r[BRAXEL_kDrawLine] = op(drawline);
  Glide_gExtensions.alphablendfunction = blend;
  Glide_gExtensions.chromakeymode = chromamode;
  Glide_gExtensions.chromakeyvalue = chromavalue;
  Glide_gExtensions.texclampmode = clamp;
  selectdriver(row);
  // Drops whatever was recorded while the row was being selected, so a test starts with an empty
  // list.
  clear();
}

void uninstall() {
  // Goes by gRow, so after two installs on different rows only the later row is emptied.
  for (BraxelOp& o : BraxelDriverTable[gRow]) o = nullptr;
  Glide_gExtensions = GlideExtensions{};
  gCaps = nullptr;
  selectdriver(0);
  clear();
}

// Returns copies, which stay valid when the list is cleared or grows.
std::vector<Call> of(int32_t op) {
  std::vector<Call> out;
  for (const Call& c : gCalls)
    if (c.op == op) out.push_back(c);
  return out;
}

std::string trace() {
  std::ostringstream s;
  for (size_t i = 0; i < gCalls.size(); i++) {
    const Call& c = gCalls[i];
    if (i) s << ' ';
    s << nameOf(c.op);
    // A tupdate prints its name alone, since its arguments are addresses that vary from run to
    // run. Calls without arguments get no brackets, so a clip and a quad read "clip(0,0,640,480)
    // drawquad".
    if (!c.args.empty() && c.op != BRAXEL_kTupdate) {
      s << '(';
      for (size_t k = 0; k < c.args.size(); k++) s << (k ? "," : "") << c.args[k];
      s << ')';
    }
  }
  return s.str();
}

}  // namespace recdriver
