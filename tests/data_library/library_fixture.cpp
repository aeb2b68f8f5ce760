/*
 * Builds the paths of the libraries beside the test program, turns logged library calls into
 * single text lines that compare field by field, and sets environment variables the same way on
 * both platforms.
 */
#include "tests/data_library/library_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "dataexchange/call_description.h"
#include "tools/qorhost/data_library_os.h"
#include "tools/qorhost/platform.h"

std::string LibraryIn(const std::string& folder) {
    const DataLibraryOs& os = ThisDataLibraryOs();
    // "" gives the program folder plus the library file; "tap" gives the program folder, "tap", a
    // separator and the library file.
    return ProgramFolder() + (folder.empty() ? "" : folder + os.folderSeparator) + os.libraryFile;
}

std::string DriverPath() { return ProgramFolder() + QOR_DRIVER_FILE; }

std::string CallFacts(const SimCall& call) {
    // Four ints and eight hex digits fit well within 96 bytes; snprintf cuts rather than overruns.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, " [%d %d %d %d] bits %08X ", call.numbers[0], call.numbers[1],
                  call.numbers[2], call.numbers[3], call.passed.bits);
    return DescribeCall(call) + " -> " + std::to_string(call.status) + numbers + ShowDouble(call.passed.real) + " " +
           Quote(call.passed.text);
}

std::vector<std::string> SimLogFacts(const SimInterface& sim) {
    std::vector<std::string> facts;
    SimCall call;
    for (int32_t i = 0; i < sim.callCount(); ++i) {
        // Entries getCall refuses are skipped.
        if (sim.getCall(i, &call) == 0) facts.push_back(CallFacts(call));
    }
    return facts;
}

void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
#else
    // The 1 overwrites a value already set, as _putenv_s does.
    setenv(name, value.c_str(), 1);
#endif
}
