// Any text read as a scenario or as a tag list: nothing crashes or hangs, and every refusal
// says where it stands, as file:line:column with the line's text, the way the bench prints it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dataexchange/call_description.h"
#include "tools/qorhost/scenario.h"

namespace {

void Check(bool holds, const scenario::ParseError& error, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken invariant: %s\n%s", what, scenario::FormatParseError(error).c_str());
    std::abort();
}

void CheckErrors(const scenario::ScriptResult& result, const std::string& input) {
    size_t lines = 1;
    for (char c : input) lines += c == '\n';
    for (const scenario::ParseError& error : result.errors) {
        Check(!error.file.empty(), error, "a file");
        Check(error.line >= 1 && static_cast<size_t>(error.line) <= lines, error, "a line of the file");
        Check(error.column >= 1 && static_cast<size_t>(error.column) <= error.text.size() + 1, error,
              "a column within the line");
        Check(!error.expected.empty() && !error.offending.empty(), error, "what was found and what was expected");
        const std::string place =
            error.file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": found ";
        Check(scenario::FormatParseError(error).compare(0, place.size(), place) == 0, error, "file:line:column first");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (bool tagList : {false, true}) {
        scenario::ParserContext context;
        context.variables["PORT"] = "COM1";
        context.fixedVariables.insert("PORT");
        context.lookupFunction = FunctionOrdinal;
        // The first tag list the scenario names is the same text read as a list, the others
        // are empty (so that many lines naming lists stay linear); an empty name, or one
        // with "missing" in it, cannot be read.
        int lists = 0;
        context.readFile = [&input, &lists](const std::string& path, std::string& text) {
            text = lists++ == 0 ? input : "";
            return !path.empty() && path.find("missing") == std::string::npos;
        };
        CheckErrors(scenario::ParseScript(input, tagList ? "fuzz.tags" : "fuzz.qsc", context, tagList), input);
    }
    return 0;
}
