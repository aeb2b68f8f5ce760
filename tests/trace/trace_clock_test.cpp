// The front's clock: on Windows the system's clock read now and then and the processor's
// counter between; elsewhere the system's clock each time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tools/trace/trace_os.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// The system's clock at its finest (the runtime's clock on Windows has the coarse one).
int64_t SystemMicroseconds() {
#if defined(_WIN32)
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return static_cast<int64_t>((ticks - 116444736000000000ull) / 10);
#else
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
#endif
}

// Reads for 0.4 s, in runs of 200 with short pauses and one long one (past the counter's
// next read of the system's clock): every time lies within 100 us of the system's clock read
// around it (the counter's rate wrong by 0.1 % would be 100 us off within 0.1 s), and none
// goes back.
TEST(TraceClock, FollowsTheSystemClockAndNeverGoesBack) {
    TraceClock clock{};
    int64_t last = 0;
    int64_t worst = 0;
    int backwards = 0;
    const int64_t start = SystemMicroseconds();
    for (int run = 0; SystemMicroseconds() - start < 400000; ++run) {
        for (int i = 0; i < 200; ++i) {
            const int64_t before = SystemMicroseconds();
            const int64_t now = MicrosecondsNow(clock);
            const int64_t after = SystemMicroseconds();
            if (before - now > worst) worst = before - now;
            if (now - after > worst) worst = now - after;
            if (now < last) ++backwards;
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(run == 20 ? 150 : 2));
    }
    EXPECT_LT(worst, 100);
    EXPECT_EQ(backwards, 0);
}

}  // namespace
