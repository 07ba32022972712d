// Keyboard input: the key-down table the race polls, the key ring that
// menus and prompts read (translated through the library's own keyboard
// tables when read), hot keys, the lock keys and the keyboard hook that
// keeps the system keys away from the system while the program is active.
//
// The window thread writes the ring and the table; the main thread reads
// them. The ring has a lock of its own; the table is single bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/sys/window.h"

// 1 while the key of that scan code is down.
extern std::atomic<uint8_t> keydowntable[128];

struct KeyRingEntry {
  uint8_t extended;
  uint8_t scan;
  uint16_t code;  // 0: translate the scan code when read
};

constexpr int kKeyRingSlots = 32;  // holds at most 31 waiting keys

extern int32_t rawkeys;
extern int32_t capsflag;
extern int32_t userbreak;
extern const uint8_t* scanremap;  // null unless the remap keyboard was found
extern const uint8_t kScanRemapTable[128];

// Window-thread key handlers (registered by openmainwindow).
int lib_keydown(DisplayContext* ctx, plat::Window* w, uint32_t msg, intptr_t wparam, intptr_t lparam,
                intptr_t* result);
int lib_keyup(DisplayContext* ctx, plat::Window* w, uint32_t msg, intptr_t wparam, intptr_t lparam,
              intptr_t* result);
int lib_char(DisplayContext* ctx, plat::Window* w, uint32_t msg, intptr_t wparam, intptr_t lparam,
             intptr_t* result);

// The key code a key-down of that virtual key gives without character
// translation, or 0.
uint16_t keysubstitution(uint32_t vk);
// The key code of a scan code by the keyboard tables and the modifiers held
// now (Caps Lock toggles the caps flag and gives 0).
uint16_t translatescan(uint8_t scan);

// Ring set-up (openmainwindow): the ring lock and an empty ring.
void initkeyring();
void writekeyring(uint16_t code, uint8_t scan, uint8_t extended);
int32_t readkeyring();
void clearkeydowntable();

using InputHook = int32_t (*)();
void setinputhook(InputHook fn);
int32_t getkey();
int32_t readhotkey();
int32_t readkey();
int32_t peekkey();
void flushkeys();
int32_t waitkey();
int32_t waitkeyticks(int32_t ticks);
int iskeydown(int32_t scan);
void enablerawkeys();
void disablerawkeys();

using HotKeyFn = void (*)(int32_t key);
void addhotkey(int32_t key, HotKeyFn fn);
void removehotkey(int32_t key);
void addsystemhotkeys();
// The pause and exit prompts that Ctrl+P and Ctrl+X run (graphics library);
// null does nothing.
extern HotKeyFn pauseprompthook;
extern HotKeyFn exitprompthook;

void setlockkey(int32_t key, int32_t on);
void numlockon();
void numlockoff();
int checkjapankeyboard();

// Keyboard hook. The callback gets (modifier scan code, key, 1); nonzero
// swallows the key.
using KeyHookFn = int (*)(int32_t modscan, int32_t key, int32_t pressed);
void initkeyhook(int32_t altkeys, KeyHookFn fn);
void removekeyhook();
// The hook's choice for a key: 1 with the (modifier, key) pair it traps.
int keyhooktrap(int32_t altkeys, int32_t altheld, int32_t ctrlheld, uint32_t vk, int32_t* modscan,
                int32_t* key);
