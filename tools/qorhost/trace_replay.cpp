// Reading a field trace, replaying its gate requests against a driver on the simulated
// library, showing it, and turning it into a scenario.
#include "tools/qorhost/trace_replay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dataexchange/call_description.h"
#include "driver/request_outcomes.h"
#include "tools/qorhost/events.h"
#include "gates/gate_record.h"
#include "standins/hostrt/hostrt.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/record_views.h"
#include "tools/qorhost/recording.h"

namespace {

// ---- Reading ----

// One line of at most kTraceLineLimit bytes; longer ones are read to their end and refused.
bool ReadLine(std::FILE* file, std::string& line, bool& tooLong) {
    // Clears both outputs first, since the caller reuses one string and one flag for every line;
    // each call consumes input up to and including the next newline.
    line.clear();
    tooLong = false;
    int c;
    // Bytes past kTraceLineLimit are still consumed, so the next call starts at the next line, but
    // they are dropped and only flagged: with a limit of 4, "abcdef\n" gives the line "abcd" with
    // tooLong set.
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') return true;
        if (line.size() < kTraceLineLimit) line += static_cast<char>(c);
        else tooLong = true;
    }
    // At end of file, a last line without a newline still counts when it holds bytes or ran long;
    // an empty remainder ends the caller's loop.
    return !line.empty() || tooLong;
}

// Appends to the contents rather than replacing them, so ReadTrace can gather several trace files
// into one list of requests and notes; a file that cannot be opened becomes a note, not a reason
// in unreadable.
void ReadFile(const std::string& path, TraceContents& contents) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        contents.notes.push_back(path + ": cannot be read");
        return;
    }
    std::string text;
    bool tooLong = false;
    int number = 0;
    // The number counts every line read, skipped ones included, so each note's path:line prefix
    // points at the right line of the file.
    while (ReadLine(file, text, tooLong)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (tooLong) {
            contents.notes.push_back(where + "a line longer than " + std::to_string(kTraceLineLimit) + " bytes, skipped");
            continue;
        }
        TraceLine line = ParseTraceLine(text);
        switch (line.kind) {
            case TraceLineKind::Request: {
                // A line written twice: the end of the process may end the writer's thread just
                // after a line and before it counted it written.
                const TraceRequest& request = line.request;
                // Compared only with the last request kept, and only when sequence, time and
                // thread all match; a repeat with another request between the two copies is kept
                // twice, while note lines in between do not matter because they never reach
                // requests.
                if (!contents.requests.empty() && contents.requests.back().sequence == request.sequence &&
                    contents.requests.back().time == request.time && contents.requests.back().thread == request.thread) {
                    break;
                }
                contents.requests.push_back(std::move(line.request));
                break;
            }
            case TraceLineKind::Note: contents.notes.push_back(where + line.text); break;
            case TraceLineKind::Bad: contents.notes.push_back(where + "unreadable line skipped: " + line.text); break;
            // Any other kind of line is passed over without a note.
            default: break;
        }
    }
    std::fclose(file);
}

// A request counts as a gate request when the first record kind its code carries is the gate
// record; replaying and turning a trace into a scenario look only at these.
bool IsGate(const TraceRequest& request) {
    const TraceRecords records = TraceRecordsOf(request.code);
    return records.count > 0 && records.kinds[0] == TraceRecordKind::Gate;
}

// Gives the first record of that kind, its bytes after the request when after is true and before
// it otherwise; null when the request carried no such record, so callers test before use.
const std::string* RecordBytes(const TraceRequest& request, TraceRecordKind kind, bool after) {
    for (const TraceRecordBytes& record : request.records) {
        if (record.kind == kind) return after ? &record.after : &record.before;
    }
    return nullptr;
}

// The type comes from the gate record as it was before the request; the record starts zeroed, so
// without a gate record the type read is 0.
int32_t TracedGateType(const TraceRequest& request) {
    const std::string* gate = RecordBytes(request, TraceRecordKind::Gate, false);
    GateRecord record{};
    if (gate != nullptr) std::memcpy(&record, gate->data(), sizeof record);
    return record.type;
}

