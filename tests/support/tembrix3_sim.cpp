/*
 * Binds the test helpers to the simulated Tembrix3 library's control functions, each looked up by
 * name, and aborts the program when the library or any function is missing. Sim() builds that
 * table once and every other helper here calls through it. The value builders each set one member
 * of a zeroed SimValue, Script hands the scripted answers to the simulator in list order, and
 * LoggedCalls turns the simulator's call log into text lines.
 */
#include "tests/support/tembrix3_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/modules/modules.h"

namespace {

// The simulated library the test program linked, or the one beside it.
void* OpenSimLibrary() {
    const std::string file = ModuleFileName("Tembrix3");
    void* module = LoadedModule(file);
    std::string reason;
    // A library already loaded in the process comes first, so the test and the driver share one
    // simulator's state; only without one is the file opened from the program's folder.
    return module != nullptr ? module : OpenModule(ProgramFolder() + file, reason);
}

template <typename Function>
void Bind(void* module, const char* name, Function& function) {
    void* address = FindModuleSymbol(module, name);
    if (address == nullptr) {
        std::fprintf(stderr, "simulated Tembrix3: no %s\n", name);
        std::abort();
    }
    function = reinterpret_cast<Function>(address);
}

SimControl LoadControl() {
    void* module = OpenSimLibrary();
    if (module == nullptr) {
        std::fprintf(stderr, "simulated Tembrix3 library not found\n");
        std::abort();
    }
    SimControl control{};
    Bind(module, "SimReset", control.reset);
    Bind(module, "SimSetDataDirectory", control.setDataDirectory);
    Bind(module, "SimDefineTag", control.defineTag);
    Bind(module, "SimRemoveTag", control.removeTag);
    Bind(module, "SimSetValue", control.setValue);
    Bind(module, "SimGetValue", control.getValue);
    Bind(module, "SimInjectStatus", control.injectStatus);
    Bind(module, "SimCallCount", control.callCount);
    Bind(module, "SimGetCall", control.getCall);
    Bind(module, "SimClearLog", control.clearLog);
    Bind(module, "SimSetTagActive", control.setTagActive);
    Bind(module, "SimFunctionName", control.functionName);
    return control;
}

}  // namespace

const SimControl& Sim() {
    // A function-local static: the lookup runs on the first call only, and every later call gets
    // the same table.
    static const SimControl control = LoadControl();
    return control;
}

SimValue SimBits(uint32_t bits) {
    SimValue value{};
    value.bits = bits;
    return value;
}

SimValue SimReal(double real) {
    SimValue value{};
    value.real = real;
    return value;
}

SimValue SimText(const char* text) {
    SimValue value{};
    // At most size-1 bytes are copied into a zeroed buffer, so a longer text is cut short but
    // still ends in NUL.
    std::strncpy(value.text, text, sizeof value.text - 1);
    return value;
}

SimAnswer Answer(int32_t ordinal, int32_t status) { return {ordinal, status, false, SimValue{}}; }

SimAnswer Deliver(int32_t ordinal, int32_t status, const SimValue& value) {
    return {ordinal, status, true, value};
}

void Script(const std::vector<SimAnswer>& answers) {
    for (const SimAnswer& answer : answers) {
        Sim().injectStatus(answer.ordinal, answer.status, 1, answer.delivers ? &answer.value : nullptr);
    }
}

std::vector<std::string> LoggedCalls() {
    std::vector<std::string> lines;
    const int32_t count = Sim().callCount();
    for (int32_t i = 0; i < count; ++i) {
        SimCall call;
        // Entries for which getCall returns non-zero are skipped, so there can be fewer lines than
        // callCount reported.
        if (Sim().getCall(i, &call) == 0) lines.push_back(DescribeCall(call));
    }
    return lines;
}
