// What the driver tests share: a driver-table row of sentinels (each slot
// its own function, so a slot left alone is seen to be left alone), the
// test drivers' paths and a look into a loaded test driver.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "include/braxel.h"
#include "platform/kernel.h"
#include "platform/module.h"
#include "tests/compat/fakedriver/fakedriver.h"

namespace fixture {

template <int N>
int32_t sentinel() {
  return 1000 + N;
}

template <int... N>
void fillsentinels(BraxelOp* row, std::integer_sequence<int, N...>) {
  ((row[N] = reinterpret_cast<BraxelOp>(&sentinel<N>)), ...);
}

// A row whose slot n holds sentinel<n>.
struct SentinelRow {
  BraxelOp slots[BRAXEL_kSlots];
  SentinelRow() { fillsentinels(slots, std::make_integer_sequence<int, BRAXEL_kSlots>()); }
  BraxelOp original(int n) const { return SentinelRow().slots[n]; }
  bool untouched() const {
    SentinelRow fresh;
    for (int i = 0; i < BRAXEL_kSlots; i++)
      if (slots[i] != fresh.slots[i]) return false;
    return true;
  }
};

// A test driver seen from the test: its exports and its call log.
struct DriverView {
  void* module = nullptr;
  explicit DriverView(const std::string& path) : module(plat::module_load(path.c_str())) {}
  ~DriverView() { plat::module_free(module); }
  DriverView(const DriverView&) = delete;
  DriverView& operator=(const DriverView&) = delete;
  BraxelOp exported(const char* name) const { return reinterpret_cast<BraxelOp>(plat::module_symbol(module, name)); }
  std::string log() const {
    auto fn = reinterpret_cast<const char* (*)()>(plat::module_symbol(module, "FakeDriver_Log"));
    return fn ? fn() : "(no log)";
  }
  void clear() const {
    if (auto fn = reinterpret_cast<void (*)()>(plat::module_symbol(module, "FakeDriver_Clear"))) fn();
  }
  // Every call since the last clear, with its arguments and vertices.
  std::vector<FakeCall> calls() const {
    auto fn = reinterpret_cast<const FakeCall* (*)(int32_t*)>(plat::module_symbol(module, "FakeDriver_Calls"));
    if (!fn) return {};
    int32_t n = 0;
    const FakeCall* c = fn(&n);
    return std::vector<FakeCall>(c, c + n);
  }
  void setcaps(const BraxelCaps* caps) const {
    if (auto fn = reinterpret_cast<void (*)(const BraxelCaps*)>(plat::module_symbol(module, "FakeDriver_SetCaps")))
      fn(caps);
  }
  std::string envatload() const {
    auto fn = reinterpret_cast<const char* (*)()>(plat::module_symbol(module, "FakeDriver_EnvAtLoad"));
    return fn ? fn() : "(none)";
  }
};

inline int unloads() {
  const char* v = plat::env_get("KORVAL_FAKEDRV_UNLOADS");
  return v ? std::atoi(v) : 0;
}

}  // namespace fixture
