// The data-exchange library on Windows: PATH, full paths, and the driver's import table.
#include <windows.h>

#include <cstring>

#include "tools/qorhost/data_library_os.h"

namespace {

constexpr const char* kLibraryFile = "Tembrix3.dll";
// The list is empty apart from its terminator, so on this platform only PATH is searched.
const char* const kSystemFolders[] = {nullptr};

std::string FullPath(const std::string& path) {
    char full[MAX_PATH];
    // A result of 0 means failure, and one of at least the buffer size means the name did not fit.
    // In both cases the path is returned as it was given.
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? path : std::string(full, length);
}

bool SamePath(const std::string& a, const std::string& b) {
    // The comparison ignores case, as Windows paths do.
    return _stricmp(FullPath(a).c_str(), FullPath(b).c_str()) == 0;
}

// The driver's import descriptor for the library, read from its loaded image.
const IMAGE_IMPORT_DESCRIPTOR* LibraryImports(const unsigned char* image) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    // e_lfanew is the offset from the image base to the NT headers. Every address below is a
    // relative address from that base.
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A zero address means the driver imports nothing at all.
    if (imports.VirtualAddress == 0) return nullptr;
    // The descriptor array ends with an entry whose Name is 0. Library names are compared without
    // regard to case.
    for (const auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(image + entry->Name), kLibraryFile) == 0) return entry;
    }
    return nullptr;
}

// Where the loader pointed the driver's first import from the library: the module holding it.
void* BoundModule(void* driver, std::string& path, std::string& reason) {
    // A module handle is the base address of its loaded image, so the relative addresses can be
    // added to it directly.
    const auto* image = static_cast<const unsigned char*>(driver);
    const IMAGE_IMPORT_DESCRIPTOR* imports = driver != nullptr ? LibraryImports(image) : nullptr;
    if (imports == nullptr) {
        reason = std::string("the driver imports nothing from ") + kLibraryFile;
        return nullptr;
    }
    // FirstThunk is the import address table. Once the driver is loaded, its first entry holds the
    // resolved address of the first function imported from the library.
    const auto* first = reinterpret_cast<const IMAGE_THUNK_DATA*>(image + imports->FirstThunk);
    HMODULE module = nullptr;
    // FROM_ADDRESS finds the module that contains that address. UNCHANGED_REFCOUNT takes no
    // reference, so there is no handle to free afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(first->u1.Function), &module)) {
        reason = "its first import points into no loaded module (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    char file[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, file, sizeof file);
    // A failed or truncated name leaves the path as "an unnamed module", while the handle is still
    // returned.
    path = length > 0 && length < sizeof file ? std::string(file, length) : "an unnamed module";
    return reinterpret_cast<void*>(module);
}

}  // namespace

const DataLibraryOs& ThisDataLibraryOs() {
    static const DataLibraryOs os{kLibraryFile, "PATH", ';', '\\', kSystemFolders, FullPath, SamePath, BoundModule};
    return os;
}
