// Replay files and coded channels from arbitrary bytes: the channel decoder
// never reports more than it was given, and a file the check accepts walks
// to its end marker inside the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/common/gamesetup.h"
#include "game/common/replay.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void channel(const uint8_t* data, int32_t size) {
  uint8_t values[Replay_kChannelValues + 16];
  std::memset(values, 0xA5, sizeof values);
  const int32_t n = Replay_UnpackChannel(data, size, values);
  require(n >= 0 && n <= size);
  for (size_t i = Replay_kChannelValues; i < sizeof values; i++) require(values[i] == 0xA5);
  if (n > 0) {
    // What decodes re-codes to a channel of the same values.
    uint8_t coded[Replay_kMaxCodedChannel];
    uint8_t back[Replay_kChannelValues];
    const int32_t m = Replay_PackChannel(values, coded);
    require(m >= 2 && m <= Replay_kMaxCodedChannel);
    require(Replay_UnpackChannel(coded, m, back) == m);
    require(std::memcmp(back, values, sizeof back) == 0);
  }
}

void stream(const uint8_t* s) {
  uint8_t values[Replay_kChannelValues];
  int32_t at = 0;
  while (s[at] != 0) {
    for (int k = 0; k < 4; k++) {
      const int32_t n = Replay_UnpackChannel(s + at, Replay_kStreamSize - at, values);
      require(n > 0);
      at += n;
      require(at < Replay_kStreamSize);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t n = size > 4096 ? 4096 : static_cast<int32_t>(size);
  channel(data, n);
  // The bytes as the stream (and the set-up's first bytes) of a whole file.
  static std::vector<uint8_t> file(Replay_kFileSize);
  std::memset(file.data(), 0, file.size());
  GameSetup setup{};
  setup.NUMCARS = 2;
  setup.NUMPLAYERRACECARS = 1;
  std::memcpy(file.data(), &setup, sizeof setup);
  const size_t head = size > 8 ? 8 : size;
  std::memcpy(file.data(), data, head);  // RACETYPE, NUMLAPS
  const size_t body = size - head > static_cast<size_t>(Replay_kStreamSize) ? Replay_kStreamSize : size - head;
  std::memcpy(file.data() + Replay_kSetupSize + 4, data + head, body);
  if (Replay_CheckFile(file.data(), Replay_kFileSize)) stream(file.data() + Replay_kSetupSize + 4);
  return 0;
}
