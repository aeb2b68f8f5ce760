// The data-exchange library on Linux: LD_LIBRARY_PATH and the system's folders, real paths,
// and the library whose symbols the driver's references resolve to.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "dataexchange/tembrix3_functions.h"
#include "tools/modules/modules.h"
#include "tools/qorhost/data_library_os.h"

namespace {

constexpr const char* kLibraryFile = "libTembrix3.so";
const char* const kSystemFolders[] = {"/usr/local/lib", "/lib/i386-linux-gnu", "/usr/lib/i386-linux-gnu",
                                      "/lib32", "/usr/lib32", "/lib", "/usr/lib", nullptr};

#define DATA_LIBRARY_NAME(ordinal, name, shape, type, bytes) #name,
const char* const kFunctionNames[] = {TEMBRIX3_FUNCTIONS(DATA_LIBRARY_NAME)};
#undef DATA_LIBRARY_NAME

std::string FullPath(const std::string& path) {
    char full[PATH_MAX];
    return realpath(path.c_str(), full) != nullptr ? std::string(full) : path;
}

bool SamePath(const std::string& a, const std::string& b) { return FullPath(a) == FullPath(b); }

// The dynamic linker resolves the driver's references in the global scope first, then among
// the driver's own dependencies; the library defining the first function is the one bound.
void* BoundModule(void* driver, std::string& path, std::string& reason) {
    const char* name = kFunctionNames[0];
    void* address = dlsym(RTLD_DEFAULT, name);
    if (address == nullptr && driver != nullptr) address = dlsym(driver, name);
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        reason = std::string("no loaded library defines ") + name + " for it";
        return nullptr;
    }
    path = FullPath(info.dli_fname);
    // The handle of the loaded library that defines it.
    void* module = LoadedModule(info.dli_fname);
    if (module == nullptr) reason = path + " defines " + name + " but is not open as a library";
    return module;
}

}  // namespace

const DataLibraryOs& ThisDataLibraryOs() {
    static const DataLibraryOs os{kLibraryFile, "LD_LIBRARY_PATH", ':', '/', kSystemFolders, FullPath, SamePath,
                                  BoundModule};
    return os;
}
