// The simulated library's set-up, through its control interface: tags, their values, the data
// directory, another client's deactivation, injected statuses. None of it runs live.
#include <cstdio>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"

namespace scenario {
namespace {

// Sets up the simulated library through its control interface, bench.library.sim. Each handler
// takes its parsed arguments, calls one control function and reports a refusal as a Problem. Tag
// definitions are also kept in bench.tagTypes, so the bench knows each tag's type by name.
// SimulatorCommands binds the handlers into rows, each carrying a note of what it does to the
// simulator; tag and tags share kDefinesTags.
const char* const kDefinesTags = "it defines tags in the simulated library; a live library has its own";

// Text is copied with snprintf, so it is cut to the buffer and always terminated. A non-text value
// fills bits: a real is first truncated toward zero through int64, so -1.5 becomes -1 and then
// 0xFFFFFFFF.
SimValue SimValueOf(const Value& value) {
    SimValue out{};
    if (value.kind == Value::Text) {
        std::snprintf(out.text, sizeof out.text, "%s", value.text.c_str());
    } else {
        out.bits = value.kind == Value::Integer ? static_cast<uint32_t>(value.integer)
                                                : static_cast<uint32_t>(static_cast<int64_t>(value.real));
        out.real = value.real;
    }
    return out;
}

struct TagArgs {
    Word name;
    TagShape shape;
    std::vector<Value> values;
};

void Tag(Bench& bench, const ParsedCommand&, const TagArgs& args) {
    const SimInterface& sim = bench.library.sim;
    // If the definition is refused, no values are set and tagTypes is left as it was.
    int32_t status = sim.defineTag(args.name.text.c_str(), args.shape.tagType, args.shape.first, args.shape.count);
    if (status != 0) {
        Problem(bench, "the library refuses the definition: " + std::to_string(status));
        return;
    }
    // The type is recorded only once the library accepts the definition.
    bench.tagTypes[args.name.text] = args.shape.tagType;
    // Values go to consecutive elements from the first: shape [5..7] with values 1 2 3 sets
    // elements 5, 6 and 7. A refused value stops the loop, and the earlier ones stay set.
    for (size_t i = 0; i < args.values.size(); ++i) {
        const SimValue value = SimValueOf(args.values[i]);
        status = sim.setValue(args.name.text.c_str(), args.shape.first + static_cast<int32_t>(i), &value);
        if (status != 0) {
            Problem(bench, "the library refuses value " + args.values[i].spelling + ": " + std::to_string(status));
            return;
        }
    }
}

struct NameArgs {
    Word name;
};

void Untag(Bench& bench, const ParsedCommand&, const NameArgs& args) {
    const int32_t status = bench.library.sim.removeTag(args.name.text.c_str());
    // The name leaves tagTypes whatever the library answers.
    bench.tagTypes.erase(args.name.text);
    if (status != 0) Problem(bench, "the library answers " + std::to_string(status));
}

struct SwitchArgs {
    int32_t on = 0;
};

void LibraryPath(Bench& bench, const ParsedCommand&, const SwitchArgs& args) {
    // The OneOf row maps set to 1 and unset to 0.
    bench.library.sim.setDataDirectory(args.on);
}

void LibraryDeactivate(Bench& bench, const ParsedCommand&, const NameArgs& args) {
    // An active flag of 0 deactivates the tag, as another client would.
    const int32_t status = bench.library.sim.setTagActive(args.name.text.c_str(), 0);
    if (status != 0) Problem(bench, "the library answers " + std::to_string(status));
}

struct InjectArgs {
    Word function;
    int32_t ordinal = 0;
    int32_t status = 0;
    int32_t times = 1;
    Value deliver;
};

void Inject(Bench& bench, const ParsedCommand&, const InjectArgs& args) {
    // A nonzero ordinal from the parsed word wins; otherwise the name is looked up. A null
    // FunctionName means neither of them names a function.
    const int32_t ordinal = args.ordinal != 0 ? args.ordinal : FunctionOrdinal(args.function.text);
    if (FunctionName(ordinal) == nullptr) {
        Problem(bench, "no library function " + args.function.text);
        return;
    }
    SimValue delivered = SimValueOf(args.deliver);
    // Without a deliver option a null pointer is passed; otherwise delivered stays in scope for
    // the whole call.
    bench.library.sim.injectStatus(ordinal, args.status, args.times,
                                   args.deliver.kind == Value::None ? nullptr : &delivered);
}

// The tag list's lines follow this one in a scenario; at the prompt, qorhost reads them.
void Tags(Bench&, const ParsedCommand&, const FileArgs&) {}

// One function argument fills both the word and the number, and Inject then chooses between them.
Store FunctionStore() {
    return [](std::any& record, const Taken& taken) {
        InjectArgs& args = std::any_cast<InjectArgs&>(record);
        args.function = taken.word;
        args.ordinal = static_cast<int32_t>(taken.number);
    };
}

}  // namespace

// Built once on first use and shared; each row's last text says what the command does to the
// simulator.
const std::vector<CommandRow>& SimulatorCommands() {
    static const std::vector<CommandRow> rows = {
        Row<TagArgs, Tag>("tag",
            {Word_("NAME", Kind::TagName, "a tag name without [index]", Into(&TagArgs::name)),
             Word_("TYPE[SHAPE]", Kind::TagShape,
                   "a tag type: byte, word, short, dword, long, double, flags or text, for an array followed by "
                   "[COUNT] or [FIRST..LAST]",
                   Into(&TagArgs::shape)),
             Option("=", Word_("VALUE...", Kind::TagValues, "", Into(&TagArgs::values)))},
            "define a tag in the simulated library: TYPE byte, word, short, dword, long, double, flags or text, SHAPE "
            "[COUNT] (elements 0..COUNT-1) or [FIRST..LAST] for an array; the values start at the first element",
            kTagListLine, kDefinesTags),
        Row<NameArgs, Untag>("untag", {Word_("NAME", Kind::Name, "a tag name", Into(&NameArgs::name))},
            "remove a tag; if it was active, reads then answer -2007", 0,
            "it removes a tag from the simulated library's store"),
        Row<SwitchArgs, LibraryPath>("library-path",
            {OneOf("set|unset", {{"set", 1}, {"unset", 0}}, "set or unset", Into(&SwitchArgs::on))},
            "whether the library finds its data directory; when unset, activation answers -2009", 0,
            "it sets up the simulated library's data directory"),
        Row<NameArgs, LibraryDeactivate>("library-deactivate",
            {Word_("NAME", Kind::Name, "a tag name", Into(&NameArgs::name))},
            "deactivate a tag as another client would; reads answer -2005 until it is activated again", 0,
            "it deactivates a tag as another client, through the simulator's control interface"),
        Row<InjectArgs, Inject>("inject",
            {FunctionArg(FunctionStore()),
             Int32("STATUS", "the status to answer, such as -2005", Into(&InjectArgs::status)),
             Option("times", Number("N", 1, 1000, "a number of calls from 1 to 1000", Into(&InjectArgs::times))),
             Option("deliver", Literal("VALUE", Kind::Literal,
                                       "the value a read delivers all the same (number or quoted text)",
                                       Into(&InjectArgs::deliver)))},
            "the next N calls (default 1) of a library function (ReadTagWord, ... or its ordinal) answer STATUS; a "
            "read among them still delivers VALUE",
            0, "it injects statuses through the simulator's control interface"),
        Row<FileArgs, Tags>("tags", {Word_("FILE", Kind::Name, "the path of a tag list", Into(&FileArgs::file))},
            "define the tags of a tag list: a file of tag lines (and set lines), beside the scenario",
            kIncludesTagList, kDefinesTags),
    };
    return rows;
}

}  // namespace scenario