// A request counts as failed when its result is a failure for its code, when the result is not one
// known for that code, or when it produced any message; the text verdict in ShowText uses only the
// first two.
bool Failed(const TraceRequest& request) {
    return RequestFailed(request.code, request.result) || !RequestResultKnown(request.code, request.result) ||
           !request.messages.empty();
}

// The gate's value in a cell as a scenario literal ("" when the type has none).
std::string CellLiteral(int32_t type, const std::string& cell) {
    // A cell of any other size is not decoded, so bytes that do not make a whole ValueCell give
    // "".
    if (cell.size() != sizeof(ValueCell)) return "";
    std::vector<FieldValue> fields;
    TakeFields(fields, cell.data(), CellView(type));
    for (const FieldValue& field : fields) {
        if (field.name != CellValueField(type)) continue;
        const std::string& shown = field.shown;
        // A quoted value keeps its quotes and is cut after the last one; any other shown value is
        // cut at its first space, so only the literal part is kept.
        if (!shown.empty() && shown[0] == '"') return shown.substr(0, shown.rfind('"') + 1);
        return shown.substr(0, shown.find(' '));
    }
    return "";
}

// Two lower-case hex digits per byte of [from, to), stopping early at the end of bytes; pair holds
// two digits and the terminating zero.
std::string Hex(const std::string& bytes, size_t from, size_t to) {
    std::string out;
    char pair[4];
    for (size_t i = from; i < to && i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(bytes[i]));
        out += pair;
    }
    return out;
}

// "bytes 20-23: traced 00000000, now 01000000", for each run of differing bytes in [from, to).
std::vector<std::string> ByteDifferences(const std::string& traced, const std::string& now, size_t from, size_t to,
                                         const char* first = "traced", const char* second = "now") {
    // Walks the range once and groups adjacent differing bytes into one entry: traced 00 11 22
    // against now 00 33 44 over [0, 3) gives "bytes 1-2: traced 1122, now 3344". Both strings must
    // hold at least `to` bytes.
    std::vector<std::string> out;
    size_t i = from;
    while (i < to) {
        if (traced[i] == now[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < to && traced[end] != now[end]) ++end;
        out.push_back("bytes " + std::to_string(i) + "-" + std::to_string(end - 1) + ": " + first + " " +
                      Hex(traced, i, end) + ", " + second + " " + Hex(now, i, end));
        i = end;
    }
    return out;
}

// Joined with ", ", or "none" for an empty list, so the traced and replayed lines always show
// something.
std::string Calls(const std::vector<std::string>& calls) {
    std::string out;
    for (const std::string& call : calls) out += (out.empty() ? "" : ", ") + call;
    return out.empty() ? "none" : out;
}

std::string Messages(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& message : messages) out += (out.empty() ? "" : ", ") + Quote(message);
    return out.empty() ? "none" : out;
}

// The quoted name is used without its first and last characters, so it appears escaped but without
// the quotes.
std::string Heading(const TraceRequest& request) {
    std::string out = "#" + std::to_string(request.sequence) + " " + request.time + " thread " +
                      std::to_string(request.thread) + "  " + RequestName(request.code);
    if (request.hasName) out += " " + Quote(request.name).substr(1, Quote(request.name).size() - 2);
    return out;
}

// ---- Replaying ----

