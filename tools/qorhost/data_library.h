#pragma once

// Which data-exchange library the driver runs against: choosing it from the command line,
// loading it before the driver so that the driver's imports bind to it, telling the simulator
// from a real installation, and checking afterwards that the driver really bound to it.

#include <cstdint>
#include <string>
#include <vector>

#include "standins/tembrix3/tembrix3_control.h"
#include "tools/tembrix3_tap/tembrix3_tap.h"

// The library the command line asks for.
enum class LibraryRequestKind {
    Default,  // the simulated library shipped with qorhost
    Path,     // --library PATH
    Live,     // --live: the one the driver finds through the search path
};

struct LibraryRequest {
    LibraryRequestKind kind = LibraryRequestKind::Default;
    std::string path;  // for Path
};

// The library chosen: its full path, or the reason there is none.
struct LibraryChoice {
    bool ok = false;
    std::string path;
    std::string reason;
    std::vector<std::string> simulatedMet;  // --live: simulated libraries further down the search path
};

// Whether a library file is the simulated one: loaded, it exports the simulator's control
// interface by name.
bool LooksSimulated(const std::string& path);

// The default is the simulated library beside qorhost, or in the folder above it. --live
// searches the folders the driver's loader searches (PATH on Windows; LD_LIBRARY_PATH, then
// the system's library folders on Linux), never qorhost's own folder.
LibraryChoice ChooseLibrary(const LibraryRequest& request);

// The simulator's control interface, found by name in the loaded library.
#define DATA_LIBRARY_SIM_FUNCTIONS(X)                                                             \
    X(reset, SimReset) X(setDataDirectory, SimSetDataDirectory) X(defineTag, SimDefineTag)         \
    X(removeTag, SimRemoveTag) X(setValue, SimSetValue) X(getValue, SimGetValue)                   \
    X(injectStatus, SimInjectStatus) X(callCount, SimCallCount) X(getCall, SimGetCall)             \
    X(clearLog, SimClearLog) X(setTagActive, SimSetTagActive) X(functionName, SimFunctionName)
// The recording tap's control interface.
#define DATA_LIBRARY_TAP_FUNCTIONS(X)                                                             \
    X(bind, TapBind) X(unbind, TapUnbind) X(boundPath, TapBoundPath) X(callCount, TapCallCount)  \
    X(getCall, TapGetCall) X(clearLog, TapClearLog)

#define DATA_LIBRARY_FIELD(field, function) decltype(&function) field = nullptr;
struct SimInterface {
    DATA_LIBRARY_SIM_FUNCTIONS(DATA_LIBRARY_FIELD)
};
struct TapInterface {
    DATA_LIBRARY_TAP_FUNCTIONS(DATA_LIBRARY_FIELD)
};
#undef DATA_LIBRARY_FIELD

// Finds an interface's functions by name in a loaded module; the name of the first one
// missing, or "" when all are there.
std::string FindSimInterface(void* module, SimInterface& sim);
std::string FindTapInterface(void* module, TapInterface& tap);

// A library with the simulator's control interface is simulated; any other is live.
enum class LibraryMode { Simulated, Live };

struct DataLibrary {
    bool ok = false;
    std::string reason;  // why not, in words an integrator can act on
    std::string path;    // the library chosen
    LibraryMode mode = LibraryMode::Simulated;
    void* library = nullptr;  // simulated: the library itself, loaded before the driver
    void* tap = nullptr;      // live: the recording tap in front of the library
    std::string tapPath;
    SimInterface sim;         // simulated mode only
    TapInterface tapControl;  // live mode only
};

// Where qorhost keeps the tap: tap/ beside the program.
std::string DefaultTapPath();

// Loads the library at path, before the driver. The tap at tapPath is loaded first; a
// simulated library then stays loaded as it is and the tap is let go, while a live one is
// bound behind the tap (TapBind), so that the driver's imports bind to the tap.
DataLibrary LoadDataLibrary(const std::string& path, const std::string& tapPath);
// Lets the libraries go (the tap's binding first); after the driver has been unloaded.
void UnloadDataLibrary(DataLibrary& library);

// After the driver has loaded: the library its imports are bound to, and whether that is the
// one loaded for it (the tap in live mode).
struct BindingCheck {
    bool ok = false;
    std::string boundPath;
    std::string reason;
};
BindingCheck CheckDriverBinding(const DataLibrary& library, void* driverModule);

// The line qorhost prints at start: the library's full path and its mode.
std::string LibraryLine(const DataLibrary& library);

// The calls logged in either mode: the simulator's log, or the tap's (with delivered values).
int32_t LoggedCallCount(const DataLibrary& library);
bool GetLoggedCall(const DataLibrary& library, int32_t position, TapCall& call);
void ClearLoggedCalls(const DataLibrary& library);
