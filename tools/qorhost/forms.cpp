// The grammar of the scenario language: each form a list of arguments, read by one matcher.
#include <limits>
#include <utility>

#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "standins/tembrix3/tembrix3_control.h"
#include "tools/qorhost/record_views.h"
#include "tools/qorhost/scenario.h"

namespace scenario {
namespace {

// Bounds kept as int64_t so that numbers parsed as 64-bit can be compared against them without
// overflow; Int32 arguments, tag indexes and array bounds are all checked against this pair.
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// One byte of each fixed text array is left out of the count, so a text at the limit still leaves
// a byte of the array spare; TextOf turns these into the longest text a gate or tag value accepts.
constexpr size_t kGateTextCapacity = sizeof(ValueCell::text) - 1;
constexpr size_t kTagTextCapacity = sizeof(SimValue::text) - 1;
// The largest array a tag definition may declare: [COUNT] runs from 1 to this, and [FIRST..LAST]
// may span at most this many elements.
constexpr int64_t kMostElements = 10000;

// Selects how Take reads an argument; Subject, TagValues, GateList, Bytes and Rest can consume
// more than one token, and the rest take exactly one.
enum class Kind {
    Name,         // any word, quoted or not; `high` > 0 caps its length
    TagName,      // a word without [index]
    Identifier,   // letters, digits and _
    Integer,      // a number from `low` to `high`
    RequestCode,  // a request code without a gate record of its own
    Choice,       // one of `choices`, or with `numeric` a number from `low` to `high`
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
    Subject,      // an expectation's subject and what follows it
    Rest,         // the rest of the line as written
};

// A word the language accepts and the number stored for it; NameOf maps a number back to its word.
struct Choice {
    const char* word;
    int32_t number;
};

// When an option must be given.
enum class Required { No, Always, InScenario };

// Describes one argument of a form. A non-null keyword makes it an option, matched by its word in
// any order after the positional arguments; the member pointers say which Command fields receive
// what Take reads. The builder methods below return changed copies, so shared constants such as
// kGate stay as declared.
struct Arg {
    const char* keyword = nullptr;   // an option's word; none for a positional argument
    const char* placeholder = "";    // as the syntax shows it
    Kind kind = Kind::Name;
    bool optional = false;
    Required required = Required::No;  // for an option
    std::string expected;            // what an error here says was expected
    int64_t low = 0;
    int64_t high = 0;
    std::vector<Choice> choices;
    bool numeric = false;
    // Written by StoreNumber with the value narrowed to int32_t; for an optional argument
    // MatchArgs first presets it to `absent`.
    int32_t Command::*number = nullptr;   // where a number goes
    std::string Command::*word = nullptr; // where a word goes
    Value Command::*value = nullptr;      // where a literal goes
    bool Command::*given = nullptr;       // set when the argument is given
    // MatchArgs writes this before any token is read, so a given argument simply overwrites it; it
    // has no effect when `number` is null.
    int32_t absent = 0;                   // stored in `number` when an optional argument is absent

