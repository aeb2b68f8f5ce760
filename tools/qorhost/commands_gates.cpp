// The driver's own requests and the gates: identify, request, activate, read, write, watch.
#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"
#include "tools/qorhost/cp437.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/platform.h"

namespace scenario {
namespace {

// Defines the gate commands. Each handler takes its parsed argument struct, prepares the named
// gate's record or cell, and sends one numbered request: 14 for identify, 3 for activate, 5 for
// read, 7 for write, or any code for request. GateCommands builds the command table once and binds
// each row's parsed words to a handler through Into. WatchGates sends request 5 to a list of gates
// on a fixed period and emits one Watch event per gate per round. It keeps per-gate counts and a
// numeric trend, then ends with a timing note, a summary line per gate and one counted failure if
// any read failed.
std::string Pad(const std::string& text, size_t width) {
    // A name at or past the width still gets one trailing space, so a 17-character name at width
    // 16 becomes 18 characters rather than running into the count that follows it.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// ---------------------------------------------------------------------------------------------

void Identify(Bench& bench, const ParsedCommand&, const NoArgs&) {
    // Value-initialised, so a pointer the driver leaves unset stays null and the checks below skip
    // it.
    DriverInfo info{};
    // The lambda captures info by reference, so it formats whatever the driver has written into
    // the record, field by field through InfoView.
    SendRequest(bench, 14, &info, [&info] {
        std::vector<FieldValue> out;
        TakeFields(out, &info, InfoView());
        return out;
    });
    if (info.vendor != nullptr) Note(bench, "vendor", info.vendor);
    if (info.banner == nullptr) return;
    // The banner arrives in code page 437 and may hold box-drawing characters, so it is converted
    // before it is split and shown.
    const std::string banner = Cp437ToUtf8(info.banner);
    size_t start = 0;
    bool first = true;
    // Splits on '\n' and skips empty lines: "A\n\nB" gives two notes, "A" labelled banner and "B"
    // with an empty label, so it reads as a continuation.
    while (start < banner.size()) {
        size_t end = banner.find('\n', start);
        if (end == std::string::npos) end = banner.size();
        if (end > start) {
            Note(bench, first ? "banner" : "", banner.substr(start, end - start));
            first = false;
        }
        // Steps past the newline; on the last line end equals size, so start moves beyond size and
        // the loop stops.
        start = end + 1;
    }
}

struct RequestArgs {
    int32_t code = 0;
};

void Request(Bench& bench, const ParsedCommand&, const RequestArgs& args) {
    // These codes carry no record of their own, so a zeroed 64-byte buffer stands in as the
    // parameter block; the fields shown come from ChannelFields instead.
    uint8_t params[64] = {};
    SendRequest(bench, args.code, params, [&bench] { return ChannelFields(bench); });
}

struct ActivateArgs {
    Word gate;
    int32_t type = 0;
    int32_t in1 = 0;
    int32_t in2 = 0;
};

void Activate(Bench& bench, const ParsedCommand&, const ActivateArgs& args) {
    // The activation inputs go into the gate's record before request 3 is sent, so the driver sees
    // them on this call.
    Gate& gate = GateNamed(bench, args.gate.text, args.type);
    gate.record.activationIn1 = args.in1;
    gate.record.activationIn2 = args.in2;
    SendGateRequest(bench, 3, gate);
}

struct GateArgs {
    Word gate;
    int32_t type = 0;
};

void Read(Bench& bench, const ParsedCommand&, const GateArgs& args) {
    // Request 5 reads into the gate's value cell, which later reads and writes of the same gate
    // reuse.
    SendGateRequest(bench, 5, GateNamed(bench, args.gate.text, args.type));
}

struct WriteArgs {
    Word gate;
    int32_t type = 0;
    Value value;
};

// The host puts the value into the cell in the view of the gate's type, then sends request 7.
void Write(Bench& bench, const ParsedCommand&, const WriteArgs& args) {
    Gate& gate = GateNamed(bench, args.gate.text, args.type);
    const Value& value = args.value;
    // Each shape stores the value in its own view of the cell, and integers are narrowed by a
    // plain cast: 70000 written to a Value16 gate becomes 4464.
    switch (CellShapeOf(args.type)) {
    case CellShape::Value16:
        gate.cell.value16 = static_cast<uint16_t>(value.integer);
        break;
    case CellShape::Real: {
        gate.cell.real = static_cast<float>(value.real);
        // Reads the float back as a double to detect rounding: 0.1 is held as 0.100000001 and gets
        // a note. Non-finite values are skipped, because NaN never compares equal and would always
        // trigger the note.
        const double stored = gate.cell.real;
        if (std::isfinite(value.real) && stored != value.real) {
            char text[40];
            std::snprintf(text, sizeof text, "%.9g", stored);
            Note(bench, "stored", value.spelling + " is held in single precision as " + text);
        }
        break;
    }
    case CellShape::Text:
        // Clears the whole buffer, then copies at most size-1 bytes, so the last byte stays zero;
        // longer text is cut without a warning.
        std::memset(gate.cell.text, 0, sizeof gate.cell.text);
        std::memcpy(gate.cell.text, value.text.data(), std::min(value.text.size(), sizeof gate.cell.text - 1));
        // The memcpy copies any bytes after an embedded NUL as well, but only the part before it
        // reaches the driver.
        if (value.text.find('\0') != std::string::npos) {
            Warn(bench, "the text holds a NUL byte: the driver writes only what comes before it");
        }
        break;
    case CellShape::Long:
    case CellShape::Dword:
        // Long and Dword share the 32-bit cell; a negative integer is stored as its unsigned bit
        // pattern, so -1 becomes 0xFFFFFFFF.
        gate.cell.value32 = static_cast<uint32_t>(value.integer);
        break;
    }
    SendGateRequest(bench, 7, gate);
}

struct WatchArgs {
    std::vector<WatchedGate> gates;
    int32_t every = 0;
    int32_t count = 0;
    bool hasCount = false;
};

void Watch(Bench& bench, const ParsedCommand&, const WatchArgs& args) {
    WatchGates(bench, args.gates, args.every, args.count, args.hasCount);
}

}  // namespace

// Reads the gates every period, as the host's scan does: a line for every gate every round.
void WatchGates(Bench& bench, const std::vector<WatchedGate>& gates, int32_t every, int32_t count, bool hasCount) {
    // One Seen per gate, index-aligned with gates, holding the previous round's state text so
    // changes can be spotted.
    struct Seen {
        bool any = false;
        std::string state;
        int changes = 0;
        int failures = 0;
        // The trend of the rounds that read: numbers only; a text gate has its last value.
        int numbers = 0;
        double min = 0, max = 0, sum = 0;
        std::string last = "-";
    };
    std::vector<Seen> seen(gates.size());
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    int missed = 0;
    std::chrono::steady_clock::duration longest{}, busy{};
    // Without a count only Ctrl-C ends the loop; rounds counts only the rounds that actually ran.
    for (; (!hasCount || rounds < count) && !Interrupted(); ++rounds) {
        if (rounds > 0) {
            // Sleep in slices, so that Ctrl-C ends the watch at once.
            const auto due = start + std::chrono::milliseconds(static_cast<int64_t>(every) * rounds);
            while (!Interrupted() && std::chrono::steady_clock::now() < due) SleepMilliseconds(10);
            // Deadlines are taken from start, not from the last round, so a slow round does not
            // shift the later ones: with every 500, round 3 is due at start+1500 ms. A round
            // starting 500 ms or more late counts once as missed.
            if (Interrupted()) break;
            // A round that starts a whole period or more after its time has missed its slot.
            missed += std::chrono::steady_clock::now() - due >= std::chrono::milliseconds(every);
        }
        // The round's clock starts after the sleep, so busy and longest measure reading time only.
        const auto roundStart = std::chrono::steady_clock::now();
        for (size_t i = 0; i < gates.size(); ++i) {
            const WatchedGate& watched = gates[i];
            Gate& gate = GateNamed(bench, watched.name.text, watched.gateType);
            const int32_t result = SendGateRequest(bench, 5, gate, false);
            // Each round's failure is counted by the watch, not as a request left unexpected.
            bench.pendingFailure = false;
            // With a recording open, every gate read in every round is written as a plain read
            // command.
            if (bench.settings.recording != nullptr) {
                Record(bench, "read " + ScenarioWord(watched.name.text) + " " + GateTypeWord(watched.gateType), true);
            }
            // The cell is read even after a failure, so the line can say whether the driver still
            // stored a value or the old one remains.
            const FieldValue value = GateValue(gate);
            std::string state;
            if (gate.lastFailed) {
                state = "read failed, result " + std::to_string(result);
                for (const Message& message : bench.last.messages) state += ", message " + Quote(message.text);
                state += gate.lastChanged ? "; the driver stored " + value.shown + " all the same"
                                          : "; the cell still holds " + value.shown + " from before";
            } else {
                state = "value " + value.shown + ", result " + std::to_string(result);
                for (const Message& message : bench.last.messages) state += ", message " + Quote(message.text);
            }
            Seen& gateSeen = seen[i];
            // The bool adds 0 or 1, counting failed rounds per gate.
            gateSeen.failures += gate.lastFailed;
            const EventValue typed = TypedValue(value);
            // Only successful reads update last and the trend. NaN is left out so min, max and
            // mean stay numbers, and the first number seeds both min and max.
            if (!gate.lastFailed) {
                gateSeen.last = value.shown;
                double number = 0;
                const bool numeric = std::holds_alternative<int64_t>(typed) || std::holds_alternative<double>(typed);
                if (std::holds_alternative<int64_t>(typed)) number = static_cast<double>(std::get<int64_t>(typed));
                if (std::holds_alternative<double>(typed)) number = std::get<double>(typed);
                if (numeric && !std::isnan(number)) {
                    gateSeen.min = gateSeen.numbers == 0 ? number : std::min(gateSeen.min, number);
                    gateSeen.max = gateSeen.numbers == 0 ? number : std::max(gateSeen.max, number);
                    gateSeen.sum += number;
                    ++gateSeen.numbers;
                }
            }
            // The whole state text is compared, so a new result or message counts as a change too;
            // the first round never counts as a change.
            const bool changed = gateSeen.any && state != gateSeen.state;
            gateSeen.changes += changed;
            gateSeen.any = true;
            gateSeen.state = state;
            Event event;
            event.kind = EventKind::Watch;
            event.text = ClockTime(NowMillis()) + "  " + watched.name.text + " " + GateTypeWord(watched.gateType) + ": " +
                         state + (changed ? "  (changed)" : "");
            event.data = {{"gate", watched.name.text},
                          {"type", GateTypeWord(watched.gateType)},
                          {"round", int64_t{rounds + 1}},
                          {"value", typed},
                          {"shown", value.shown},
                          {"result", int64_t{result}},
                          {"ok", !gate.lastFailed},
                          {"changed", changed},
                          {"messages", MessageTexts(bench.last.messages)}};
            event.failed = gate.lastFailed;
            Emit(bench, std::move(event));
        }
        // The round's duration feeds both the longest round and the busy total used for the mean.
        const auto took = std::chrono::steady_clock::now() - roundStart;
        longest = std::max(longest, took);
        busy += took;
    }
    // Unlike busy, elapsed includes the sleeps between rounds.
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const auto ms = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // Zero rounds, such as a watch interrupted before its first round, gives a mean of 0 rather
    // than a division by zero.
    const double meanRound = rounds > 0 ? ms(busy) / rounds : 0.0;
    char timing[96];
    std::snprintf(timing, sizeof timing, "; a round took %.1f ms on average, %.1f ms at most", meanRound, ms(longest));
    Event watched;
    watched.kind = EventKind::Note;
    watched.label = "watched";
    watched.text = std::to_string(rounds) + " round(s) every " + std::to_string(every) + " ms in " +
                   std::to_string(elapsed) + " ms" + (Interrupted() ? ", ended by Ctrl-C" : "") + timing +
                   (missed > 0 ? "; " + std::to_string(missed) + " round(s) started a period or more late (missed)" : "");
    watched.data = {{"rounds", int64_t{rounds}}, {"missed", int64_t{missed}}, {"elapsed", int64_t{elapsed}},
                    {"meanRound", meanRound}, {"longestRound", ms(longest)}};
    Emit(bench, watched);
    int failed = 0;
    for (size_t i = 0; i < gates.size(); ++i) {
        const Seen& gateSeen = seen[i];
        const auto shown = [](double number) {
            char text[40];
            std::snprintf(text, sizeof text, "%.9g", number);
            return std::string(text);
        };
        std::string trend;
        // The trend appears only for gates with at least one numeric read, so a text gate shows
        // its last value alone.
        if (gateSeen.numbers > 0) {
            trend = "; min " + shown(gateSeen.min) + ", max " + shown(gateSeen.max) + ", mean " +
                    shown(gateSeen.sum / gateSeen.numbers);
        }
        Event event;
        event.kind = EventKind::Note;
        event.text = Pad(gates[i].name.text, 16) + std::to_string(gateSeen.changes) + " change(s), " +
                     std::to_string(gateSeen.failures) + " failed read(s)" + trend + ", last " + gateSeen.last;
        event.data = {{"gate", gates[i].name.text}, {"rounds", int64_t{rounds}},
                      {"failedRounds", int64_t{gateSeen.failures}}, {"last", gateSeen.last}};
        // The min, max and mean keys are added only when they exist, matching the trend in the
        // text.
        if (gateSeen.numbers > 0) {
            event.data.push_back({"min", gateSeen.min});
            event.data.push_back({"max", gateSeen.max});
            event.data.push_back({"mean", gateSeen.sum / gateSeen.numbers});
        }
        Emit(bench, event);
        failed += gateSeen.failures;
    }
    // Failures are summed over all gates and counted once: reads failing 3 times on one gate and
    // once on another give "4 failed read(s)".
    if (failed > 0) CountFailure(bench, std::to_string(failed) + " failed read(s) in the watch");
}

// The table is built on the first call and shared by later calls.
const std::vector<CommandRow>& GateCommands() {
    static const std::vector<CommandRow> rows = {
        Row<NoArgs, Identify>("identify", {},
            "request 14: show the vendor name and the banner (its code page 437 box drawn in UTF-8)"),
        Row<RequestArgs, Request>("request",
            {Word_("CODE", Kind::RequestCode, "a request code, such as 2 (for 3, 5 and 7 use activate, read and write)",
                   Into(&RequestArgs::code))},
            "send a request with no record of its own: 2, 4, 6, 10, 11, or a code without a handler (0, 8, 9, 16, ...); "
            "3, 5 and 7 are refused (use activate, read and write)"),
        Row<ActivateArgs, Activate>("activate",
            {GateArg(Into(&ActivateArgs::gate)), GateTypeArg(Into(&ActivateArgs::type)),
             Option("in1", Int32("N", "a 32-bit integer for activationIn1", Into(&ActivateArgs::in1))),
             Option("in2", Int32("N", "a 32-bit integer for activationIn2", Into(&ActivateArgs::in2)))},
            "request 3: activate a gate; in1 and in2 set activationIn1 and activationIn2 first"),
        Row<GateArgs, Read>("read", {GateArg(Into(&GateArgs::gate)), GateTypeArg(Into(&GateArgs::type))},
            "request 5: read a gate into its value cell and show the value as the host now sees it"),
        Row<WriteArgs, Write>("write",
            {GateArg(Into(&WriteArgs::gate)), GateTypeArg(Into(&WriteArgs::type)),
             Literal("VALUE", Kind::GateValue, "", Into(&WriteArgs::value))},
            "request 7: put VALUE in the gate's value cell in the view of TYPE, then write it (against a live library "
            "only with --allow-writes)",
            kWrites),
        Row<WatchArgs, Watch>("watch",
            {Word_("GATE TYPE [GATE TYPE ...]", Kind::GateList, "", Into(&WatchArgs::gates)),
             EveryArg(Into(&WatchArgs::every)),
             RoundsArg(Into(&WatchArgs::count), Flag(&WatchArgs::hasCount), "watch")},
            "read the gates (request 5, as the host's scan does) every MS milliseconds; a time-stamped line per gate "
            "every round, marked when it changed, and a summary at the end; a failed read fails the run; for COUNT "
            "rounds (needed in a scenario), or at the prompt until Ctrl-C",
            kRecordsItsReads),
    };
    return rows;
}

}  // namespace scenario
