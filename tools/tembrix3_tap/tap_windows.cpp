// The tap's platform on Windows: functions found by ordinal, as the driver imports them.
#include <windows.h>

#include <cstdio>

#include "tools/tembrix3_tap/tap_os.h"

namespace {

void* Open(const char* path, std::string& reason) {
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The real library's own folder first for the libraries it needs in turn.
    HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "LoadLibraryEx error %lu", static_cast<unsigned long>(code));
        reason = text;
    }
    return reinterpret_cast<void*>(module);
}

void* Find(void* module, int32_t ordinal, const char*) {
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

void Close(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

bool Exists(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

const TapOs& ThisTapOs() {
    static const TapOs os{Open, Find, Close, Exists};
    return os;
}
