#pragma once

// Gate lists: a CSV file with a header and one gate a line (name, type, and a range min,max or
// an expected value), as an integrator commissions a plant's gates. `check FILE` and
// `qorhost --gates FILE` read one; this file reads it and judges each gate's value.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qorhost/events.h"
#include "tools/qorhost/lexer.h"

namespace scenario {

// A gate of a list and its check.
struct GateListEntry {
    std::string name;
    int32_t type = 0;
    int line = 0;
    bool hasMin = false;
    bool hasMax = false;
    double min = 0;
    double max = 0;
    bool hasExpect = false;
    Value expect;
    std::string check;  // as the row shows it: "100..200", ">= 5", "= 120", "= \"B-17\"", ""
};

struct GateList {
    std::vector<GateListEntry> gates;
    std::vector<ParseError> errors;
    std::vector<ParseError> warnings;  // unknown columns (said once), index warnings
    std::string unreadable;            // why the file could not be read
};

GateList ParseGateList(const std::string& text, const std::string& file);
// The list as read last: valid until the next call.
const GateList& ReadGateList(const std::string& path);

// What came of a gate: each status with its word, whether it fails the list, and what it means
// in the integrator's words (the text output, the CSV log and the report all use these).
enum class GateStatus { Passed, ReadOnly, ActivationFailed, ReadFailed, OutOfRange, NotAsExpected };

struct GateStatusRow {
    GateStatus status;
    const char* word;
    bool failed;
    const char* meaning;
};

const std::vector<GateStatusRow>& GateStatuses();
const GateStatusRow& GateStatusOf(GateStatus status);
// The status row a word names, or null.
const GateStatusRow* GateStatusNamed(const std::string& word);

// The status of a value the read gave (int64_t, double or text, as TypedValue makes it).
GateStatus JudgeGateValue(const GateListEntry& entry, const EventValue& value);

}  // namespace scenario
