// Reading a whole scenario or tag list: every line, and the tag lists a scenario names.
#include "tools/qorhost/scenario.h"

#include <fstream>
#include <sstream>

namespace scenario {

std::string ResolveBeside(const std::string& including, const std::string& path) {
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                                            (path.size() > 1 && path[1] == ':'));
    if (absolute) return path;
    const size_t slash = including.find_last_of("/\\");
    return slash == std::string::npos ? path : including.substr(0, slash + 1) + path;
}

ScriptResult ParseScript(const std::string& text, const std::string& file, ParserContext& context, bool tagListOnly) {
    ScriptResult out;
    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        LineResult line = ParseLine(raw, file, number, context);
        if (line.kind == LineResult::Blank) continue;
        if (line.kind == LineResult::Failed) {
            out.errors.push_back(line.error);
            continue;
        }
        const Verb verb = line.command.verb;
        if (tagListOnly && verb != Verb::Tag && verb != Verb::Set) {
            ParseError error;
            error.file = file;
            error.line = number;
            error.column = 1;
            error.text = line.command.text;
            error.offending = line.command.text.substr(0, line.command.text.find(' '));
            error.expected = "a tag definition (a tag list holds only tag and set lines)";
            out.errors.push_back(error);
            continue;
        }
        out.commands.push_back(line.command);
        if (verb == Verb::Tags) {
            const std::string path = ResolveBeside(file, line.command.name);
            ScriptResult list = ParseScriptFile(path, context, true);
            if (list.commands.empty() && list.errors.size() == 1 && list.errors[0].line == 0) {
                // The list could not be read: say so at the line that names it.
                ParseError error = list.errors[0];
                error.file = file;
                error.line = number;
                error.text = line.command.text;
                error.column = line.command.nameColumn;
                error.offending = line.command.name;
                out.errors.push_back(error);
                continue;
            }
            out.commands.insert(out.commands.end(), list.commands.begin(), list.commands.end());
            out.errors.insert(out.errors.end(), list.errors.begin(), list.errors.end());
        }
    }
    return out;
}

namespace {

bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return static_cast<bool>(in);
}

}  // namespace

ScriptResult ParseScriptFile(const std::string& path, ParserContext& context, bool tagListOnly) {
    std::string text;
    if (!(context.readFile ? context.readFile(path, text) : ReadFile(path, text))) {
        ScriptResult out;
        ParseError error;
        error.file = path;
        error.offending = path;
        error.expected = "a readable file (it cannot be opened)";
        out.errors.push_back(error);
        return out;
    }
    return ParseScript(text, path, context, tagListOnly);
}

}  // namespace scenario
