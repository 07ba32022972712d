// The movie encoder: frames drawn as 0x00RRGGBB pixels into the front
// end's ".dct" movies. Each frame is coded on its own ("mTCD" chunks: 8x8
// transform blocks in 16x16 macroblocks, coded column by column), with an
// optional mono sound track carried as stream chunks ("SCHl", "SCCl",
// "SCDl" ... "SCEl") of one 4-bit ADPCM block per frame, 15 frames a second.
#pragma once

#include <cstdint>
#include <vector>

namespace movie {

constexpr int32_t kFrameRate = 15;
// The quantiser scales a frame can be coded at (finer first).
constexpr int32_t kQuantMin = 1, kQuantMax = 31;

// One frame (width and height positive multiples of 16, width x height
// pixels, top row first) as a video chunk at quantiser scale quant. When
// the coded frame would not fit the decoder's token buffer (width x height
// tokens) the scale is raised until it does; *used (may be null) tells the
// scale taken. Empty for a bad size.
std::vector<uint8_t> encodeFrame(const std::vector<uint32_t>& rgb, int32_t width, int32_t height, int32_t quant,
                                 int32_t* used = nullptr);

// The sound's samples per block at a rate: a fifteenth of a second, in
// whole ADPCM blocks of 28 frames. The header then claims 15 times that
// rate, so the blocks keep pace with the frames (at most a hundredth off
// the rate asked for).
int32_t soundBlockFrames(int32_t rate);

class MovieWriter {
 public:
  MovieWriter(int32_t width, int32_t height, int32_t quant = 4) : w_(width), h_(height), q_(quant) {}
  // Mono 16-bit samples at rate, played from the first frame on.
  void sound(const std::vector<int16_t>& samples, int32_t rate);
  // Appends a frame; false for a frame of the wrong size.
  bool frame(const std::vector<uint32_t>& rgb);
  int32_t frames() const { return int32_t(video_.size()); }
  // The movie file: the sound's header and block count, then each frame's
  // sound block before its video chunk, sound left over, the end chunk.
  std::vector<uint8_t> bytes() const;

 private:
  int32_t w_, h_, q_;
  int32_t rate_ = 0;
  std::vector<int16_t> samples_;
  std::vector<std::vector<uint8_t>> video_;
};

}  // namespace movie