void CollectMessage(void* context, int, const char* format, va_list arguments) {
    // Each message is formatted into a 1024-byte buffer, so vsnprintf cuts longer ones; context is
    // the vector Replay hands to HostRtSetSink, and the level argument is not used.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// The differences of one gate request replayed, or none.
std::vector<std::string> Replay(const TraceRequest& traced, QorMainEntry qorMain, const SimInterface& sim) {
    // The driver's entry is called on a gate record rebuilt from the traced bytes, with the
    // simulated library answering as traced; result, gate record, value cell, library calls and
    // messages are then compared with the trace, each difference one line.
    std::vector<std::string> differences;
    const std::string* gateBefore = RecordBytes(traced, TraceRecordKind::Gate, false);
    const std::string* gateAfter = RecordBytes(traced, TraceRecordKind::Gate, true);
    const std::string* cellBefore = RecordBytes(traced, TraceRecordKind::Cell, false);
    const std::string* cellAfter = RecordBytes(traced, TraceRecordKind::Cell, true);
    // A request whose name, calls or call count the trace kept only in part is reported with a
    // single line and never run, since the replay could not be given what the driver saw.
    if (traced.nameCut) return {"the traced name is longer than the trace keeps: not replayed"};
    if (!traced.callsTraced) return {"the library calls were not traced (qortrace/trace/setup.txt says why): not replayed"};
    if (traced.callsMade > static_cast<int32_t>(traced.calls.size())) {
        return {"the request made " + std::to_string(traced.callsMade) + " library calls; the trace keeps " +
                std::to_string(traced.calls.size()) + ": not replayed"};
    }

    // The library answers each call as the trace says, in order, function by function.
    sim.reset();
    // After the reset, each traced call queues one answer for its function ordinal with the traced
    // status and delivered value, so the driver meets them in the order it made them; clearLog
    // then drops whatever setting up logged, leaving only the driver's own calls.
    for (const TapCall& call : traced.calls) {
        SimValue delivered = call.delivered;
        sim.injectStatus(call.call.ordinal, call.call.status, 1, &delivered);
    }
    sim.clearLog();

    // The name goes into a zero-terminated buffer that lives until the end of Replay, because the
    // gate record holds only a pointer to it.
    std::vector<char> name(traced.name.begin(), traced.name.end());
    name.resize(name.size() + 1, '\0');
    ValueCell cell{};
    if (cellBefore != nullptr) std::memcpy(&cell, cellBefore->data(), sizeof cell);
    GateRecord gate{};
    // The traced gate bytes carry the traced process's pointers; name and value are pointed at
    // this replay's buffer and cell before gateStart is taken, so gateStart is the record as
    // actually sent.
    std::memcpy(&gate, gateBefore->data(), sizeof gate);
    gate.name = name.data();
    gate.value = &cell;
    std::string gateStart(reinterpret_cast<const char*>(&gate), sizeof gate);
    DriverRequest request{};
    request.code = traced.code;
    request.params = &gate;

    std::vector<std::string> messages;
    // The sink is set only around the driver call so the messages are this request's alone, and is
    // cleared afterwards because it points at a local vector.
    HostRtSetSink(CollectMessage, &messages);
    const int32_t result = qorMain(&request);
    HostRtSetSink(nullptr, nullptr);

    if (result != traced.result) {
        differences.push_back("result: traced " + std::to_string(traced.result) + ", now " + std::to_string(result));
    }
    // The gate record: its pointers are this replay's own and must come back as they went.
    const std::string gateNow(reinterpret_cast<const char*>(&gate), sizeof gate);
    // The bytes up to the end of the name pointer and the value pointer hold this replay's
    // pointers, so they are compared with the record as sent; only the bytes between them,
    // [nameEnd, valueAt), are compared with the traced after-state.
    const size_t nameEnd = offsetof(GateRecord, name) + sizeof gate.name;
    const size_t valueAt = offsetof(GateRecord, value);
    if (gateNow.compare(0, nameEnd, gateStart, 0, nameEnd) != 0 ||
        gateNow.compare(valueAt, sizeof gate.value, gateStart, valueAt, sizeof gate.value) != 0) {
        differences.push_back("gate record: the name or value pointer was changed");
    }
    for (const std::string& bytes : ByteDifferences(*gateAfter, gateNow, nameEnd, valueAt)) {
        differences.push_back("gate record " + bytes);
    }
    // Each differing run in the cell also shows the decoded values when they differ; both are
    // decoded with the type from the traced gate record.
    if (cellAfter != nullptr) {
        const std::string cellNow(reinterpret_cast<const char*>(&cell), sizeof cell);
        const std::string tracedValue = CellLiteral(TracedGateType(traced), *cellAfter);
        const std::string nowValue = CellLiteral(TracedGateType(traced), cellNow);
        for (const std::string& bytes : ByteDifferences(*cellAfter, cellNow, 0, sizeof cell)) {
            differences.push_back("value cell " + bytes +
                                  (tracedValue != nowValue ? " (value traced " + tracedValue + ", now " + nowValue + ")" : ""));
        }
    }

    // Both sides go through DescribeCall so traced and replayed calls compare as text; a call
    // getCall cannot fetch is left out of the replayed list.
    std::vector<std::string> tracedCalls;
    for (const TapCall& call : traced.calls) tracedCalls.push_back(DescribeCall(call.call));
    std::vector<std::string> calls;
    const int32_t count = sim.callCount();
    for (int32_t i = 0; i < count; ++i) {
        SimCall call{};
        if (sim.getCall(i, &call) == 0) calls.push_back(DescribeCall(call));
    }
    if (calls != tracedCalls) {
        differences.push_back("library calls: traced " + Calls(tracedCalls));
        differences.push_back("               now    " + Calls(calls));
    }
    // Messages are compared only when the trace could see the host's messages and kept every one
    // made; otherwise a difference could come from the trace alone.
    if (traced.messagesTraced && messages != traced.messages && traced.messagesMade == static_cast<int32_t>(traced.messages.size())) {
        differences.push_back("messages: traced " + Messages(traced.messages));
        differences.push_back("          now    " + Messages(messages));
    }
    return differences;
}

// ---- Showing ----

std::string BaseName(const std::string& name) { return name.substr(0, name.find('[')); }

// With failures set, only failed requests pass; with gate names given, a request passes when its
// name equals one or its part before "[" does, so "pump" selects "pump[2]". A request without a
// name never passes a gate filter.
bool Selected(const TraceRequest& request, const TraceFilter& filter) {
    if (filter.failures && !Failed(request)) return false;
    if (filter.gates.empty()) return true;
    if (!request.hasName) return false;
    for (const std::string& gate : filter.gates) {
        if (request.name == gate || BaseName(request.name) == gate) return true;
    }
    return false;
}

// What a request changed in its records, field by field where a view knows the record.
std::vector<std::string> Changes(const TraceRequest& request) {
    // Unchanged records are skipped; channel and cell records are shown field by field through
    // their views, any other kind as runs of differing bytes labelled before and after.
    std::vector<std::string> out;
    for (const TraceRecordBytes& record : request.records) {
        if (record.before == record.after) continue;
        const RecordView* view = record.kind == TraceRecordKind::Channel ? &ChannelView()
                                 : record.kind == TraceRecordKind::Cell  ? &CellView(TracedGateType(request))
                                                                         : nullptr;
        if (view == nullptr) {
            for (const std::string& bytes :
                 ByteDifferences(record.before, record.after, 0, record.before.size(), "before", "after")) {
                out.push_back(std::string(TraceRecordName(record.kind)) + " " + bytes);
            }
            continue;
        }
        std::vector<FieldValue> before;
        std::vector<FieldValue> after;
        TakeFields(before, record.before.data(), *view);
        TakeFields(after, record.after.data(), *view);
        // Fields are paired by position, since both sides come from the same view; a field whose
        // raw value did not change is left out.
        for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (before[i].raw == after[i].raw) continue;
            out.push_back(before[i].name + " " + before[i].shown + " -> " + after[i].shown);
        }
    }
    return out;
}

