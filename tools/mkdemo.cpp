// mkdemo: writes a complete data tree to race on (the test track, the car
// archive, the personalities, a text setup and the front end's menus,
// texts, fonts and art) under a data root, the folder the game is then
// pointed at with KORVAL_DATA.
//   mkdemo ROOT
#include <cstdio>
#include <string>

#include "tools/lib/demotree.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: mkdemo ROOT\n");
    return 2;
  }
  std::string error;
  if (!demotree::build(argv[1], &error) || !demotree::buildFrontEnd(argv[1], &error)) {
    std::fprintf(stderr, "mkdemo: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: track %d, %d lap%s, %d cars\n", argv[1], int(demotree::kTrack), int(demotree::kLaps),
              demotree::kLaps == 1 ? "" : "s",
              int(demotree::kCars));
  return 0;
}
