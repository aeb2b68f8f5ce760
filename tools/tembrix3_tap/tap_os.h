#pragma once

#include <cstdint>
#include <string>

// What the tap needs from the platform, one table per platform (tap_windows.cpp, tap_posix.cpp).
// Loading the real library goes through tools/modules.
struct TapOs {
    bool (*exists)(const char* path);
};

const TapOs& ThisTapOs();
