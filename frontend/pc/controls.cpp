/*
 * Turns 32-bit binding words into control values of 0..255 through a table of poll and set
 * functions indexed by the word's low byte. Setting a binding registers its controller and opens
 * the output slots it needs; Controls_PollDevices then fills the input records, and polling a
 * binding only reads those records, the key table or the menu flags. Controls_Init therefore comes
 * first, then the bindings are set, and devices are polled before bindings in each round. A loaded
 * calibration file is kept as a raw block and rewrites the end points of axis words when the
 * bindings are reset.
 */
#include "frontend/pc/controls.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frontend/common/fesettings.h"
#include "frontend/pc/qzinput.h"
#include "game/common/gamesetup.h"
#include "game/common/race.h"
#include "game/common/simqueue.h"
#include "lib/sys/fileutil.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"

ControlBinding Controls_Bindings[Controls_kBindingCount];
Controls_InputRecord Controls_gInputs[16];
// One slot more than there are controllers, so the closing -1 still fits when all 16 are
// registered. The initial -1 in slot 0 makes the list empty.
int32_t Controls_gActive[17] = {-1};
uint8_t Controls_gMenuFlags;
uint32_t Controls_gMenuButtons[16];
int32_t Controls_gJoystickCount;

const char* const Controls_kCalibrationFile = "JOYCAL.CFG";

