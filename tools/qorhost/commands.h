#pragma once

// qorhost's commands, one row each: the command's words and arguments, its help, and the
// function that runs it with an argument record of its own. The rows live with their
// functions by family (commands_*.cpp); grammar.cpp reads every row with one matcher.

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/qorhost/lexer.h"

struct Bench;

namespace scenario {

// A word of a line as written, with its column (1-based).
struct Word {
    std::string text;
    int column = 0;
};

// A gate a watch or a check reads.
struct WatchedGate {
    Word name;
    int32_t gateType = 0;
};

// A tag's type and shape: a scalar, or elements first .. first + count - 1.
struct TagShape {
    int32_t tagType = 0;
    int32_t first = 0;
    int32_t count = 0;  // 0 for a scalar
};

// What the matcher took for one argument, before the row's store puts it into the record.
struct Taken {
    int64_t number = 0;
    Word word;
    Value value;
    std::vector<Value> values;
    std::vector<WatchedGate> gates;
    TagShape shape;
};

enum class Kind {
    Name,         // any word, quoted or not; `high` > 0 caps its length
    GateName,     // a gate's name, with a warning when its [index] is not plain
    TagName,      // a word without [index]
    Identifier,   // letters, digits and _
    Integer,      // a number from `low` to `high`
    RequestCode,  // a request code without a record of its own
    Choice,       // one of `choices`, or with `numeric` a number from `low` to `high`
    GateType,     // a gate type's word, or any 32-bit code
    Literal,      // a number or a quoted text
    Text,         // a quoted text
    GateValue,    // a literal that fits the gate type read before it
    TagShape,     // a tag type, with [COUNT] or [FIRST..LAST] for an array
    TagValues,    // the rest of the line: values that fit the tag
    Bytes,        // a quoted text, or `hex` and the rest of the line as hex bytes
    Function,     // a library function by name or ordinal
    TagRef,       // NAME or NAME[INDEX]
    FieldName,    // a record field
    GateList,     // GATE TYPE pairs, up to the form's next option word
    Rest,         // the rest of the line as written
};

struct Choice {
    const char* word;
    int32_t number;
};

// When an option must be given.
enum class Required { No, Always, InScenario };

using Store = std::function<void(std::any& record, const Taken& taken)>;

struct Arg {
    const char* keyword = nullptr;   // an option's word; none for a positional argument
    const char* placeholder = "";    // as the syntax shows it
    Kind kind = Kind::Name;
    bool optional = false;
    Required required = Required::No;
    std::string expected;            // what an error here says was expected
    int64_t low = 0;
    int64_t high = 0;
    std::vector<Choice> choices;
    bool numeric = false;
    Store store;                     // puts what was taken into the command's record
    Store given;                     // marks it given, where the record wants to know
};

// Into a member of the record: numbers, words, literals, lists, as the member's type takes them.
void Assign(int32_t& to, const Taken& taken);
void Assign(std::string& to, const Taken& taken);
void Assign(Word& to, const Taken& taken);
void Assign(Value& to, const Taken& taken);
void Assign(std::vector<Value>& to, const Taken& taken);
void Assign(std::vector<WatchedGate>& to, const Taken& taken);
void Assign(TagShape& to, const Taken& taken);

template <typename Record, typename Member>
Store Into(Member Record::*member) {
    return [member](std::any& record, const Taken& taken) { Assign(std::any_cast<Record&>(record).*member, taken); };
}
template <typename Record>
Store Flag(bool Record::*member) {
    return [member](std::any& record, const Taken&) { std::any_cast<Record&>(record).*member = true; };
}

// Argument builders: the placeholder, what an error expects, and where it goes.
Arg Word_(const char* placeholder, Kind kind, std::string expected, Store store);
Arg Number(const char* placeholder, int64_t low, int64_t high, std::string expected, Store store);
Arg Int32(const char* placeholder, std::string expected, Store store);
Arg Literal(const char* placeholder, Kind kind, std::string expected, Store store);
Arg OneOf(const char* placeholder, std::vector<Choice> choices, std::string expected, Store store);
Arg OneOfOrNumber(const char* placeholder, std::vector<Choice> choices, int64_t low, int64_t high,
                  std::string expected, Store store);
Arg Option(const char* keyword, Arg arg);
Arg Optional(Arg arg);
Arg Given(Arg arg, Store given);
Arg Needed(Arg arg, Required when);
Arg Capped(Arg arg, int64_t length);
// A gate name and a gate type, and a literal for that type.
Arg GateArg(Store store);
Arg GateTypeArg(Store store);
Arg FunctionArg(Store store);
// Bytes for the port: a quoted text, or hex and hex bytes.
Arg BytesArg(Store store);
// A watch's period (every MS, always given) and its rounds (for COUNT, needed in a scenario).
Arg EveryArg(Store store);
Arg RoundsArg(Store store, Store given, const char* command);
std::string Join(const std::vector<Choice>& choices);
std::string NameOf(const std::vector<Choice>& choices, int32_t number);

struct CommandRow;

// A command as read: its row, where it stands, and its argument record.
struct ParsedCommand {
    const CommandRow* row = nullptr;
    std::string file;
    int line = 0;
    int column = 0;       // where the first word stands
    std::string text;     // the line, variables expanded, comment and blanks trimmed
    std::any args;        // the row's own record
    std::vector<ParseError> warnings;  // runs, but maybe not as it looks (shown with file:line:column)

