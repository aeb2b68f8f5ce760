// Loading libraries on Linux: dlopen.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "tools/modules/modules.h"

void* OpenModule(const std::string& path, std::string& reason) {
    // RTLD_NOW resolves every symbol at open, so a missing one fails here with dlerror's text;
    // RTLD_LOCAL keeps the symbols out of lookups by libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        reason = why != nullptr ? why : "dlopen failed";
    }
    return module;
}

void* OpenModuleWithItsFolder(const std::string& path, std::string& reason) { return OpenModule(path, reason); }

void* LoadedModule(const std::string& path) {
    // RTLD_NOLOAD returns a handle only for a library already loaded and adds a reference, which
    // is given back at once; the earlier load keeps the handle valid.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module;
}

void* FindModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

void* FindModuleFunction(void* module, int32_t, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) {
    if (module != nullptr) dlclose(module);
}

std::string ModuleFileName(const std::string& stem) { return "lib" + stem + ".so"; }

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink does not terminate the text, so the returned length builds the string; on failure
    // the current folder is used.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.find_last_of('/') + 1);
}
