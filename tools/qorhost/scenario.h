#pragma once

// The scenario language of qorhost: one command per line. Its grammar is the table of forms
// in forms.cpp, read by one matcher; `help`, docs/scenario-language.md and test-tools/SCENARIOS.txt show it.
// This module needs the standard library and the project's headers, nothing linked.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/qorhost/lexer.h"

namespace scenario {

enum class Verb {
    Identify, Request, Tag, Untag, LibraryPath, LibraryDeactivate, Inject,
    Activate, Read, Write,
    ChannelActive, ChannelOptions, ChannelConfigure, ChannelOpen, ChannelClose,
    ChannelSend, ChannelReceive, ChannelLoopback, ChannelLines,
    Watch, Expect, Set, Tags, StopOnFailure, Echo, Help, Quit,
};

// What an `expect` line looks at.
enum class Subject { Result, Value, Message, Messages, Call, Field, Tag, Channel, Received, Loopback, Count };

// Line control modes of the channel's DTR and RTS lines.
enum LineMode : int32_t { kLineOff = 0, kLineOn = 1, kLineHandshake = 2, kLineToggle = 3 };

// A gate a watch reads.
struct WatchedGate {
    std::string name;
    int32_t gateType = 0;
};

// A command as read: the form's arguments land in the members their table rows name.
struct Command {
    Verb verb = Verb::Echo;
    Subject subject = Subject::Result;  // expect
    std::string file;  // where the command stands
    int line = 0;
    std::string text;  // the line as written, variables expanded, comment and blanks trimmed
    int column = 0;    // where the command's first word stands in the line
    std::string form;  // the form's words, such as "tag" or "expect tag"
    // From the form's row: why only the simulated library can carry it out (null when any
    // library can), and whether it writes to the library.
    const char* simulatorOnly = nullptr;
    bool writes = false;

    std::string name;        // gate, tag, function, field, variable, device or file
    int nameColumn = 0;      // where the name stands in the line
    int32_t gateType = 0;    // activate, read, write
    int32_t tagType = 0;     // tag
    int32_t firstIndex = 0;  // tag: first element; expect tag: the element (hasIndex)
    int32_t elementCount = 0;  // tag: 0 for a scalar
    bool hasIndex = false;
    int32_t number = 0;      // request code, status, active flag
    int32_t ordinal = 0;     // inject, expect call: the library function
    int32_t times = 0;       // inject: how many calls answer the status
    int32_t flag = 0;        // library-path set, stop-on-failure on
    Value value;             // write, expect, set, deliver; channel send: the bytes as a text
    std::vector<Value> values;  // tag: initial values from the first element on

    // Channel: each part only when hasX.
    bool hasTimeout = false;
    int32_t timeout = 0;
    bool hasSpeed = false;
    int32_t speed = 0;
    int32_t dataBits = 0;
    int32_t stopBits = 0;
    int32_t parity = 0;
    bool hasDtr = false;
    int32_t dtr = kLineOff;
    bool hasRts = false;
    int32_t rts = kLineOff;
    bool hasOptionWord = false;
    int32_t optionWord = 0;
    int32_t in1 = 0;         // activate: activationIn1 and activationIn2
    int32_t in2 = 0;

    std::vector<WatchedGate> watched;  // watch: the gates, each with its type
    int32_t every = 0;       // watch: milliseconds between rounds
    bool hasCount = false;
    int32_t count = 0;       // watch: rounds (for COUNT); channel receive, loopback: bytes
};

struct ParserContext {
    std::map<std::string, std::string> variables;
    std::set<std::string> fixedVariables;  // given on the command line; `set` leaves them alone
    // Ordinal of a library function by name, 0 when there is none. When empty, any
    // identifier is taken and left to the runner to resolve.
    std::function<int32_t(const std::string&)> lookupFunction;
    // Reads a file a scenario names; when empty, the file system is asked.
    std::function<bool(const std::string& path, std::string& text)> readFile;
    bool prompt = false;  // lines typed at the prompt: a watch may run until Ctrl-C
};

struct LineResult {
    enum Kind { Blank, Parsed, Failed } kind = Blank;
    Command command;
    ParseError error;
};

// Parses one line. `set` lines also define their variable in the context.
LineResult ParseLine(const std::string& text, const std::string& file, int line, ParserContext& context);

struct ScriptResult {
    std::vector<Command> commands;
    std::vector<ParseError> errors;
    std::string unreadable;  // why the file itself could not be read ("No such file or directory")
};

// Parses a whole scenario. A `tags FILE` line is followed by the tag definitions of that file
// (its path taken from the scenario's folder); a tag list holds only tag definitions.
ScriptResult ParseScript(const std::string& text, const std::string& file, ParserContext& context,
                         bool tagListOnly = false);
ScriptResult ParseScriptFile(const std::string& path, ParserContext& context, bool tagListOnly = false);

// A file path resolved against the folder of the file that names it.
std::string ResolveBeside(const std::string& including, const std::string& path);

// One entry per command form, and per expectation subject: its syntax and what it does.
struct FormHelp {
    std::string syntax;
    std::string meaning;
};
std::vector<FormHelp> Forms();
// A gate type as a scenario spells it ("word"), or its code.
std::string GateTypeName(int32_t gateType);
// The tables of forms and subjects in Markdown, as docs/scenario-language.md and test-tools/SCENARIOS.txt hold them.
std::string FormsMarkdown();

}  // namespace scenario
