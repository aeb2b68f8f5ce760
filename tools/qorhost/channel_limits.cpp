/*
 * Turns the channel limits into checks and text. AppliedTimeoutMs reproduces the driver's 32-bit
 * product of a time-out count and 10 ms. TimeoutWarning reads that product to explain a count that
 * gives no time-out, wraps, or runs past a day. ChannelLimits builds the guide's limits table from
 * the same constants, so the table and the checks quote one set of numbers.
 */
#include "tools/qorhost/channel_limits.h"


namespace scenario {

// Both factors become unsigned 32-bit before multiplying, so the product wraps modulo 2^32 as the
// driver's does and the result is from 0 to 4294967295. A count of -1 gives 4294967286 ms (about
// 49.7 days), and -2147483648 gives 21474836480 mod 2^32 = 0.
int64_t AppliedTimeoutMs(int32_t count) {
    return static_cast<int64_t>(static_cast<uint32_t>(count) * static_cast<uint32_t>(kTimeoutUnitMs));
}

std::string TimeoutWarning(int32_t count) {
    // A count of 0 keeps the stored time-out, so nothing is said; the zero-product check below is
    // only reached by counts that wrap to 0.
    if (count == 0) return "";
    const int64_t applied = AppliedTimeoutMs(count);
    const std::string asked = "timeout " + std::to_string(count);
    if (applied == 0) {
        return asked + " times 10 ms is 0 in 32 bits: the port's reads get no time-out at all and wait for data";
    }
    // Counts from 1 to kLongestTimeout (8640000, a day) pass silently. Outside that range the
    // product picks the wording: 9000000 gives 90000000 ms, above 86400000, shown as 25 h;
    // 429496730 gives 4294967300 mod 2^32 = 4 ms, reported as wrapped.
    if (count < 0 || count > kLongestTimeout) {
        const std::string how = applied > kLongestTimeout * kTimeoutUnitMs
                                    ? " (" + std::to_string(applied / 3600000) + " h), more than a day"
                                    : ", the product having wrapped in 32 bits";
        return asked + ": the driver applies it as " + std::to_string(applied) + " ms" + how +
               "; a time-out is from 1 to " + std::to_string(kLongestTimeout) + " units of 10 ms";
    }
    return "";
}

std::vector<LimitRow> ChannelLimits() {
    return {
        {"port name", std::to_string(kLongestPortName) + " characters",
         "the channel record holds " + std::to_string(kPortNameBytes) +
             " bytes with the NUL; qorhost refuses a longer name before sending"},
        {"line speed", "0 to " + std::to_string(kFastestSpeed),
         "the record's speed field has 16 bits; 0 keeps the stored line settings, data, parity and stop bits "
         "included"},
        {"time-out", "1 to " + std::to_string(kLongestTimeout) + " units of " + std::to_string(kTimeoutUnitMs) + " ms",
         "the driver multiplies it by 10 in 32 bits: a negative one is applied as about 49.7 days, -2147483648 as "
         "none (reads wait for data); 0 keeps the stored one"},
        {"bytes a command", std::to_string(kMostBytes),
         "channel send, receive and loopback move at most this many bytes"},
        {"a send", "the read time-out, or " + std::to_string(kWaitWithoutTimeoutMs) + " ms",
         "qorhost stops waiting for a write after the port's read time-out (" +
             std::to_string(kWaitWithoutTimeoutMs) + " ms when it has none) and says how many bytes went out"},
        {"a receive", "the read time-out, or " + std::to_string(kWaitWithoutTimeoutMs) + " ms",
         "a receive ends when no byte came for the port's read time-out; on a port without one (which a host's "
         "read would wait on for good) qorhost says so and waits " +
             std::to_string(kWaitWithoutTimeoutMs) + " ms"},
    };
}

}  // namespace scenario
