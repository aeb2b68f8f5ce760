#pragma once

// A count of seconds since 1970 as the UTC calendar's parts: the one place that knows the
// system's name for the thread-safe call.
#include <ctime>

inline std::tm UtcParts(std::time_t seconds) {
    std::tm parts{};
#if defined(_WIN32)
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    return parts;
}
