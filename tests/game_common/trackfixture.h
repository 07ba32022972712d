// Shared set-up of the track world tests: a memory manager for the test's
// life, fatal reports caught instead of ending the program, and a track
// written by the builder into a scratch folder and loaded through the
// PathTable folders, everything put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/common/bworld.h"
#include "game/common/gamesetup.h"
#include "include/compat.h"
#include "lib/sys/debug.h"
#include "lib/sys/file.h"
#include "lib/sys/mem.h"
#include "tests/sys/scratchdir.h"
#include "tools/lib/trackbuilder.h"

// Little-endian fields of a file image, for tests that patch one by hand.
inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Starts a memory manager when none is up and ends it again (with the file
// table, which lives in it).
class MemScope {
 public:
  MemScope() : owned_(!lowmemadr) {
    if (owned_) initmemmanlimit(2000, 16 << 20);
  }
  ~MemScope() {
    if (owned_) {
      closewinfiles();
      restorememman();
    }
  }

 private:
  bool owned_;
};

// Fatal reports are recorded and cancelled, so the code under test goes on
// along its failure path.
class AbortCatcher {
 public:
  AbortCatcher() : saved_(abortcancelhook), savedfile_(abortfile), savedline_(abortline) {
    texts().clear();
    abortcancelhook = [](const char* text) {
      texts().push_back(text ? text : "");
      return 0;
    };
  }
  ~AbortCatcher() {
    abortcancelhook = saved_;
    abortfile = savedfile_;
    abortline = savedline_;
  }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  static std::string all() {
    std::string s;
    for (const std::string& t : texts()) s += t;
    return s;
  }

 private:
  int (*saved_)(const char*);
  const char* savedfile_;
  int32_t savedline_;
};

// The demonstration track, built once.
inline const trackbuilder::BuiltTrack& figureEightTrack() {
  static const trackbuilder::BuiltTrack t = trackbuilder::build(trackbuilder::figureEight(5));
  return t;
}

// A track loaded through the files, the way the race load does it.
class TrackWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    std::memcpy(savedPaths, PathTable, sizeof savedPaths);
    std::memcpy(&savedSetup, &GameSetup_gData, sizeof savedSetup);
    savedLevel = BW_GetViewDistance();
    savedOffset = BW_gRenderOffset;
    savedTrack = gWorldTrackType;
    trackFolder = dir.winpath("tracks") + "\\";
    tempFolder = dir.winpath("tmp") + "\\";
    dataFolder = dir.winpath("data") + "\\";
    PathTable[7] = trackFolder.c_str();
    PathTable[8] = tempFolder.c_str();
    PathTable[9] = dataFolder.c_str();
    dir.mkdirs("tmp");
    dir.mkdirs("data");
    std::memset(&GameSetup_gData, 0, sizeof GameSetup_gData);
    BW_SetViewDistance(0);
  }
  void TearDown() override {
    BW_FreeTrack();
    BW_gRenderView = nullptr;
    BW_gViewSlice = 0;
    BW_SetViewDistance(savedLevel);
    BW_gRenderOffset = savedOffset;
    gWorldTrackType = savedTrack;
    std::memcpy(PathTable, savedPaths, sizeof savedPaths);
    std::memcpy(&GameSetup_gData, &savedSetup, sizeof savedSetup);
  }

  void write(const trackbuilder::BuiltTrack& t) {
    trackbuilder::OutputFolders o;
    o.track = dir.path("tracks");
    o.data = dir.path("data");
    std::string error;
    ASSERT_TRUE(trackbuilder::writeFiles(t, o, &error)) << error;
  }

  // Writes and loads the track; true when it loaded.
  bool load(const trackbuilder::BuiltTrack& t, int32_t commMode = 0) {
    write(t);
    GameSetup_gData.TRACK = t.desc.number;
    GameSetup_gData.commMode = commMode;
    BW_LoadTrackTextures();
    BW_LoadTrack();
    return BW_TrackLoaded() == 1;
  }

  std::string trackFile(const std::string& suffix, int32_t number = 5) const {
    return "tracks/" + trackbuilder::trackFileName(number, suffix);
  }

  MemScope mem;
  ScratchDir dir;
  std::string trackFolder, tempFolder, dataFolder;
  const char* savedPaths[PathTable_kSlots];
  GameSetup savedSetup;
  int32_t savedLevel = 0;
  Fixed savedOffset = 0;
  int32_t savedTrack = 0;
};