void ShowText(const TraceRequest& request) {
    // "(failed)" goes before "(unexpected result)"; messages do not change this verdict, unlike in
    // Failed.
    std::string verdict = RequestFailed(request.code, request.result)    ? " (failed)"
                          : RequestResultKnown(request.code, request.result) ? ""
                                                                              : " (unexpected result)";
    std::printf("%s -> %d%s\n", Heading(request).c_str(), request.result, verdict.c_str());
    for (const TapCall& call : request.calls) {
        std::printf("    %s -> %d\n", DescribeCall(call.call).c_str(), call.call.status);
    }
    // The trace may keep fewer calls than were made; the rest are counted here, not shown.
    if (request.callsMade > static_cast<int32_t>(request.calls.size())) {
        std::printf("    ... %d more call(s) not kept\n", request.callsMade - static_cast<int32_t>(request.calls.size()));
    }
    for (const std::string& change : Changes(request)) std::printf("    %s\n", change.c_str());
    for (const std::string& message : request.messages) std::printf("    message %s\n", Quote(message).c_str());
}

void ShowJson(const TraceRequest& request) {
    // One JSON object per line; "failed" uses Failed, so a request with messages is marked failed,
    // gate and type appear only for a named request, and value is the cell after the request.
    std::string out = "{\"seq\":" + std::to_string(request.sequence) + ",\"time\":" + JsonString(request.time) +
                      ",\"thread\":" + std::to_string(request.thread) + ",\"code\":" + std::to_string(request.code) +
                      ",\"request\":" + JsonString(RequestName(request.code)) + ",\"result\":" + std::to_string(request.result) +
                      ",\"failed\":" + (Failed(request) ? "true" : "false");
    if (request.hasName) out += ",\"gate\":" + JsonString(request.name) + ",\"type\":" + JsonString(GateTypeWord(TracedGateType(request)));
    if (const std::string* cell = RecordBytes(request, TraceRecordKind::Cell, true)) {
        out += ",\"value\":" + JsonString(CellLiteral(TracedGateType(request), *cell));
    }
    out += ",\"calls\":[";
    for (size_t i = 0; i < request.calls.size(); ++i) {
        const TapCall& call = request.calls[i];
        out += std::string(i > 0 ? "," : "") + "{\"call\":" + JsonString(DescribeCall(call.call)) +
               ",\"status\":" + std::to_string(call.call.status) + "}";
    }
    out += "],\"changes\":[";
    const std::vector<std::string> changes = Changes(request);
    for (size_t i = 0; i < changes.size(); ++i) out += std::string(i > 0 ? "," : "") + JsonString(changes[i]);
    out += "],\"messages\":[";
    for (size_t i = 0; i < request.messages.size(); ++i) out += std::string(i > 0 ? "," : "") + JsonString(request.messages[i]);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

// Prints the reason once on stderr; every caller returns kExitRefused when this is false.
bool Readable(const TraceContents& contents, const std::string& path) {
    if (contents.unreadable.empty()) return true;
    std::fprintf(stderr, "qorhost: %s: %s\n", path.c_str(), contents.unreadable.c_str());
    return false;
}

}  // namespace