namespace {

constexpr int32_t kMaxControllers = 16;
constexpr int32_t kAxes = 6;

constexpr uint8_t kScanEsc = 0x01, kScanTab = 0x0F, kScanEnter = 0x1C, kScanPrtSc = 0x37;
constexpr uint8_t kScanUp = 0x48, kScanLeft = 0x4B, kScanRight = 0x4D, kScanDown = 0x50;

// The loaded calibration file, owned here; null when there is none. A block is stored only after
// validcalibration accepts it, which readrows depends on.
MemBlock* g_calibration;

int32_t paused() { return Race_PausedFlag.load(std::memory_order_relaxed); }
int32_t gamemode() { return GameSetup_gData.mode; }

bool keydown(uint32_t scan) { return scan < 128 && keydowntable[scan].load(std::memory_order_relaxed) != 0; }

// Fields of the codes (the word shifted right by 8). Controller numbers
// come from set-up data: numbers beyond the 16 records, and axis numbers
// beyond the six, name nothing.
int32_t analogcontroller(int32_t code) { return code >> 20 & 0xF; }
// Three bits can name axes 0..7 while a record has six, so callers compare the result with kAxes
// before indexing.
int32_t analogaxis(int32_t code) { return code >> 16 & 7; }
int32_t buttoncontroller(int32_t code) { return code >> 16 & 0xFF; }
int32_t buttonnumber(int32_t code) { return code & 0x1F; }

int32_t poll_null(int32_t) { return 0; }

// Scales the reading linearly from the zero end to the full end, which may lie in either
// direction, and holds it at 0 or 255 outside them. With Z 0x80 and F 0xFF the ends are 32768 and
// 65280, so a reading of 49024 gives 16256 * 255 / 32512 = 127. Equal ends give 0, which also
// avoids a division by zero.
int32_t poll_analog(int32_t code) {
  int32_t axis = analogaxis(code);
  if (axis >= kAxes) return 0;
  int32_t v = Controls_gInputs[analogcontroller(code)].axis[axis];
  int32_t f = (code & 0xFF) * 256;
  int32_t z = (code >> 8 & 0xFF) * 256;
  if (z < f) {
    if (v < z) return 0;
    if (v > f) return 255;
    return (v - z) * 255 / (f - z);
  }
  if (z > f) {
    if (v > z) return 0;
    if (v < f) return 255;
    return (z - v) * 255 / (z - f);
  }
  return 0;
}

// Points the axis output at the record's own value slot. Until that is done the pointer is null
// and Controls_PollDevices does not store the axis in the record.
void set_analog(int32_t code) {
  int32_t axis = analogaxis(code);
  if (axis >= kAxes) return;
  int32_t c = analogcontroller(code);
  Controls_AddActiveDevice(c);
  Controls_gInputs[c].axisOut[axis] = &Controls_gInputs[c].axis[axis];
}

int32_t poll_button(int32_t code) {
  int32_t c = buttoncontroller(code);
  if (c >= kMaxControllers) return 0;
  return Controls_gInputs[c].buttons >> buttonnumber(code) & 1 ? 255 : 0;
}

// A button bound to a control is also taken out of the controller's menu-button mask, so it does
// not count as select in a replay or demo. Controls_ResetBindings refills the masks in those
// modes, so the order of the two calls matters.
void set_button(int32_t code) {
  int32_t c = buttoncontroller(code);
  if (c >= kMaxControllers) return;
  Controls_gMenuButtons[c] &= ~(1u << buttonnumber(code));
  Controls_AddActiveDevice(c);
  Controls_gInputs[c].buttonsOut = &Controls_gInputs[c].buttons;
}

// A bound key found down also clears the table entry of kScanPrtSc. A binding on that scan code
// itself thus reads 255 once and then 0 until the entry is set again.
int32_t poll_key(int32_t code) {
  if (!keydown(static_cast<uint32_t>(code & 0xFF))) return 0;
  keydowntable[kScanPrtSc].store(0, std::memory_order_relaxed);
  return 255;
}

// The keyboard is asked first; the menu flags stand in only for the four arrows and Enter. Other
// scan codes get flag 0 and so depend on the key alone.
int32_t poll_intface(int32_t code) {
  uint32_t scan = static_cast<uint32_t>(code & 0xFF);
  if (scan == 0) return 0;
  if (keydown(scan)) return 255;
  uint8_t flag = scan == kScanLeft    ? Controls_kMenuLeft
                 : scan == kScanRight ? Controls_kMenuRight
                 : scan == kScanUp    ? Controls_kMenuUp
                 : scan == kScanDown  ? Controls_kMenuDown
                 : scan == kScanEnter ? Controls_kMenuSelect
                                      : 0;
  return Controls_gMenuFlags & flag ? 255 : 0;
}

struct DefaultBinding {
  int32_t index;
  ControlBinding word;
};
// Slots not listed here, such as the look-behind and camera-cycle bindings, keep their words when
// the bindings are reset.
constexpr DefaultBinding kDefaultInterface[] = {
    {Controls_kMainExit, 0},
    {Controls_kIUp, Controls_IntfaceWord(kScanUp)},
    {Controls_kIDown, Controls_IntfaceWord(kScanDown)},
    {Controls_kILeft, Controls_IntfaceWord(kScanLeft)},
    {Controls_kIRight, Controls_IntfaceWord(kScanRight)},
    {Controls_kISelect, Controls_IntfaceWord(kScanEnter)},
    {Controls_kIPause, Controls_KeyWord(kScanEsc)},
    {Controls_kInterface7, 0},
    {Controls_kICapture, Controls_KeyWord(kScanTab)},
    {Controls_kIGamma, Controls_KeyWord(0x44)},         // F10
    {Controls_kIDetail, Controls_KeyWord(0x3C)},        // F2
    {Controls_kIScreenSize, Controls_KeyWord(0x3B)},    // F1
    {Controls_kIViewDistance, Controls_KeyWord(0x3D)},  // F3
    {Controls_kIHorizon, Controls_KeyWord(0x3E)},       // F4
    {Controls_kIRearView, Controls_KeyWord(0x41)},      // F7
    {Controls_kIMap1, Controls_KeyWord(0x3F)},          // F5
    {Controls_kIMap2, Controls_KeyWord(0x40)},          // F6
    {Controls_kISfx, Controls_KeyWord(0x43)},           // F9
    {Controls_kIMusic, Controls_KeyWord(0x42)},         // F8
};

// Does not check the count against the block, so the block must have passed validcalibration.
int32_t readrows(const MemBlock* b, std::vector<Controls_CalRow>* rows) {
  const auto* p = static_cast<const uint8_t*>(getblockadr(const_cast<MemBlock*>(b)));
  int32_t n = static_cast<int32_t>(getlittleendian(p, 4));
  rows->resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) {
    const uint8_t* r = p + 4 + Controls_kCalRowBytes * i;
    Controls_CalRow& row = (*rows)[static_cast<size_t>(i)];
    row.controller = static_cast<int32_t>(getlittleendian(r, 4));
    row.axis = static_cast<int32_t>(getlittleendian(r + 4, 4));
    row.centre = static_cast<int32_t>(getlittleendian(r + 8, 4));
    row.minimum = static_cast<int32_t>(getlittleendian(r + 12, 4));
    row.maximum = static_cast<int32_t>(getlittleendian(r + 16, 4));
  }
  return n;
}

