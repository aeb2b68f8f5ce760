#pragma once

// The channel's limits: what the records hold, how the driver applies a time-out, and
// qorhost's own bounds on a transfer. The grammar, the channel commands and the guide's
// limits table (qorhost --guide-table limits) read them.

#include <cstdint>
#include <string>
#include <vector>

#include "serial/channel_config.h"

namespace scenario {

// The port name field holds the name and its NUL.
constexpr int64_t kLongestPortName = static_cast<int64_t>(kPortNameBytes) - 1;
// PortSettings::baudRate has 16 bits.
constexpr int64_t kFastestSpeed = 0xFFFF;
// A time-out counts units of 10 ms; the driver multiplies it by 10 in 32 bits.
constexpr int64_t kTimeoutUnitMs = 10;
// A day in those units: above it a time-out is taken as a mistake worth a warning.
constexpr int64_t kLongestTimeout = 24LL * 60 * 60 * 1000 / kTimeoutUnitMs;
// Bytes one send, receive, loopback or monitor line moves.
constexpr int64_t kMostBytes = 4096;
// How long a send may take, and a receive may wait for a byte, when the port has no read
// time-out (a host's read there would wait for data for good).
constexpr int64_t kWaitWithoutTimeoutMs = 1000;

// The read time-out in milliseconds the driver applies for a count (its 32-bit product), and
// why that is worth a warning ("" when it is not): none at all, or more than a day.
int64_t AppliedTimeoutMs(int32_t count);
std::string TimeoutWarning(int32_t count);

struct LimitRow {
    std::string what;
    std::string limit;
    std::string why;
};
// The guide's limits table.
std::vector<LimitRow> ChannelLimits();

}  // namespace scenario
