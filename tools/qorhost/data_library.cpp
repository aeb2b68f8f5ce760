// Choosing the data-exchange library, loading it before the driver and checking the driver's
// binding; the platform's part is in data_library_os.h and platform.h.
#include "tools/qorhost/data_library.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/qorhost/data_library_os.h"
#include "tools/qorhost/platform.h"

namespace {

// The separator is added only when the folder does not already end in '/' or the platform's own
// separator: "lib" and libTembrix3.so give lib/libTembrix3.so.
std::string InFolder(const std::string& folder, const char* file) {
    const DataLibraryOs& os = ThisDataLibraryOs();
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == os.folderSeparator);
    return separated ? folder + file : folder + os.folderSeparator + file;
}

// The folders come from the loader's environment variable in order, followed by the platform's
// system folders.
std::vector<std::string> SearchFolders() {
    const DataLibraryOs& os = ThisDataLibraryOs();
    std::vector<std::string> folders;
    const char* variable = std::getenv(os.searchVariable);
    std::string list = variable != nullptr ? variable : "";
    // A separator is appended so that the last folder in the list is also pushed. Empty entries,
    // as in a::b, are dropped, and quote characters are removed from each folder.
    list += os.listSeparator;
    std::string folder;
    for (char c : list) {
        if (c != os.listSeparator) {
            if (c != '"') folder += c;  // Windows allows a folder in quotes
            continue;
        }
        if (!folder.empty()) folders.push_back(folder);
        folder.clear();
    }
    for (const char* const* system = os.systemFolders; *system != nullptr; ++system) folders.push_back(*system);
    return folders;
}

LibraryChoice Chosen(const std::string& path) {
    LibraryChoice choice;
    choice.ok = true;
    // The path is stored in its full form so that messages and comparisons see one spelling of it.
    choice.path = ThisDataLibraryOs().fullPath(path);
    return choice;
}

LibraryChoice Refused(const std::string& reason) {
    LibraryChoice choice;
    choice.reason = reason;
    return choice;
}

LibraryChoice ChooseSimulated() {
    const char* file = ThisDataLibraryOs().libraryFile;
    const std::string beside = ProgramFolder() + file;
    const std::string above = InFolder(ProgramFolder() + "..", file);
    // The file beside the program is tried before the one in the folder above it.
    for (const std::string& candidate : {beside, above}) {
        if (FileExists(candidate)) return Chosen(candidate);
    }
    return Refused("no simulated " + std::string(file) + " beside qorhost: neither " + beside + " nor " + above +
                   " exists; name a library with --library PATH");
}

// The first library on the search path is the one the host would load: a simulated one there
// is refused; simulated ones further down are named.
LibraryChoice ChooseLive() {
    const DataLibraryOs& os = ThisDataLibraryOs();
    // qorhost's own folder holds the shipped simulated library. samePath skips it wherever it
    // turns up on the search path.
    const std::string own = ProgramFolder() + os.libraryFile;
    const std::vector<std::string> folders = SearchFolders();
    LibraryChoice chosen;
    for (const std::string& folder : folders) {
        const std::string candidate = InFolder(folder, os.libraryFile);
        if (!FileExists(candidate) || os.samePath(candidate, own)) continue;
        // Each candidate is loaded once in LooksSimulated to tell whether it is simulated.
        const bool simulated = LooksSimulated(candidate);
        // A simulated library found before any real one is the library the host would load, so the
        // whole choice is refused.
        if (!chosen.ok && simulated) {
            return Refused("--live: the first " + std::string(os.libraryFile) + " on the search path, " +
                           os.fullPath(candidate) +
                           ", is the simulated library, and the host would load it; remove it from " + folder +
                           " or put the plant library's folder before it in " + os.searchVariable);
        }
        if (!chosen.ok) {
            chosen = Chosen(candidate);
        } else if (simulated) {
            chosen.simulatedMet.push_back(os.fullPath(candidate));
        }
    }
    if (chosen.ok) return chosen;
    // The count includes the system folders, since SearchFolders appends them to the list.
    return Refused("--live: no " + std::string(os.libraryFile) + " in the " + std::to_string(folders.size()) +
                   " folders searched (" + os.searchVariable +
                   (os.systemFolders[0] != nullptr ? ", then the system's library folders" : "") +
                   "; qorhost's own folder does not count); add the data-exchange library's folder to " +
                   os.searchVariable + " or name it with --library PATH");
}