// The file is taken only whole and consistent: the count must be one the
// bytes hold.
bool validcalibration(MemBlock* b) {
  // Bytes after the last row are accepted. A block of 44 bytes can hold (44 - 4) / 20 = 2 rows, so
  // a count of 3 is refused.
  int32_t size = getblocksize(b);
  if (size < 4) return false;
  int32_t n = static_cast<int32_t>(getlittleendian(getblockadr(b), 4));
  return n >= 0 && n <= Controls_kMaxCalRows && n <= (size - 4) / Controls_kCalRowBytes;
}

}  // namespace

// The order must follow the kinds Controls_kNull to Controls_kIntface, because the kind is used as
// the index. A null set function means there is no device to register.
const BindingKind BindingKindTable[Controls_kKinds] = {
    {"Null", poll_null, nullptr},
    {"Analog", poll_analog, set_analog},
    {"Button", poll_button, set_button},
    {"Key", poll_key, nullptr},
    {"Intface", poll_intface, nullptr},
};

int32_t Controls_PollBinding(ControlBinding word) {
  uint32_t kind = word & 0xFF;
  if (kind >= Controls_kKinds) return 0;
  return BindingKindTable[kind].poll(static_cast<int32_t>(word) >> 8);
}

void Controls_SetBinding(ControlBinding word) {
  uint32_t kind = word & 0xFF;
  if (kind >= Controls_kKinds || !BindingKindTable[kind].set) return;
  BindingKindTable[kind].set(static_cast<int32_t>(word) >> 8);
}

// Clearing the records also drops their output pointers, so bindings set earlier must be set again
// afterwards.
void Controls_Init() {
  QZInput_EnumJoysticks();
  Controls_gJoystickCount = std::clamp(plat::joystick_device_count(), 0, kMaxControllers);
  for (uint32_t& m : Controls_gMenuButtons) m = 0xFFFFFFFFu;
  std::memset(static_cast<void*>(Controls_gInputs), 0, sizeof Controls_gInputs);
  Controls_gActive[0] = -1;
}

// Appends the controller unless it is already listed, then moves the closing -1 behind it. Several
// bindings on one controller therefore cost one poll of that device.
void Controls_AddActiveDevice(int32_t controller) {
  if (controller < 0 || controller >= kMaxControllers) return;
  int32_t i = 0;
  while (i < kMaxControllers && Controls_gActive[i] != -1) {
    if (Controls_gActive[i] == controller) return;
    i++;
  }
  if (i >= kMaxControllers) return;
  Controls_gActive[i] = controller;
  Controls_gActive[i + 1] = -1;
}

int Controls_PollJoystick(int32_t controller, uint32_t* buttons, int32_t* x, int32_t* y, int32_t* z, int32_t* rz,
                          int32_t* slider0, int32_t* slider1, plat::Pad** interface) {
  return QZInput_PollJoystick(controller, buttons, x, y, z, rz, slider0, slider1, interface) ? 1 : 0;
}

uint32_t Controls_JoystickButtons(int32_t controller) {
  uint32_t b = 0;
  return Controls_PollJoystick(controller, &b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) ? b : 0;
}

// Passes a single non-null output, so just the wanted axis is requested. A bad axis or a failed
// poll gives 0.
int32_t Controls_JoystickAxis(int32_t controller, int32_t axis) {
  if (axis < 0 || axis >= kAxes) return 0;
  int32_t v[kAxes] = {};
  int32_t* out[kAxes] = {};
  out[axis] = &v[axis];
  if (!Controls_PollJoystick(controller, nullptr, out[0], out[1], out[2], out[3], out[4], out[5], nullptr)) return 0;
  return v[axis];
}