    // Each builder copies *this and changes one field, so chains like
    // Option(...).Given(...).Needed(...) never alter the Arg they start from.
    Arg Given(bool Command::*flag) const { Arg out = *this; out.given = flag; return out; }
    Arg Absent(int32_t number_) const { Arg out = *this; out.absent = number_; return out; }
    Arg Into(Value Command::*to) const { Arg out = *this; out.value = to; return out; }
    Arg Capped(int64_t length) const { Arg out = *this; out.high = length; return out; }
    Arg Needed(Required when) const { Arg out = *this; out.required = when; return out; }
};

// Defaults the target to Command::name; callers pass nullptr when the token should land only in a
// value, or nowhere but in the check itself.
Arg Word(const char* placeholder, Kind kind, std::string expected, std::string Command::*to = &Command::name) {
    Arg arg;
    arg.placeholder = placeholder;
    arg.kind = kind;
    arg.expected = std::move(expected);
    arg.word = to;
    return arg;
}
// An integer accepted only from low to high inclusive, stored through `to`; the word target is
// cleared so the digits are not also copied into name.
Arg Number(const char* placeholder, int64_t low, int64_t high, std::string expected, int32_t Command::*to) {
    Arg arg = Word(placeholder, Kind::Integer, std::move(expected), nullptr);
    arg.low = low;
    arg.high = high;
    arg.number = to;
    return arg;
}
Arg Int32(const char* placeholder, std::string expected, int32_t Command::*to) {
    return Number(placeholder, kInt32Min, kInt32Max, std::move(expected), to);
}
// A number or quoted text that Take parses into Command::value.
Arg Literal(const char* placeholder, Kind kind, std::string expected) {
    return Word(placeholder, kind, std::move(expected), nullptr).Into(&Command::value);
}
// A word from `choices`; low and high stay 0 because they are read only when `numeric` is set.
Arg OneOf(const char* placeholder, std::vector<Choice> choices, std::string expected, int32_t Command::*to) {
    Arg arg = Number(placeholder, 0, 0, std::move(expected), to);
    arg.kind = Kind::Choice;
    arg.choices = std::move(choices);
    return arg;
}
// Words are tried first and a number is accepted only after none matches, so a word that is also a
// number maps to its choice.
Arg OneOfOrNumber(const char* placeholder, std::vector<Choice> choices, int64_t low, int64_t high,
                  std::string expected, int32_t Command::*to) {
    Arg arg = OneOf(placeholder, std::move(choices), std::move(expected), to);
    arg.numeric = true;
    arg.low = low;
    arg.high = high;
    return arg;
}
// Marks the argument optional with a keyword; it stays Required::No unless Needed is applied
// afterwards.
Arg Option(const char* keyword, Arg arg) {
    arg.keyword = keyword;
    arg.optional = true;
    return arg;
}
// A positional argument that MatchArgs skips when the line has ended or the next token is one of
// the form's option words.
Arg Optional(Arg arg) {
    arg.optional = true;
    return arg;
}

// Lists the words for an error text: for a, b, c it gives "a, b or c"; one word stands alone and
// an empty list gives an empty string.
std::string Join(const std::vector<Choice>& choices) {
    std::string out;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
        out += choices[i].word;
    }
    return out;
}

// Returns the first word whose number matches; a number outside the table comes back in decimal,
// so gate type 9 is named "9".
std::string NameOf(const std::vector<Choice>& choices, int32_t number) {
    for (const Choice& choice : choices) {
        if (choice.number == number) return choice.word;
    }
    return std::to_string(number);
}

const std::vector<Choice> kGateTypes = {{"word", GateWord}, {"short", GateShort}, {"wordalt", GateWordAlt},
                                        {"real", GateReal}, {"long", GateLong},   {"dword", GateDword},
                                        {"flag", GateFlag}, {"text", GateText}};
const std::vector<Choice> kTagTypes = {{"byte", SimTagByte},   {"word", SimTagWord},    {"short", SimTagShort},
                                       {"dword", SimTagDword}, {"long", SimTagLong},    {"double", SimTagDouble},
                                       {"flags", SimTagFlags}, {"text", SimTagText}};
const std::vector<Choice> kParities = {{"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}};
// Matched as unquoted words, so "1.5" needs no number parsing; the stored codes are 0, 1 and 2.
const std::vector<Choice> kStopBits = {{"1", 0}, {"1.5", 1}, {"2", 2}};
const std::vector<Choice> kDtrModes = {{"off", kLineOff}, {"on", kLineOn}, {"handshake", kLineHandshake}};
const std::vector<Choice> kRtsModes = {
    {"off", kLineOff}, {"on", kLineOn}, {"handshake", kLineHandshake}, {"toggle", kLineToggle}};

// What a value of a type takes: an integer from low to high, any number, or a text of at
// most `high` characters.
struct Fit {
    // Integer takes the inclusive range low..high, Text takes at most `high` characters, and Real
    // ignores both bounds.
    Value::Kind kind;
    int64_t low;
    int64_t high;
    std::string what;
};
// The range covers both signed and unsigned spellings, so 255 and -1 both fit an 8-bit value; the
// 16-bit and 32-bit fits below do the same.
const Fit kInt8 = {Value::Integer, -128, 255, "an 8-bit integer (-128 to 255)"};
const Fit kInt16 = {Value::Integer, -32768, 65535, "a 16-bit integer (-32768 to 65535)"};
const Fit kInt32 = {Value::Integer, kInt32Min, 0xFFFFFFFFLL, "a 32-bit integer"};
// Fits accepts an integer here as well as a real.
const Fit kNumber = {Value::Real, 0, 0, "a number"};
Fit TextOf(size_t capacity) {
    return {Value::Text, 0, static_cast<int64_t>(capacity), "a quoted text of at most " + std::to_string(capacity) + " characters"};
}

// Word, short, wordalt and flag gates take 16-bit integers, real gates any number, text gates a
// bounded text; long, dword and any code outside the table fall to 32-bit.
Fit GateFit(int32_t gateType) {
    switch (gateType) {
    case GateWord: case GateShort: case GateWordAlt: case GateFlag: return kInt16;
    case GateReal: return kNumber;
    case GateText: return TextOf(kGateTextCapacity);
    default: return kInt32;
    }
}

// Same mapping for tag types: byte and flags are 8-bit, word and short 16-bit, double any number,
// text bounded; dword, long and unknown codes 32-bit.
Fit TagFit(int32_t tagType) {
    switch (tagType) {
    case SimTagByte: case SimTagFlags: return kInt8;
    case SimTagWord: case SimTagShort: return kInt16;
    case SimTagDouble: return kNumber;
    case SimTagText: return TextOf(kTagTextCapacity);
    default: return kInt32;
    }
}

// Whether a literal suits a value of a type; the expectation text either way.
bool Fits(const Value& value, const Fit& fit, const std::string& of, std::string& expected) {
    // The expectation text is set before the check, so a caller can pass a default Value only to
    // get the message, as TakeTagValues and Take do. Example: 70000 for a word gate fails, with "a
    // 16-bit integer (-32768 to 65535) for a word gate".
    expected = fit.what + " for a " + of;
    if (fit.kind == Value::Text) return value.kind == Value::Text && static_cast<int64_t>(value.text.size()) <= fit.high;
    if (fit.kind == Value::Real) return value.kind == Value::Integer || value.kind == Value::Real;
    return value.kind == Value::Integer && value.integer >= fit.low && value.integer <= fit.high;
}

// Names the gate type through kGateTypes, so an unlisted code reads as, say, "9 gate" in the
// message.
bool FitsGate(const Value& value, int32_t gateType, std::string& expected) {
    return Fits(value, GateFit(gateType), NameOf(kGateTypes, gateType) + " gate", expected);
}

bool FitsTag(const Value& value, int32_t tagType, std::string& expected) {
    return Fits(value, TagFit(tagType), NameOf(kTagTypes, tagType) + " tag", expected);
}

// One row of the language. A keyword with a space is a group word and a second word, and ParseLine
// then matches two tokens.
struct Form {
    const char* keyword;  // one word, or a group word and a second word
    Verb verb;
    std::vector<Arg> args;
    const char* meaning;
    // MatchArgs fails with the first argument's expectation when none of the arguments was given.
    bool requiresSome = false;  // all arguments optional, but one must be given
    // Copied into Command by ParseLine; a non-null text marks a form only the simulated library
    // can carry out.
    const char* simulatorOnly = nullptr;  // why only the simulated library can carry it out
    bool writes = false;                  // it changes a value in the library
};

// A row for `expect`: TakeSubject matches the keyword after "expect" and then this row's
// arguments.
struct SubjectForm {
    const char* keyword;
    Subject subject;
    std::vector<Arg> args;
    const char* meaning;
    const char* simulatorOnly = nullptr;
};

// Works for both Form and SubjectForm, since both have a simulatorOnly field.
template <typename Row>
Row SimulatorOnly(Row row, const char* why) {
    row.simulatorOnly = why;
    return row;
}
Form Writing(Form form) {
    form.writes = true;
    return form;
}

// Shared reason text for the tag and tags forms.
const char* const kDefinesTags = "it defines tags in the simulated library; a live library has its own";

// Shared by activate, read, write and each pair of a watch list; through Word's default it writes
// Command::name.
const Arg kGate = Word("GATE", Kind::Name, "a gate name, such as TANK or TANK[3]");
// Any int32 code is accepted besides the words, so a type outside the table still parses; GateFit
// treats such codes as 32-bit.
const Arg kGateType = OneOfOrNumber("TYPE", kGateTypes, kInt32Min, kInt32Max,
                                    "a gate type: " + Join(kGateTypes) + ", or a type code such as 9",
                                    &Command::gateType);
const Arg kTagNameArg = Word("NAME", Kind::Name, "a tag name");
const Arg kFunction = Word("FUNCTION", Kind::Function, "a library function name, such as ReadTagWord, or its ordinal");
// The Given flag lets a command tell an absent option apart from a mode whose code happens to
// equal the default.
const Arg kDtr = Option("dtr", OneOf("MODE", kDtrModes, "a DTR mode: " + Join(kDtrModes), &Command::dtr))
                     .Given(&Command::hasDtr);
const Arg kRts = Option("rts", OneOf("MODE", kRtsModes, "an RTS mode: " + Join(kRtsModes), &Command::rts))
                     .Given(&Command::hasRts);

// Bounds COUNT for channel receive and loopback, and matches the kByteCount text.
constexpr int64_t kMostBytes = 4096;
constexpr int32_t kLoopbackBytes = 32;
const char* const kByteCount = "a number of bytes from 1 to 4096";
const Arg kBytes = Word("DATA", Kind::Bytes, "a quoted text, or hex and hex bytes such as hex 68 65 0d", nullptr)
                       .Into(&Command::value);

// The forms of the language, in the order `help` and the documentation list them.
const std::vector<Form> kForms = {
    {"identify", Verb::Identify, {}, "request 14: show the vendor name and the banner (its code page 437 box drawn in UTF-8)"},
    {"request", Verb::Request,
     {Word("CODE", Kind::RequestCode, "a request code, such as 2 (for 3, 5 and 7 use activate, read and write)", nullptr)},
     "send a request with no record of its own: 2, 4, 6, 10, 11, or a code without a handler (0, 8, 9, 16, ...); 3, 5 and 7 are refused (use activate, read and write)"},
    SimulatorOnly(Form{"tag", Verb::Tag,
     {Word("NAME", Kind::TagName, "a tag name without [index]"),
      Word("TYPE[SHAPE]", Kind::TagShape, "a tag type: " + Join(kTagTypes) + ", for an array followed by [COUNT] or [FIRST..LAST]", nullptr),
      Option("=", Word("VALUE...", Kind::TagValues, "", nullptr))},
     "define a tag in the simulated library: TYPE byte, word, short, dword, long, double, flags or text, SHAPE [COUNT] (elements 0..COUNT-1) or [FIRST..LAST] for an array; the values start at the first element"},
     kDefinesTags),
    SimulatorOnly(Form{"untag", Verb::Untag, {kTagNameArg}, "remove a tag; if it was active, reads then answer -2007"},
                  "it removes a tag from the simulated library's store"),
    SimulatorOnly(Form{"library-path", Verb::LibraryPath, {OneOf("set|unset", {{"set", 1}, {"unset", 0}}, "set or unset", &Command::flag)},
     "whether the library finds its data directory; when unset, activation answers -2009"},
                  "it sets up the simulated library's data directory"),
    SimulatorOnly(Form{"library-deactivate", Verb::LibraryDeactivate, {kTagNameArg},
     "deactivate a tag as another client would; reads answer -2005 until it is activated again"},
                  "it deactivates a tag as another client, through the simulator's control interface"),
    SimulatorOnly(Form{"inject", Verb::Inject,
     {kFunction, Int32("STATUS", "the status to answer, such as -2005", &Command::number),
      Option("times", Number("N", 1, 1000, "a number of calls from 1 to 1000", &Command::times)).Absent(1),
      Option("deliver", Literal("VALUE", Kind::Literal, "the value a read delivers all the same (number or quoted text)"))},
     "the next N calls (default 1) of a library function (ReadTagWord, ... or its ordinal) answer STATUS; a read among them still delivers VALUE"},
     "it injects statuses through the simulator's control interface"),
    {"activate", Verb::Activate,
     {kGate, kGateType, Option("in1", Int32("N", "a 32-bit integer for activationIn1", &Command::in1)),
      Option("in2", Int32("N", "a 32-bit integer for activationIn2", &Command::in2))},
     "request 3: activate a gate; in1 and in2 set activationIn1 and activationIn2 first"},
    {"read", Verb::Read, {kGate, kGateType},
     "request 5: read a gate into its value cell"},
    Writing({"write", Verb::Write, {kGate, kGateType, Literal("VALUE", Kind::GateValue, "")},
     "request 7: put VALUE in the gate's value cell in the view of TYPE, then write it (against a live library only with --allow-writes)"}),
    {"watch", Verb::Watch,
     {Word("GATE TYPE [GATE TYPE ...]", Kind::GateList, ""),
      Option("every", Number("MS", 1, 3600000, "a period in milliseconds, from 1 to 3600000", &Command::every))
          .Needed(Required::Always),
      Option("for", Number("COUNT", 1, 1000000, "a number of rounds from 1 to 1000000 (a scenario's watch needs one)",
                           &Command::count))
          .Given(&Command::hasCount)
          .Needed(Required::InScenario)},
     "read the gates (request 5, as the host's scan does) every MS milliseconds; print a time-stamped line when a value, result or message changes, and a summary at the end; for COUNT rounds (needed in a scenario), or at the prompt until Ctrl-C"},
    {"channel active", Verb::ChannelActive,
     {Int32("FLAG", "the active flag, such as 1 or 0", &Command::number),
      Option("timeout", Int32("T", "a time-out in units of 10 ms", &Command::timeout)).Given(&Command::hasTimeout)},
     "request 1: set the channel's active flag, and the time-out T in units of 10 ms"},
    {"channel options", Verb::ChannelOptions,
     {Optional(Number("WORD", 0, 0xFFFF, "dtr MODE and/or rts MODE, or an option word from 0 to 0xFFFF",
                      &Command::optionWord))
          .Given(&Command::hasOptionWord),
      kDtr, kRts},
     "no request: set the channel's DTR/RTS option word (WORD such as 0x8100, then the modes given), as the host does", true},
    {"channel configure", Verb::ChannelConfigure,
     {Word("DEVICE", Kind::Name, "a device name of at most 11 characters (12 fill the field without its NUL), such as COM3 or /dev/pts/4")
          .Capped(static_cast<int64_t>(sizeof(ChannelConfig::portName))),
      Option("speed", Number("N", 0, 0xFFFF, "a line speed from 0 to 65535 (the record holds 16 bits; 0 keeps the stored settings)",
                             &Command::speed))
          .Given(&Command::hasSpeed),
      Option("data", Number("N", 0, 0xFFFF, "a number of data bits, such as 8", &Command::dataBits)).Absent(8),
      Option("parity", OneOfOrNumber("P", kParities, 0, 0xFFFF, "a parity: " + Join(kParities) + ", or a parity code",
                                     &Command::parity)),
      Option("stop", OneOf("S", kStopBits, "stop bits: " + Join(kStopBits), &Command::stopBits)),
      Option("timeout", Int32("T", "a time-out in units of 10 ms (0 keeps the stored one)", &Command::timeout))
          .Given(&Command::hasTimeout),
      kDtr, kRts},
     "request 15: store a device and line settings and open the port (see below)"},
    {"channel open", Verb::ChannelOpen, {}, "request 13: open the port with the stored settings"},
    {"channel close", Verb::ChannelClose, {}, "request 12: close the port"},
    {"channel send", Verb::ChannelSend, {kBytes},
     "no request: write DATA to the open port, as the host does through the channel's handle (a quoted text with the escapes \\n \\t \\xHH, or hex 68 65 ...)"},
    {"channel receive", Verb::ChannelReceive, {Number("COUNT", 1, kMostBytes, kByteCount, &Command::count)},
     "no request: read up to COUNT bytes from the open port with the read time-out in force; show them in hex and as text, how many came, and the time the read took beside the port's read time-out"},
    {"channel loopback", Verb::ChannelLoopback,
     {Optional(Number("COUNT", 1, kMostBytes, kByteCount, &Command::count)).Absent(kLoopbackBytes)},
     "no request: send a pattern of COUNT bytes (default 32) and read it back, for TX jumpered to RX or an echoing peer; show the bytes sent, received and mismatched, the round-trip time, then PASS or FAIL"},
    {"channel lines", Verb::ChannelLines, {},
     "no request: show DTR and RTS as driven and CTS, DSR, RI and DCD as seen, or that the device has no such lines"},
    {"expect", Verb::Expect, {Word("SUBJECT VALUE", Kind::Subject, "", nullptr)},
     "check the last request, the library's store or the channel (SUBJECT VALUE as below)"},
    {"set", Verb::Set,
     {Word("NAME", Kind::Identifier, "a variable name (letters, digits, _)"),
      Word("VALUE", Kind::Name, "the variable's value", nullptr).Into(&Command::value)},
     "define ${NAME} for the lines below (a -D NAME=VALUE on the command line wins)"},
    SimulatorOnly(Form{"tags", Verb::Tags, {Word("FILE", Kind::Name, "the path of a tag list")},
     "define the tags of a tag list: a file of tag lines (and set lines), beside the scenario"}, kDefinesTags),
    {"stop-on-failure", Verb::StopOnFailure, {Optional(OneOf("on|off", {{"on", 1}, {"off", 0}}, "on or off", &Command::flag)).Absent(1)},
     "from here on, end the run at the first failed expectation, or at a failed request when the expect lines right after it have no expect result, message or messages"},
    {"echo", Verb::Echo, {Literal("TEXT", Kind::Rest, "")}, "print TEXT"},
    {"help", Verb::Help, {}, "list the commands"},
    {"quit", Verb::Quit, {}, "end the run"},
};

// What `expect` looks at: the subject's words, then the value expected.
const std::vector<SubjectForm> kSubjects = {
    {"result", Subject::Result, {Int32("N", "the result expected, such as 0", nullptr).Into(&Command::value)}, "the last request returned N"},
    {"value", Subject::Value,
     {Literal("VALUE", Kind::Literal, "the value expected in the gate's value cell (number or quoted text)")},
     "the last gate request's value cell holds VALUE, in the view of the gate's type"},
    {"message", Subject::Message, {Literal("\"TEXT\"", Kind::Text, "the message text in quotes")},
     "one of the last request's messages through err is exactly TEXT"},
    {"messages", Subject::Messages, {Number("N", 0, 100, "a number of messages, such as 0", nullptr).Into(&Command::value)},
     "the last request sent N messages"},
    {"call", Subject::Call,
     {kFunction, OneOf("yes|no", {{"yes", 1}, {"no", 0}}, "yes or no (whether the last request called it)", nullptr).Into(&Command::value)},
     "the last request called this library function (yes), or did not (no)"},
    {"field", Subject::Field,
     {Word("FIELD", Kind::FieldName, "a record field:"),
      Literal("VALUE", Kind::Literal, "the value expected (number or quoted text)")},
     "a field of the last request's record holds VALUE (a channel field: of the channel record, whatever the request)"},
    SimulatorOnly(SubjectForm{"tag", Subject::Tag,
     {Word("NAME[INDEX]", Kind::TagRef, "a tag name, with [index] for an array element"),
      Literal("VALUE", Kind::Literal, "the value the library's store should hold")},
     "the simulated library's store holds VALUE for the tag (a double also matches VALUE in single precision)"},
                  "it looks into the simulated library's store, which a live library does not open"),
    {"channel", Subject::Channel, {OneOf("open|closed", {{"open", 1}, {"closed", 0}}, "open or closed", nullptr).Into(&Command::value)},
     "the channel record holds a port handle (open), or does not (closed)"},
    {"received", Subject::Received, {kBytes}, "the last channel receive got exactly DATA (a quoted text, or hex 68 65 ...)"},
    {"loopback", Subject::Loopback,
     {OneOf("PASS|FAIL", {{"PASS", 1}, {"FAIL", 0}}, "PASS or FAIL", nullptr).Into(&Command::value)},
     "the last channel loopback got every byte back as sent (PASS), or did not (FAIL)"},
};


// ---------------------------------------------------------------------------------------------
// The matcher

struct Cursor {
    // The line's tokens and the position of the next one to read.
    std::vector<Token> tokens;
    size_t position = 0;
    // The line after variable expansion; Fail uses its length for errors at the end, and Rest
    // copies from it as written.
    std::string line;
    // Points at the caller's result error; every Fail writes here.
    ParseError* error = nullptr;
    const ParserContext* context = nullptr;
    // Set by TakeSubject, so ParseLine can show the syntax of the expectation that was being read
    // when matching fails.
    const SubjectForm* subject = nullptr;  // the expectation's subject, once read
    // Replaced by each MatchArgs call; TakeGateList reads it to stop at the option words of the
    // form it sits in.
    const std::vector<Arg>* args = nullptr;  // the arguments being matched

    bool AtEnd() const { return position >= tokens.size(); }
    const Token* Peek() const { return AtEnd() ? nullptr : &tokens[position]; }

    // Reports the token at the cursor, or one column past the line's end once the tokens run out.
    // On "read" alone this gives column 5 and "end of line". It always returns false, so callers
    // can write return in.Fail(...).
    bool Fail(const std::string& expected) {
        const Token* at = Peek();
        error->column = at != nullptr ? at->column : static_cast<int>(line.size()) + 1;
        error->offending = at != nullptr ? Spelling(*at) : "end of line";
        error->expected = expected;
        return false;
    }
    // Fails on the word just taken.
    bool FailBack(const std::string& expected) {
        --position;
        return Fail(expected);
    }
};

// Builds the syntax line for help and errors, e.g. "channel active FLAG [timeout T]".
// Always-required options lose their brackets (watch shows "every MS"), while options required
// only in a scenario keep them.
std::string Syntax(const std::string& keyword, const std::vector<Arg>& args) {
    std::string out = keyword;
    for (const Arg& arg : args) {
        const std::string word = arg.keyword != nullptr ? std::string(arg.keyword) + " " + arg.placeholder : arg.placeholder;
        out += " " + (arg.optional && arg.required != Required::Always ? "[" + word + "]" : word);
    }
    return out;
}

// Callers have already checked the range, so the narrowing to int32_t keeps the value. The value
// copy keeps the full int64, a real twin and the token's spelling; a choice stored this way
// carries its number but keeps the word as its spelling.
void StoreNumber(const Arg& arg, Command& command, int64_t number, const Token& token) {
    if (arg.number != nullptr) command.*arg.number = static_cast<int32_t>(number);
    if (arg.value != nullptr) {
        Value value;
        value.kind = Value::Integer;
        value.integer = number;
        value.real = static_cast<double>(number);
        value.spelling = Spelling(token);
        command.*arg.value = value;
    }
}

// Declared ahead because Take, TakeSubject, TakeGateList and MatchArgs call one another.
bool MatchArgs(Cursor& in, const std::vector<Arg>& args, Command& command, bool requiresSome);
bool IsOptionWord(const std::vector<Arg>& args, const Token* token);
bool Take(Cursor& in, const Arg& arg, Command& command);

// Tries each subject keyword against the next unquoted token. On a match it consumes the word,
// records the subject, the form text and the simulator-only reason, then matches that subject's
// arguments to the end of the line. If nothing matches the loop has gathered every keyword, giving
// "after expect one of: result, value, ...".
bool TakeSubject(Cursor& in, Command& command) {
    const Token* at = in.Peek();
    std::string choices;
    for (const SubjectForm& subject : kSubjects) {
        if (at != nullptr && !at->quoted && at->text == subject.keyword) {
            ++in.position;
            command.subject = subject.subject;
            command.form = std::string("expect ") + subject.keyword;
            command.simulatorOnly = subject.simulatorOnly;
            in.subject = &subject;
            // This inner MatchArgs consumes the rest of the line, so the outer MatchArgs for
            // `expect` finds the cursor at the end.
            return MatchArgs(in, subject.args, command, false);
        }
        choices += (choices.empty() ? "" : ", ") + std::string(subject.keyword);
    }
    return in.Fail("after expect one of: " + choices);
}

bool TakeTagValues(Cursor& in, Command& command) {
    // elementCount 0 marks a scalar tag with room for one value; an array takes at most its count.
    // E.g. "tag T word[3] = 1 2 3 4" fails at 4 with "at most 3 value(s) for this tag".
    const size_t most = command.elementCount == 0 ? 1 : static_cast<size_t>(command.elementCount);
    // A do-while, so at least one value must follow "="; the loop then reads every token to the
    // end of the line, so no option can follow the values.
    do {
        Value value;
        std::string expected;
        // Called on an empty Value only to fill `expected` for the case where no literal can be
        // parsed at all.
        FitsTag(value, command.tagType, expected);
        if (in.AtEnd() || !ParseLiteral(*in.Peek(), value)) return in.Fail(expected);
        ++in.position;
        if (!FitsTag(value, command.tagType, expected)) return in.FailBack(expected);
        if (command.values.size() == most) return in.FailBack("at most " + std::to_string(most) + " value(s) for this tag");
        command.values.push_back(value);
    } while (!in.AtEnd());
    return true;
}

// TYPE, or TYPE[COUNT] or TYPE[FIRST..LAST] for an array.
bool TakeTagShape(Cursor& in, const Token& token, const std::string& expected, Command& command) {
    // base is the text before '[', or the whole word when there is no bracket.
    const size_t open = token.text.find('[');
    const std::string base = token.text.substr(0, open);
    // -1 marks no match; the loop then overwrites it with the code of the type whose word equals
    // base.
    command.tagType = -1;
    for (const Choice& type : kTagTypes) {
        if (base == type.word) command.tagType = type.number;
    }
    if (command.tagType < 0) return in.FailBack(expected);
    // A plain type leaves firstIndex and elementCount as they were, which TakeTagValues reads as a
    // scalar.
    if (open == std::string::npos) return true;
    const std::string shape = token.text.substr(open + 1);
    const std::string shapeExpected =
        "[COUNT] with a count from 1 to " + std::to_string(kMostElements) + ", or [FIRST..LAST]";
    if (shape.empty() || shape.back() != ']') return in.FailBack(shapeExpected);
    const std::string inside = shape.substr(0, shape.size() - 1);
    const size_t dots = inside.find("..");
    int64_t first = 0;
    int64_t last = 0;
    // Without "..", the whole inside is the count and the first index stays 0; e.g. word[10] gives
    // firstIndex 0 and count 10.
    if (dots == std::string::npos) {
        if (!ParseIntegerText(inside, last) || last < 1 || last > kMostElements) return in.FailBack(shapeExpected);
    } else if (!ParseIntegerText(inside.substr(0, dots), first) || !ParseIntegerText(inside.substr(dots + 2), last) ||
               first < kInt32Min || last > kInt32Max || last < first || last - first >= kMostElements) {
        return in.FailBack(shapeExpected);
    } else {
        // Turns LAST into a count, e.g. word[2..5] gives firstIndex 2 and count 4; the check above
        // keeps the span within kMostElements.
        last = last - first + 1;
    }
    command.firstIndex = static_cast<int32_t>(first);
    command.elementCount = static_cast<int32_t>(last);
    // Checked after the shape is stored, so the error points at the type word while the parse
    // still fails.
    if (command.tagType == SimTagText || command.tagType == SimTagFlags) {
        return in.FailBack("a scalar " + base + " tag: the library keeps no arrays of that type");
    }
    return true;
}

bool TakeFunction(Cursor& in, const Token& token, const std::string& expected, Command& command) {
    int64_t ordinal = 0;
    // The name is stored before any check so a later lookup and the command's display both see the
    // text as written.
    command.name = token.text;
    if (token.quoted) return in.FailBack(expected);
    // A number is read as an ordinal and must be from 1 to 255; any other word must be an
    // identifier.
    if (ParseIntegerText(token.text, ordinal)) {
        if (ordinal < 1 || ordinal > 255) return in.FailBack(expected);
        command.ordinal = static_cast<int32_t>(ordinal);
        return true;
    }
    if (!IsIdentifier(token.text)) return in.FailBack(expected);
    // With a lookup in the context, a name it answers 0 for is rejected; without one the ordinal
    // is left as it was and only the name carries the function.
    if (in.context->lookupFunction) {
        command.ordinal = in.context->lookupFunction(command.name);
        if (command.ordinal == 0) return in.FailBack(expected);
    }
    return true;
}

// "LEVEL[4]" gives name LEVEL, hasIndex and firstIndex 4; a plain name is kept whole and hasIndex
// is left untouched.
bool TakeTagRef(Cursor& in, const Token& token, const std::string& expected, Command& command) {
    command.name = token.text;
    const size_t open = token.text.find('[');
    if (open == std::string::npos) return true;
    int64_t index = 0;
    // The digits lie between the '[' and the final ']', hence a length of size - open - 2; the
    // index must fit int32.
    if (token.text.back() != ']' || !ParseIntegerText(token.text.substr(open + 1, token.text.size() - open - 2), index) ||
        index < kInt32Min || index > kInt32Max) {
        return in.FailBack(expected);
    }
    command.hasIndex = true;
    command.firstIndex = static_cast<int32_t>(index);
    command.name = token.text.substr(0, open);
    return true;
}

// A quoted text as it stands, or `hex` followed by bytes of one or two hex digits each.
bool TakeBytes(Cursor& in, const Arg& arg, Command& command) {
    Value& value = command.*arg.value;
    // The kind is set before any check, so the target holds a text value even when the parse
    // fails.
    value.kind = Value::Text;
    const Token* at = in.Peek();
    if (at == nullptr || (!at->quoted && at->text != "hex")) return in.Fail(arg.expected);
    ++in.position;
    value.spelling = Spelling(*at);
    // A quoted token is taken as it stands and ends the argument after one token.
    if (at->quoted) {
        value.text = at->text;
        return true;
    }
    // A bare "hex" with nothing after it is an error, pointing at the end of the line.
    if (in.AtEnd()) return in.Fail("hex bytes such as 68 65 0d");
    // Reads every token to the end of the line, so nothing can follow the bytes. "hex 68 65 0d"
    // gives a three-byte text and the spelling "hex 68 65 0d". Errors use Fail, not FailBack,
    // because the bad token has not been consumed.
    for (; !in.AtEnd(); ++in.position) {
        const Token& token = *in.Peek();
        int64_t byte = 0;
        if (token.quoted || token.text.empty() || token.text.size() > 2 ||
            token.text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            !ParseIntegerText("0x" + token.text, byte)) {
            return in.Fail("a byte of one or two hex digits, such as 0d");
        }
        value.text += static_cast<char>(byte);
        value.spelling += " " + token.text;
    }
    return true;
}

// GATE TYPE pairs, at least one, up to the end or the form's next option word.
bool TakeGateList(Cursor& in, Command& command) {
    // Each round reads a GATE then a TYPE through Take and records the pair; the loop stops at the
    // end or at an option word such as every or for, leaving those to MatchArgs.
    do {
        // A list that starts with an option word, as in "watch every 100", fails expecting a gate,
        // so at least one pair is required.
        if (IsOptionWord(*in.args, in.Peek())) return in.Fail(kGate.expected);
        // kGate writes Command::name each round, so after the loop name and gateType hold the last
        // pair.
        if (!Take(in, kGate, command) || !Take(in, kGateType, command)) return false;
        command.watched.push_back({command.name, command.gateType});
    } while (!in.AtEnd() && !IsOptionWord(*in.args, in.Peek()));
    return true;
}

// Reads one argument at the cursor into the command.
bool Take(Cursor& in, const Arg& arg, Command& command) {
    // Rest copies the expanded line from the next token's 1-based column to the end, quotes and
    // spacing included; with no tokens left the text is empty. It then moves the cursor to the
    // end.
    if (arg.kind == Kind::Rest) {
        Value text;
        text.kind = Value::Text;
        if (!in.AtEnd()) text.text = in.line.substr(static_cast<size_t>(in.Peek()->column) - 1);
        command.*arg.value = text;
        in.position = in.tokens.size();
        return true;
    }
    if (arg.kind == Kind::Subject) return TakeSubject(in, command);
    if (arg.kind == Kind::TagValues) return TakeTagValues(in, command);
    if (arg.kind == Kind::GateList) return TakeGateList(in, command);
    if (arg.kind == Kind::Bytes) return TakeBytes(in, arg, command);
    std::string expected = arg.expected;
    // The message depends on the gate type read earlier, so a GateValue argument must come after
    // its TYPE in the form.
    if (arg.kind == Kind::GateValue) FitsGate(Value{}, command.gateType, expected);
    if (arg.kind == Kind::FieldName) {
        // Appends the known field names to the expectation, giving "a record field: ..." followed
        // by each field.
        for (const std::string& field : ExpectableFields()) expected += " " + field;
    }
    if (in.AtEnd()) return in.Fail(expected);
    // The token is consumed before it is checked, so the failures below use FailBack to point back
    // at it.
    const Token& token = in.tokens[in.position++];
    int64_t number = 0;
    // Only an unquoted token counts as a number, so a quoted "5" stays text.
    const bool isNumber = !token.quoted && ParseIntegerText(token.text, number);
    switch (arg.kind) {
    case Kind::Name:
    case Kind::TagName:
    case Kind::Identifier:
    case Kind::FieldName: {
        // The length cap applies only to Name; the lines below replace the result for the other
        // kinds.
        bool fits = arg.high == 0 || token.text.size() <= static_cast<size_t>(arg.high);
        if (arg.kind == Kind::TagName) fits = token.text.find('[') == std::string::npos;
        if (arg.kind == Kind::Identifier) fits = !token.quoted && IsIdentifier(token.text);
        if (arg.kind == Kind::FieldName) {
            fits = false;
            for (const std::string& field : ExpectableFields()) fits = fits || (!token.quoted && field == token.text);
        }
        if (!fits) return in.FailBack(expected);
        if (arg.word != nullptr) command.*arg.word = token.text;
        // Records where a name came from, but only when it goes into Command::name.
        if (arg.word == &Command::name) command.nameColumn = token.column;
        // Used by set, whose VALUE is kept as text.
        if (arg.value != nullptr) {
            Value& value = command.*arg.value;
            value.kind = Value::Text;
            value.text = token.text;
            value.spelling = token.text;
        }
        return true;
    }
    case Kind::Integer:
        // The range is inclusive on both ends.
        if (!isNumber || number < arg.low || number > arg.high) return in.FailBack(expected);
        StoreNumber(arg, command, number, token);
        return true;
    case Kind::RequestCode:
        // The gate requests need a gate record with a name: they have forms of their own.
        if (!isNumber || number < kInt32Min || number > kInt32Max || number == 3 || number == 5 || number == 7) {
            return in.FailBack(expected);
        }
        command.number = static_cast<int32_t>(number);
        return true;
    case Kind::Choice:
        // Words are compared exactly and only when unquoted, before any numeric reading.
        for (const Choice& choice : arg.choices) {
            if (!token.quoted && token.text == choice.word) {
                StoreNumber(arg, command, choice.number, token);
                return true;
            }
        }
        // Only a numeric choice falls back to a number, and only within its range.
        if (!arg.numeric || !isNumber || number < arg.low || number > arg.high) return in.FailBack(expected);
        StoreNumber(arg, command, number, token);
        return true;
    case Kind::Literal:
    case Kind::Text:
    case Kind::GateValue: {
        Value value;
        // Text insists on a quoted token; Literal and GateValue accept whatever ParseLiteral reads
        // as a number or quoted text.
        if ((arg.kind == Kind::Text && !token.quoted) || !ParseLiteral(token, value)) return in.FailBack(expected);
        // On failure FitsGate has refreshed `expected` with this gate type's range or length.
        if (arg.kind == Kind::GateValue && !FitsGate(value, command.gateType, expected)) return in.FailBack(expected);
        command.*arg.value = value;
        return true;
    }
    case Kind::TagShape:
        return TakeTagShape(in, token, expected, command);
    case Kind::Function:
        return TakeFunction(in, token, expected, command);
    case Kind::TagRef:
        return TakeTagRef(in, token, expected, command);
    // The kinds that read several tokens returned above and never reach this switch; any kind not
    // handled fails on the token just taken.
    default:
        return in.FailBack(expected);
    }
}

bool IsOption(const Arg& arg, const Token* token) {
    // Only an unquoted exact word is an option, so a quoted "every" is read as a value instead.
    return token != nullptr && !token->quoted && arg.keyword != nullptr && token->text == arg.keyword;
}

bool IsOptionWord(const std::vector<Arg>& args, const Token* token) {
    for (const Arg& arg : args) {
        if (IsOption(arg, token)) return true;
    }
    return false;
}

// The positional arguments in order, then the options in any order, each at most once.
bool MatchArgs(Cursor& in, const std::vector<Arg>& args, Command& command, bool requiresSome) {
    bool any = false;
    std::string options;
    in.args = &args;
    for (const Arg& arg : args) {
        // Presets absent values, e.g. inject's times becomes 1 and channel configure's data
        // becomes 8, before any token is read.
        if (arg.optional && arg.number != nullptr) command.*arg.number = arg.absent;
        // Gathers the option words for the error text, e.g. "in1 N, in2 N" for activate.
        if (arg.keyword != nullptr) options += (options.empty() ? "" : ", ") + std::string(arg.keyword) + " " + arg.placeholder;
    }
    for (const Arg& arg : args) {
        // Options are left to the loop below. An optional positional is skipped when the line has
        // ended or the next token is an option word, so "channel options dtr on" skips WORD. A
        // required positional at the end reaches Take and fails with "end of line".
        if (arg.keyword != nullptr || (arg.optional && (in.AtEnd() || IsOptionWord(args, in.Peek())))) continue;
        if (!Take(in, arg, command)) return false;
        any = true;
        if (arg.given != nullptr) command.*arg.given = true;
    }
    // Indexed like args; only options are marked, which both the duplicate check and the required
    // check rely on.
    std::vector<bool> seen(args.size(), false);
    while (!in.AtEnd()) {
        size_t i = 0;
        while (i < args.size() && !IsOption(args[i], in.Peek())) ++i;
        // An unknown or extra token fails with the options still possible, e.g. "in1 N, in2 N or
        // end of line".
        if (i == args.size()) return in.Fail(options.empty() ? "end of line" : options + " or end of line");
        if (seen[i]) return in.Fail(std::string(args[i].keyword) + " given once only");
        seen[i] = true;
        // Steps over the option word so Take reads the option's value.
        ++in.position;
        if (!Take(in, args[i], command)) return false;
        any = true;
        if (args[i].given != nullptr) command.*args[i].given = true;
    }
    // For channel options given with nothing, this fails at the end of the line with WORD's
    // expectation.
    if (requiresSome && !any) return in.Fail(args[0].expected);
    for (size_t i = 0; i < args.size(); ++i) {
        // InScenario options are needed only outside the interactive prompt: a watch in a scenario
        // without for fails with "for COUNT (in a scenario)". The error points at the end of the
        // line.
        const bool needed = args[i].required == Required::Always ||
                            (args[i].required == Required::InScenario && !in.context->prompt);
        if (needed && !seen[i]) {
            return in.Fail(std::string(args[i].keyword) + " " + args[i].placeholder +
                           (args[i].required == Required::InScenario ? " (in a scenario)" : ""));
        }
    }
    return true;
}

// Drops a first word only when it repeats the one before it, so the channel forms give a single
// "channel" because they sit together in kForms.
std::string FirstWords() {
    std::string out;
    std::string last;
    for (const Form& form : kForms) {
        std::string word = form.keyword;
        word = word.substr(0, word.find(' '));
        if (word == last) continue;
        if (!out.empty()) out += ", ";
        out += word;
        last = word;
    }
    return out;
}

std::string TableRow(const std::string& syntax, const std::string& meaning) {
    // Escapes '|' as "\|" so a syntax such as set|unset does not split a Markdown table cell.
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
        return out;
    };
    return "| `" + escaped(syntax) + "` | " + escaped(meaning) + " |\n";
}

}  // namespace

// Unknown codes come back in decimal, as NameOf does.
std::string GateTypeName(int32_t gateType) { return NameOf(kGateTypes, gateType); }

// Lists the forms in table order; the expect row is followed by one row for each subject.
std::vector<FormHelp> Forms() {
    std::vector<FormHelp> out;
    for (const Form& form : kForms) {
        out.push_back({Syntax(form.keyword, form.args), form.meaning});
        if (form.verb != Verb::Expect) continue;
        for (const SubjectForm& subject : kSubjects) {
            out.push_back({Syntax(std::string("expect ") + subject.keyword, subject.args), subject.meaning});
        }
    }
    return out;
}

// Builds two Markdown tables, commands then expectations, and closes with the field names that
// expect field accepts.
std::string FormsMarkdown() {
    std::string out = "| Command | Effect |\n|---|---|\n";
    for (const Form& form : kForms) out += TableRow(Syntax(form.keyword, form.args), form.meaning);
    out += "\n| Expectation | Holds when |\n|---|---|\n";
    for (const SubjectForm& subject : kSubjects) {
        out += TableRow(Syntax(std::string("expect ") + subject.keyword, subject.args), subject.meaning);
    }
    out += "\nThe fields `expect field` knows, record by record (channel, gate, value cell, identification):";
    for (const std::string& field : ExpectableFields()) out += " `" + field + "`";
    return out + "\n";
}

LineResult ParseLine(const std::string& raw, const std::string& file, int line, ParserContext& context) {
    LineResult result;
    ParseError& error = result.error;
    error.file = file;
    error.line = line;
    result.kind = LineResult::Failed;
    std::string text;
    // Variables are expanded before tokenizing, so ${NAME} can supply whole words. error.text
    // holds the expanded line even when expansion fails.
    const bool expanded = ExpandLine(raw, context.variables, text, error);
    error.text = text;
    Cursor in;
    in.line = text;
    in.error = &error;
    in.context = &context;
    // Expansion and tokenizing fill in the error themselves; the result stays Failed.
    if (!expanded || !Tokenize(text, in.tokens, error)) return result;
    if (in.tokens.empty()) {
        result.kind = LineResult::Blank;
        return result;
    }

    const Token& first = in.tokens[0];
    const Form* match = nullptr;
    std::string group;  // the first word names a group of forms ("channel"): its second words
    // A one-word form matches on the first token alone. A grouped form needs its second word as
    // the second token; the group's second words are gathered for the error message.
    for (const Form& form : kForms) {
        const std::string keyword = form.keyword;
        const size_t space = keyword.find(' ');
        if (first.quoted || first.text != keyword.substr(0, space)) continue;
        if (space == std::string::npos) {
            match = &form;
            continue;
        }
        group += (group.empty() ? "" : ", ") + keyword.substr(space + 1);
        if (in.tokens.size() > 1 && !in.tokens[1].quoted && in.tokens[1].text == keyword.substr(space + 1)) {
            match = &form;
        }
    }
    if (match == nullptr) {
        // The error points at the first word when no form starts with it, otherwise at the second
        // word or the end of the line. E.g. "channel frob" gives "after channel one of: active,
        // options, ...".
        in.position = group.empty() ? 0 : 1;
        in.Fail(group.empty() ? "a command: " + FirstWords() : "after " + first.text + " one of: " + group);
        return result;
    }
    // Skips the one or two keyword tokens, so matching starts at the first argument.
    in.position = std::string(match->keyword).find(' ') == std::string::npos ? 1 : 2;
    Command& command = result.command;
    command.verb = match->verb;
    command.file = file;
    command.line = line;
    command.text = text;
    command.column = first.column;
    command.form = match->keyword;
    command.simulatorOnly = match->simulatorOnly;
    command.writes = match->writes;
    // On failure error.form shows the syntax of the expect subject when one was read, otherwise
    // that of the whole form.
    if (!MatchArgs(in, match->args, command, match->requiresSome)) {
        error.form = in.subject != nullptr ? Syntax(std::string("expect ") + in.subject->keyword, in.subject->args)
                                           : Syntax(match->keyword, match->args);
        return result;
    }
    // Defines the variable at once, so only later lines see it; a name fixed in
    // context.fixedVariables keeps its fixed value.
    if (command.verb == Verb::Set && context.fixedVariables.count(command.name) == 0) {
        context.variables[command.name] = command.value.text;
    }
    result.kind = LineResult::Parsed;
    return result;
}

}  // namespace scenario