// Whatever is loaded is unloaded first. The result is a copy of the library with the failure
// recorded in it.
DataLibrary Failed(DataLibrary& library, const std::string& reason) {
    UnloadDataLibrary(library);
    library.ok = false;
    library.reason = reason;
    return library;
}

// Whether any function of the simulator's control interface is there.
bool AnyFound(const SimInterface& sim) {
// The macro expands into false || sim.reset != nullptr || … across every simulator function.
#define DATA_LIBRARY_ANY(field, function) || sim.field != nullptr
    return false DATA_LIBRARY_SIM_FUNCTIONS(DATA_LIBRARY_ANY);
#undef DATA_LIBRARY_ANY
}

// For a path that does not end in the library's file name (a folder, most likely): what to give.
std::string NameHint(const std::string& path) {
    const std::string file = ThisDataLibraryOs().libraryFile;
    // Compares the end of the path with the file name, byte for byte.
    const bool named = path.size() >= file.size() && path.compare(path.size() - file.size(), file.size(), file) == 0;
    return named ? "" : "; give the path of the library file itself, ending in " + file;
}

// Opens a library that must exist; the reason says which file and why not.
void* OpenExisting(const std::string& path, std::string& reason) {
    // The existence check comes first, so a missing file is reported as "no such file" rather than
    // with the loader's own wording.
    if (!FileExists(path)) {
        reason = path + ": no such file";
        return nullptr;
    }
    std::string why;
    void* module = OpenModule(path, why);
    if (module == nullptr) reason = path + " does not load as a library: " + why;
    return module;
}

// Live: the library bound behind the tap, which was loaded before it.
DataLibrary PutTapInFront(DataLibrary& library, const std::string& tapReason) {
    // A null tap means OpenExisting failed, and its reason is passed on.
    if (library.tap == nullptr) return Failed(library, "live mode needs the recording tap: " + tapReason);
    const std::string missing = FindTapInterface(library.tap, library.tapControl);
    if (!missing.empty()) {
        return Failed(library, library.tapPath + " is not the recording tap: it has no " + missing);
    }
    // The buffer starts zeroed and its size is passed, so that bind can write its reason into it.
    char why[1024] = {};
    if (library.tapControl.bind(library.path.c_str(), why, static_cast<int32_t>(sizeof why)) != 0) {
        return Failed(library, why);
    }
    // The tap holds the library now.
    CloseModule(library.library);
    // Clearing the handle keeps UnloadDataLibrary from closing the library a second time.
    library.library = nullptr;
    library.ok = true;
    return library;
}

}  // namespace

bool LooksSimulated(const std::string& path) {
    std::string reason;
    void* module = OpenModule(path, reason);
    if (module == nullptr) return false;
    // Only SimReset is looked for; the full simulator interface is checked later by
    // FindSimInterface.
    const bool simulated = FindModuleSymbol(module, "SimReset") != nullptr;
    CloseModule(module);
    return simulated;
}

