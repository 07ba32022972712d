// Serial ports: termios on the device path configured for each port.
//
// Port n (1..16, what the communication library calls COMn) is the device
// named by the environment variable KORVAL_COM<n>, else /dev/ttyS<n-1>.
// Handles are non-blocking; reads and writes take what is there or what
// fits. A pseudo-terminal has no modem-status lines: DTR is kept here and
// reported back, and the carrier reads as on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr int kSerialPorts = 16;

// Writes the device path of port n into out (size n bytes, terminated).
void serial_portpath(int port, char* out, size_t size);
// Opens port n for reading and writing, exclusive, without becoming the
// controlling terminal. The handle, or -1 (last_error() holds why).
int serial_open(int port);
void serial_close(int handle);

struct SerialLine {
  uint32_t rate;     // bits per second
  int parity;        // 0 none, 1 odd, 2 even
  int stopbits;      // 1 or 2
  int databits;      // 5..8
  bool hardwareflow; // read back only: kept as found by serial_setline
};
// Raw binary line (no echo, no translation, no software flow control, no
// parity checking) with the given format; hardware flow is left as found.
// False when the device refuses or the rate has no setting here.
bool serial_setline(int handle, const SerialLine& line);
bool serial_getline(int handle, SerialLine* line);

// Non-blocking: bytes moved (0 when nothing can move now), -1 when the line
// is broken (hung up, device error).
int serial_read(int handle, void* buffer, int n);
int serial_write(int handle, const void* data, int n);
// Discards what the device holds unread (input) and unsent (output).
void serial_purge(int handle, bool input, bool output);

bool serial_setdtr(int handle, bool on);
bool serial_getdtr(int handle);
// 1 while carrier detect is on or the status cannot be read.
int serial_carrier(int handle);

// The I/O thread's wait: the ports it wants to read from or write to, and a
// waker that other threads signal.
struct SerialWaker;
SerialWaker* serial_waker_create();
void serial_waker_close(SerialWaker* w);
void serial_waker_signal(SerialWaker* w);

struct SerialPoll {
  int handle;
  bool wantread, wantwrite;
  bool canread, canwrite, broken;  // out
};
// Waits up to ms (kWaitForever: no limit) until a wanted direction is ready
// on some port or the waker is signalled. Fills the out fields; returns the
// number of ports with something ready (the waker is not counted).
int serial_wait(SerialWaker* w, SerialPoll* ports, int count, uint32_t ms);

// ---- For tests --------------------------------------------------------------

// A pseudo-terminal pair: the master handle (a line like any other for
// serial_read/serial_write/serial_close) and the slave's path, which a port
// can be configured to. Raw, or as the system makes it (echo, line editing,
// CR/LF translation) when raw is false.
bool serial_openpty(int* master, char* slavepath, size_t size, bool raw = true);
// Points port n at a device path for this process (KORVAL_COM<n>); null
// restores the default.
void serial_setportpath(int port, const char* path);

}  // namespace plat
