// Loading libraries on Windows: LoadLibraryEx, functions by ordinal where asked.
#include <windows.h>

#include <cstdio>

#include "tools/modules/modules.h"

namespace {

void* Open(const std::string& path, DWORD flags, std::string& reason) {
    // No dialog box for a file that is not a module.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, flags);
    // Read before SetErrorMode, so restoring the mode cannot change the failure's code.
    const DWORD code = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) {
        char text[512] = {};
        // The system's message for the code, with trailing line breaks and spaces trimmed, gives
        // "message (error N)", or "error N" when there is no message.
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                            0, text, sizeof text, nullptr);
        std::string message(text, length);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
            message.pop_back();
        }
        reason = (message.empty() ? "error " : message + " (error ") + std::to_string(code) + (message.empty() ? "" : ")");
    }
    return reinterpret_cast<void*>(module);
}

}  // namespace

void* OpenModule(const std::string& path, std::string& reason) { return Open(path, 0, reason); }

void* OpenModuleWithItsFolder(const std::string& path, std::string& reason) {
    const bool hasFolder = path.find_first_of("/\\") != std::string::npos;
    // LOAD_WITH_ALTERED_SEARCH_PATH searches from the folder named in the path, so it is used only
    // when the path names one; a bare name loads normally.
    return Open(path, hasFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0, reason);
}

// GetModuleHandleA takes no reference, so there is nothing to give back.
void* LoadedModule(const std::string& path) { return reinterpret_cast<void*>(GetModuleHandleA(path.c_str())); }

void* FindModuleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void* FindModuleFunction(void* module, int32_t ordinal, const char*) {
    // MAKEINTRESOURCEA puts the ordinal in the low 16 bits of a pointer, which GetProcAddress
    // reads as an ordinal; the name is ignored on this platform.
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(static_cast<WORD>(ordinal))));
}

void CloseModule(void* module) {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

std::string ModuleFileName(const std::string& stem) { return stem + ".dll"; }

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut; both that case and 0 fall back to
    // the current folder.
    if (length == 0 || length >= sizeof path) return ".\\";
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}
