#pragma once

// The scenario language of qorhost: one command per line. Its grammar is the rows of the
// command families (commands.h), read by one matcher (grammar.cpp); `help`,
// docs/scenario-language.md and test-tools/SCENARIOS.txt show it.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/qorhost/commands.h"
#include "tools/qorhost/lexer.h"

namespace scenario {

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
    ParsedCommand command;
    ParseError error;
};

// Parses one line. `set` lines also define their variable in the context.
LineResult ParseLine(const std::string& text, const std::string& file, int line, ParserContext& context);

struct ScriptResult {
    std::vector<ParsedCommand> commands;
    std::vector<ParseError> errors;
    std::string unreadable;  // why the file itself could not be read ("No such file or directory")
};

// Parses a whole scenario. A `tags FILE` line is followed by the tag definitions of that file
// (its path taken from the scenario's folder); a tag list holds only tag definitions.
ScriptResult ParseScript(const std::string& text, const std::string& file, ParserContext& context,
                         bool tagListOnly = false);
ScriptResult ParseScriptFile(const std::string& path, ParserContext& context, bool tagListOnly = false);

// A regular file of at most kMaxFileBytes, or why it is not read (a folder, a device, a pipe,
// too big, or the system's reason).
bool ReadBoundedFile(const std::string& path, std::string& text, std::string& reason);

// A file path resolved against the folder of the file that names it.
std::string ResolveBeside(const std::string& including, const std::string& path);

// One entry per command: its syntax and what it does.
struct FormHelp {
    std::string syntax;
    std::string meaning;
};
std::vector<FormHelp> Forms();
// The table of commands in Markdown, as docs/scenario-language.md and test-tools/SCENARIOS.txt hold it.
std::string FormsMarkdown();

// The element the driver will take from a gate name's [index], when the index is not a plain
// decimal number closed by the last "]": "" when it is plain or there is none.
std::string IndexWarning(const std::string& name);

}  // namespace scenario