// Runs in two passes: the registered controllers fill their records for the bindings, then every
// joystick is examined for menu directions. The second pass is skipped in an unpaused race, which
// leaves the flags at 0.
void Controls_PollDevices() {
  Controls_gMenuFlags = 0;
  bool active[kMaxControllers] = {};
  bool ok[kMaxControllers] = {};
  for (int32_t i = 0; i < kMaxControllers && Controls_gActive[i] != -1; i++) {
    int32_t c = Controls_gActive[i];
    Controls_InputRecord& r = Controls_gInputs[c];
    active[c] = true;
    ok[c] = Controls_PollJoystick(c, r.buttonsOut, r.axisOut[0], r.axisOut[1], r.axisOut[2], r.axisOut[3],
                                  r.axisOut[4], r.axisOut[5], r.interfaceOut) != 0;
  }

  if (keydown(kScanTab)) return;  // interface keys from the keyboard only
  if (!paused() && gamemode() < 2) return;
  bool race = gamemode() < 2;
  for (int32_t c = 0; c < Controls_gJoystickCount; c++) {
    const Controls_InputRecord& r = Controls_gInputs[c];
    // Tells which of X, Y and buttons the first pass has already read into the record.
    bool recx = active[c] && r.axisOut[0], recy = active[c] && r.axisOut[1], recb = active[c] && r.buttonsOut;
    int32_t x = r.axis[0], y = r.axis[1];
    uint32_t b = r.buttons;
    bool good = true;
    if (recx || recy || recb) good = ok[c];
    // Polls again only for the values the record lacks. If just X is registered, x comes from the
    // record while y and the buttons are fetched into the locals, so the record's unregistered
    // fields stay untouched.
    if (good && !(recx && recy && recb))
      good = Controls_PollJoystick(c, recb ? nullptr : &b, recx ? nullptr : &x, recy ? nullptr : &y, nullptr,
                                   nullptr, nullptr, nullptr, nullptr) != 0;
    if (!good) continue;
    // Readings from 0x4000 to 0xC000 inclusive set no direction, which leaves a wide rest zone
    // round the middle.
    if (x < 0x4000) Controls_gMenuFlags |= Controls_kMenuLeft;
    if (x > 0xC000) Controls_gMenuFlags |= Controls_kMenuRight;
    if (y < 0x4000) Controls_gMenuFlags |= Controls_kMenuUp;
    if (y > 0xC000) Controls_gMenuFlags |= Controls_kMenuDown;
    if (race ? b != 0 : (b & Controls_gMenuButtons[c]) != 0) Controls_gMenuFlags |= Controls_kMenuSelect;
  }
}

// Expects axis words that are not yet calibrated, since a repeated call would map already mapped
// end points again.
void Controls_ResetBindings() {
  if (g_calibration) {
    for (ControlBinding& w : Controls_Bindings)
      if ((w & 0xFF) == Controls_kAnalog) w = Controls_Calibrate(w);
  }
  for (const DefaultBinding& d : kDefaultInterface) Controls_Bindings[d.index] = d.word;
  // In a replay or demo all buttons select, except those bound to looking behind, which keep their
  // own use.
  if (gamemode() >= 2) {
    for (uint32_t& m : Controls_gMenuButtons) m = 0xFFFFFFFFu;
    for (int32_t i : {Controls_kC1LookBehind, Controls_kC2LookBehind}) {
      ControlBinding w = Controls_Bindings[i];
      if ((w & 0xFF) != Controls_kButton) continue;
      uint32_t c = w >> 24;
      if (c < kMaxControllers) Controls_gMenuButtons[c] &= ~(1u << (w >> 8 & 0x1F));
    }
  }
}

// The bit is the binding's place within the interface group: 24 for player 0 and 26 for player 1.
int Controls_CycleCameraPressed(int32_t player) {
  if (player != 0 && player != 1) return 0;
  int32_t bit = (player == 0 ? Controls_kC1CycleCamera : Controls_kC2CycleCamera) - Controls_kInterfaceBase;
  return Input_InterfaceKey(bit, 1) ? 1 : 0;
}

