// Gate lists: check FILE activates and reads every gate of a CSV list, checks each value and
// gives one row per gate. It never writes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/qorhost/bench.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/gatelist.h"
#include "tools/qorhost/recording.h"
#include "tools/qorhost/scenario.h"

namespace scenario {
namespace {

const std::string kNoCheck = "-";

// The row's columns, each padded to its width, with a blank after a text that fills it.
void RowText(std::string& out, const std::string& name, const std::string& type, const std::string& result,
             const std::string& value, const std::string& check, const std::string& status, const std::string& messages) {
    const std::string* columns[] = {&name, &type, &result, &value, &check};
    constexpr size_t kWidths[] = {16, 7, 7, 16, 14};
    size_t size = status.size() + (messages.empty() ? 0 : 2 + messages.size());
    for (size_t i = 0; i < 5; ++i) size += std::max(columns[i]->size() + 1, kWidths[i]);
    out.assign(size, ' ');
    char* to = &out[0];
    for (size_t i = 0; i < 5; ++i) {
        std::memcpy(to, columns[i]->data(), columns[i]->size());
        to += std::max(columns[i]->size() + 1, kWidths[i]);
    }
    std::memcpy(to, status.data(), status.size());
    if (!messages.empty()) std::memcpy(to + status.size() + 2, messages.data(), messages.size());
}

std::string RowText(const std::string& name, const std::string& type, const std::string& result,
                    const std::string& value, const std::string& check, const std::string& status,
                    const std::string& messages) {
    std::string out;
    RowText(out, name, type, result, value, check, status, messages);
    return out;
}

struct GateOutcome {
    std::string text;
    std::string what;  // for the run's failures
    GateStatus status = GateStatus::Passed;
};

// The row event of a gate, kept from gate to gate: its texts and lists keep their storage, so
// that a list of thousands of gates is checked without building a row from nothing each time.
struct RowEvent {
    enum Field { Gate, Type, Activation, Result, Value, Shown, Check, Status, Ok, Messages };
    Event event;
    std::string typeWord;
    std::string resultText;
    std::string status;
    std::string joined;
    FieldValue value;
    const GateStatusRow* statusRow = nullptr;  // the one status and Status hold
    RowEvent() {
        event.kind = EventKind::Gate;
        event.data = {{"gate", std::string()}, {"type", std::string()}, {"activation", int64_t{0}},
                      {"result", int64_t{0}},  {"value", nullptr},      {"shown", std::string()},
                      {"check", std::string()}, {"status", std::string()}, {"ok", true},
                      {"messages", std::vector<std::string>()}};
    }
    EventValue& operator[](Field field) { return event.data[field].value; }
    std::vector<std::string>& MessageList() { return std::get<std::vector<std::string>>((*this)[Messages]); }
};

// A row's text field, filled in place.
std::string& TextField(EventValue& value) {
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : value.emplace<std::string>();
}

// A row's text field that mostly stays as the last gate's (its type, check or status): kept
// when it does.
void KeepText(EventValue& value, const char* text, size_t length) {
    std::string& kept = TextField(value);
    if (kept.size() != length || kept.compare(0, length, text, length) != 0) kept.assign(text, length);
}
void KeepText(EventValue& value, const std::string& text) { KeepText(value, text.data(), text.size()); }

// The digits of a number, appended.
void AppendNumber(std::string& out, int32_t number) {
    char digits[12];
    out.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
}

// Activates and reads one gate; its row as an event. A failing gate's outcome is filled for
// the summary. `list` is the list's path and a colon: the row's place is its gate's line.
GateStatus CheckGate(Bench& bench, const std::string& list, const GateListEntry& entry, Gate& gate, RowEvent& row,
                     GateOutcome& failing) {
    gate.record.type = entry.type;
    gate.record.activationIn1 = 0;
    gate.record.activationIn2 = 0;
    const GateTypeRow* type = GateTypeOf(entry.type);
    if (type == nullptr) row.typeWord = GateTypeWord(entry.type);
    else if (row.typeWord != type->word) row.typeWord.assign(type->word);
    std::vector<std::string>& messages = row.MessageList();
    messages.clear();
    const auto take = [&](int32_t code) {
        const int32_t result = SendGateRequest(bench, code, gate, false);
        // The row says what became of the request: no pending failure of its own.
        bench.pendingFailure = false;
        if (bench.settings.recording != nullptr) {
            Record(bench, std::string(code == 3 ? "activate " : "read ") + ScenarioWord(entry.name) + " " + row.typeWord, true);
        }
        for (const Message& message : bench.last.messages) messages.push_back(message.text);
        return result;
    };
    const int32_t activation = take(3);
    GateStatus status = GateStatus::ActivationFailed;
    int32_t result = activation;
    std::string& shown = TextField(row[RowEvent::Shown]);
    if (!bench.last.failed) {
        result = take(5);
        if (bench.last.failed) {
            status = GateStatus::ReadFailed;
        } else {
            FieldValue& field = row.value;
            TakeFieldInto(field, &gate.cell, CellValueRow(gate.record.type));  // GateValue, in kept storage
            row[RowEvent::Value] = TypedValue(field);
            shown.swap(field.shown);
            status = JudgeGateValue(entry, row[RowEvent::Value]);
        }
    }
    if (status == GateStatus::ActivationFailed || status == GateStatus::ReadFailed) {
        row[RowEvent::Value] = nullptr;
        shown.assign("-");
    }
    const GateStatusRow& statusRow = GateStatusOf(status);
    row.joined.clear();
    for (const std::string& message : messages) row.joined.append(row.joined.empty() ? "err: " : "; ").append(message);
    row.resultText.clear();
    AppendNumber(row.resultText, result);
    if (&statusRow != row.statusRow) {
        row.status.assign(statusRow.failed ? "FAIL " : "").append(statusRow.word);
        KeepText(row[RowEvent::Status], statusRow.word, std::strlen(statusRow.word));
        row.statusRow = &statusRow;
    }
    Event& event = row.event;
    RowText(event.text, entry.name, row.typeWord, row.resultText, shown, entry.check.empty() ? kNoCheck : entry.check,
            row.status, row.joined);
    event.where.resize(list.size());  // the list's path, kept: the gate's line follows it
    AppendNumber(event.where, entry.line);
    event.failed = statusRow.failed;
    event.detail = false;
    TextField(row[RowEvent::Gate]) = entry.name;
    KeepText(row[RowEvent::Type], row.typeWord);
    row[RowEvent::Activation] = int64_t{activation};
    row[RowEvent::Result] = int64_t{result};
    KeepText(row[RowEvent::Check], entry.check);
    row[RowEvent::Ok] = !statusRow.failed;
    EmitKept(bench, event);
    if (statusRow.failed) {
        failing.text = event.text;
        failing.status = status;
        const std::string because = messages.empty() ? "result " + row.resultText : row.joined.substr(5);
        failing.what = "gate " + entry.name + " " + row.typeWord + ": " + statusRow.word +
                       (status == GateStatus::OutOfRange || status == GateStatus::NotAsExpected
                            ? " (value " + shown + ", check " + entry.check + ")"
                            : " (" + because + ")");
    }
    return status;
}

void Check(Bench& bench, const ParsedCommand& command, const FileArgs& args) {
    const std::string path = ResolveBeside(command.file, args.file.text);
    const GateList& list = ReadGateList(path);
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
    bench.gates.reserve(bench.gates.size() + list.gates.size());
    // The records of the list's gates, made before the first request, as a host makes its
    // gates' records when it loads its configuration.
    std::vector<Gate*> gates;
    gates.reserve(list.gates.size());
    for (const GateListEntry& entry : list.gates) gates.push_back(&GateNamed(bench, entry.name, entry.type));
    const std::string place = path + ":";
    RowEvent row;
    row.event.where = place;
    GateOutcome failed;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < list.gates.size(); ++i) {
        if (Interrupted()) break;
        const GateStatus status = CheckGate(bench, place, list.gates[i], *gates[i], row, failed);
        ++checked;
        if (GateStatusOf(status).failed) failing.push_back(failed);
    }
    // How long the gates took, from the first activation to the last row.
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    bench.gateRows = false;
    char took[48];
    std::snprintf(took, sizeof took, ", in %.1f ms", elapsedMs);
    Event summary;
    summary.kind = EventKind::Note;
    summary.label = "checked";
    summary.text = std::to_string(checked) + " gate(s): " + std::to_string(checked - failing.size()) + " passed, " +
                   std::to_string(failing.size()) + " failed" + took + (Interrupted() ? "; ended by Ctrl-C" : "");
    summary.data = {{"gates", static_cast<int64_t>(checked)},
                    {"failed", static_cast<int64_t>(failing.size())},
                    {"elapsedMs", elapsedMs}};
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
    const GateList& list = ReadGateList(path);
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
