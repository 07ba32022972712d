// Whole-file loading through the library against a plain read of the same
// file, into a buffer that exists already and into a fresh one, and against
// a copy out of the mapped view. Loads go to the main arena, whose pages are
// touched once; the per-block arena pays fresh pages on every load, as the
// fresh plain read does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "lib/sys/fileutil.h"
#include "lib/sys/mem.h"

namespace {

// One file per size, in a directory of the benchmark's own.
struct Fixture {
  std::string dir;
  Fixture() {
    char tmpl[] = "/tmp/korval_bench_XXXXXX";
    if (char* p = mkdtemp(tmpl)) dir = p;
    if (!lowmemadr) initmemmanlimit(1000, 10485760);
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string file(int64_t size) {
    std::string path = dir + "/Load" + std::to_string(size) + ".Dat";
    if (!std::filesystem::exists(path)) {
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
    return path;
  }
};
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Library names: drive, backslashes and another case than the stored one.
std::string libraryname(const std::string& path) {
  std::string s = "C:" + path;
  for (char& c : s)
    if (c == '/') c = '\\';
  size_t dot = s.rfind(".Dat");
  if (dot != std::string::npos) s.replace(dot, 4, ".DAT");
  return s;
}

void loadloop(benchmark::State& state, uint32_t memflags) {
  const std::string name = libraryname(fixture().file(state.range(0)));
  for (auto _ : state) {
    void* p = loadfile(name.c_str(), memflags);
    if (!p) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(p);
    freemem(p);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_LoadFile(benchmark::State& state) { loadloop(state, MB_RAM); }
void BM_LoadFileOwnPages(benchmark::State& state) { loadloop(state, MB_VMM); }

void BM_PlainRead(benchmark::State& state) {
  const std::string path = fixture().file(state.range(0));
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(buf.data(), 1, buf.size(), f) != buf.size()) {
      state.SkipWithError("read failed");
      if (f) std::fclose(f);
      break;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PlainReadFresh(benchmark::State& state) {
  const std::string path = fixture().file(state.range(0));
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(buf.get(), 1, n, f) != n) {
      state.SkipWithError("read failed");
      if (f) std::fclose(f);
      break;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(buf.get());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_MappedCopy(benchmark::State& state) {
  const std::string name = libraryname(fixture().file(state.range(0)));
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    FileHandle h = 0;
    int32_t offset = 0, size = 0;
    const void* view = openmaphandle(name.c_str(), &h, &offset, &size);
    if (!view) {
      state.SkipWithError("map failed");
      break;
    }
    std::memcpy(buf.data(), view, static_cast<size_t>(size));
    closefile(h);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LoadFile)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_LoadFileOwnPages)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_PlainRead)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_PlainReadFresh)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_MappedCopy)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);

}  // namespace
