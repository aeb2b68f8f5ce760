#pragma once

#include <cstdint>

#include "driver/driver_request.h"
#include "driver/request_table.h"

// What the request table says about each code, for hosts, tools and tests. Header only: the
// driver itself never needs it.

struct RequestRow {
    bool served;       // false: no handler, the code answers kRequestNotServed
    const char* name;  // "no handler" for a code without one
    const char* handler;
    int32_t succeeded;
    int32_t failed;    // kNeverFails when the request always succeeds
    bool gate;         // it takes a gate record: it asks the data-exchange library, never the system
};

constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr RequestRow RequestRowOf(int32_t code) {
    switch (code) {
#define QOR_REQUEST_ROW(code_, handler, record, name, succeeded, failed) \
    case code_: return RequestRow{true, name, #handler, succeeded, failed, SameText(#record, "GateRecord")};
        QOR_REQUESTS(QOR_REQUEST_ROW)
#undef QOR_REQUEST_ROW
        default: return RequestRow{false, "no handler", "", kRequestNotServed, kNeverFails, false};
    }
}

constexpr const char* RequestName(int32_t code) { return RequestRowOf(code).name; }

// The handler's name ("" for a code without one).
constexpr const char* RequestHandlerName(int32_t code) { return RequestRowOf(code).handler; }

constexpr bool RequestServed(int32_t code) { return RequestRowOf(code).served; }

// The request did what was asked.
constexpr bool RequestSucceeded(int32_t code, int32_t result) {
    const RequestRow row = RequestRowOf(code);
    return row.served && result == row.succeeded;
}

// The request answered with its failed result.
constexpr bool RequestFailed(int32_t code, int32_t result) {
    const RequestRow row = RequestRowOf(code);
    return row.served && row.failed != kNeverFails && result == row.failed;
}

// A result the code can answer at all: its successful or failed result, or kRequestNotServed
// for a code without a handler.
constexpr bool RequestResultKnown(int32_t code, int32_t result) {
    return RequestServed(code) ? RequestSucceeded(code, result) || RequestFailed(code, result)
                               : result == kRequestNotServed;
}
