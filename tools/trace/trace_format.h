#pragma once

// One traced request as the trace front captures it, and the trace's line format (JSON
// Lines, one request a line; docs/field-trace.md describes every field). The front writes
// the lines (FormatTraceLine), qorhost reads them (ParseTraceLine): the format lives here only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dataexchange/tembrix3_calls.h"

// The host's records a request may read or write, as the request table says.
enum class TraceRecordKind : uint8_t { Gate, Cell, Channel, Activation, Config, Info };

constexpr size_t kTraceRecordBytesLimit = 80;  // the largest record, the ValueCell
constexpr size_t kTraceRecordsLimit = 3;
constexpr size_t kTraceNameLimit = 255;        // a gate name's bytes kept (the driver allows 35)
constexpr size_t kTraceCallsLimit = 8;         // library calls kept per request (a gate request makes 5 at most)
constexpr size_t kTraceMessagesLimit = 4;      // messages kept per request
constexpr size_t kTraceMessageBytes = 256;     // of each message, its NUL included

struct TraceRecords {
    uint8_t count;
    TraceRecordKind kinds[kTraceRecordsLimit];
};

// The records of a request code: the parameter record the table names, the gate's value cell
// for reads and writes, and the channel for the requests that use it. None for other codes.
TraceRecords TraceRecordsOf(int32_t code);
const char* TraceRecordName(TraceRecordKind kind);  // "gate", "cell", ...
size_t TraceRecordSize(TraceRecordKind kind);

struct TraceBytes {
    uint8_t bytes[kTraceRecordBytesLimit];
};

struct TraceEntry {
    uint64_t sequence;      // 1, 2, ... in the order the requests began
    int64_t microseconds;   // when the request began, UTC, since 1970
    uint32_t thread;        // the system's number of the calling thread
    int32_t code;
    int32_t result;
    uint16_t nameLength;    // gate requests: the name's bytes (up to its NUL, at most kTraceNameLimit)
    bool nameCut;           // no NUL within kTraceNameLimit bytes
    char name[kTraceNameLimit + 1];
    TraceBytes before[kTraceRecordsLimit];  // in the order of TraceRecordsOf(code)
    TraceBytes after[kTraceRecordsLimit];
    bool messagesTraced;    // false where the host's messages cannot be seen
    int32_t messagesMade;
    char messages[kTraceMessagesLimit][kTraceMessageBytes];
    bool callsTraced;       // false when the tap could not be put in front of the library
    int32_t callsMade;      // library calls made on the thread during the request
    TapCall calls[kTraceCallsLimit];  // the first min(callsMade, kTraceCallsLimit) of them
};

// Formats one request as a line, its newline included.
std::string FormatTraceLine(const TraceEntry& entry);
// Time as ISO 8601 UTC with microseconds: 2026-12-13T06:40:00.123456Z.
std::string FormatTraceTime(int64_t microseconds);

// ---- Reading ----

// What a reader takes out of a request line. Records are kept as bytes.
struct TraceRecordBytes {
    TraceRecordKind kind;
    std::string before;
    std::string after;
};

struct TraceRequest {
    uint64_t sequence = 0;
    std::string time;
    uint32_t thread = 0;
    int32_t code = 0;
    int32_t result = 0;
    bool hasName = false;
    std::string name;
    bool nameCut = false;
    std::vector<TraceRecordBytes> records;
    bool messagesTraced = false;
    std::vector<std::string> messages;
    int32_t messagesMade = 0;
    std::vector<TapCall> calls;
    bool callsTraced = true;
    int32_t callsMade = 0;
};

// What a line is.
enum class TraceLineKind {
    Request,  // a traced request
    Header,   // a file's first line: the trace's name, the file's number, its state
    Note,     // requests lost, a stop: text says what
    Blank,
    Bad,      // not a line of this format (a line cut short by a stop, or another file)
};

struct TraceLine {
    TraceLineKind kind = TraceLineKind::Bad;
    TraceRequest request;  // Request
    std::string text;      // Header, Note: the line's own words; Bad: why
};

// Lines longer than this are refused unread.
constexpr size_t kTraceLineLimit = 65536;

TraceLine ParseTraceLine(const std::string& line);

// ---- The files ----

// A trace is a folder of files trace-NNNNNN.jsonl (NNNNNN counting up from 000001); each
// begins with a header line of kTraceHeaderBytes, rewritten in place when the trace stops.
constexpr size_t kTraceHeaderBytes = 256;
std::string TraceFileName(uint32_t number);
// The header line, padded to kTraceHeaderBytes with its newline: state "open", or "stopped"
// with the reason, the time and the requests lost.
std::string FormatTraceHeader(uint32_t number, const std::string& opened, const std::string& stopReason,
                              const std::string& stoppedAt, uint64_t lost);
// A note line: `lost` requests were not traced (the queue was full) up to this time.
std::string FormatTraceLostLine(uint64_t lost, const std::string& time);
