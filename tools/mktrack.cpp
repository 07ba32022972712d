// mktrack: writes the demonstration track (a figure of eight with a
// crossing, a crest, a slope and a tunnel): stream, collection file, draw
// counts, smackable placement and AI speed files.
//
// mktrack [--track N] [--out DIR] [--data DIR] [--speeds DIR]
//         [--racer EXT]... [--line EXT]...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/lib/trackbuilder.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mktrack [--track N] [--out DIR] [--data DIR] [--speeds DIR] [--racer EXT]... [--line EXT]...\n"
               "  --out     folder of the stream, collection and draw counts (default .)\n"
               "  --data    folder of the smackable placement file (default: not written)\n"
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
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--track") {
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
    const trackbuilder::BuiltTrack t = trackbuilder::build(trackbuilder::figureEight(number));
    std::string error;
    if (!trackbuilder::writeFiles(t, out, &error)) {
      std::fprintf(stderr, "mktrack: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %d slices, %d chunks in %d meta chunks, %zu bytes of stream\n",
                trackbuilder::trackFileName(number, ".trk").c_str(), int(t.sliceCount()), int(t.chunks.size()),
                int(t.metaCount), t.stream.size());
  } catch (const trackbuilder::BuildError& e) {
    std::fprintf(stderr, "mktrack: %s\n", e.what());
    return 1;
  }
  return 0;
}
