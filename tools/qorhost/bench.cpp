#include "tools/qorhost/bench.h"

#include <csignal>
#include <cstdarg>
#include <cstring>

#include "driver/driver_request.h"
#include "driver/request_outcomes.h"
#include "standins/hostrt/hostrt.h"
#include "dataexchange/call_description.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/platform.h"

using namespace scenario;

namespace {

// A request as qorhost names it: its handler, or what stands in the table's place.
std::string RequestLabel(int32_t code) {
    if (!RequestServed(code)) return "(no handler)";
    const RequestRow row = RequestRowOf(code);
    return row.failed == kNeverFails && row.name == std::string("fixed answer") ? "(fixed answer)" : row.handler;
}

bool Succeeded(int32_t code, int32_t result) { return RequestSucceeded(code, result); }

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void RouteMessage(void* context, int level, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    Bench& bench = *static_cast<Bench*>(context);
    ++bench.counts.messages;
    bench.last.messages.push_back({level, text});
    Event event;
    event.kind = EventKind::Message;
    event.text = "[" + std::to_string(level) + "] " + text;
    event.data = {{"level", int64_t{level}}, {"message", std::string(text)}};
    Emit(bench, event);
}

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

// The guard's bytes: a pattern that no plain overrun (zeros, a repeated byte, text) keeps.
uint8_t GuardByte(size_t position) { return static_cast<uint8_t>(0xA5 ^ (position * 37)); }

void FillGuard(GuardedCell& guard, size_t from, size_t to) {
    std::memcpy(guard.bytes.data() + from, guard.pattern.data() + from, to - from);
}

// How far past the cell's end the library wrote (0: not at all), and before its start.
// Only a changed byte near either edge makes it look further: an overrun begins there.
void CheckGuard(GuardedCell& guard, size_t& past, size_t& before) {
    const size_t end = GuardedCell::kBefore + sizeof(ValueCell);
    past = 0;
    before = 0;
    bool touched = false;
    // Writing past storage runs on from its edge: the guard bytes next to the cell tell whether
    // to look further, checked after every request.
    touched = std::memcmp(guard.bytes.data() + GuardedCell::kBefore - GuardedCell::kEdge,
                          guard.pattern.data() + GuardedCell::kBefore - GuardedCell::kEdge, GuardedCell::kEdge) != 0 ||
              std::memcmp(guard.bytes.data() + end, guard.pattern.data() + end, GuardedCell::kEdge) != 0;
    if (!touched) return;
    for (size_t i = 0; i < GuardedCell::kBefore; ++i) {
        if (guard.bytes[i] != guard.pattern[i]) {
            before = GuardedCell::kBefore - i;
            break;
        }
    }
    for (size_t i = guard.bytes.size(); i > end; --i) {
        if (guard.bytes[i - 1] != guard.pattern[i - 1]) {
            past = i - end;
            break;
        }
    }
    FillGuard(guard, 0, GuardedCell::kBefore);
    FillGuard(guard, end, guard.bytes.size());
}

// The library call a request made that was handed storage to fill (shown with *).
std::string FillingCall(const std::vector<TapCall>& calls) {
    for (size_t i = calls.size(); i > 0; --i) {
        const std::string described = DescribeCall(calls[i - 1].call);
        if (described.find('*') != std::string::npos) return described;
    }
    return "a library call";
}

// A shown field value as a literal that reads back: without its signed reading or its NUL note.
std::string LiteralOf(const std::string& shown) {
    if (!shown.empty() && shown[0] == '"') return shown.substr(0, shown.rfind('"') + 1);
    return shown.substr(0, shown.find(' '));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Events

void Emit(Bench& bench, Event event) { EmitKept(bench, event); }

void EmitKept(Bench& bench, Event& event) {
    event.millis = NowMillis();
    if (event.where.empty()) event.where = bench.where;
    if (bench.gateRows && (event.kind == EventKind::Request || event.kind == EventKind::Call ||
                           event.kind == EventKind::Change || event.kind == EventKind::Message)) {
        event.detail = true;
    }
    for (const EventSink& sink : bench.sinks) sink(event);
}

void Note(Bench& bench, const std::string& label, const std::string& text) {
    Event event;
    event.kind = EventKind::Note;
    event.label = label;
    event.text = text;
    Emit(bench, event);
}

void Warn(Bench& bench, const std::string& text) {
    Event event;
    event.kind = EventKind::Warning;
    event.text = text;
    Emit(bench, event);
}

void CountFailure(Bench& bench, const std::string& what) {
    const std::string text = bench.current != nullptr ? bench.current->text : "";
    bench.failures.push_back(bench.where + "  " + text + "  -- " + what);
}

void PendingFailure(Bench& bench, const std::string& what) {
    bench.pendingFailure = true;
    bench.pendingExpected = false;
    bench.pendingWhere = bench.where;
    bench.pendingText = bench.current != nullptr ? bench.current->text : "";
    bench.pendingWhat = what;
    bench.pendingGate.clear();
}

void Problem(Bench& bench, const std::string& what) {
    Event event;
    event.kind = EventKind::Problem;
    event.text = what;
    event.failed = true;
    Emit(bench, event);
    CountFailure(bench, what);
}

// ---------------------------------------------------------------------------------------------
// Records and requests

Bench::Bench(QorMainEntry qorMain_, const DataLibrary& library_, const BenchSettings& settings_)
    : qorMain(qorMain_), library(library_), live(library_.mode == LibraryMode::Live), settings(settings_) {
    if (library.sim.reset != nullptr) library.sim.reset();
    guard.bytes.resize(GuardedCell::kBefore + sizeof(ValueCell) + GuardedCell::kAfter);
    guard.pattern.resize(guard.bytes.size());
    for (size_t i = 0; i < guard.pattern.size(); ++i) guard.pattern[i] = GuardByte(i);
    FillGuard(guard, 0, guard.bytes.size());
    HostRtSetSink(RouteMessage, this);
}

Bench::~Bench() { HostRtSetSink(nullptr, nullptr); }

std::vector<FieldValue> ChannelFields(const Bench& bench) {
    std::vector<FieldValue> out;
    TakeFields(out, &bench.channel, ChannelView());
    return out;
}

Gate& GateNamed(Bench& bench, const std::string& name, int32_t type) {
    const auto made = bench.gates.try_emplace(name);
    Gate& gate = made.first->second;
    if (made.second) {
        gate.name = name;
        gate.record.name = gate.name.c_str();
    }
    gate.record.type = type;
    return gate;
}

int32_t SendRequest(Bench& bench, int32_t code, void* params, const FieldsOf& fields) {
    // The outcome is filled in place: its lists and texts keep their storage from request to
    // request, so that a gate list of thousands of gates sends them without allocating.
    Outcome& last = bench.last;
    last.any = true;
    last.code = code;
    last.result = 0;
    last.failed = false;
    last.gate = nullptr;
    last.messages.clear();
    last.calls.clear();
    last.callsTaken = false;
    last.fields.clear();
    last.systemReason.clear();
    // A gate list's requests share their command's place and text: kept, not copied again.
    if (last.where != bench.where) last.where = bench.where;
    if (bench.current == nullptr) last.text.clear();
    else if (last.text != bench.current->text) last.text = bench.current->text;
    // A gate list's rows say what its requests did: they are not itemised (request, library
    // calls, fields), which keeps a list of thousands of gates quick.
    const bool itemised = !bench.gateRows;
    const std::vector<FieldValue> before = itemised ? fields() : std::vector<FieldValue>{};

    ClearLoggedCalls(bench.library);
    DriverRequest request{&bench.channel, code, {}, params};
    // Why a port did not open: a gate request asks the library, never the system.
    const bool asksSystem = !RequestRowOf(code).gate;
    if (asksSystem) ClearSystemError();
    const int32_t result = bench.qorMain(&request);
    // Taken before anything else can touch it.
    if (asksSystem) last.systemReason = SystemErrorNow();

    ++bench.counts.requests;
    bench.last.result = result;
    bench.last.failed = !Succeeded(code, result) || !bench.last.messages.empty();
    bench.counts.failedRequests += bench.last.failed;
    if (bench.last.failed) {
        PendingFailure(bench, "request " + std::to_string(code) + " " + RequestLabel(code) + " answered " +
                                  std::to_string(result) +
                                  (bench.last.messages.empty()
                                       ? ""
                                       : " with " + std::to_string(bench.last.messages.size()) + " message(s)"));
    }
    if (itemised) {
        Event sent;
        sent.kind = EventKind::Request;
        sent.text = Pad(std::to_string(code) + " " + RequestLabel(code), 24) + "-> " + std::to_string(result) +
                    (bench.last.failed ? "   (failed)" : "");
        sent.data = {{"code", int64_t{code}}, {"request", std::string(RequestLabel(code))}, {"result", int64_t{result}}};
        Emit(bench, sent);
    }
    // A gate list's calls are taken from the library's log only when something asks for them.
    if (!itemised) return result;
    for (const TapCall& call : LastCalls(bench)) {
        const char* name = FunctionName(call.call.ordinal);
        Event made;
        made.kind = EventKind::Call;
        made.text = Pad(DescribeCall(call.call), 46) + "-> " + std::to_string(call.call.status);
        made.data = {{"function", std::string(name != nullptr ? name : "?")},
                     {"ordinal", int64_t{call.call.ordinal}},
                     {"call", DescribeCall(call.call)},
                     {"status", int64_t{call.call.status}}};
        Emit(bench, made);
    }

    bench.last.fields = fields();
    for (size_t i = 0; i < bench.last.fields.size() && i < before.size(); ++i) {
        const FieldValue& after = bench.last.fields[i];
        if (after.raw == before[i].raw) continue;
        Event change;
        change.kind = EventKind::Change;
        change.text = Pad(after.name, 16) + before[i].shown + " -> " + after.shown;
        change.data = {{"field", after.name}, {"before", before[i].shown}, {"after", after.shown}};
        // The host's own fields and the cell's spare bytes are internals; the channel's are not.
        change.detail = code != 1 && code != 12 && code != 13 && code != 15;
        Emit(bench, change);
    }
    return result;
}

const std::vector<TapCall>& LastCalls(Bench& bench) {
    // The library's log holds the calls of the last request until the next one is sent.
    Outcome& last = bench.last;
    if (last.callsTaken) return last.calls;
    last.callsTaken = true;
    const int32_t count = LoggedCallCount(bench.library);
    for (int32_t i = 0; i < count; ++i) {
        last.calls.emplace_back();
        if (!GetLoggedCall(bench.library, i, last.calls.back())) last.calls.pop_back();
    }
    return last.calls;
}

FieldValue GateValue(const Gate& gate) {
    // Only the value's field of the cell view: a watch or a gate list asks for it every read.
    return TakeField(&gate.cell, CellValueRow(gate.record.type));
}

std::vector<std::string> MessageTexts(const std::vector<Message>& messages) {
    std::vector<std::string> out;
    for (const Message& message : messages) out.push_back(message.text);
    return out;
}

EventValue TypedValue(const FieldValue& field) {
    uint32_t bits = 0;
    for (size_t i = 0; i < field.raw.size() && i < 4; ++i) bits |= static_cast<uint32_t>(field.raw[i]) << (8 * i);
    switch (field.kind) {
    case FieldKind::Int32: return int64_t{static_cast<int32_t>(bits)};
    case FieldKind::Uint16: case FieldKind::Uint32: return int64_t{bits};
    case FieldKind::Float: {
        float value;
        std::memcpy(&value, field.raw.data(), sizeof value);
        return static_cast<double>(value);
    }
    case FieldKind::CharArray: {
        const std::string all(field.raw.begin(), field.raw.end());
        return all.substr(0, all.find('\0'));
    }
    default: return field.shown;
    }
}

int32_t SendGateRequest(Bench& bench, int32_t code, Gate& gate, bool showValue) {
    // The driver is handed the guarded cell, holding the gate's value; afterwards the gate
    // keeps what the driver and the library left in it.
    ValueCell* cell = bench.guard.Cell();
    *cell = gate.cell;
    gate.record.value = cell;
    // One pointer captured: the function holds it without allocating.
    const struct {
        Gate* gate;
        ValueCell* cell;
    } sent{&gate, cell};
    const int32_t result = SendRequest(bench, code, &gate.record, [&sent] {
        std::vector<FieldValue> out;
        TakeFields(out, &sent.gate->record, GateView());
        TakeFields(out, sent.cell, CellView(sent.gate->record.type));
        return out;
    });
    bench.last.gate = &gate;
    if (bench.pendingFailure && bench.pendingWhere == bench.where) bench.pendingGate = gate.name;
    gate.lastCode = code;
    gate.lastFailed = !Succeeded(code, result);
    // The gate's cell still holds what it held before the request, until the end.
    gate.lastChanged = std::memcmp(&gate.cell, cell, sizeof gate.cell) != 0;

    // A library that wrote past what it was given: outside the guard's edges, or outside the
    // view of the gate's type within the cell.
    size_t past = 0;
    size_t ahead = 0;
    CheckGuard(bench.guard, past, ahead);
    // The cell bytes the type's view covers: where the driver may store.
    const FieldRow& valueRow = CellValueRow(gate.record.type);
    const size_t begin = valueRow.offset;
    const size_t end = valueRow.offset + valueRow.width;
    size_t inside = 0;
    if (GateTypeOf(gate.record.type) != nullptr) {
        const uint8_t* was = reinterpret_cast<const uint8_t*>(&gate.cell);
        const uint8_t* now = reinterpret_cast<const uint8_t*>(cell);
        const bool tailChanged = std::memcmp(was + end, now + end, sizeof(ValueCell) - end) != 0;
        for (size_t i = sizeof(ValueCell); tailChanged && i > end; --i) {
            if (was[i - 1] != now[i - 1]) {
                inside = i - end;
                break;
            }
        }
    }
    gate.cell = *cell;
    if (past > 0 || ahead > 0 || inside > 0) {
        const std::string call = FillingCall(LastCalls(bench));
        std::string what;
        if (past > 0) {
            what = "the library wrote " + std::to_string(past) + " bytes past the cell's " + std::to_string(sizeof(ValueCell));
        } else if (inside > 0) {
            what = "the library wrote " + std::to_string(inside) + " bytes past the cell's " + std::to_string(end - begin) +
                   " (" + CellValueField(gate.record.type) + ")";
        }
        if (ahead > 0) {
            what += std::string(what.empty() ? "the library wrote " : ", and ") + std::to_string(ahead) +
                    " bytes before the cell";
        }
        Problem(bench, call + ": " + what);
    }

    if (showValue && (code == 5 || code == 7)) {
        const FieldValue value = GateValue(gate);
        std::string note;
        if (gate.lastFailed && code == 5) {
            note = gate.lastChanged ? "the read failed; the driver stored this all the same"
                           : "the read failed; the cell still holds the value from before";
        } else if (gate.lastFailed) {
            note = "the write failed; the plant did not take this value";
        }
        Event shown;
        shown.kind = EventKind::Value;
        shown.text = value.shown + (note.empty() ? "" : "   (" + note + ")");
        shown.data = {{"gate", gate.name},
                      {"type", GateTypeWord(gate.record.type)},
                      {"value", TypedValue(value)},
                      {"shown", value.shown},
                      {"ok", !gate.lastFailed},
                      {"request", int64_t{code}},
                      {"result", int64_t{result}},
                      {"messages", MessageTexts(bench.last.messages)}};
        Emit(bench, shown);
    }
    return result;
}

void Record(Bench& bench, const std::string& text, bool request) {
    if (bench.settings.recording == nullptr || !bench.live) return;
    RecordedStep step;
    step.text = text;
    step.request = request;
    if (!request) {
        bench.settings.recording->steps.push_back(step);
        return;
    }
    step.result = bench.last.result;
    for (const Message& message : bench.last.messages) step.messages.push_back(message.text);
    // A failed read or write leaves no value of the gate's to expect.
    if (bench.last.gate != nullptr && !bench.last.gate->lastFailed) step.value = LiteralOf(GateValue(*bench.last.gate).shown);
    step.calls = LastCalls(bench);
    bench.settings.recording->steps.push_back(step);
}

// ---------------------------------------------------------------------------------------------
// Running commands

std::string LiveRefusal(const ParsedCommand& command, bool allowWrites) {
    const CommandRow& row = *command.row;
    if (row.simulatorOnly != nullptr) return "`" + std::string(row.words) + "` is refused in live mode: " + row.simulatorOnly;
    if ((row.traits & kWrites) && !allowWrites) {
        return "`" + std::string(row.words) + "` is refused in live mode without --allow-writes: it changes a value in the plant";
    }
    return "";
}

namespace {

// Live mode: simulator-only commands never run; writes only when allowed, or confirmed at a
// terminal with y or Y.
bool MayRun(Bench& bench, const ParsedCommand& command) {
    if (!bench.live) return true;
    const std::string refusal = LiveRefusal(command, bench.settings.allowWrites);
    if (refusal.empty()) return true;
    if ((command.row->traits & kWrites) && command.row->simulatorOnly == nullptr && bench.settings.confirm &&
        bench.settings.confirm("Send `" + command.text + "` to the live library " + bench.library.path + "? [y/N] ")) {
        return true;
    }
    std::string why = refusal;
    if ((command.row->traits & kWrites) && !bench.settings.confirm && bench.settings.prompt) {
        why += " (input is not a terminal, so qorhost does not ask)";
    }
    Event event;
    event.kind = EventKind::Refusal;
    event.text = why + "; nothing was sent";
    event.failed = true;
    Emit(bench, event);
    CountFailure(bench, "refused: " + why);
    return false;
}

// The last request's failure, once the expectations right after it have had their say.
void SettlePendingFailure(Bench& bench) {
    if (!bench.pendingFailure) return;
    bench.pendingFailure = false;
    if (bench.pendingExpected) {
        ++bench.counts.expectedFailures;
        // Said as an event, so that a report counts the failure as meant.
        Event expected;
        expected.kind = EventKind::Note;
        expected.label = "expected";
        expected.where = bench.pendingWhere;
        expected.text = bench.pendingWhat + ", as the expectations after it say";
        expected.data = {{"gate", bench.pendingGate}};
        expected.detail = true;
        Emit(bench, expected);
        return;
    }
    Event event;
    event.kind = EventKind::Problem;
    event.where = bench.pendingWhere;
    event.text = bench.pendingWhat + ", and no expectation after it looks at that: the run fails";
    event.failed = true;
    Emit(bench, event);
    bench.failures.push_back(bench.pendingWhere + "  " + bench.pendingText + "  -- " + bench.pendingWhat +
                             " (an expect line right after it says when the failure is meant)");
    if (bench.stopOnFailure) {
        bench.stopped = true;
        Note(bench, "stopped", "stop-on-failure: the run ends here");
    }
}

void ShowWarnings(Bench& bench, const ParsedCommand& command) {
    for (const scenario::ParseError& warning : command.warnings) {
        Event event;
        event.kind = EventKind::Warning;
        event.text = warning.file + ":" + std::to_string(warning.line) + ":" + std::to_string(warning.column) + ": " +
                     warning.offending + ": " + warning.expected;
        Emit(bench, event);
    }
}

}  // namespace

void RunCommand(Bench& bench, const ParsedCommand& command) {
    const bool isExpectation = (command.row->traits & kExpectation) != 0;
    if (!isExpectation) SettlePendingFailure(bench);
    if (bench.stopped || bench.quit) return;
    bench.current = &command;
    bench.where = command.Where();
    Event event;
    event.kind = EventKind::Command;
    event.label = std::string(command.row->words).substr(0, std::string(command.row->words).find(' '));
    event.text = command.text;
    event.data = {{"command", std::string(command.row->words)}};
    Emit(bench, event);
    ShowWarnings(bench, command);
    if (!MayRun(bench, command)) return;
    if (isExpectation && (command.row->traits & kExpectsFailure)) bench.pendingExpected = true;
    const int requestsBefore = bench.counts.requests;
    const size_t failuresBefore = bench.failures.size();
    command.row->run(bench, command);
    if (bench.stopOnFailure && bench.failures.size() > failuresBefore) bench.stopped = true;
    if (bench.counts.requests > requestsBefore && !(command.row->traits & kRecordsItsReads)) {
        Record(bench, command.text, true);
    }
    if (bench.stopped) Note(bench, "stopped", "stop-on-failure: the run ends here");
}

void RunScript(Bench& bench, const std::vector<ParsedCommand>& commands) {
    for (const ParsedCommand& command : commands) {
        if (bench.stopped || bench.quit || Interrupted()) break;
        RunCommand(bench, command);
    }
}

int Finish(Bench& bench, const std::string& title) {
    SettlePendingFailure(bench);
    // Ctrl-C may have ended a receive or a monitor: the port is closed as the host would.
    if (Interrupted() && bench.channel.portHandle != nullptr) {
        Note(bench, "closing", "the channel's port, after Ctrl-C");
        SendRequest(bench, 12, nullptr, [&bench] { return ChannelFields(bench); });
    }
    const bool nothing = bench.counts.requests == 0 && bench.counts.held == 0 && bench.counts.failedExpectations == 0;
    std::string ended;
    if (Interrupted()) ended = "by Ctrl-C";
    else if (bench.stopped) ended = "at the first failure (stop-on-failure)";
    else if (nothing) ended = "with nothing sent and nothing checked: that proves nothing";
    const bool passed = bench.failures.empty() && !bench.stopped && !nothing && !Interrupted();
    Event summary;
    summary.kind = EventKind::Summary;
    summary.text = passed ? "PASS" : "FAIL";
    summary.data = {{"title", title},
                    {"requests", int64_t{bench.counts.requests}},
                    {"failedRequests", int64_t{bench.counts.failedRequests}},
                    {"expectedFailures", int64_t{bench.counts.expectedFailures}},
                    {"messages", int64_t{bench.counts.messages}},
                    {"held", int64_t{bench.counts.held}},
                    {"failedExpectations", int64_t{bench.counts.failedExpectations}},
                    {"failures", bench.failures},
                    {"ended", ended},
                    {"verdict", std::string(passed ? "PASS" : "FAIL")}};
    summary.failed = !passed;
    Emit(bench, summary);
    if (Interrupted()) return kExitInterrupted;
    return passed ? kExitPassed : kExitFailed;
}

void CatchInterrupts(bool on) { std::signal(SIGINT, on ? OnInterrupt : SIG_DFL); }
bool Interrupted() { return interrupted != 0; }
void ClearInterrupt() { interrupted = 0; }
