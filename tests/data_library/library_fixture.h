#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/checked_call.h"
#include "tests/support/tembrix3_sim.h"
#include "tools/qorhost/data_library.h"

// Where the build puts the libraries, beside this test program: the simulated library in
// its own folder, the tap in tap/, the foreign stand-ins in foreign/ and foreign-partial/.
std::string LibraryIn(const std::string& folder);  // "" for the program's own folder
std::string DriverPath();

// Every field of a logged call, for comparing logs: the call as DescribeCall shows it, its
// status, and each number and passed value in full.
std::string CallFacts(const SimCall& call);
std::vector<std::string> SimLogFacts(const SimInterface& sim);

// Sets an environment variable for this process (for the search path).
void SetVariable(const char* name, const std::string& value);

// Why a library without WriteTagText is refused: the end of the reason.
inline std::string LacksWriteTagText() {
    return "it has no function at ordinal " + std::to_string(kWriteTagText) + " (WriteTagText)";
}
