// Arbitrary bytes into the frame receiver of an open packet connection, as
// a byte stream cut into reads and as datagrams: every packet delivered
// must fit the connection's packet size, and nothing may be read or written
// outside the connection's buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/comm/pktconn.h"
#include "lib/sys/mem.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// One connection's pending input: fread_ takes bytes off the front, at most chunk of them a call,
// so chunk sets where the reads are cut.
struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t chunk = 1;
  bool up = true;
};
Feed g_feed[2];

// ensureopen stores the connection's index in driver[0]; the driver callbacks and onreceive find
// their feed and limit through it.
int which(CommConn* c) { return c->driver[0]; }
int fopen_(CommConn*, ConnNotifyFn) { return 1; }
void fclose_(CommConn*) {}
int fprocess(CommConn* c) { return g_feed[which(c)].up ? 1 : 0; }
int froom(CommConn*) { return 1 << 16; }
int favailable(CommConn* c) { return static_cast<int>(g_feed[which(c)].size); }
int fread_(CommConn* c, void* buf, int32_t max) {
  Feed& f = g_feed[which(c)];
  size_t n = f.size < f.chunk ? f.size : f.chunk;
  if (n > static_cast<size_t>(max)) n = max;
  std::memcpy(buf, f.data, n);
  f.data += n;
  f.size -= n;
  return static_cast<int>(n);
}
int fwrite_(CommConn*, const void*, int32_t n) { return n; }

const ConnDriver kStream = {fopen_, fclose_, fprocess, froom, favailable, fread_, fwrite_, 0, 0, 0};
const ConnDriver kDgram = {fopen_, fclose_, fprocess, froom, favailable, fread_, fwrite_, 258, 176, 1};

CommConn g_conn[2];
uint32_t g_limit[2];

int onreceive(CommConn* c, const void* d, int32_t n) {
  require(n >= 1 && static_cast<uint32_t>(n) <= g_limit[which(c)]);
  // Touching the last byte exposes a packet whose stated length runs past its buffer.
  volatile uint8_t sink = static_cast<const uint8_t*>(d)[n - 1];
  (void)sink;
  return n & 1;  // refuse some, so packets stay queued
}

const uint8_t kKeepAlive[6] = {0xFE, 0x00, 0xFB, 0x00, 0xE4, 0xD7};
int g_opening = -1;
// Installed as packetlayer_wait for openconn: offers the six bytes above as one read and pushes
// them through recvnotify. The hook is given no connection, so g_opening names it.
int heard(int32_t) {
  Feed& f = g_feed[g_opening];
  f.data = kKeepAlive;
  f.size = sizeof kKeepAlive;
  f.chunk = sizeof kKeepAlive;
  recvnotify(&g_conn[g_opening]);
  return 0;
}

// A live connection is kept from one input to the next; only a missing or dropped one is closed,
// cleared and opened again.
void ensureopen(int k) {
  CommConn* c = &g_conn[k];
  if (c->state && c->connected) return;
  closeconn(c);
  std::memset(c, 0, sizeof *c);
  c->driver[0] = static_cast<uint8_t>(k);
  c->receive = onreceive;
  g_feed[k] = Feed{};
  g_opening = k;
  packetlayer_wait = heard;
  require(openconn(c, &packetprotocol, k ? &kDgram : &kStream, 40, 3) == 1);
  g_limit[k] = static_cast<PKTCONN*>(c->state)->packetsize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = initmemmanlimit(1000, 4 << 20) != 0;
  if (!ready || size < 1) return 0;
  const int k = data[0] & 1;
  ensureopen(k);
  Feed& f = g_feed[k];
  f.data = data + 1;
  f.size = size - 1;
  // The low bit picks the connection, the other bits the read size: 0x0B gives the datagram one
  // and 1 + 5 * 3 = 16 bytes a read.
  f.chunk = k ? 1 + (data[0] >> 1) * 3 : 1 + (data[0] >> 1);
  // The guard ends the loop even if recvnotify stops taking bytes.
  for (int guard = 0; f.size && guard < 100000 && g_conn[k].connected; guard++) {
    recvnotify(&g_conn[k]);
    if (guard % 8 == 0) pollconnections(0);
  }
  return 0;
}
