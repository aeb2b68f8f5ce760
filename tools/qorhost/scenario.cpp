// Reading a whole scenario or tag list: every line, and the tag lists a scenario names.
#include "tools/qorhost/scenario.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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
        const unsigned traits = line.command.row->traits;
        if (tagListOnly && !(traits & kTagListLine)) {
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
        if (traits & kIncludesTagList) {
            const Word& named = line.command.Args<FileArgs>().file;
            const std::string path = ResolveBeside(file, named.text);
            ScriptResult list = ParseScriptFile(path, context, true);
            if (list.commands.empty() && list.errors.size() == 1 && list.errors[0].line == 0) {
                // The list could not be read: say so at the line that names it.
                ParseError error = list.errors[0];
                error.file = file;
                error.line = number;
                error.text = line.command.text;
                error.column = named.column;
                error.offending = named.text;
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

// The whole file, or the system's reason it cannot be read.
bool ReadFile(const std::string& path, std::string& text, std::string& reason) {
    errno = 0;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        reason = std::strerror(errno != 0 ? errno : ENOENT);
        return false;
    }
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, got);
    const int error = std::ferror(in) ? errno : 0;
    std::fclose(in);
    if (error != 0) reason = std::strerror(error);
    return error == 0;
}

}  // namespace

ScriptResult ParseScriptFile(const std::string& path, ParserContext& context, bool tagListOnly) {
    std::string text;
    std::string reason = "it cannot be read";
    if (!(context.readFile ? context.readFile(path, text) : ReadFile(path, text, reason))) {
        ScriptResult out;
        out.unreadable = reason;
        ParseError error;
        error.file = path;
        error.offending = path;
        error.expected = "a readable file (" + reason + ")";
        out.errors.push_back(error);
        return out;
    }
    return ParseScript(text, path, context, tagListOnly);
}

}  // namespace scenario
