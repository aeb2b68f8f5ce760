#pragma once

// qorhost's field-trace commands: --replay, --trace-show and --trace-scenario. A trace is the
// folder the trace front writes (its files trace-NNNNNN.jsonl in order) or one such file.

#include <string>
#include <vector>

#include "tools/qorhost/bench.h"
#include "tools/qorhost/data_library.h"
#include "tools/trace/trace_format.h"

struct TraceContents {
    std::vector<TraceRequest> requests;
    std::vector<std::string> notes;  // lost requests, stops, unreadable lines (file:line: why)
    std::string unreadable;          // why the trace could not be read at all
};

TraceContents ReadTrace(const std::string& path);

// Every traced gate request sent to the driver, the simulated library answering each call as
// the trace says; prints each request that differs and a summary. An exit status.
int ReplayTrace(const std::string& path, QorMainEntry qorMain, const DataLibrary& library);

struct TraceFilter {
    std::vector<std::string> gates;  // only requests of these gates (names as sent, or their base)
    bool failures = false;           // only requests that failed
};
// The trace as text, or one JSON object a request. An exit status.
int ShowTrace(const std::string& path, const TraceFilter& filter, bool jsonl);

// The trace's gate requests as a scenario for the simulated library, its tag list beside it.
int TraceToScenario(const std::string& path, const std::string& scenarioPath, bool force);