// Every function is looked up even after one is missing. Only the first missing name is kept for
// the message.
#define DATA_LIBRARY_FIND(field, function)                                                              \
    interface.field = reinterpret_cast<decltype(&function)>(FindModuleSymbol(module, #function));       \
    if (interface.field == nullptr && missing.empty()) missing = #function;
std::string FindSimInterface(void* module, SimInterface& interface) {
    std::string missing;
    DATA_LIBRARY_SIM_FUNCTIONS(DATA_LIBRARY_FIND)
    return missing;
}
std::string FindTapInterface(void* module, TapInterface& interface) {
    std::string missing;
    DATA_LIBRARY_TAP_FUNCTIONS(DATA_LIBRARY_FIND)
    return missing;
}
#undef DATA_LIBRARY_FIND

LibraryChoice ChooseLibrary(const LibraryRequest& request) {
    switch (request.kind) {
        case LibraryRequestKind::Default: return ChooseSimulated();
        case LibraryRequestKind::Path:
            // The path must exist; otherwise the reason may add a hint to name the file rather
            // than its folder.
            if (!FileExists(request.path)) return Refused("--library " + request.path + ": no such file" + NameHint(request.path));
            return Chosen(request.path);
        case LibraryRequestKind::Live: return ChooseLive();
    }
    // Reached only for a kind value outside the enum.
    return Refused("no library asked for");
}

std::string DefaultTapPath() {
    return InFolder(ProgramFolder() + "tap", ThisDataLibraryOs().libraryFile);
}

DataLibrary LoadDataLibrary(const std::string& path, const std::string& tapPath) {
    DataLibrary library;
    library.path = path;
    library.tapPath = tapPath;
    // The tap goes first, so that it is the first library of its name loaded: the one the
    // driver's imports bind to. Only the tap is let go again when the library turns out to be
    // simulated; a library of unknown make may never unload.
    std::string tapReason;
    // A tap that fails to load is not yet an error. Its reason is kept in case the library turns
    // out to be live.
    library.tap = OpenExisting(tapPath, tapReason);
    std::string reason;
    library.library = OpenExisting(path, reason);
    if (library.library == nullptr) return Failed(library, reason);
    const std::string missing = FindSimInterface(library.library, library.sim);
    // A library with the complete simulator interface is simulated. The tap is not needed then and
    // is closed.
    if (missing.empty()) {
        library.mode = LibraryMode::Simulated;
        CloseModule(library.tap);
        library.tap = nullptr;
        library.ok = true;
        return library;
    }
    // A library with some simulator functions but not all is refused rather than treated as live.
    const bool partly = AnyFound(library.sim);
    // The partial interface is cleared so that live mode never calls a simulator function.
    library.sim = SimInterface{};
    if (partly) {
        return Failed(library, path + " has only part of the simulator's control interface: it has no " + missing);
    }
    library.mode = LibraryMode::Live;
    return PutTapInFront(library, tapReason);
}

void UnloadDataLibrary(DataLibrary& library) {
    // The tap's binding is undone before the tap and library modules are closed.
    if (library.tapControl.unbind != nullptr) library.tapControl.unbind();
    CloseModule(library.tap);
    CloseModule(library.library);
    library.tap = nullptr;
    library.library = nullptr;
    library.sim = SimInterface{};
    library.tapControl = TapInterface{};
}

BindingCheck CheckDriverBinding(const DataLibrary& library, void* driverModule) {
    BindingCheck check;
    const bool live = library.mode == LibraryMode::Live;
    // In live mode the driver must be bound to the tap, not to the library behind it.
    void* expected = live ? library.tap : library.library;
    const std::string expectedPath = live ? library.tapPath + " (the recording tap in front of " + library.path + ")"
                                          : library.path;
    std::string reason;
    void* bound = ThisDataLibraryOs().boundModule(driverModule, check.boundPath, reason);
    if (bound == nullptr) {
        check.reason = "cannot tell which " + std::string(ThisDataLibraryOs().libraryFile) +
                       " the driver is bound to: " + reason;
    } else if (expected == nullptr || bound != expected) {
        check.reason = "the driver is bound to " + check.boundPath + ", not to " + expectedPath +
                       ": another library of that name was loaded first";
    } else {
        check.ok = true;
    }
    return check;
}

std::string LibraryLine(const DataLibrary& library) {
    return "data-exchange library: " + library.path +
           (library.mode == LibraryMode::Live ? " (live)" : " (simulated)");
}

int32_t LoggedCallCount(const DataLibrary& library) {
    // A function that is missing from the interface counts as zero calls.
    if (library.mode == LibraryMode::Live) return library.tapControl.callCount ? library.tapControl.callCount() : 0;
    return library.sim.callCount ? library.sim.callCount() : 0;
}

bool GetLoggedCall(const DataLibrary& library, int32_t position, TapCall& call) {
    // The call is reset first. In simulated mode only call.call is filled, and the rest stays at
    // its defaults.
    call = TapCall{};
    if (library.mode == LibraryMode::Live) {
        return library.tapControl.getCall != nullptr && library.tapControl.getCall(position, &call) == 0;
    }
    return library.sim.getCall != nullptr && library.sim.getCall(position, &call.call) == 0;
}

void ClearLoggedCalls(const DataLibrary& library) {
    // Only the log that belongs to the library's mode is cleared.
    if (library.mode == LibraryMode::Live && library.tapControl.clearLog) library.tapControl.clearLog();
    if (library.mode == LibraryMode::Simulated && library.sim.clearLog) library.sim.clearLog();
}