int Controls_UsesJoystick() {
  for (int32_t i = 0; i < FeSettings_kKeyMapWords; i++)
    if (FeSettings_KeyMap(Front_gSettings, i) & (FeSettings_kBindAxis | FeSettings_kBindButton)) return 1;
  return 0;
}

// ---- Calibration ----------------------------------------------------------

int Controls_LoadCalibration() {
  // The old block goes first, so a failed load leaves no calibration instead of the previous one.
  Controls_FreeCalibration();
  MemBlock* b = loadfileblock(Controls_kCalibrationFile, 0);
  if (b && !validcalibration(b)) {
    freeblock(b);
    b = nullptr;
  }
  g_calibration = b;
  return b ? 1 : 0;
}

void Controls_FreeCalibration() {
  if (g_calibration) freeblock(g_calibration);
  g_calibration = nullptr;
}

int Controls_CalibrationLoaded() { return g_calibration ? 1 : 0; }

// Writes 4 + 20 * count bytes; a count of 0 gives a valid file without rows. The block in memory
// is not changed, so new rows take effect after the next Controls_LoadCalibration.
int32_t Controls_SaveCalibration(const Controls_CalRow* rows, int32_t count) {
  if (count < 0 || count > Controls_kMaxCalRows || (count > 0 && !rows)) return 0;
  std::vector<uint8_t> bytes(4 + static_cast<size_t>(count) * Controls_kCalRowBytes);
  uint8_t* p = putlittleendian(bytes.data(), static_cast<uint32_t>(count), 4);
  for (int32_t i = 0; i < count; i++) {
    const Controls_CalRow& r = rows[i];
    for (int32_t v : {r.controller, r.axis, r.centre, r.minimum, r.maximum})
      p = putlittleendian(p, static_cast<uint32_t>(v), 4);
  }
  return savefile(Controls_kCalibrationFile, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Moves both end points from the nominal scale, with its middle at 0x8000, to the measured one.
// With centre 32000, maximum 60000, Z 0x80 and F 0xFF, Z maps to 32000 and F to 32000 + 32512 *
// 28000 / 32768 = 59781; their high bytes, 125 and 233, go into the word.
ControlBinding Controls_CalibrateRow(ControlBinding word, const Controls_CalRow& row) {
  if ((word & 0xFF) != Controls_kAnalog) return word;
  // 64-bit throughout: the readings come from a file.
  const int64_t z = static_cast<int64_t>(word >> 16 & 0xFF) * 256;
  const int64_t f = static_cast<int64_t>(word >> 8 & 0xFF) * 256;
  const int64_t ce = row.centre, lo = row.minimum, hi = row.maximum;
  auto map = [&](int64_t x) -> int64_t {
    if (z < f) {
      if (z >= 0x8000) return ce + (x - 0x8000) * (hi - ce) / 0x8000;  // upper half only
      return lo + x * ((hi - lo) / 2) / 0x8000;                         // the full range
    }
    if (z <= 0x8000) return ce - (x - 0x8000) * (lo - ce) / 0x8000;    // lower half only
    // Reversed across the middle: the full range, taken down from the
    // maximum so that both ends move together.
    return hi - (0x10000 - x) * ((hi - lo) / 2) / 0x8000;
  };
  // The clamp keeps an odd reading from spilling into the neighbouring fields of the word.
  auto tobyte = [](int64_t v) -> uint32_t { return static_cast<uint32_t>(std::clamp<int64_t>(v >> 8, 0, 255)); };
  uint32_t nz = tobyte(map(z)), nf = tobyte(map(f));
  return (word & 0xFF000000u) | nz << 16 | nf << 8 | Controls_kAnalog;
}

ControlBinding Controls_Calibrate(ControlBinding word) {
  if (!g_calibration || (word & 0xFF) != Controls_kAnalog) return word;
  std::vector<Controls_CalRow> rows;
  readrows(g_calibration, &rows);
  // The controller and axis bits survive the mapping, so later rows for the same axis still match
  // and work on the result so far.
  for (const Controls_CalRow& r : rows)
    if (r.controller == static_cast<int32_t>(word >> 28) && r.axis == static_cast<int32_t>(word >> 24 & 7))
      word = Controls_CalibrateRow(word, r);
  return word;
}