// A folder is read as every file named trace-*.jsonl in it, sorted by name, which for numbers of
// equal width is their numeric order; a folder without one, or a path that is neither folder nor
// regular file, sets unreadable. Filesystem errors go to the error code rather than throwing.
TraceContents ReadTrace(const std::string& path) {
    TraceContents contents;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::vector<std::string> files;
        for (const auto& item : std::filesystem::directory_iterator(path, error)) {
            const std::string name = item.path().filename().string();
            if (name.rfind("trace-", 0) == 0 && name.size() > 6 && name.substr(name.size() - 6) == ".jsonl") {
                files.push_back(item.path().string());
            }
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) contents.unreadable = "no trace files (trace-NNNNNN.jsonl) in this folder";
        for (const std::string& file : files) ReadFile(file, contents);
    } else if (std::filesystem::is_regular_file(path, error)) {
        ReadFile(path, contents);
    } else {
        contents.unreadable = "no such file or folder";
    }
    return contents;
}

// Each gate request is replayed on a simulator that Replay resets first; the simulator is reset
// once more at the end so no queued answers are left behind. The library mode is checked after
// reading, so an unreadable trace is reported first.
int ReplayTrace(const std::string& path, QorMainEntry qorMain, const DataLibrary& library) {
    const TraceContents contents = ReadTrace(path);
    if (!Readable(contents, path)) return kExitRefused;
    if (library.mode != LibraryMode::Simulated) {
        std::fprintf(stderr, "qorhost: --replay runs against the simulated library only\n");
        return kExitRefused;
    }
    for (const std::string& note : contents.notes) std::printf("note: %s\n", note.c_str());
    size_t replayed = 0;
    size_t differ = 0;
    size_t messagesUnseen = 0;
    for (const TraceRequest& request : contents.requests) {
        if (!IsGate(request)) continue;
        ++replayed;
        if (!request.messagesTraced) ++messagesUnseen;
        const std::vector<std::string> differences = Replay(request, qorMain, library.sim);
        if (differences.empty()) continue;
        ++differ;
        std::printf("DIFFERS %s\n", Heading(request).c_str());
        for (const std::string& difference : differences) std::printf("    %s\n", difference.c_str());
    }
    library.sim.reset();
    // Every request that was not a gate request, since replayed counts only those.
    const size_t others = contents.requests.size() - replayed;
    std::printf("replay: %zu gate request(s) replayed: %zu match, %zu differ; %zu other request(s) not replayed "
                "(serial, identification, fixed answers)\n",
                replayed, replayed - differ, differ, others);
    if (messagesUnseen > 0) {
        std::printf("note: %zu request(s) traced where the host's messages could not be seen: their messages were "
                    "not compared\n", messagesUnseen);
    }
    // A trace with no gate request fails rather than passing with nothing compared.
    if (replayed == 0) {
        std::printf("replay: FAIL, the trace holds no gate request\n");
        return kExitFailed;
    }
    std::printf("replay: %s\n", differ == 0 ? "PASS, every request as traced" : "FAIL");
    return differ == 0 ? kExitPassed : kExitFailed;
}

