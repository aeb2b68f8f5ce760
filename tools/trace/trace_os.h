#pragma once

// What the trace front needs from the platform, one file per platform
// (trace_os_windows.cpp, trace_os_posix.cpp). Loading libraries goes through tools/modules.

#include <cstdarg>
#include <cstdint>
#include <string>

// The folder of the front's own library file, with a trailing separator.
std::string FrontFolder();
// Keeps the front loaded to the end of the process: its writer's thread runs its code.
void PinFront();
// The system's number of the calling thread.
uint32_t ThreadNumber();
// The time now, UTC: microseconds since 1970, read through the calling thread's own clock
// (zeroed at first). On Windows the system's clock is read only every 0.1 s or so (some
// 35 ns a read under Wine) and the processor's time stamp counter, its rate measured
// against that clock, gives the time between: it follows the system's clock to within a
// few microseconds, and never goes back on a thread unless the system's clock is set back
// by a second or more.
struct TraceClock {
    uint64_t stamp;    // the counter when the system's clock was last read
    int64_t read;      // what that read gave
    uint64_t scale;    // microseconds a tick, times 2^32; 0 until measured
    int64_t last;      // the last time given
};
int64_t MicrosecondsNow(TraceClock& clock);
// The first `file` in the folders of the library search path (PATH on Windows,
// LD_LIBRARY_PATH on Linux) other than `skipFolder`; "" when there is none.
std::string FindOnSearchPath(const std::string& file, const std::string& skipFolder);
// Routes the loaded driver's calls of the host's err through `note` and on to the host's
// own err, unchanged. False where this cannot be done: the messages are then not traced.
typedef void (*MessageNote)(int level, const char* format, va_list arguments);
bool RouteDriverMessages(void* driverModule, MessageNote note);
// Whether the system has ended the other threads before the process's last clean-up.
constexpr bool kThreadsEndBeforeCleanUp =
#if defined(_WIN32)
    true;
#else
    false;
#endif
// The separator of paths in messages and in the settings' defaults.
constexpr char kPathSeparator =
#if defined(_WIN32)
    '\\';
#else
    '/';
#endif
