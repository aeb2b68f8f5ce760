// Scenarios and tag lists come from the plant: control bytes, lines, variables and files past
// their bounds, and names that are no regular files are refused with their place before
// anything is sent; what an editor adds (a byte-order mark, CRLF, tabs) is taken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "dataexchange/call_description.h"
#include "tools/qorhost/scenario.h"

namespace {

using scenario::ParseError;
using scenario::ScriptResult;

ScriptResult Read(const std::string& text, scenario::ParserContext& context) {
    context.lookupFunction = FunctionOrdinal;
    return scenario::ParseScript(text, "t.qsc", context);
}

ScriptResult Read(const std::string& text) {
    scenario::ParserContext context;
    return Read(text, context);
}

std::string Temp(const std::string& name) { return ::testing::TempDir() + name; }

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

struct Refused {
    std::string text;
    int line;
    int column;
    const char* offending;
    const char* expected;  // a part of it
};

TEST(UntrustedInput, RefusesControlBytesAndLinesPastTheirBoundWithTheirPlace) {
    const std::string doubled = "set A ${A}${A}\n";
    const Refused cases[] = {
        {std::string("write FLOW\0X word 6\n", 20), 1, 11, "\\x00", "printable text"},
        {"read PUMP word\x1B[31m\n", 1, 15, "\\x1B", "only a tab is taken"},
        {"echo \"bell\x07\"\n", 1, 11, "\\x07", "written \\xNN in a quoted text"},
        {"read PUMP\rword\n", 1, 10, "\\x0D", "printable text"},
        {"read PUMP word\x7F\n", 1, 15, "\\x7F", "printable text"},
        // A control byte that comes in through a variable is refused where it would come in.
        {"set A \"a\\x00b\"\necho \"${A}\"\n", 2, 7, "${A}", "A holds \\x00"},
        {"echo " + std::string(4092, 'x') + "\n", 1, 1, "echo xxxxxxxxxxxx",
         "a line of at most 4096 bytes (this one holds 4097)"},
        // Doubling a variable: 1024, 2048, then past the line's bound at the second reference.
        {"set A " + std::string(1024, 'x') + "\n" + doubled + doubled, 3, 2055, "${A}",
         "a line of at most 4096 bytes with its variables expanded (A holds 2048)"},
    };
    for (const Refused& c : cases) {
        const ScriptResult result = Read(c.text);
        ASSERT_FALSE(result.errors.empty()) << scenario::Visible(c.text.substr(0, 40));
        const ParseError& error = result.errors[0];
        EXPECT_EQ(error.line, c.line) << error.text;
        EXPECT_EQ(error.column, c.column) << error.text;
        EXPECT_EQ(error.offending.compare(0, std::string(c.offending).size(), c.offending), 0) << error.offending;
        EXPECT_NE(error.expected.find(c.expected), std::string::npos) << error.expected;
        // The message shows the byte as \xNN, never the byte itself.
        for (char shown : scenario::FormatParseError(error)) {
            EXPECT_TRUE(shown == '\n' || static_cast<unsigned char>(shown) >= 0x20) << error.text;
        }
    }
}

TEST(UntrustedInput, DoublingAVariableStopsAtTheBoundQuickly) {
    std::string text = "set A xx\n";
    for (int i = 0; i < 29; ++i) text += "set A ${A}${A}\n";
    const ScriptResult result = Read(text);
    // 2, 4, ... 2048 fit; every line after is refused, A keeping 2048 bytes.
    ASSERT_EQ(result.errors.size(), 19u);
    EXPECT_EQ(result.errors[0].line, 12);
    EXPECT_EQ(result.errors[0].column, 2055);
    // Shown around the place, not in full.
    EXPECT_LT(scenario::FormatParseError(result.errors[0]).size(), 500u);
}

TEST(UntrustedInput, TakesTabsCrlfAndAByteOrderMark) {
    // Columns count from the first byte after the mark.
    const ScriptResult result = Read("\xEF\xBB\xBFread PUMP wrod\r\nread\tPUMP\tword\r\n\tread PUMP wurd  \r\n");
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0].line, 1);
    EXPECT_EQ(result.errors[0].column, 11);
    EXPECT_EQ(result.errors[0].offending, "wrod");
    EXPECT_EQ(result.errors[1].line, 3);
    EXPECT_EQ(result.errors[1].offending, "wurd");
    // A mark anywhere else is no mark.
    EXPECT_EQ(Read("read PUMP word\n\xEF\xBB\xBFread PUMP word\n").errors.size(), 1u);
}

TEST(UntrustedInput, ReadsNanAndTheInfinitiesAsReals) {
    const struct {
        const char* word;
        bool taken;
        double value;  // NAN for not-a-number
    } cases[] = {
        {"nan", true, NAN},       {"inf", true, HUGE_VAL}, {"+inf", true, HUGE_VAL}, {"-inf", true, -HUGE_VAL},
        {"-nan", false, 0},       {"NaN", false, 0},       {"infinity", false, 0},   {"-infinity", false, 0},
        {"1e999", false, 0},      {"-1e999", false, 0},    {"2.5", true, 2.5},       {"-1e-3", true, -0.001},
    };
    for (const auto& c : cases) {
        scenario::Token token;
        token.text = c.word;
        scenario::Value value;
        EXPECT_EQ(scenario::ParseLiteral(token, value), c.taken) << c.word;
        if (!c.taken) continue;
        EXPECT_EQ(value.kind, scenario::Value::Real) << c.word;
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(value.real)) << c.word;
        else EXPECT_EQ(value.real, c.value) << c.word;
    }
}

