#include "lib/comm/connmgr.h"

#include <atomic>
#include <vector>

#include "lib/sys/poll.h"
#include "lib/sys/queue.h"
#include "lib/sys/thread.h"
#include "lib/sys/timer.h"
#include "platform/kernel.h"

int (*packetlayer_wait)(int32_t ticks) = waittasks;

namespace {

struct Manager {
  std::atomic<bool> started{false};
  Queue active{};
  Queue closed{};
  // Guards list membership against the poll's choice of the connection it
  // runs next, so a remover knows whether it must wait for the poll.
  Mutex lock = nullptr;
  Mutex polllock = nullptr;  // one poll pass at a time
  std::atomic<CommConn*> polling{nullptr};
  std::atomic<int32_t> polled{0};
  std::vector<CommConn*> pass;  // the poll's copy of the active list
};
Manager g;

thread_local CommConn* t_polling = nullptr;

int noabort(CommConn*) { return 0; }
void nodisconnect(CommConn*) {}
int notimeout(CommConn*) { return 0; }
int noreceive(CommConn*, const void*, int32_t) { return 0; }

int isnode(void* node, intptr_t user) { return node == reinterpret_cast<void*>(user) ? 1 : 0; }

bool onlist(Queue* q, CommConn* conn) {
  return findqueuematch(q, isnode, reinterpret_cast<intptr_t>(conn)) != nullptr;
}

void pollcountdown() {
  if (g.polled.fetch_sub(1) == 1) removewintimer(pollconnections);
}

void closeall() {
  if (!g.started) return;
  for (Queue* q : {&g.active, &g.closed}) {
    for (;;) {
      void* head = q->head;
      if (!head) break;
      closeconn(static_cast<CommConn*>(head));
      // A protocol that could not close it still must not stall the loop.
      if (q->head == head) removequeuenode(q, head);
    }
  }
}

void atexitclose() {
  closeall();
  freequeue(&g.active);
  freequeue(&g.closed);
}

}  // namespace

void initpacketlayer() {
  if (g.started) return;
  g.lock = allocmutex();
  g.polllock = allocmutex();
  initqueue(&g.active, nullptr, 0);
  initqueue(&g.closed, nullptr, 0);
  g.started = true;
  plat::add_exit_handler(atexitclose);
}

void restorepacketlayer() { closeall(); }

int openconn(CommConn* conn, const ConnProtocol* protocol, const ConnDriver* driver, int32_t a, int32_t b) {
  if (!conn || !protocol || !protocol->open) return 0;
  initpacketlayer();
  // Shut down but not closed: its old state would otherwise be taken for a
  // preset buffer and the record would sit on two lists at once.
  if (conn->state && conn->protocol && conn->protocol->close && !std::atomic_ref<int32_t>(conn->connected).load())
    closeconn(conn);
  if (!conn->keepalive) conn->keepalive = 2;
  if (!conn->nakdelay) conn->nakdelay = 4;
  if (!conn->resend) conn->resend = 6;
  if (!conn->abort) conn->abort = noabort;
  if (!conn->disconnect) conn->disconnect = nodisconnect;
  if (!conn->timeout) conn->timeout = notimeout;
  if (!conn->receive) conn->receive = noreceive;
  conn->protocol = protocol;
  const bool polled = protocol->process != nullptr;
  if (polled && g.polled.fetch_add(1) == 0) addwintimer(pollconnections);
  const int r = protocol->open(conn, driver, a, b);
  if (!r && polled) pollcountdown();
  return r;
}

int writeconn(CommConn* conn, const void* data, int32_t length) {
  if (!conn || !conn->protocol || !conn->protocol->send) return 0;
  if (!std::atomic_ref<int32_t>(conn->connected).load()) return 0;
  return conn->protocol->send(conn, data, length);
}

int closeconn(CommConn* conn) {
  if (!conn || !conn->state || !conn->protocol || !conn->protocol->close) return 0;
  const int r = conn->protocol->close(conn);
  if (r && conn->protocol->process) pollcountdown();
  return r;
}

void pollconnections(int32_t) {
  if (!g.started) return;
  lockmutex(g.polllock);
  g.pass.clear();
  lockmutex(g.lock);
  for (void* n = g.active.head; n; n = static_cast<CommConn*>(n)->link) g.pass.push_back(static_cast<CommConn*>(n));
  unlockmutex(g.lock);
  for (CommConn* conn : g.pass) {
    // Anything run before it may have closed it: only members are touched.
    lockmutex(g.lock);
    const bool member = onlist(&g.active, conn);
    if (member) g.polling = conn;
    unlockmutex(g.lock);
    if (!member) continue;
    t_polling = conn;
    if (conn->protocol && conn->protocol->process) conn->protocol->process(conn);
    t_polling = nullptr;
    g.polling = nullptr;
  }
  unlockmutex(g.polllock);
}

void connmgr_activate(CommConn* conn) {
  lockmutex(g.lock);
  pushqueuehead(&g.active, conn);
  unlockmutex(g.lock);
}

int connmgr_deactivate(CommConn* conn) {
  lockmutex(g.lock);
  const int r = removequeuenode(&g.active, conn);
  unlockmutex(g.lock);
  // A poll on another thread may still be inside it; the poll's own thread
  // (a shutdown from inside the poll) must not wait for itself.
  if (t_polling != conn)
    while (g.polling.load() == conn) sleepms(0);
  return r;
}

int connmgr_isactive(CommConn* conn) {
  lockmutex(g.lock);
  const int r = onlist(&g.active, conn) ? 1 : 0;
  unlockmutex(g.lock);
  return r;
}

void connmgr_toclosed(CommConn* conn) { pushqueuehead(&g.closed, conn); }

int connmgr_leaveclosed(CommConn* conn) { return removequeuenode(&g.closed, conn); }
