// 4-bit ADPCM encoder for the sound banks' codec 7: blocks of 28 frames,
// each block with the filter and shift that reproduce it best through the
// integer decoder (8.8 predictor, output limited to 16 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decoder history carried from block to block, per channel.
struct AdpcmHistory {
  int32_t h1[2] = {0, 0};
  int32_t h2[2] = {0, 0};
};

// Encodes frames (interleaved for stereo) into ceil(frames / 28) blocks; the
// last block is padded with silence. hist carries the history across calls.
std::vector<uint8_t> encodeadpcm(const int16_t* pcm, size_t frames, int channels,
                                 AdpcmHistory* hist = nullptr);

// A stream buffer: the 8-byte history prefix of hist, then the blocks.
std::vector<uint8_t> adpcmstreambuffer(const int16_t* pcm, size_t frames, int channels,
                                       AdpcmHistory* hist);

// Reference decode of blocks through the same integer arithmetic (the
// encoder's own model), for round-trip checks.
std::vector<int16_t> adpcmmodeldecode(const std::vector<uint8_t>& blocks, size_t frames,
                                      int channels, AdpcmHistory hist = {});