TEST(UntrustedInput, AnEscapedDollarIsNoVariable) {
    std::string expanded;
    std::vector<scenario::Token> tokens;
    ParseError error;
    ASSERT_TRUE(scenario::ExpandLine("echo \"\\${HOME} costs \\$5\"", {}, expanded, error));
    ASSERT_TRUE(scenario::Tokenize(expanded, tokens, error));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].text, "${HOME} costs $5");
}

// A name that is no regular file is refused before it is read, so that nothing blocks or runs
// without end; so is a file past its bound.
TEST(UntrustedInput, RefusesFilesThatAreNoRegularFilesOrTooBig) {
    const std::string folder = Temp("untrusted-files");
    std::filesystem::create_directories(folder);
    const std::string big = folder + "/big.qsc";
    WriteText(big, std::string(scenario::kMaxFileBytes + 1, '#'));
    struct Case {
        std::string path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {folder, "it is a folder"},
        {big, "it holds 4194305 bytes, more than the 4194304 a scenario or tag list may hold"},
    };
#if defined(_WIN32)
    cases.push_back({"NUL", "it is a device or a terminal, not a file"});
#else
    cases.push_back({"/dev/zero", "it is a device or a terminal, not a file"});
    const std::string fifo = folder + "/fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "it is a pipe, not a file"});
#endif
    for (const Case& c : cases) {
        scenario::ParserContext context;
        const ScriptResult result = scenario::ParseScriptFile(c.path, context);
        EXPECT_EQ(result.unreadable, c.reason) << c.path;
    }

    // Named by a scenario: refused at the line that names it.
    const std::string scenarioPath = folder + "/names.qsc";
    WriteText(scenarioPath, "read PUMP word\ntags big.qsc\n");
    scenario::ParserContext context;
    const ScriptResult result = scenario::ParseScriptFile(scenarioPath, context);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].line, 2);
    EXPECT_EQ(result.errors[0].column, 6);
    EXPECT_NE(result.errors[0].expected.find("it holds 4194305 bytes"), std::string::npos);

    // A file of the bound itself is read.
    const std::string line = "#" + std::string(4094, '-') + "\n";
    std::string full;
    while (full.size() + line.size() <= scenario::kMaxFileBytes) full += line;
    const size_t rest = scenario::kMaxFileBytes - full.size();
    if (rest > 0) full += "#" + std::string(rest - 1, '-');
    ASSERT_EQ(full.size(), scenario::kMaxFileBytes);
    WriteText(big, full);
    EXPECT_TRUE(scenario::ParseScriptFile(big, context).errors.empty());
}

// The tag lists a scenario names count towards its bounds each time it names one.
TEST(UntrustedInput, BoundsAReadingInAll) {
    const struct {
        std::string list;
        int lists;
        const char* expected;
    } cases[] = {
        {[] {
             std::string text;
             for (int i = 0; i < 70000; ++i) text += "#\n";
             return text;
         }(),
         3, "at most 200000 lines in all"},
        {[] {
             std::string text;
             for (int i = 0; i < 1000; ++i) text += "set V \"" + std::string(4000, 'v') + "\"\n";
             return text;
         }(),
         5, "at most 16777216 bytes in all"},
    };
    for (const auto& c : cases) {
        scenario::ParserContext context;
        context.readFile = [&c](const std::string&, std::string& text) {
            text = c.list;
            return true;
        };
        std::string text;
        for (int i = 0; i < c.lists; ++i) text += "tags list.tags\n";
        const ScriptResult result = Read(text + "read PUMP word\n", context);
        ASSERT_EQ(result.errors.size(), 1u) << c.expected;
        EXPECT_EQ(result.errors[0].file, "list.tags");
        EXPECT_NE(result.errors[0].expected.find(c.expected), std::string::npos) << result.errors[0].expected;
    }
}

// SCENARIOS.txt tells the integrator the bounds: each as the code has it.
TEST(UntrustedInput, TheBoundsAreDocumentedAsTheyAre) {
    std::ifstream in(QORHOST_SCENARIOS_TXT, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = document.find("Limits of what qorhost reads\n");
    ASSERT_NE(start, std::string::npos) << QORHOST_SCENARIOS_TXT;
    const std::string section = document.substr(start, document.find("\n\n\n", start) - start);
    const std::string bounds[] = {"line longer than " + std::to_string(scenario::kMaxLineBytes) + " bytes",
                                  "larger than " + std::to_string(scenario::kMaxFileBytes) + " bytes",
                                  "more than " + std::to_string(scenario::kMaxReadLines) + " lines",
                                  "more than " + std::to_string(scenario::kMaxReadBytes) + " bytes"};
    for (const std::string& bound : bounds) EXPECT_NE(section.find(bound), std::string::npos) << bound;
}

}  // namespace
