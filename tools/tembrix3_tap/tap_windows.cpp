// The tap's platform on Windows.
#include <windows.h>

#include "tools/tembrix3_tap/tap_os.h"

namespace {

// True only for a path that exists and is not a folder; a failed attribute lookup counts as
// missing.
bool Exists(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

const TapOs& ThisTapOs() {
    // Built once, on the first call.
    static const TapOs os{Exists};
    return os;
}
