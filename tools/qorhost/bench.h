#pragma once

// The bench core: the host's records, sending the driver a request, serving err, the event
// stream, and the verdict. The commands (commands_*.cpp) run on it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "tools/qorhost/commands.h"
#include "tools/qorhost/data_library.h"
#include "tools/qorhost/events.h"
#include "tools/qorhost/record_views.h"
#include "tools/qorhost/recording.h"

using scenario::ParsedCommand;

typedef int32_t(QOR_WINAPI* QorMainEntry)(DriverRequest* request);

// Exit statuses, the same on both builds.
constexpr int kExitPassed = 0;       // every request and expectation as the scenario wants
constexpr int kExitFailed = 1;       // something failed, or nothing was sent or checked
constexpr int kExitRefused = 2;      // command line, driver, library or scenario refused
constexpr int kExitInterrupted = 130;  // Ctrl-C ended the run

struct BenchSettings {
    bool prompt = false;         // commands come from the prompt
    bool allowWrites = false;    // writes reach a live library
    bool echoCommands = true;    // each command is shown before it runs
    // Asks a yes/no question at a terminal (a live write without allowWrites); empty when
    // input is no terminal: then nothing is asked and the write is refused.
    std::function<bool(const std::string& question)> confirm;
    Recording* recording = nullptr;  // live mode: the session, for a replay on the simulator
};

struct Message {
    int level;
    std::string text;
};

// A gate as the host keeps it: the record and its own value cell.
struct Gate {
    std::string name;  // the text the record's name points to
    GateRecord record{};
    ValueCell cell{};
    int32_t lastCode = 0;     // the last request on it: 3, 5 or 7 (0: none yet)
    bool lastFailed = false;  // that request's result was a failure
    bool lastChanged = false; // that request changed the cell
};

// The last request and what came of it: what the expectations look at.
struct Outcome {
    bool any = false;
    int32_t code = 0;
    int32_t result = 0;
    bool failed = false;       // its result or a message says so
    Gate* gate = nullptr;      // a gate request's gate
    std::vector<Message> messages;
    std::vector<TapCall> calls;      // the library calls it made: through LastCalls
    bool callsTaken = false;         // calls holds them (a gate list's are taken when asked for)
    std::vector<FieldValue> fields;  // its record's fields afterwards
    std::string where;
    std::string text;
    std::string systemReason;  // the system's last error right after the request
};

struct Counts {
    int requests = 0;
    int failedRequests = 0;
    int expectedFailures = 0;  // failed requests the scenario expected to fail
    int messages = 0;
    int held = 0;
    int failedExpectations = 0;
};

// The value cell the driver is handed: between guard bytes, so that a library writing past
// the storage it was given is caught and reported instead of corrupting qorhost.
struct GuardedCell {
    static constexpr size_t kBefore = 256;
    static constexpr size_t kAfter = 256 * 1024;
    static constexpr size_t kEdge = 64;  // the guard bytes next to the cell, checked after each request
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> pattern;  // what the guard bytes hold when nothing touched them
    ValueCell* Cell() { return reinterpret_cast<ValueCell*>(bytes.data() + kBefore); }
};

struct Bench {
    Bench(QorMainEntry qorMain, const DataLibrary& library, const BenchSettings& settings);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    QorMainEntry qorMain;
    const DataLibrary& library;
    bool live;
    BenchSettings settings;
    std::vector<EventSink> sinks;

    ChannelState channel{};
    std::unordered_map<std::string, Gate> gates;  // by name; a gate stays where it was made
    std::map<std::string, int32_t> tagTypes;  // the tags this run defined
    Outcome last;
    GuardedCell guard;

    // The channel's port as the host used it: what the last receive got, the last loopback.
    bool anyReceive = false;
    std::string received;
    int loopback = -1;  // 1 PASS, 0 FAIL, -1 none yet

    const ParsedCommand* current = nullptr;  // the command running
    std::string where;                       // its file:line
    bool stopOnFailure = false;
    bool stopped = false;
    bool quit = false;
    // The last request failed: it fails the run unless an expectation right after it
    // (expect result, message or messages) looks at it.
    bool pendingFailure = false;
    bool pendingExpected = false;
    std::string pendingWhat;
    std::string pendingWhere;
    std::string pendingText;
    std::string pendingGate;  // the gate of a failed gate request, "" for other failures

    Counts counts;
    std::vector<std::string> failures;
    // A gate list is being checked: its requests are not itemised and its messages are details
    // (each gate's row says what came of them).
    bool gateRows = false;
};

// Events: to every renderer, with the time and the command's place.
void Emit(Bench& bench, Event event);
// The same for an event the caller keeps and fills again (a gate list's row): not copied.
void EmitKept(Bench& bench, Event& event);
void Note(Bench& bench, const std::string& label, const std::string& text);
void Warn(Bench& bench, const std::string& text);
// A command could not do what it was asked: shown, and the run fails.
void Problem(Bench& bench, const std::string& what);
// Counts a failure of the run, shown in the summary.
void CountFailure(Bench& bench, const std::string& what);
// A failure that fails the run unless the expectations right after it look at it.
void PendingFailure(Bench& bench, const std::string& what);

// Sends a request with the record it takes. `fields` reads the record's fields before and
// after, to show what changed.
using FieldsOf = std::function<std::vector<FieldValue>()>;
int32_t SendRequest(Bench& bench, int32_t code, void* params, const FieldsOf& fields);
std::vector<FieldValue> ChannelFields(const Bench& bench);
// The bench's record of a gate, made on first use.
Gate& GateNamed(Bench& bench, const std::string& name, int32_t type);
// A gate request (3, 5 or 7) on the gate's record, its cell guarded; reads and writes show
// the value as the host now sees it.
int32_t SendGateRequest(Bench& bench, int32_t code, Gate& gate, bool showValue = true);
// The gate's value as the host sees it (the cell's view of its type), and whether its last
// read or write failed.
FieldValue GateValue(const Gate& gate);
// The library calls the last request made.
const std::vector<TapCall>& LastCalls(Bench& bench);
EventValue TypedValue(const FieldValue& field);
// The texts of the messages, for an event's data.
std::vector<std::string> MessageTexts(const std::vector<Message>& messages);

// Live mode with --record: the last request, or a line that sent none, for the replay.
void Record(Bench& bench, const std::string& text, bool request);

// Runs commands; a quit, a stop on failure or Ctrl-C ends them.
void RunCommand(Bench& bench, const ParsedCommand& command);
void RunScript(Bench& bench, const std::vector<ParsedCommand>& commands);
// Ends the run: the summary event; the exit status.
int Finish(Bench& bench, const std::string& title);

// Ctrl-C: while caught, it sets a flag that long commands and the runner look at.
void CatchInterrupts(bool on);
bool Interrupted();
void ClearInterrupt();

// Why a command may not run against a live library ("" when it may): simulator-only
// commands always, writes without --allow-writes.
std::string LiveRefusal(const ParsedCommand& command, bool allowWrites);
