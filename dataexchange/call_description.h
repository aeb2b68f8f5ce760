#pragma once

#include <cstdint>
#include <string>

#include "dataexchange/tembrix3_calls.h"

// One logged call of the simulated library as one line: the function and its arguments,
// storage the library fills shown as *, a value written as passed (an array element's
// after &): ReadArrayDouble("TANK", *, 1, 2, 2), WriteTagWord("TANK", 300),
// WriteArrayDouble("T", &0.5, 1, 3, 3), WriteTagText("T", "hello", 5), ScanActiveTags().
std::string DescribeCall(const SimCall& call);

// The library's function at an ordinal ("ReadTagWord"), or null; and back, 0 for none.
const char* FunctionName(int32_t ordinal);
int32_t FunctionOrdinal(const std::string& name);

// Text in double quotes, with " and \ escaped and bytes outside printable ASCII as \xHH.
std::string Quote(const std::string& text);
// The shortest decimal form that reads back as the same double (float), written plainly
// ("30", "12.75", "1450", "0.001"); an exponent only below 1e-7 or from 1e21 on.
std::string ShowDouble(double value);
std::string ShowFloat(float value);
