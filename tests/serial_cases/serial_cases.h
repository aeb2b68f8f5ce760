#pragma once

// The serial cases, written once and run on both back ends: the Linux build on a
// pseudo-terminal pair, the Windows build under Wine on a COM port linked to a socat
// pseudo-terminal. Where the two answer differently, each row says what each one does, so
// that Wine's leniency is not taken for what a device accepts.
#include <cstdint>

#include "serial/serial_port.h"

enum Backend { kTermios, kWine, kBackends };

// What a request 15 with the row's line settings comes to.
enum LineVerdict {
    kRefused,  // result 2, no handle
    kApplied,  // result 0, and the port reports the lines asked for
    kNotApplied,  // result 0, yet the port reports other lines than those asked for
};

struct LineCase {
    const char* what;
    PortSettings settings;  // baudRate, dataBits, stopBits, parity
    LineVerdict verdict[kBackends];
};

inline constexpr LineCase kLineCases[] = {
    {"8N1 at 9600", {9600, 8, 0, 0}, {kApplied, kApplied}},
    {"8N1 at 19200", {19200, 8, 0, 0}, {kApplied, kApplied}},
    {"8N1 at 57600", {57600, 8, 0, 0}, {kApplied, kApplied}},
    // The speed field has 16 bits: 115200 reaches the port as 49664, a speed termios lacks.
    // Wine takes any speed and reports 38400 for those termios lacks.
    {"8N1 at 115200, cut to 49664", {static_cast<uint16_t>(115200), 8, 0, 0}, {kRefused, kNotApplied}},
    {"8N2 at 9600", {9600, 8, 2, 0}, {kApplied, kApplied}},
    // A pseudo-terminal forces 8 data bits without parity. Wine answers yes all the same; it
    // then reports 8 data bits, and after odd parity a parity code outside 0 to 4.
    {"7E1 at 9600", {9600, 7, 0, 2}, {kRefused, kNotApplied}},
    {"8O1 at 9600", {9600, 8, 0, 1}, {kRefused, kNotApplied}},
    {"12345 baud", {12345, 8, 0, 0}, {kRefused, kNotApplied}},
    {"9 data bits", {9600, 9, 0, 0}, {kRefused, kRefused}},
    // A UART has 1.5 stop bits with 5 data bits only; Wine sets two.
    {"1.5 stop bits with 8 data bits", {9600, 8, 1, 0}, {kRefused, kNotApplied}},
    {"parity code 5", {9600, 8, 0, 5}, {kRefused, kRefused}},
};

// The read time-out in force after an open, and how long a read with nothing to read takes.
struct TimeoutCase {
    const char* what;
    int32_t request;          // 15 configures and opens; 13 opens again after a request 12
    int32_t timeout;          // ChannelConfig timeout, units of 10 ms
    int32_t inForceMs[kBackends];  // read total time-out the port reports
};

inline constexpr TimeoutCase kTimeoutCases[] = {
    {"request 15, 200 ms", 15, 20, {200, 200}},
    // termios counts tenths of a second, rounded up
    {"request 15, 250 ms", 15, 25, {300, 250}},
    {"request 13 keeps the open's 1000 ms", 13, 25, {1000, 1000}},
};

// A second open of a port that a channel holds.
struct ExclusiveCase {
    const char* what;
    bool secondChannel;  // request 15 from another channel, else request 13 on the holder
    int32_t result[kBackends];
};

inline constexpr ExclusiveCase kExclusiveCases[] = {
    // Wine opens a COM port a second time (on request 13 the driver then closes the earlier
    // handle), so nothing keeps a second opener out there.
    {"request 13 on the channel that holds it", false, {2, 0}},
    {"request 15 from another channel", true, {2, 0}},
};

// Bytes sent on the channel's handle come back from the echoing far end unchanged.
struct TransferCase {
    const char* what;
    const char* bytes;
    int count;
};

inline constexpr TransferCase kTransferCases[] = {
    {"text", "hello", 5},
    {"line ends and control characters", "a\r\n\x03\x11\x13\x1A", 7},
    {"NUL and high bytes", "\x00\x7F\x80\xFC\xFF", 5},
};
