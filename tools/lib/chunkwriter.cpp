/*
 * Appends chunks to the caller's byte vector; data chunks and the end chunk alike get their header
 * from appendstreamheader.
 */
#include "tools/lib/chunkwriter.h"

void appendstreamheader(std::vector<uint8_t>* out, const char id[4], uint32_t size) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(id[i]));
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(size >> (8 * i)));
}

void appendstreamchunk(std::vector<uint8_t>* out, const char id[4], const uint8_t* data, size_t n) {
  // The size counts the header too, so 5 data bytes give 13, stored as 0D 00 00 00.
  appendstreamheader(out, id, static_cast<uint32_t>(n + 8));
  if (n) out->insert(out->end(), data, data + n);
}

void appendstreamchunk(std::vector<uint8_t>* out, const char id[4], const std::vector<uint8_t>& data) {
  appendstreamchunk(out, id, data.data(), data.size());
}

void appendstreamend(std::vector<uint8_t>* out) { appendstreamheader(out, "SCEl", 8); }
