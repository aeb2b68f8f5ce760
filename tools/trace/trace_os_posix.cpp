// The trace front's platform on Linux.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/trace/trace_os.h"

namespace {

std::string FrontPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FrontPath), &info) == 0 || info.dli_fname == nullptr) return "";
    return info.dli_fname;
}

}  // namespace

std::string FrontFolder() {
    const std::string path = FrontPath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

void PinFront() {
    const std::string path = FrontPath();
    if (!path.empty()) dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

uint32_t ThreadNumber() {
    thread_local uint32_t number = static_cast<uint32_t>(syscall(SYS_gettid));
    return number;
}

std::string FindOnSearchPath(const std::string& file, const std::string& skipFolder) {
    const char* value = std::getenv("LD_LIBRARY_PATH");
    const std::string path = value != nullptr ? value : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        if (folder == skipFolder) continue;
        struct stat info;
        const std::string candidate = folder + file;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    return "";
}

// The Linux twin binds err when it loads, through tables this front does not rewrite: its
// messages are not traced here.
bool RouteDriverMessages(void*, MessageNote) { return false; }
