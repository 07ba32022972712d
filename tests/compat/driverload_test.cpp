// Binding a rendering driver into row 1: the driver folder's braxel.ini,
// its environment, the exports and shims in their slots, and the failures
// that leave the table as it was.
#include "compat/driverload.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "compat/shims.h"
#include "include/compat.h"
#include "tests/compat/driverfixture.h"
#include "tests/sys/scratchdir.h"

namespace {

using fixture::DriverView;
using fixture::SentinelRow;

// A type has to match as a whole word, in either case and with blanks around it dropped: "voodoo"
// names a driver, "D3D8" does not. Entries outside the BRAXEL section do not count.
TEST(DriverIni, TypeAndFile) {
  struct Case {
    const char* text;
    const char* file;
    int32_t type;
  } cases[] = {
      {"[BRAXEL]\nFile=d3d8drv.so\nType=D3D\n", "d3d8drv.so", Compat_kDriverD3D},
      {"[braxel]\nfile = x.so \ntype=voodoo\n", "x.so", Compat_kDriverVoodoo},
      {"[BRAXEL]\nType= OpenGL\n", "", Compat_kDriverOpenGL},
      {"[BRAXEL]\nType=software\n", "", Compat_kDriverSoftware},
      {"[BRAXEL]\nType=D3D8\n", "", Compat_kDriverNone},
      {"[BRAXEL]\nType=\n", "", Compat_kDriverNone},
      {"[ENV]\nFile=wrong.so\nType=D3D\n", "", Compat_kDriverNone},
      {"", "", Compat_kDriverNone},
  };
  for (const Case& c : cases) {
    CompatDriverIni d{};
    Compat_ParseDriverIni(c.text, &d);
    EXPECT_STREQ(d.file, c.file) << c.text;
    EXPECT_EQ(d.type, c.type) << c.text;
  }
  // Oversized values: 300 characters of file name come back as the first 49, and a type of 5000
  // characters matches no driver.
  CompatDriverIni d{};
  Compat_ParseDriverIni("[BRAXEL]\nFile=" + std::string(300, 'f') + "\nType=" + std::string(5000, 'D') + "\n", &d);
  EXPECT_EQ(std::string(d.file), std::string(49, 'f'));
  EXPECT_EQ(d.type, Compat_kDriverNone);
}

// The setter is a plain function, so what it is handed collects in a global that each test clears
// first. The real environment is not written.
std::vector<std::pair<std::string, std::string>> gSet;
void recordenv(const char* name, const char* value) { gSet.push_back({name, value}); }

TEST(DriverIni, EnvironmentInFileOrder) {
  gSet.clear();
  std::string text =
      "[BRAXEL]\nFile=a.so\n"
      "[ENV]\nDX8_CULL=0\nBRAXEL_DISPLAY = 1 \nEMPTY=\nDX8_CULL=2\n=nameless\nno equals\nLONG=" +
      std::string(400, 'v') + "\n[OTHER]\nNOT=this\n";
  // Five entries count: both DX8_CULL lines, BRAXEL_DISPLAY, EMPTY with its empty value, and LONG
  // cut from 400 to 255 characters. The line without a name, the line without an equals sign and
  // the [OTHER] section give nothing.
  EXPECT_EQ(Compat_ApplyDriverEnv(text, recordenv), 5);
  std::vector<std::pair<std::string, std::string>> want = {
      {"DX8_CULL", "0"}, {"BRAXEL_DISPLAY", "1"}, {"EMPTY", ""}, {"DX8_CULL", "2"}, {"LONG", std::string(255, 'v')}};
  EXPECT_EQ(gSet, want);
  // Applied in order, the later of two entries is what stays.
  std::map<std::string, std::string> env;
  for (auto& [k, v] : gSet) env[k] = v;
  EXPECT_EQ(env["DX8_CULL"], "2");
}

TEST(DriverIni, KeysBeyondTheKeyListAreLeftOut) {
  // Each 100-character key takes 101 characters of the 1024-character
  // list, which ends in one more terminator: ten fit, the eleventh not.
  std::string text = "[ENV]\n";
  for (int i = 0; i < 12; i++) text += std::string(98, 'K') + char('A' + i / 10) + char('0' + i % 10) + "=v\n";
  // This key would still fit, as ten keys take 1010 characters and it needs only 2 more. It is
  // left out all the same: the list ends at the first key that does not fit.
  text += "S=short\n";
  gSet.clear();
  EXPECT_EQ(Compat_ApplyDriverEnv(text, recordenv), 10);
  ASSERT_EQ(gSet.size(), 10u);
  EXPECT_EQ(gSet.back().first, std::string(98, 'K') + "A9");
}

// What each slot of row 1 holds after binding: the driver's export, the
// module's shim, or what was there before.
enum Holds { kExport, kShim, kKept };
struct SlotWant {
  Holds holds;
  BraxelOp shim;
};
// Starts with all slots as kept, then names the 13 exports and 11 shims. A slot not listed, such
// as 13, 21 or 24, is expected to hold its sentinel, so a change in what binding writes has to be
// repeated here.
std::vector<SlotWant> expectedRow() {
  auto op = [](auto fn) { return reinterpret_cast<BraxelOp>(fn); };
  std::vector<SlotWant> w(BRAXEL_kSlots, SlotWant{kKept, nullptr});
  for (int s : {0, 1, 2, 3, 4, 5, 9, 11, 12, 14, 18, 19, 20}) w[s] = {kExport, nullptr};
  w[6] = {kShim, op(Patch_TAlloc)};
  w[7] = {kShim, op(Patch_TUpdate)};
  w[8] = {kShim, op(Patch_TReset)};
  w[10] = {kShim, op(Patch_ClearWindow)};
  w[15] = {kShim, op(Patch_Clip)};
  w[16] = {kShim, op(Patch_SetState)};
  w[17] = {kShim, op(Patch_SetTexture)};
  w[22] = {kShim, op(Patch_DrawQuad)};
  w[23] = {kShim, op(Patch_DrawQuadMesh)};
  w[25] = {kShim, op(Patch_DrawTri)};
  w[29] = {kShim, op(Patch_DrawLine)};
  return w;
}

void expectBoundRow(const SentinelRow& row, const DriverView& driver) {
  std::vector<SlotWant> want = expectedRow();
  for (int s = 0; s < BRAXEL_kSlots; s++) {
    switch (want[s].holds) {
      case kExport:
        EXPECT_EQ(row.slots[s], driver.exported(BRAXEL_kExportNames[s])) << "slot " << s;
        // An export the driver lacks would be null on both sides of the check above and pass, so a
        // null slot is ruled out separately.
        EXPECT_NE(row.slots[s], nullptr) << "slot " << s;
        break;
      case kShim:
        EXPECT_EQ(row.slots[s], want[s].shim) << "slot " << s;
        break;
      case kKept:
        EXPECT_EQ(row.slots[s], row.original(s)) << "slot " << s;
        break;
    }
  }
}

TEST(DriverBinding, ExportsAndShimsInTheirSlotsTheRestKept) {
  SentinelRow row;
  CompatBindResult r = Patch_LoadDriver(FAKEDRV_FULL, row.slots);
  ASSERT_EQ(r.status, Compat_kBound);
  EXPECT_EQ(r.missing, nullptr);
  // The view opens the same file that was just bound, so its export addresses can be compared with
  // those in the row.
  DriverView driver(FAKEDRV_FULL);
  ASSERT_NE(driver.module, nullptr);
  expectBoundRow(row, driver);
  // writerect and drawpoint are exported but are no slots binding writes.
  EXPECT_NE(driver.exported("BRAXEL_writerect"), nullptr);
  EXPECT_NE(driver.exported("BRAXEL_drawpoint"), nullptr);
  EXPECT_EQ(Compat_gDriver.getstate, reinterpret_cast<BraxelGetStateFn>(driver.exported("BRAXEL_getstate")));
  EXPECT_NE(Compat_gDriver.getstate, nullptr);
}

TEST(DriverBinding, CallsThroughTheRowReachTheDriver) {
  SentinelRow row;
  ASSERT_EQ(Patch_LoadDriver(FAKEDRV_FULL, row.slots).status, Compat_kBound);
  DriverView driver(FAKEDRV_FULL);
  // Drops whatever the driver logged before, so that the log compared below starts with about.
  driver.clear();
  BraxelVertex v[4] = {};
  // The x values 1 to 4 tell the vertices apart in the log: a triangle starting at v[1] shows as
  // drawtri(2), a line starting at v[2] as drawline(3).
  for (int i = 0; i < 4; i++) v[i].x = static_cast<float>(i + 1);
  uint8_t texels[4] = {};
  auto& s = row.slots;
  ASSERT_NE(reinterpret_cast<BraxelAboutFn>(s[BRAXEL_kAbout])(), nullptr);
  // The game's handle is the module's; the driver sees its own.
  const BraxelTexture t = reinterpret_cast<BraxelTallocFn>(s[BRAXEL_kTalloc])(8, 16, 3, 0, 1);
  EXPECT_NE(t, BraxelTexture{0});
  EXPECT_EQ(reinterpret_cast<BraxelTupdateFn>(s[BRAXEL_kTupdate])(t, texels, nullptr), t);
  reinterpret_cast<BraxelSetTextureFn>(s[BRAXEL_kSetTexture])(t);
  reinterpret_cast<BraxelTresetFn>(s[BRAXEL_kTreset])();
  reinterpret_cast<BraxelVoidFn>(s[BRAXEL_kClearWindow])();
  reinterpret_cast<BraxelClipFn>(s[BRAXEL_kClip])(1, 2, 3, 4);
  reinterpret_cast<BraxelSetStateFn>(s[BRAXEL_kSetState])(16, 5);
  reinterpret_cast<BraxelDrawQuadFn>(s[BRAXEL_kDrawQuad])(&v[0], &v[1], &v[2], &v[3]);
  // One quad without indices shows up in the log as the second drawquad(1), since the mesh shim
  // draws it through the driver's drawquad.
  reinterpret_cast<BraxelMeshFn>(s[BRAXEL_kDrawQuadMesh])(1, v, nullptr);
  reinterpret_cast<BraxelDrawTriFn>(s[BRAXEL_kDrawTri])(&v[1], &v[2], &v[3]);
  reinterpret_cast<BraxelDrawLineFn>(s[BRAXEL_kDrawLine])(&v[2], &v[3]);
  reinterpret_cast<BraxelSetVideoModeFn>(s[BRAXEL_kSetVideoMode])(3, 2, 1);
  // The shim reads state 10, then sets it to 1 for a nonzero mode and to 2 for zero. These two
  // calls make the last four log entries.
  Patch_GrChromakeyMode(7);
  Patch_GrChromakeyMode(0);
  EXPECT_EQ(driver.log(),
            "about;talloc(8,16,3,0,1);tupdate(7a110c,texels,null);settexture(7a110c);treset;clearwindow;"
            "clip(1,2,3,4);setstate(16,5);drawquad(1);drawquad(1);drawtri(2);drawline(3);"
            "setvideomode(3,2,1);getstate(10);setstate(10,1);getstate(10);setstate(10,2);");
  // A slot binding leaves alone still calls what it held.
  EXPECT_EQ(reinterpret_cast<int32_t (*)()>(s[BRAXEL_kWriteRect])(), 1000 + BRAXEL_kWriteRect);
}

TEST(DriverBinding, AMissingRequiredExportChangesNothingAndUnloads) {
  // A complete driver is bound first so that there is a live binding to lose: the failed load must
  // leave the module and exports in Compat_gDriver as they were, as well as the row.
  SentinelRow bound;
  ASSERT_EQ(Patch_LoadDriver(FAKEDRV_FULL, bound.slots).status, Compat_kBound);
  const CompatDriver before = Compat_gDriver;
  SentinelRow row;
  int unloads = fixture::unloads();
  CompatBindResult r = Patch_LoadDriver(FAKEDRV_NODRAWQUAD, row.slots);
  EXPECT_EQ(r.status, Compat_kMissingExport);
  ASSERT_NE(r.missing, nullptr);
  EXPECT_STREQ(r.missing, "BRAXEL_drawquad");
  EXPECT_TRUE(row.untouched());
  EXPECT_EQ(fixture::unloads(), unloads + 1);
  EXPECT_EQ(Compat_gDriver.module, before.module);
  for (int i = 0; i < BRAXEL_kSlots; i++) EXPECT_EQ(Compat_gDriver.exports[i], before.exports[i]) << i;
}

TEST(DriverBinding, NoLibraryChangesNothing) {
  for (const char* path : {"/nonexistent/drivers/d3d7drv/", "/nonexistent/x.so", "", static_cast<const char*>(nullptr)}) {
    SentinelRow row;
    CompatBindResult r = Patch_LoadDriver(path, row.slots);
    EXPECT_EQ(r.status, Compat_kNoLibrary) << (path ? path : "null");
    EXPECT_TRUE(row.untouched());
  }
}

TEST(DriverBinding, ADamagedModuleFileIsRefusedBeforeItLoads) {
  // Copies of the test driver cut short (inside the header, the program
  // headers and the loaded segments), and one with a segment pointing
  // past the file's end: each is refused as no library, nothing bound.
  std::ifstream in(FAKEDRV_FULL, std::ios::binary);
  const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size keeps the cuts apart: 10 lies inside the 64-byte ELF header, 100 lies beyond it, and
  // a third of the file is at least 2731 bytes in.
  ASSERT_GT(whole.size(), 8192u);
  ScratchDir dir;
  auto write = [&](const std::string& name, std::vector<char> bytes) {
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // the path is handed back.
    std::ofstream(dir.path(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return dir.path(name);
  };
  std::vector<std::string> bad;
  for (size_t cut : {size_t{0}, size_t{10}, size_t{100}, whole.size() / 3, whole.size() - 1})
    bad.push_back(write("cut" + std::to_string(cut) + ".so", {whole.begin(), whole.begin() + static_cast<long>(cut)}));
  std::vector<char> stretched = whole;
  Elf64_Ehdr eh;
  std::memcpy(&eh, stretched.data(), sizeof eh);
  for (uint16_t i = 0; i < eh.e_phnum; i++) {
    Elf64_Phdr ph;
    char* at = stretched.data() + eh.e_phoff + i * sizeof ph;
    // The header is copied out and back because its place in a byte vector promises no alignment.
    // The loop stops after changing the first loadable segment.
    std::memcpy(&ph, at, sizeof ph);
    if (ph.p_type != PT_LOAD) continue;
    ph.p_filesz = whole.size();
    std::memcpy(at, &ph, sizeof ph);
    break;
  }
  bad.push_back(write("stretched.so", stretched));
  for (const std::string& path : bad) {
    SentinelRow row;
    EXPECT_EQ(Patch_LoadDriver(path.c_str(), row.slots).status, Compat_kNoLibrary) << path;
    EXPECT_TRUE(row.untouched()) << path;
  }
  // The whole copy still binds.
  SentinelRow row;
  // A complete copy in the same folder binds, which shows that the refusals above come from the
  // damage and not from where the files lie.
  EXPECT_EQ(Patch_LoadDriver(write("whole.so", whole).c_str(), row.slots).status, Compat_kBound);
}

TEST(DriverBinding, GetStateIsOptional) {
  SentinelRow row;
  ASSERT_EQ(Patch_LoadDriver(FAKEDRV_NOGETSTATE, row.slots).status, Compat_kBound);
  DriverView driver(FAKEDRV_NOGETSTATE);
  expectBoundRow(row, driver);
  EXPECT_EQ(Compat_gDriver.getstate, nullptr);
  driver.clear();
  // With no getstate to ask, the shim goes straight to setstate; the full driver's log has
  // getstate(10) ahead of it.
  Patch_GrChromakeyMode(0);
  EXPECT_EQ(driver.log(), "setstate(10,2);");
}

TEST(DriverBinding, ShimsWithNoDriverDoNothing) {
  const CompatDriver saved = Compat_gDriver;
  // An empty record means no driver is bound, so the shims must return 0 instead of calling
  // through null pointers. The saved copy goes back at the end because the record is global and
  // outlives this test.
  Compat_gDriver = CompatDriver{};
  BraxelVertex v{};
  EXPECT_EQ(Patch_TAlloc(1, 1, 3, 0, 0), BraxelTexture{0});
  EXPECT_EQ(Patch_TUpdate(0, nullptr, nullptr), BraxelTexture{0});
  EXPECT_EQ(Patch_TReset(), 0);
  EXPECT_EQ(Patch_ClearWindow(), 0);
  EXPECT_EQ(Patch_Clip(0, 0, 1, 1), 0);
  EXPECT_EQ(Patch_SetState(1, 1), 0);
  EXPECT_EQ(Patch_SetTexture(1), 0);
  EXPECT_EQ(Patch_DrawQuad(&v, &v, &v, &v), 0);
  BraxelVertex quad[4] = {};  // a quad without indices takes four vertices
  EXPECT_EQ(Patch_DrawQuadMesh(1, quad, nullptr), 0);
  EXPECT_EQ(Patch_DrawTri(&v, &v, &v), 0);
  EXPECT_EQ(Patch_DrawLine(&v, &v), 0);
  Patch_GrChromakeyMode(1);
  Compat_gDriver = saved;
}

}  // namespace
