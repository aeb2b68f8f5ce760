// The tap's platform on Linux.
#include <sys/stat.h>

#include "tools/tembrix3_tap/tap_os.h"

namespace {

bool Exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

const TapOs& ThisTapOs() {
    static const TapOs os{Exists};
    return os;
}
