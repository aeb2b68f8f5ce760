#pragma once

#include <cstdint>
#include <string>

// What the tap needs from the platform, one table per platform (tap_windows.cpp, tap_posix.cpp).
struct TapOs {
    // Loads a library by path; null with the system's reason when it does not load.
    void* (*open)(const char* path, std::string& reason);
    // A function of a loaded library: by ordinal where the platform has ordinals, else by name.
    void* (*find)(void* module, int32_t ordinal, const char* name);
    void (*close)(void* module);
    bool (*exists)(const char* path);
};

const TapOs& ThisTapOs();