    std::string Where() const { return file + ":" + std::to_string(line); }
    template <typename Record>
    const Record& Args() const { return std::any_cast<const Record&>(args); }
};

using RunFunction = void (*)(Bench& bench, const ParsedCommand& command);

// What a row is to the runner, beyond its syntax.
enum RowTrait : unsigned {
    kWrites = 1,          // it changes a value in the library
    kExpectsFailure = 2,  // an expectation that makes the last request's failure expected
    kExpectation = 4,     // an expectation: belongs to the request before it
    kTagListLine = 8,     // may stand in a tag list
    kIncludesTagList = 16,  // the tag list it names follows it (tags FILE)
    kRequiresSome = 32,   // all arguments optional, but one must be given
    kDefinesVariable = 64,  // set: defines its variable for the lines below, as it is read
    kRecordsItsReads = 128,  // records each request itself for --record (watch, gate lists)
};

struct CommandRow {
    const char* words;    // one word, or a group word and a second word ("channel send")
    std::vector<Arg> args;
    const char* help;
    RunFunction run = nullptr;
    std::any (*make)() = nullptr;  // a fresh argument record
    unsigned traits = 0;
    const char* simulatorOnly = nullptr;  // why only the simulated library can carry it out
};

// A row whose function takes its own record type.
template <typename Record, void (*Run)(Bench&, const ParsedCommand&, const Record&)>
CommandRow Row(const char* words, std::vector<Arg> args, const char* help, unsigned traits = 0,
               const char* simulatorOnly = nullptr) {
    CommandRow row;
    row.words = words;
    row.args = std::move(args);
    row.help = help;
    row.run = [](Bench& bench, const ParsedCommand& command) { Run(bench, command, command.Args<Record>()); };
    row.make = [] { return std::any(Record{}); };
    row.traits = traits;
    row.simulatorOnly = simulatorOnly;
    return row;
}

// A command without arguments.
struct NoArgs {};
// The records the reader of a whole scenario looks into: set NAME VALUE, and tags FILE.
struct VariableArgs {
    Word name;
    Value value;
};
struct FileArgs {
    Word file;
};

// The families, each in its own file, in the order help and the documents list them.
const std::vector<CommandRow>& GateCommands();       // commands_gates.cpp
const std::vector<CommandRow>& SimulatorCommands();  // commands_simulator.cpp
const std::vector<CommandRow>& ChannelCommands();    // commands_channel.cpp
const std::vector<CommandRow>& ExpectCommands();     // commands_expect.cpp
const std::vector<CommandRow>& FlowCommands();       // commands_flow.cpp
const std::vector<CommandRow>& GateListCommands();   // commands_gatelist.cpp
// Reads the gates every `every` ms, COUNT rounds or until Ctrl-C: watch, and trend's gate list.
void WatchGates(Bench& bench, const std::vector<WatchedGate>& gates, int32_t every, int32_t count, bool hasCount);
// The gate list a check or trend line names, beside its scenario, and where the line names it
// (an empty text for other commands).
Word GateListNamed(const ParsedCommand& command);
// All rows, family by family.
const std::vector<const CommandRow*>& AllCommands();

// The syntax of a row as help shows it: "channel receive COUNT [timeout MS]".
std::string Syntax(const CommandRow& row);

}  // namespace scenario
