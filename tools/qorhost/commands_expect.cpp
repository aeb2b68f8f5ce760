// Expectations: what the last request did, what the library's store holds, what the channel's
// port gave. Each holds when what it finds matches the value it names.
#include <cstring>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"

namespace scenario {
namespace {

// What an expectation finds: it holds when its value matches one of the candidates.
struct Observation {
    std::vector<FieldValue> candidates;
    std::string shown;
};

Observation Nothing(const std::string& why) { return {{}, why}; }

// Counts the expectation as held or as a failed expectation, passes the found text to CountFailure
// on a failure, and emits an Expectation event. The event's expectation text is the command text
// without its first seven characters, so "expect result 0" is reported as "result 0".
void Conclude(Bench& bench, const ParsedCommand& command, const Observation& found, const Value& expected) {
    bool held = false;
    // The || skips Matches once a candidate has matched, and an empty candidate list leaves held
    // false. So an observation from Nothing always counts as a failure.
    for (const FieldValue& candidate : found.candidates) held = held || Matches(candidate, expected);
    if (held) {
        ++bench.counts.held;
    } else {
        ++bench.counts.failedExpectations;
        CountFailure(bench, found.shown);
    }
    Event event;
    event.kind = EventKind::Expectation;
    event.text = command.text;
    event.data = {{"expectation", command.text.substr(std::strlen("expect "))}, {"held", held}, {"found", found.shown}};
    event.failed = !held;
    Emit(bench, event);
}

// The last request, or why there is none to look at.
bool LastRequest(Bench& bench, const ParsedCommand& command, const Value& expected) {
    if (bench.last.any) return true;
    Conclude(bench, command, Nothing("no request has been sent yet"), expected);
    return false;
}

struct ValueArgs {
    Value value;
};

void ExpectResult(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    if (!LastRequest(bench, command, args.value)) return;
    // The result is copied into a local so that Observed can read it through a pointer.
    const int32_t result = bench.last.result;
    Conclude(bench, command, {{Observed(FieldKind::Int32, &result, sizeof result, "")}, std::to_string(result)}, args.value);
}

void ExpectValue(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    if (!LastRequest(bench, command, args.value)) return;
    // A null gate means the last request did not go to a gate, so there is no value cell to look
    // at.
    const Gate* gate = bench.last.gate;
    if (gate == nullptr) {
        Conclude(bench, command, Nothing("the last request was no gate request"), args.value);
        return;
    }
    const FieldValue value = GateValue(*gate);
    // The code treats 5 as a read and 7 as a write. A failed read or write of either kind
    // concludes with no candidate, so the expectation fails whatever the cell holds.
    if (gate->lastFailed && (gate->lastCode == 5 || gate->lastCode == 7)) {
        // A failed request's cell is no value of the gate's, whatever it holds.
        const std::string request = gate->lastCode == 5 ? "read" : "write";
        // A failed write, or a failed read that left the cell unchanged, is reported with the
        // cell's earlier value. A failed read that changed the cell is reported with what the
        // driver stored anyway.
        const std::string held = gate->lastCode == 7 || !gate->lastChanged
                                     ? "the cell still holds the value from before (" + value.shown + ")"
                                     : "the driver stored " + value.shown + " all the same";
        Conclude(bench, command, Nothing("the last " + request + " failed; " + held), args.value);
        return;
    }
    // On success the gate's value is the only candidate, judged in the view of the gate's type.
    Conclude(bench, command, {{value}, value.shown}, args.value);
}

void ExpectMessage(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    if (!LastRequest(bench, command, args.value)) return;
    // Each message becomes its own candidate, so the expectation holds when any one of them
    // matches. The shown text starts as "no message" only when there are none; otherwise it is
    // built from the quoted messages.
    Observation found{{}, bench.last.messages.empty() ? "no message" : ""};
    for (const Message& message : bench.last.messages) {
        found.candidates.push_back(Observed(FieldKind::CharArray, message.text.data(), message.text.size(), ""));
        // Quoted messages are joined with " | ", so two messages a and b show as the quote of a,
        // then " | ", then the quote of b.
        found.shown += (found.shown.empty() ? "" : " | ") + Quote(message.text);
    }
    Conclude(bench, command, found, args.value);
}

void ExpectMessages(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    if (!LastRequest(bench, command, args.value)) return;
    // The vector size is narrowed to int32 so that it can be observed as an Int32 and matched
    // against N.
    const int32_t count = static_cast<int32_t>(bench.last.messages.size());
    Conclude(bench, command, {{Observed(FieldKind::Int32, &count, sizeof count, "")}, std::to_string(count) + " message(s)"},
             args.value);
}

struct CallArgs {
    Word function;
    int32_t ordinal = 0;
    Value called;
};

void ExpectCall(Bench& bench, const ParsedCommand& command, const CallArgs& args) {
    if (!LastRequest(bench, command, args.called)) return;
    // A nonzero ordinal taken from the command wins. Zero means none was given, so the ordinal is
    // looked up from the function's name.
    const int32_t ordinal = args.ordinal != 0 ? args.ordinal : FunctionOrdinal(args.function.text);
    int32_t called = 0;
    // The || makes called 1 as soon as any call of the last request has this ordinal, and 0
    // otherwise. That is compared with yes = 1 and no = 0.
    for (const TapCall& made : LastCalls(bench)) called = called || made.call.ordinal == ordinal;
    Conclude(bench, command,
             {{Observed(FieldKind::Int32, &called, sizeof called, "")}, called ? "it was called" : "it was not called"},
             args.called);
}

struct FieldArgs {
    Word field;
    Value value;
};

// A field of the last request's record; the channel record is always at hand.
void ExpectField(Bench& bench, const ParsedCommand& command, const FieldArgs& args) {
    // The last request's fields are searched first, then the channel record's. The first field
    // with the name wins, so a request field hides a channel field of the same name. The channel
    // fields are searched even before any request.
    for (const std::vector<FieldValue>& fields : {bench.last.fields, ChannelFields(bench)}) {
        for (const FieldValue& field : fields) {
            if (field.name == args.field.text) {
                Conclude(bench, command, {{field}, field.shown}, args.value);
                return;
            }
        }
    }
    // Nothing matched. The reason given depends on whether any request has been sent at all.
    Conclude(bench, command,
             Nothing(bench.last.any ? "the last request's record has no field " + args.field.text
                                    : "no request has been sent yet"),
             args.value);
}

struct TagRefArgs {
    Word name;
    int32_t index = 0;
    Value value;
};

void ExpectTag(Bench& bench, const ParsedCommand& command, const TagRefArgs& args) {
    SimValue value{};
    // Reads straight from the simulated library's store by name and index. Any nonzero status
    // fails the expectation and reports that status.
    const int32_t status = bench.library.sim.getValue(args.name.text.c_str(), args.index, &value);
    if (status != 0) {
        Conclude(bench, command, Nothing("the library answers " + std::to_string(status) + " for " + args.name.text),
                 args.value);
        return;
    }
    const auto known = bench.tagTypes.find(args.name.text);
    Observation found;
    // The tag's type comes from tagTypes. An unknown name maps to -1, which falls to the default
    // four-byte unsigned view.
    switch (known == bench.tagTypes.end() ? -1 : known->second) {
    case SimTagDouble:
        found = {{Observed(FieldKind::Double, &value.real, sizeof value.real, "")}, ShowDouble(value.real)};
        break;
    case SimTagText:
        // strnlen stops at the buffer's size, so a text that fills the buffer with no terminator
        // is still bounded.
        found = {{Observed(FieldKind::CharArray, value.text, strnlen(value.text, sizeof value.text), "")},
                 Quote(value.text)};
        break;
    case SimTagByte: case SimTagFlags:
        // Only the low 8 bits are shown; for example, bits 0x1234 shows as "52".
        found = {{Observed(FieldKind::Uint32, &value.bits, 1, "")}, std::to_string(value.bits & 0xFFu)};
        break;
    case SimTagWord: case SimTagShort:
        // Only the low 16 bits are shown; for example, bits 0x12345 shows as "9029".
        found = {{Observed(FieldKind::Uint32, &value.bits, 2, "")}, std::to_string(value.bits & 0xFFFFu)};
        break;
    default:
        found = {{Observed(FieldKind::Uint32, &value.bits, 4, "")}, std::to_string(value.bits)};
        break;
    }
    Conclude(bench, command, found, args.value);
}

void ExpectChannel(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    // Needs no request: the channel counts as open (1) while a port handle is held, and is matched
    // against open = 1 or closed = 0.
    const int32_t open = bench.channel.portHandle != nullptr;
    Conclude(bench, command, {{Observed(FieldKind::Int32, &open, sizeof open, "")}, open ? "open" : "closed"}, args.value);
}

void ExpectReceived(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    // Until a receive has happened, an empty received buffer would look like "nothing came", so
    // the expectation fails with its own reason instead.
    if (!bench.anyReceive) {
        Conclude(bench, command, Nothing("no channel receive yet"), args.value);
        return;
    }
    const std::string& got = bench.received;
    std::string shown = got.empty() ? "nothing" : Quote(got);
    // A short receive is spelled out in the shown text. For example, 3 bytes against an expected
    // 5-byte text adds "(3 of the 5 byte(s) expected came)".
    if (got.size() < args.value.text.size()) {
        shown += " (" + std::to_string(got.size()) + " of the " + std::to_string(args.value.text.size()) +
                 " byte(s) expected came)";
    }
    Conclude(bench, command, {{Observed(FieldKind::Bytes, got.data(), got.size(), "")}, shown}, args.value);
}

void ExpectLoopback(Bench& bench, const ParsedCommand& command, const ValueArgs& args) {
    // A negative loopback means none has run yet. Otherwise 1 is shown as PASS and any other value
    // as FAIL.
    if (bench.loopback < 0) {
        Conclude(bench, command, Nothing("no channel loopback yet"), args.value);
        return;
    }
    const int32_t passed = bench.loopback;
    Conclude(bench, command, {{Observed(FieldKind::Int32, &passed, sizeof passed, "")}, passed == 1 ? "PASS" : "FAIL"},
             args.value);
}

// One taken NAME[INDEX] word fills both fields: the name from its word and the element index from
// its number.
Store TagRefStore() {
    return [](std::any& record, const Taken& taken) {
        TagRefArgs& args = std::any_cast<TagRefArgs&>(record);
        args.name = taken.word;
        args.index = static_cast<int32_t>(taken.number);
    };
}

// The function word also brings a number, stored as the ordinal. Zero leaves ExpectCall to look
// the ordinal up by name.
Store CallFunctionStore() {
    return [](std::any& record, const Taken& taken) {
        CallArgs& args = std::any_cast<CallArgs&>(record);
        args.function = taken.word;
        args.ordinal = static_cast<int32_t>(taken.number);
    };
}

// By their help texts, rows with these flags look at the last request and also mark its failure as
// expected.
constexpr unsigned kLooksAtRequest = kExpectation | kExpectsFailure;

}  // namespace

// The table is built once, on the first call, into a function-local static. Each row binds a
// command phrase to its handler, to the parsers that fill its argument struct, and to its help
// text.
const std::vector<CommandRow>& ExpectCommands() {
    static const std::vector<CommandRow> rows = {
        Row<ValueArgs, ExpectResult>("expect result",
            {Int32("N", "the result expected, such as 0", Into(&ValueArgs::value))},
            "the last request returned N (it also marks a failure of that request as expected)", kLooksAtRequest),
        Row<ValueArgs, ExpectValue>("expect value",
            {Literal("VALUE", Kind::Literal, "the value expected in the gate's value cell (number or quoted text)",
                     Into(&ValueArgs::value))},
            "the last gate request's value cell holds VALUE, in the view of the gate's type; never when that read or "
            "write failed (expect field looks at the cell whatever happened)",
            kExpectation),
        Row<ValueArgs, ExpectMessage>("expect message",
            {Literal("\"TEXT\"", Kind::Text, "the message text in quotes", Into(&ValueArgs::value))},
            "one of the last request's messages through err is exactly TEXT", kLooksAtRequest),
        Row<ValueArgs, ExpectMessages>("expect messages",
            {Number("N", 0, 100, "a number of messages, such as 0", Into(&ValueArgs::value))},
            "the last request sent N messages", kLooksAtRequest),
        Row<CallArgs, ExpectCall>("expect call",
            {FunctionArg(CallFunctionStore()),
             OneOf("yes|no", {{"yes", 1}, {"no", 0}}, "yes or no (whether the last request called it)",
                   Into(&CallArgs::called))},
            "the last request called this library function (yes), or did not (no)", kExpectation),
        Row<FieldArgs, ExpectField>("expect field",
            {Word_("FIELD", Kind::FieldName, "a record field:", Into(&FieldArgs::field)),
             Literal("VALUE", Kind::Literal, "the value expected (number or quoted text)", Into(&FieldArgs::value))},
            "a field of the last request's record holds VALUE (a channel field: of the channel record, whatever the "
            "request)",
            kExpectation),
        Row<TagRefArgs, ExpectTag>("expect tag",
            {Word_("NAME[INDEX]", Kind::TagRef, "a tag name, with [index] for an array element", TagRefStore()),
             Literal("VALUE", Kind::Literal, "the value the library's store should hold", Into(&TagRefArgs::value))},
            "the simulated library's store holds VALUE for the tag (a double also matches VALUE in single precision)",
            kExpectation, "it looks into the simulated library's store, which a live library does not open"),
        Row<ValueArgs, ExpectChannel>("expect channel",
            {OneOf("open|closed", {{"open", 1}, {"closed", 0}}, "open or closed", Into(&ValueArgs::value))},
            "the channel record holds a port handle (open), or does not (closed)", kExpectation),
        Row<ValueArgs, ExpectReceived>("expect received", {BytesArg(Into(&ValueArgs::value))},
            "the last channel receive got exactly DATA (a quoted text, or hex 68 65 ...)", kExpectation),
        Row<ValueArgs, ExpectLoopback>("expect loopback",
            {OneOf("PASS|FAIL", {{"PASS", 1}, {"FAIL", 0}}, "PASS or FAIL", Into(&ValueArgs::value))},
            "the last channel loopback got every byte back as sent (PASS), or did not (FAIL; it also marks the failure "
            "as expected)",
            kLooksAtRequest),
    };
    return rows;
}

}  // namespace scenario
