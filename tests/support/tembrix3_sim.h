#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataexchange/tembrix3_functions.h"
#include "dataexchange/call_description.h"
#include "standins/tembrix3/tembrix3_control.h"

// The simulated data-exchange library's control interface, looked up by name in the loaded
// library (Tembrix3.dll / libTembrix3.so from the programs' own folder), so a test needs no
// link to it and shares the one instance the driver uses.
struct SimControl {
    decltype(&SimReset) reset;
    decltype(&SimSetDataDirectory) setDataDirectory;
    decltype(&SimDefineTag) defineTag;
    decltype(&SimRemoveTag) removeTag;
    decltype(&SimSetValue) setValue;
    decltype(&SimGetValue) getValue;
    decltype(&SimInjectStatus) injectStatus;
    decltype(&SimCallCount) callCount;
    decltype(&SimGetCall) getCall;
    decltype(&SimClearLog) clearLog;
    decltype(&SimSetTagActive) setTagActive;
    decltype(&SimFunctionName) functionName;
};

// The ordinals of the library's functions, for injections and expectations: kReadTagWord ...
enum TagOrdinal : int32_t {
#define TAG_ORDINAL(ordinal, name, shape, type, bytes) k##name = ordinal,
    TEMBRIX3_FUNCTIONS(TAG_ORDINAL)
#undef TAG_ORDINAL
};

// One scripted answer: the next call of the function returns status (and a read delivers
// value when delivers is set).
struct SimAnswer {
    int32_t ordinal;
    int32_t status;
    bool delivers;
    SimValue value;
};
SimAnswer Answer(int32_t ordinal, int32_t status);
SimAnswer Deliver(int32_t ordinal, int32_t status, const SimValue& value);
void Script(const std::vector<SimAnswer>& answers);

// The control interface; aborts the program when the library or a function is missing.
const SimControl& Sim();

SimValue SimBits(uint32_t bits);
SimValue SimReal(double real);
SimValue SimText(const char* text);

// Each logged call as one line, as DescribeCall gives it.
std::vector<std::string> LoggedCalls();
