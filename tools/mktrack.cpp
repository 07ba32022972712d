// mktrack: writes the demonstration track (a figure of eight with a
// crossing, a crest, a slope and a tunnel, dressed with verges, lane
// markings and scenery): stream, collection file, textures, draw counts and
// horizon, smackable placement and animation scripts, AI speed files.
//
// mktrack [--track N] [--out DIR] [--data DIR] [--speeds DIR]
//         [--racer EXT]... [--line EXT]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/lib/fileio.h"
#include "tools/lib/trackbuilder.h"
#include "tools/lib/worldart.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mktrack [--track N] [--out DIR] [--data DIR] [--speeds DIR] [--racer EXT]... [--line EXT]...\n"
               "  --out     folder of the stream, collection, textures, draw counts and horizon (default .)\n"
               "  --data    folder of the smackable placement file and the scripts (default: not written)\n"
               "  --speeds  folder of the AI speed files (default: not written)\n"
               "  --racer, --line  extensions of the racer-speed and speed-line files, one per style\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t number = 0;
  trackbuilder::OutputFolders out;
  out.track = ".";
  bool racer = false, line = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // Every option takes a value, so an option standing last is a usage error.
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--track") {
      // end must reach the end of the string, which refuses "7x". The range keeps the number to
      // the two digits that the file names have for it.
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (!*v || *end || n < 0 || n > 99) return usage();
      number = int32_t(n);
    } else if (a == "--out") {
      out.track = v;
    } else if (a == "--data") {
      out.data = v;
    } else if (a == "--speeds") {
      out.speeds = v;
    } else if (a == "--racer") {
      // The first --racer drops the default list and later ones add to it: "--racer a --racer b"
      // leaves just a and b. --line works the same way.
      if (!racer) out.racerExtensions.clear();
      racer = true;
      out.racerExtensions.push_back(v);
    } else if (a == "--line") {
      if (!line) out.lineExtensions.clear();
      line = true;
      out.lineExtensions.push_back(v);
    } else {
      return usage();
    }
  }
  try {
    // A track that cannot be built throws BuildError, caught below; writeFiles reports its
    // failures through error instead.
    const trackbuilder::BuiltTrack t = trackbuilder::build(worldart::demoTrack(number));
    std::string error;
    if (!trackbuilder::writeFiles(t, out, &error)) {
      std::fprintf(stderr, "mktrack: %s\n", error.c_str());
      return 1;
    }
    const std::string horizon = worldart::horizonText();
    // The text is copied to bytes without a terminating null.
    bool ok = writefile((std::filesystem::path(out.track) / worldart::horizonFileName(number)).string().c_str(),
                        std::vector<uint8_t>(horizon.begin(), horizon.end()));
    // The scripts are written only when --data names a folder.
    if (!out.data.empty()) {
      const std::vector<trackbuilder::KeyedAnimation> scripts = worldart::trackScripts(t);
      // The place in the list becomes the script number in the file name, so the order from
      // trackScripts matters. The test of ok stops at the first failed write, and no script is
      // written if the horizon already failed.
      for (size_t i = 0; i < scripts.size() && ok; i++)
        ok = writefile((std::filesystem::path(out.data) / worldart::scriptFileName(number, int32_t(i))).string().c_str(),
                       worldart::scriptFile(scripts[i]));
    }
    // One message covers both kinds of file. What was written before the failure stays on disk.
    if (!ok) {
      std::fprintf(stderr, "mktrack: cannot write the horizon or the scripts\n");
      return 1;
    }
    // Printed last, so this line on the output means that all the requested files were written.
    std::printf("%s: %d slices, %d chunks in %d meta chunks, %zu bytes of stream\n",
                trackbuilder::trackFileName(number, ".trk").c_str(), int(t.sliceCount()), int(t.chunks.size()),
                int(t.metaCount), t.stream.size());
  } catch (const trackbuilder::BuildError& e) {
    std::fprintf(stderr, "mktrack: %s\n", e.what());
    return 1;
  }
  return 0;
}
