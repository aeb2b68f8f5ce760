// The tap's platform on Linux: functions found by name (ELF has no ordinals).
#include <dlfcn.h>
#include <sys/stat.h>

#include "tools/tembrix3_tap/tap_os.h"

namespace {

void* Open(const char* path, std::string& reason) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        reason = why != nullptr ? why : "dlopen failed";
    }
    return module;
}

void* Find(void* module, int32_t, const char* name) { return dlsym(module, name); }

void Close(void* module) { dlclose(module); }

bool Exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

const TapOs& ThisTapOs() {
    static const TapOs os{Open, Find, Close, Exists};
    return os;
}
