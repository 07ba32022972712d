// Serial ports: up to 16 ports (index i is the system's port i + 1), each
// with a 512-byte receive ring and a 512-byte transmit ring, served by one
// input/output thread. Reads and writes never block the caller.
//
// SerialDriver puts the packet layer on a port; it refuses a port on which
// a modem answers (a cable link needs a plain line).
#pragma once

#include <cstdint>

#include "lib/comm/connmgr.h"
#include "platform/serial.h"

constexpr int32_t kSerialPorts = 16;
constexpr int32_t kSerialRing = 512;

// Commands posted to the I/O thread.
enum : int32_t { SERIAL_SERVICE = 1, SERIAL_PURGERX = 2, SERIAL_PURGETX = 3, SERIAL_CLOSE = 4 };

int32_t serialopen(int32_t index);
// Registers an open line handle (index -1: the highest free index).
int32_t serialregister(int32_t index, int handle);
void serialclose(int32_t index);
void serialpost(int32_t index, int32_t command);
void serialpurgerx(int32_t index);
void serialpurgetx(int32_t index);
// rate: 0..15 indexes 300..230400, larger is the rate itself; parity 1 odd,
// 3 even, else none; stop bits 1 means two; data bits = value + 5.
// 1 when the line took the settings.
int serialsetline(int32_t index, int32_t rate, int32_t parity, int32_t stopbits, int32_t databits);
// The line those values stand for.
plat::SerialLine seriallinefor(int32_t rate, int32_t parity, int32_t stopbits, int32_t databits);
int32_t serialwrite(int32_t index, int32_t n, const void* data);
int32_t serialwriteall(int32_t index, int32_t n, const void* data);
int32_t serialroom(int32_t index);
int32_t serialrxcount(int32_t index);
int32_t serialtxcount(int32_t index);
int32_t serialpeek(int32_t index, int32_t n, void* buffer);
int32_t serialread(int32_t index, int32_t n, void* buffer);
// Waits (running system tasks) until n bytes are there or the ticks pass,
// then reads what is there, up to n.
int32_t serialreadwait(int32_t index, int32_t n, void* buffer, int32_t ticks);
// Waits up to ticks for all n bytes to arrive; reads them, else nothing.
int32_t serialreadexact(int32_t index, int32_t n, void* buffer, int32_t ticks);
// Takes n bytes only when all n are there.
int32_t serialreadall(int32_t index, int32_t n, void* buffer);
// Waits up to ticks for room for all n bytes; n written, else 0.
int32_t serialwritewait(int32_t index, int32_t n, const void* data, int32_t ticks);
int serialsetdtr(int32_t index);
int serialcleardtr(int32_t index);
// 1 while carrier detect is on or the status cannot be read.
int serialcarrier(int32_t index);
// The registered line handle, -1 when the port is not registered.
int serialhandle(int32_t index);
// The number of ports registered.
int32_t serialcount();

// The serial waits' clock and wait (the AT-command module uses them too):
// readtickcount and waittasks unless replaced; tests drive time through them.
extern int32_t (*serial_now)();
extern int (*serial_wait)(int32_t ticks);
// The timer rate the port's waits derive from (100 when no timer runs).
int32_t serialrate();
// The default clock: ticks at that rate from the monotonic clock, which
// runs whether or not the game's timer does.
int32_t serialclock();

// ---- Serial connection driver ----------------------------------------------

// The driver area of a CommConn on a serial port.
struct SerialConnFields {
  int32_t alive;
  int32_t port;
  int32_t rate, parity, stopbits, databits;
};
static_assert(sizeof(SerialConnFields) <= sizeof(CommConn::driver));
SerialConnFields getserialfields(const CommConn* conn);
void setserialfields(CommConn* conn, const SerialConnFields& f);

extern const ConnDriver SerialDriver;
// Fills unset timers from the timer rate, flags 3, opens the packet layer
// on SerialDriver.
int openserialconn(CommConn* conn, int32_t packetsize, int32_t exponent);
