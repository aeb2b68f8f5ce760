// Gate lists: check FILE activates and reads every gate of a CSV list, checks each value and
// gives one row per gate. It never writes.
#include <algorithm>
#include <utility>

#include "tools/qorhost/bench.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/gatelist.h"
#include "tools/qorhost/recording.h"
#include "tools/qorhost/scenario.h"

namespace scenario {
namespace {

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string RowText(const std::string& name, const std::string& type, const std::string& result,
                    const std::string& value, const std::string& check, const std::string& status,
                    const std::string& messages) {
    return Pad(name, 16) + Pad(type, 7) + Pad(result, 7) + Pad(value, 16) + Pad(check, 14) + status +
           (messages.empty() ? "" : "  " + messages);
}

struct GateOutcome {
    std::string text;
    std::string what;  // for the run's failures
    bool failed = false;
    GateStatus status = GateStatus::Passed;
};

// Activates and reads one gate; its row as an event.
GateOutcome CheckGate(Bench& bench, const std::string& list, const GateListEntry& entry) {
    Gate& gate = GateNamed(bench, entry.name, entry.type);
    gate.record.activationIn1 = 0;
    gate.record.activationIn2 = 0;
    const std::string typeWord = GateTypeWord(entry.type);
    std::vector<std::string> messages;
    const auto take = [&](int32_t code) {
        const int32_t result = SendGateRequest(bench, code, gate, false);
        // The row says what became of the request: no pending failure of its own.
        bench.pendingFailure = false;
        if (bench.settings.recording != nullptr) {
            Record(bench, std::string(code == 3 ? "activate " : "read ") + ScenarioWord(entry.name) + " " + typeWord, true);
        }
        for (const Message& message : bench.last.messages) messages.push_back(message.text);
        return result;
    };
    const int32_t activation = take(3);
    GateStatus status = GateStatus::ActivationFailed;
    int32_t result = activation;
    EventValue value = nullptr;
    std::string shown = "-";
    if (!bench.last.failed) {
        result = take(5);
        if (bench.last.failed) {
            status = GateStatus::ReadFailed;
        } else {
            const FieldValue field = GateValue(gate);
            value = TypedValue(field);
            shown = field.shown;
            status = JudgeGateValue(entry, value);
        }
    }
    const GateStatusRow& row = GateStatusOf(status);
    std::string joined;
    for (const std::string& message : messages) joined += (joined.empty() ? "" : "; ") + message;
    GateOutcome out;
    out.failed = row.failed;
    out.status = status;
    out.text = RowText(entry.name, typeWord, std::to_string(result), shown, entry.check.empty() ? "-" : entry.check,
                       row.failed ? "FAIL " + std::string(row.word) : row.word, joined.empty() ? "" : "err: " + joined);
    out.what = "gate " + entry.name + " " + typeWord + ": " + row.word +
               (status == GateStatus::OutOfRange || status == GateStatus::NotAsExpected
                    ? " (value " + shown + ", check " + entry.check + ")"
                    : " (" + (joined.empty() ? "result " + std::to_string(result) : joined) + ")");
    Event event;
    event.kind = EventKind::Gate;
    event.where = list + ":" + std::to_string(entry.line);  // the gate's line in its list
    event.text = out.text;
    event.failed = row.failed;
    event.data = {{"gate", entry.name},
                  {"type", typeWord},
                  {"activation", int64_t{activation}},
                  {"result", int64_t{result}},
                  {"value", value},
                  {"shown", shown},
                  {"check", entry.check},
                  {"status", std::string(row.word)},
                  {"ok", !row.failed},
                  {"messages", messages}};
    Emit(bench, std::move(event));
    return out;
}

void Check(Bench& bench, const ParsedCommand& command, const FileArgs& args) {
    const std::string path = ResolveBeside(command.file, args.file.text);
    const GateList list = ReadGateList(path);
    if (!list.unreadable.empty()) {
        Problem(bench, "the gate list " + path + " is not read: " + list.unreadable);
        return;
    }
    for (const ParseError& warning : list.warnings) {
        Warn(bench, warning.file + ":" + std::to_string(warning.line) + ":" + std::to_string(warning.column) + ": " +
                        warning.offending + ": " + warning.expected);
    }
    if (!list.errors.empty()) {
        for (const ParseError& error : list.errors) {
            Problem(bench, error.file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
                               ": found " + error.offending + ", expected " + error.expected);
        }
        return;
    }
    if (list.gates.empty()) {
        Problem(bench, "the gate list " + path + " holds no gate");
        return;
    }
    Note(bench, "gates", std::to_string(list.gates.size()) + " gate(s) from " + path);
    Note(bench, "gate", RowText("NAME", "TYPE", "RESULT", "VALUE", "CHECK", "STATUS", "MESSAGES"));
    bench.gateRows = true;
    std::vector<GateOutcome> failing;
    size_t checked = 0;
    for (const GateListEntry& entry : list.gates) {
        if (Interrupted()) break;
        GateOutcome outcome = CheckGate(bench, path, entry);
        ++checked;
        if (outcome.failed) failing.push_back(outcome);
    }
    bench.gateRows = false;
    Event summary;
    summary.kind = EventKind::Note;
    summary.label = "checked";
    summary.text = std::to_string(checked) + " gate(s): " + std::to_string(checked - failing.size()) + " passed, " +
                   std::to_string(failing.size()) + " failed" + (Interrupted() ? "; ended by Ctrl-C" : "");
    summary.data = {{"gates", static_cast<int64_t>(checked)}, {"failed", static_cast<int64_t>(failing.size())}};
    Emit(bench, summary);
    for (size_t i = 0; i < failing.size(); ++i) {
        Note(bench, i == 0 ? "failing" : "", failing[i].text);
        CountFailure(bench, failing[i].what);
    }
    // No gate of the list activates on the simulator: it holds only the tags defined for it.
    const bool noneActivated = checked > 0 && failing.size() == checked &&
                               std::all_of(failing.begin(), failing.end(), [](const GateOutcome& outcome) {
                                   return outcome.status == GateStatus::ActivationFailed;
                               });
    if (noneActivated && !bench.live) {
        Note(bench, "hint",
             "the simulated library holds only the tags defined for it: give their tag list with -t FILE, or check "
             "the plant's own library with --library PATH or --live");
    }
}

struct TrendArgs {
    Word file;
    int32_t every = 0;
    int32_t count = 0;
    bool hasCount = false;
};

// The gates of a gate list watched: more gates than a watch line holds.
void Trend(Bench& bench, const ParsedCommand& command, const TrendArgs& args) {
    const std::string path = ResolveBeside(command.file, args.file.text);
    const GateList list = ReadGateList(path);
    if (!list.unreadable.empty() || !list.errors.empty() || list.gates.empty()) {
        Problem(bench, "the gate list " + path + " is not read: " +
                           (!list.unreadable.empty() ? list.unreadable
                            : list.errors.empty()    ? "it holds no gate"
                                                     : list.errors[0].file + ":" + std::to_string(list.errors[0].line) + ":" +
                                                        std::to_string(list.errors[0].column) + ": found " +
                                                        list.errors[0].offending + ", expected " + list.errors[0].expected));
        return;
    }
    std::vector<WatchedGate> gates;
    for (const GateListEntry& entry : list.gates) gates.push_back({Word{entry.name, 0}, entry.type});
    // As in a check, each read's line says what came of it: the requests are not itemised.
    bench.gateRows = true;
    WatchGates(bench, gates, args.every, args.count, args.hasCount);
    bench.gateRows = false;
}

}  // namespace

Word GateListNamed(const ParsedCommand& command) {
    const std::string words = command.row != nullptr ? command.row->words : "";
    Word named;
    if (words == "check") named = command.Args<FileArgs>().file;
    else if (words == "trend") named = command.Args<TrendArgs>().file;
    else return named;
    named.text = ResolveBeside(command.file, named.text);
    return named;
}

const std::vector<CommandRow>& GateListCommands() {
    static const std::vector<CommandRow> rows = {
        Row<FileArgs, Check>("check", {Word_("FILE", Kind::Name, "the path of a gate list", Into(&FileArgs::file))},
            "activate and read every gate of a gate list (a CSV file beside the scenario: name,type and min,max or "
            "expect) and check each value: a row per gate, the failing gates listed again at the end; never writes",
            kRecordsItsReads),
        Row<TrendArgs, Trend>("trend",
            {Word_("FILE", Kind::Name, "the path of a gate list", Into(&TrendArgs::file)),
             EveryArg(Into(&TrendArgs::every)),
             RoundsArg(Into(&TrendArgs::count), Flag(&TrendArgs::hasCount), "trend")},
            "watch the gates of a gate list (activated first, by check or activate): as watch, for more gates than "
            "a line holds; with --csv a row per gate every round",
            kRecordsItsReads),
    };
    return rows;
}

}  // namespace scenario
