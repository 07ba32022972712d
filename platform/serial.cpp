/*
 * Drives serial lines through the terminal interface, with non-blocking handles that are plain
 * file descriptors. A port number becomes a device path, serial_open turns that into a handle, and
 * serial_setline must then put the line in raw mode at the wanted rate and framing. Reads and
 * writes return at once, so a caller waits in serial_wait, which polls several ports together and
 * can be woken from another thread through a SerialWaker. DTR state for terminals without modem
 * lines is kept in a small table under g_dtrlock, cleared again by serial_close.
 */
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

struct RateSetting {
  uint32_t rate;
  speed_t code;
};
constexpr RateSetting kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool ratecode(uint32_t rate, speed_t* out) {
  for (const RateSetting& r : kRates)
    if (r.rate == rate) {
      *out = r.code;
      return true;
    }
  return false;
}

// Gives 0 for a speed outside the table, which serial_getline passes on as the rate.
uint32_t ratevalue(speed_t code) {
  for (const RateSetting& r : kRates)
    if (r.code == code) return r.rate;
  return 0;
}

// DTR of lines that have no modem-control lines (pseudo-terminals).
struct DtrShadow {
  int handle;
  bool on;
};
// Guards g_dtr and g_ndtr. findshadow does not lock, so its callers must hold this for as long as
// they use the returned pointer: dropshadow moves entries.
std::mutex g_dtrlock;
DtrShadow g_dtr[64];
int g_ndtr = 0;

// A new entry starts with DTR on, matching what serial_getdtr reports for a handle without one.
// Null means not found, or a full table when creating.
DtrShadow* findshadow(int handle, bool create) {
  for (int i = 0; i < g_ndtr; i++)
    if (g_dtr[i].handle == handle) return &g_dtr[i];
  if (!create || g_ndtr == static_cast<int>(sizeof g_dtr / sizeof g_dtr[0])) return nullptr;
  g_dtr[g_ndtr] = {handle, true};
  return &g_dtr[g_ndtr++];
}

void dropshadow(int handle) {
  std::lock_guard<std::mutex> h(g_dtrlock);
  for (int i = 0; i < g_ndtr; i++)
    if (g_dtr[i].handle == handle) {
      // The last entry fills the gap, so the used ones stay contiguous: with three entries,
      // dropping index 0 moves index 2 there and leaves two.
      g_dtr[i] = g_dtr[--g_ndtr];
      return;
    }
}

}  // namespace

void serial_portpath(int port, char* out, size_t size) {
  if (!out || size == 0) return;
  char name[32];
  std::snprintf(name, sizeof name, "KORVAL_COM%d", port);
  // A non-empty environment variable wins over the default device. Ports count from 1 and devices
  // from 0, so port 1 falls back to /dev/ttyS0.
  const char* path = getenv(name);
  if (path && *path)
    std::snprintf(out, size, "%s", path);
  else
    std::snprintf(out, size, "/dev/ttyS%d", port - 1);
}

int serial_open(int port) {
  if (port < 1 || port > kSerialPorts) {
    errno = EINVAL;
    return -1;
  }
  char path[256];
  serial_portpath(port, path, sizeof path);
  // O_NONBLOCK keeps the open from waiting for carrier and later makes reads and writes return at
  // once; O_NOCTTY keeps the line from becoming the process's controlling terminal.
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isatty(fd)) {
    // Closed before errno is set, since close may change errno.
    close(fd);
    errno = ENOTTY;
    return -1;
  }
  // Not shared: a second open of the device fails while we hold it.
  (void)ioctl(fd, TIOCEXCL);
  return fd;
}

void serial_close(int handle) {
  if (handle < 0) return;
  // Must come before close: once closed, the number can be given to a new open in another thread,
  // whose entry would then be dropped instead.
  dropshadow(handle);
  close(handle);
}

bool serial_setline(int handle, const SerialLine& line) {
  termios t;
  if (tcgetattr(handle, &t) != 0) return false;
  speed_t code;
  if (!ratecode(line.rate, &code) || line.databits < 5 || line.databits > 8) {
    errno = EINVAL;
    return false;
  }
  // Hardware flow control keeps its present state: the bit is cleared with the others below and
  // then put back.
  const tcflag_t hw = t.c_cflag & CRTSCTS;
  // Raw: a pty left in cooked mode would echo our own frames back to us.
  cfmakeraw(&t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
  // The range check above keeps the index within 0 to 3, so 8 data bits pick CS8. CLOCAL makes the
  // line ignore carrier, and CREAD turns the receiver on.
  t.c_cflag |= kSize[line.databits - 5] | CREAD | CLOCAL | hw;
  // Parity 1 is odd and 2 is even; other values leave it off. serial_getline reports the same
  // numbers.
  if (line.parity == 1) t.c_cflag |= PARENB | PARODD;
  if (line.parity == 2) t.c_cflag |= PARENB;
  if (line.stopbits == 2) t.c_cflag |= CSTOPB;
  // With both at zero a read returns at once with whatever has arrived, even nothing.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  return tcsetattr(handle, TCSANOW, &t) == 0;
}

bool serial_getline(int handle, SerialLine* line) {
  termios t;
  if (!line || tcgetattr(handle, &t) != 0) return false;
  line->rate = ratevalue(cfgetospeed(&t));
  line->parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 1 : 2) : 0;
  line->stopbits = (t.c_cflag & CSTOPB) ? 2 : 1;
  switch (t.c_cflag & CSIZE) {
    case CS5: line->databits = 5; break;
    case CS6: line->databits = 6; break;
    case CS7: line->databits = 7; break;
    default: line->databits = 8; break;
  }
  line->hardwareflow = (t.c_cflag & CRTSCTS) != 0;
  return true;
}

