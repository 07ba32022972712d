// In-memory drivers for the packet layer: two ends joined back to back, as a
// byte stream or as datagrams, with loss, duplication, corruption and
// reordering applied to what an end writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "lib/comm/connmgr.h"

struct MemEnd {
  MemEnd* peer = nullptr;
  std::deque<std::vector<uint8_t>> in;  // each write of the peer, in order
  bool isopen = false;
  bool up = true;
  int openresult = 1;
  int32_t room = 1 << 20;
  int32_t readmax = 1 << 20;  // a stream read returns at most this much
  ConnNotifyFn notify = nullptr;
  int opens = 0, closes = 0;
  // Faults on this end's writes, by write number (1, 2, ...): every Nth.
  int drop = 0, corrupt = 0, dup = 0, swap = 0;
  bool silent = false;  // every write lost
  int writes = 0;
  std::vector<uint8_t> held;
  bool holding = false;
  std::vector<std::vector<uint8_t>> sent;  // what this end wrote
  std::vector<int32_t> sentat;             // the tick of each write
  int32_t* clock = nullptr;
};

inline MemEnd* memend(CommConn* c) {
  MemEnd* e;
  std::memcpy(&e, c->driver, sizeof e);
  return e;
}
inline void attach(CommConn* c, MemEnd* e) { std::memcpy(c->driver, &e, sizeof e); }

namespace memlink {

inline int32_t streamavail(const MemEnd* e) {
  int32_t n = 0;
  for (auto& v : e->in) n += static_cast<int32_t>(v.size());
  return n;
}

inline int open(CommConn* c, ConnNotifyFn notify) {
  MemEnd* e = memend(c);
  e->opens++;
  if (!e->openresult) return 0;
  e->isopen = true;
  e->notify = notify;
  return 1;
}
inline void close(CommConn* c) {
  MemEnd* e = memend(c);
  e->closes++;
  e->isopen = false;
}
inline int process(CommConn* c) {
  MemEnd* e = memend(c);
  if (e->isopen && e->up && e->notify) e->notify(c);
  return e->up ? 1 : 0;
}
inline int room(CommConn* c) { return memend(c)->room; }
inline int streamavailable(CommConn* c) { return streamavail(memend(c)); }
inline int dgramavailable(CommConn* c) {
  MemEnd* e = memend(c);
  return e->in.empty() ? 0 : static_cast<int>(e->in.front().size()) + 1;
}
inline int streamread(CommConn* c, void* buf, int32_t max) {
  MemEnd* e = memend(c);
  if (max > e->readmax) max = e->readmax;
  int32_t n = 0;
  auto* out = static_cast<uint8_t*>(buf);
  while (n < max && !e->in.empty()) {
    auto& v = e->in.front();
    const int32_t k = std::min<int32_t>(max - n, static_cast<int32_t>(v.size()));
    std::memcpy(out + n, v.data(), k);
    n += k;
    v.erase(v.begin(), v.begin() + k);
    if (v.empty()) e->in.pop_front();
  }
  return n;
}
inline int dgramread(CommConn* c, void* buf, int32_t max) {
  MemEnd* e = memend(c);
  if (e->in.empty()) return 0;
  std::vector<uint8_t> v = std::move(e->in.front());
  e->in.pop_front();
  const int32_t k = std::min<int32_t>(max, static_cast<int32_t>(v.size()));
  if (k > 0) std::memcpy(buf, v.data(), k);
  return k;
}
inline int write(CommConn* c, const void* data, int32_t n) {
  MemEnd* e = memend(c);
  std::vector<uint8_t> v(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
  e->sent.push_back(v);
  e->sentat.push_back(e->clock ? *e->clock : 0);
  const int w = ++e->writes;
  auto every = [w](int k) { return k > 0 && w % k == 0; };
  if (e->silent || every(e->drop) || !e->peer) return n;
  if (every(e->corrupt)) v[(w * 7) % v.size()] ^= 0x5A;
  if (every(e->swap) && !e->holding) {
    e->held = v;
    e->holding = true;
    return n;
  }
  e->peer->in.push_back(v);
  if (every(e->dup)) e->peer->in.push_back(v);
  if (e->holding) {
    e->peer->in.push_back(e->held);
    e->holding = false;
  }
  return n;
}

}  // namespace memlink

inline const ConnDriver kMemStream = {memlink::open, memlink::close, memlink::process, memlink::room,
                                      memlink::streamavailable, memlink::streamread, memlink::write,
                                      0, 0, 0};
// Shaped like the session datagrams: largest frame 258, smallest data 176.
inline const ConnDriver kMemDgram = {memlink::open, memlink::close, memlink::process, memlink::room,
                                     memlink::dgramavailable, memlink::dgramread, memlink::write,
                                     258, 176, 1};
