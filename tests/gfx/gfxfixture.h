// The graphics tests' common set-up: a memory manager, a fresh row table,
// no display hooks, a 16-bit screen and a cleared palette store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/gfx/imagewin.h"
#include "lib/gfx/pixfmt.h"
#include "lib/gfx/shapes.h"
#include "lib/sys/mem.h"
#include "tests/sys/fence.h"


namespace {

// Bytes in a block of their own, placed so that they end on an 8-byte
// boundary, with the 64 bytes on either side poisoned under the address
// sanitizer: any read outside them is reported. Nothing may be allocated
// or freed while one exists.
class Fenced {
 public:
  explicit Fenced(const std::vector<uint8_t>& bytes) {
    const size_t n8 = (bytes.size() + 7) & ~size_t(7);
    block_ = static_cast<uint8_t*>(allocmem("fenced", int32_t(n8 == 0 ? 8 : n8), 0));
    data_ = block_ + (n8 - bytes.size());
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    end_ = data_ + bytes.size();
    POISON(block_ - kFence, kFence);
    POISON(end_, kFence);
  }
  ~Fenced() {
    UNPOISON(block_ - kFence, kFence);
    UNPOISON(end_, kFence);
    freemem(block_);
  }
  Fenced(const Fenced&) = delete;
  Fenced& operator=(const Fenced&) = delete;
  uint8_t* data() const { return data_; }

 private:
  static constexpr size_t kFence = 64;
  uint8_t* block_;
  uint8_t* data_;
  uint8_t* end_;
};

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lowmemadr) {
      ASSERT_NE(initmemmanlimit(4000, 96 << 20), 0);
    }
    freerowtable();
    rowtablesize = 14336;
    ASSERT_TRUE(initrow());
    hwhooks = {};
    surfacehooks = {};
    screendepth = 16;
    screenwindow = {};
    screenwindow2 = {};
    inversetable = nullptr;
    std::memset(screenpalette, 0, sizeof screenpalette);
    for (int i = 0; i < 256; i++) paletteusable[i] = i < 254;
    unlockdisplay();
  }
  void TearDown() override {
    unlockdisplay();
    hwhooks = {};
    surfacehooks = {};
    // The dummy's runs live in this test's row table, which goes next time.
    if (dummywindow) removewindow(dummywindow);
    dummywindow = nullptr;
  }

  // A block holding the bytes (the form in which shape data reaches the
  // library); freed by the caller with freemem.
  static uint8_t* inblock(const std::vector<uint8_t>& bytes, const char* name = "test.fsh") {
    auto* p = static_cast<uint8_t*>(allocmem(name, int32_t(bytes.size()), 0));
    if (p && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }
};

}  // namespace