// Notes come after the requests; in JSONL mode each note is its own object and the closing count
// is left out, so every line stays JSON. Once the trace is readable this returns kExitPassed, even
// when nothing was selected.
int ShowTrace(const std::string& path, const TraceFilter& filter, bool jsonl) {
    const TraceContents contents = ReadTrace(path);
    if (!Readable(contents, path)) return kExitRefused;
    size_t shown = 0;
    for (const TraceRequest& request : contents.requests) {
        if (!Selected(request, filter)) continue;
        ++shown;
        if (jsonl) ShowJson(request);
        else ShowText(request);
    }
    for (const std::string& note : contents.notes) {
        if (jsonl) std::printf("{\"note\":%s}\n", JsonString(note).c_str());
        else std::printf("note: %s\n", note.c_str());
    }
    if (!jsonl) std::printf("%zu of %zu request(s) shown\n", shown, contents.requests.size());
    return kExitPassed;
}

// Each gate request with a whole name becomes one recorded step carrying the traced result,
// messages and calls; an objection from CheckRecordingPaths, given force, refuses before any step
// is built.
int TraceToScenario(const std::string& path, const std::string& scenarioPath, bool force) {
    const TraceContents contents = ReadTrace(path);
    if (!Readable(contents, path)) return kExitRefused;
    const std::string problem = CheckRecordingPaths(scenarioPath, force);
    if (!problem.empty()) {
        std::fprintf(stderr, "qorhost: %s\n", problem.c_str());
        return kExitRefused;
    }
    Recording recording;
    for (const TraceRequest& request : contents.requests) {
        if (!IsGate(request) || request.nameCut) continue;
        const int32_t type = TracedGateType(request);
        RecordedStep step;
        step.request = true;
        step.result = request.result;
        step.messages = request.messages;
        step.calls = request.calls;
        const std::string gate = ScenarioWord(request.name) + " " + GateTypeWord(type);
        const std::string* cellBefore = RecordBytes(request, TraceRecordKind::Cell, false);
        const std::string* cellAfter = RecordBytes(request, TraceRecordKind::Cell, true);
        // Code 3 gives an activate step with in1 and in2 from the gate record before the request,
        // each only when nonzero; code 5 a read expecting the cell value after the request unless
        // it failed; any other gate code a write of the cell value before the request, or 0
        // without a cell.
        if (request.code == 3) {
            GateRecord record{};
            std::memcpy(&record, RecordBytes(request, TraceRecordKind::Gate, false)->data(), sizeof record);
            step.text = "activate " + gate;
            if (record.activationIn1 != 0) step.text += " in1 " + std::to_string(record.activationIn1);
            if (record.activationIn2 != 0) step.text += " in2 " + std::to_string(record.activationIn2);
        } else if (request.code == 5) {
            step.text = "read " + gate;
            if (cellAfter != nullptr && !RequestFailed(request.code, request.result)) step.value = CellLiteral(type, *cellAfter);
        } else {
            step.text = "write " + gate + " " + (cellBefore != nullptr ? CellLiteral(type, *cellBefore) : "0");
        }
        recording.steps.push_back(step);
    }
    const std::string failure = WriteRecording(recording, scenarioPath);
    if (!failure.empty()) {
        std::fprintf(stderr, "qorhost: %s\n", failure.c_str());
        return kExitRefused;
    }
    // The step count is set against all requests read, so the gap shows how many were not gate
    // requests or had cut names.
    std::printf("qorhost: %zu gate request(s) of %zu in %s; run it on the simulator with: qorhost %s\n",
                recording.steps.size(), contents.requests.size(), scenarioPath.c_str(), scenarioPath.c_str());
    return kExitPassed;
}