int serial_read(int handle, void* buffer, int n) {
  if (n <= 0) return 0;
  for (;;) {
    const ssize_t r = read(handle, buffer, static_cast<size_t>(n));
    // A terminal line set to return at once reads 0 when nothing is there;
    // a hang-up shows as an error (EIO) or through serial_wait.
    if (r >= 0) return static_cast<int>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// May take fewer than n bytes, or 0 when the output queue is full; the caller sends the rest
// later. -1 is a real error, with errno set.
int serial_write(int handle, const void* data, int n) {
  if (n <= 0) return 0;
  for (;;) {
    const ssize_t r = write(handle, data, static_cast<size_t>(n));
    if (r >= 0) return static_cast<int>(r);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

void serial_purge(int handle, bool input, bool output) {
  if (input && output)
    tcflush(handle, TCIOFLUSH);
  else if (input)
    tcflush(handle, TCIFLUSH);
  else if (output)
    tcflush(handle, TCOFLUSH);
}

bool serial_setdtr(int handle, bool on) {
  int bit = TIOCM_DTR;
  // A line with modem control is set directly and never gets a table entry. Only a terminal that
  // refuses the request falls through to the remembered state.
  if (ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
  if (!isatty(handle)) return false;
  std::lock_guard<std::mutex> h(g_dtrlock);
  DtrShadow* s = findshadow(handle, true);
  if (!s) return false;
  s->on = on;
  return true;
}

bool serial_getdtr(int handle) {
  int bits = 0;
  if (ioctl(handle, TIOCMGET, &bits) == 0) return (bits & TIOCM_DTR) != 0;
  std::lock_guard<std::mutex> h(g_dtrlock);
  DtrShadow* s = findshadow(handle, false);
  return s ? s->on : true;  // a line opens with DTR raised
}

// A line that cannot report its modem signals counts as having carrier.
int serial_carrier(int handle) {
  int bits = 0;
  if (ioctl(handle, TIOCMGET, &bits) != 0) return 1;
  return (bits & TIOCM_CAR) ? 1 : 0;
}

struct SerialWaker {
  int fd;
};

// The eventfd holds a counter: signals add to it, and it stays readable until serial_wait reads
// it. A signal sent before the wait starts is therefore not lost.
SerialWaker* serial_waker_create() {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return new SerialWaker{fd};
}

void serial_waker_close(SerialWaker* w) {
  if (!w) return;
  close(w->fd);
  delete w;
}

void serial_waker_signal(SerialWaker* w) {
  if (!w) return;
  const uint64_t one = 1;
  ssize_t r;
  do r = write(w->fd, &one, sizeof one);
  while (r < 0 && errno == EINTR);
}

int serial_wait(SerialWaker* w, SerialPoll* ports, int count, uint32_t ms) {
  // One slot more than the ports, for the waker. Entries past kSerialPorts are not polled and
  // their result fields stay as they were.
  constexpr int kMax = kSerialPorts + 1;
  if (count < 0) count = 0;
  if (count > kMax - 1) count = kMax - 1;
  pollfd fds[kMax];
  int n = 0;
  if (w) fds[n++] = {w->fd, POLLIN, 0};
  // Port i sits at fds[first + i]; first is 1 with a waker and 0 without.
  const int first = n;
  for (int i = 0; i < count; i++) {
    short ev = 0;
    if (ports[i].wantread) ev |= POLLIN;
    if (ports[i].wantwrite) ev |= POLLOUT;
    // A negative descriptor is skipped by poll: nothing wanted, nothing asked.
    fds[n++] = {ev ? ports[i].handle : -1, ev, 0};
  }
  // poll takes a signed int and treats negatives as no limit, so a wait such as 3000000000 ms is
  // capped instead of turning endless.
  const int timeout = ms == 0xFFFFFFFFu ? -1 : static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFF : ms);
  int r;
  do r = poll(fds, static_cast<nfds_t>(n), timeout);
  while (r < 0 && errno == EINTR);
  // One read resets the counter, so several signals cause one wake-up; left unread, it would end
  // the next wait immediately.
  if (w && r > 0 && (fds[0].revents & POLLIN)) {
    uint64_t v;
    (void)!read(w->fd, &v, sizeof v);
  }
  int ready = 0;
  for (int i = 0; i < count; i++) {
    const short re = r > 0 ? fds[first + i].revents : 0;
    ports[i].canread = (re & POLLIN) != 0;
    ports[i].canwrite = (re & POLLOUT) != 0;
    // poll reports these conditions unasked, but only for a port that wanted something, as the
    // others were passed as -1.
    ports[i].broken = (re & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (ports[i].canread || ports[i].canwrite || ports[i].broken) ready++;
  }
  // Counts ports only, so a wake-up by the waker alone returns 0, just as a time-out does.
  return ready;
}

bool serial_openpty(int* master, char* slavepath, size_t size, bool raw) {
  if (!master || !slavepath || size == 0) return false;
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  char name[128];
  if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
    close(fd);
    return false;
  }
  // Raw from the start, so nothing is echoed before a port sets its line.
  termios t;
  if (raw && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
  }
  const int fl = fcntl(fd, F_GETFL);
  // Adds to the flags read above, so those already set are kept.
  fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  std::snprintf(slavepath, size, "%s", name);
  *master = fd;
  return true;
}

// Takes effect at the next serial_open of that port, while open handles stay as they are. A null
// path brings back the default device.
void serial_setportpath(int port, const char* path) {
  char name[32];
  std::snprintf(name, sizeof name, "KORVAL_COM%d", port);
  if (path)
    setenv(name, path, 1);
  else
    unsetenv(name);
}

}  // namespace plat
