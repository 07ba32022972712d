// The front end's tests' common set-up: a memory manager and row table for
// the 2D library, a 16-bit screen, the demo's front-end data (pages, text
// tables, fonts, art) in a scratch folder the path table points at, and the
// default settings. The key ring is ready for keys the tests queue.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontend/common/fe3d.h"
#include "frontend/common/feconfig.h"
#include "frontend/common/fesettings.h"
#include "frontend/common/fetext.h"
#include "frontend/common/feutil.h"
#include "frontend/common/menu.h"
#include "frontend/common/pointer.h"
#include "frontend/common/screens.h"
#include "include/compat.h"
#include "lib/gfx/imagewin.h"
#include "lib/sys/keyboard.h"
#include "lib/sys/mem.h"
#include "lib/sys/timer.h"
#include "frontend/pc/qzinput.h"
#include "tests/frontend_pc/fakeinput.h"
#include "tests/frontend_pc/standin.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/demotree.h"

// The memory manager and the default settings, no typed code pending: for
// tests of the settings alone.
class FrontEndSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) {
      ASSERT_NE(initmemmanlimit(4000, 96 << 20), 0);
    }
    Front_DefaultSettings();
    Front_ClearTypedCodes();
  }
};

class FrontEndData : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) {
      ASSERT_NE(initmemmanlimit(4000, 96 << 20), 0);
    }
    freerowtable();
    rowtablesize = 14336;
    ASSERT_TRUE(initrow());
    screendepth = 16;
    initkeyring();
    flushkeys();
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(built().ok());
    // The data is made once a run and copied for each test.
    std::error_code ec;
    std::filesystem::copy(built().path("FeData"), dir.path("FeData"), std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::memcpy(saved, PathTable, sizeof saved);
    art = dir.path("FeData/pc/art/");
    text = dir.path("FeData/pc/text/");
    PathTable[20] = art.c_str();
    PathTable[21] = PathTable[22] = text.c_str();
    PathTable[27] = PathTable[28] = art.c_str();
    movies = dir.path("FeData/pc/movies/");
    PathTable[29] = movies.c_str();
    Front_DefaultSettings();
  }
  void TearDown() override {
    Menu_FreeArtBank();
    Pointer_Release();
    Font_FreeAll();
    Text_Free();
    if (Fe3d_gActive) Fe3d_Shutdown();
    unlockdisplay();
    std::memcpy(PathTable, saved, sizeof saved);
    flushkeys();
  }
  static const ScratchDir& built() {
    static ScratchDir* d = [] {
      auto* made = new ScratchDir;
      if (made->ok()) demotree::buildFrontEnd(made->root());
      return made;
    }();
    return *d;
  }
  // A key as the keyboard puts it in the ring: its code and scan code.
  static void key(uint16_t code, uint8_t scan = 0) { writekeyring(code, scan, 0); }

  ScratchDir dir;
  std::string art, text, movies;
  const char* saved[PathTable_kSlots] = {};
};

// Up to half a minute each: until a page has come up (asked for its first
// key) after entries were counted, until the key ring is empty.
inline void untilentered(int32_t entries) {
  for (int i = 0; i < 3000 && Menu_gEntries.load() == entries; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
inline void untiltaken() {
  for (int i = 0; i < 3000 && peekkey(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// With the loops running: a fast timer (512 ticks a second, so the key
// repeat and the message times pass quickly), the scripted input devices,
// the front end's drawing without a driver, the pages loaded, and keys typed
// from another thread while a loop waits for them.
class FrontEndLoop : public FrontEndData {
 protected:
  void SetUp() override {
    FrontEndData::SetUp();
    if (tickspersecond.load() != 512) inittimer(512);
    ASSERT_EQ(tickspersecond.load(), 512);
    QZInput_Create();
    QZInput_InitMouse();
    Fe3d_Init(0, 0);
    ASSERT_EQ(Menu_LoadScreens(), 1);
  }
  void TearDown() override {
    if (feeder.joinable()) feeder.join();
    QZInput_Release();
    FrontEndData::TearDown();
  }
  struct Typed {
    int ms;         // pause before it
    uint16_t code;  // the key code the ring gets
  };
  // With pageUp, the first pause counts from the next page's entry (keys
  // typed before it are flushed) and each later one from the page taking
  // the key before (a key queued behind another is dropped); a slow machine
  // then only waits longer, up to half a minute a step.
  void type(std::vector<Typed> keys, bool pageUp = false) {
    const int32_t entries = Menu_gEntries.load();
    feeder = std::thread([keys, pageUp, entries] {
      if (pageUp) untilentered(entries);
      for (const Typed& k : keys) {
        std::this_thread::sleep_for(std::chrono::milliseconds(k.ms));
        writekeyring(k.code, 0, 0);
        if (pageUp) untiltaken();
      }
    });
  }

  WindowStandIn window;
  FakeInput input;
  std::thread feeder;
};
