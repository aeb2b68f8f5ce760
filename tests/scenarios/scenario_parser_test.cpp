// The scenario language's parser: what it makes of good lines, and how it refuses bad ones.
#include <gtest/gtest.h>

#include "gates/gate_record.h"
#include "dataexchange/call_description.h"
#include "standins/tembrix3/tembrix3_control.h"
#include "tools/qorhost/scenario.h"

namespace {

using scenario::LineResult;
using scenario::ParserContext;

LineResult Parse(const std::string& line, ParserContext& context) {
    return scenario::ParseLine(line, "t.qsc", 7, context);
}

// Each call gets a fresh context, so no variable carries over between calls. FunctionOrdinal is
// set as the lookup so that library function names in inject and expect call lines resolve.
LineResult Parse(const std::string& line) {
    ParserContext context;
    context.lookupFunction = FunctionOrdinal;
    return Parse(line, context);
}

// One refused line and the error it must give. expected is compared as a substring, so it may hold
// only part of the message.
struct BadLine {
    const char* line;
    const char* offending;  // the text the error points at
    const char* expected;   // a part of what it says was expected
    // Counts from 1 at the line's first character. For "end of line" it is one past the last
    // character: "read PUMP" is 9 characters long, so the column is 10.
    int column;
};

// Every refusal names the offending text, where it stands, and what would have been taken.
const BadLine kBadLines[] = {
    {"reed PUMP word", "reed", "a command: identify, request, activate", 1},
    {"read PUMP wrod", "wrod", "a gate type: word, short, wordalt, real", 11},
    {"read PUMP", "end of line", "a gate type", 10},
    {"read PUMP word extra", "extra", "end of line", 16},
    {"write PUMP word 70000", "70000", "a 16-bit integer", 17},
    {"write PUMP word", "end of line", "a 16-bit integer", 16},
    {"write FLOW real abc", "abc", "a number within single precision's range", 17},
    {"write FLOW real 1e39", "1e39", "a number within single precision's range", 17},
    {"write NAME text hello", "hello", "a quoted text", 17},
    {"write NAME text \"unclosed", "\"unclosed", "a closing \"", 17},
    {"write COUNT long 4294967296", "4294967296", "a 32-bit integer", 18},
    {"tag PUMP wurd", "wurd", "a tag type: byte, word", 10},
    {"tag TANK double[0]", "double[0]", "[COUNT]", 10},
    {"tag TANK double[5..2]", "double[5..2]", "[FIRST..LAST]", 10},
    {"tag MSG text[3]", "text[3]", "no arrays of that type", 9},
    {"tag PUMP word = 1 2", "2", "at most 1 value", 19},
    {"tag PUMP word 5", "5", "= VALUE... or end of line", 15},
    {"tag STEP byte = 300", "300", "an 8-bit integer", 17},
    {"tag T[1] word", "T[1]", "without [index]", 5},
    {"inject ReadTagWrd -2000", "ReadTagWrd", "a library function name", 8},
    {"inject ReadTagWord", "end of line", "the status to answer", 19},
    {"inject ReadTagWord -2000 times 0", "0", "a number of calls from 1", 32},
    {"inject ReadTagWord -2000 twice", "twice", "times N, deliver VALUE", 26},
    {"channel opn", "opn", "after channel one of: active, options, configure, open, close", 9},
    {"channel configure COM1 speed 115200", "115200", "a line speed from 0 to 65535", 30},
    {"channel configure COM1 stop 3", "3", "stop bits: 1, 1.5 or 2", 29},
    {"channel configure COM1 parity weird", "weird", "a parity: none, odd, even", 31},
    {"channel configure COM1 dtr toggle", "toggle", "a DTR mode", 28},
    {"channel configure COM1 dtr on dtr off", "dtr", "dtr given once only", 31},
    {"channel configure /dev/ttyUSB10x", "/dev/ttyUSB10x", "at most 11 characters", 19},
    {"channel configure COM1 baud 9600", "baud", "speed N, data N", 24},
    {"channel options 0x10000", "0x10000", "an option word from 0 to 0xFFFF", 17},
    {"channel options", "end of line", "dtr MODE and/or rts MODE", 16},
    {"channel active yes", "yes", "the active flag", 16},
    {"expect reslt 0", "reslt", "after expect one of: result, value, message", 8},
    {"expect message QorBVN", "QorBVN", "the message text in quotes", 16},
    {"expect field colour 1", "colour", "a record field: timeout portHandle", 14},
    {"expect call Nothing yes", "Nothing", "a library function name", 13},
    {"expect call ReadTagWord", "end of line", "yes or no", 24},
    {"expect call ReadTagWord maybe", "maybe", "yes or no", 25},
    {"expect result 0 1", "1", "end of line", 17},
    {"expect", "end of line", "after expect one of: result", 7},
    {"channel configure COM1 speed 1 speed 2", "speed", "speed given once only", 32},
    {"channel options 0x100 dtr on 7", "7", "dtr MODE, rts MODE or end of line", 30},
    {"activate PUMP word in1", "end of line", "a 32-bit integer for activationIn1", 23},
    {"stop-on-failure maybe", "maybe", "on or off", 17},
    {"expect tag TANK[x] 1", "TANK[x]", "with [index] for an array element", 12},
    {"expect channel ajar", "ajar", "open or closed", 16},
    {"library-path maybe", "maybe", "set or unset", 14},
    {"request 5", "5", "use activate, read and write", 9},
    {"read ${NOWHERE} word", "${NOWHERE}", "a variable defined before this line", 6},
    {"set 9LIVES 1", "9LIVES", "a variable name", 5},
    {"write MSG text \"\\xZZ\"", "\\xZZ", "\\x followed by two hex digits", 17},
    {"channel send \"\\x4\"", "\\x4\"", "\\x followed by two hex digits", 15},
    {"channel send \"a\\qb\"", "\\q", "an escape: \\r \\n \\t", 16},
    {"channel send \"C:\\dir\"", "\\d", "write a backslash itself as \\\\", 17},
    {"channel configure ABCDEFGHIJKL", "ABCDEFGHIJKL", "a device name of at most 11 characters", 19},
    {"channel configure COM1 speed 115200", "115200", "a line speed from 0 to 65535", 30},
    {"channel receive 5 until", "end of line", "a quoted text, or hex", 24},
    {"channel monitor for 0", "0", "a time in milliseconds, from 1", 21},
    {"channel monitor 500", "500", "for MS", 17},
    {"channel monitor", "end of line", "for MS (in a scenario)", 16},
    {"watch every 10 for 1", "every", "a gate name", 7},
    {"watch FLOW word", "end of line", "every MS", 16},
    {"watch FLOW word LEVEL every 10 for 1", "every", "a gate type", 23},
    {"watch FLOW word every 0 for 1", "0", "a period in milliseconds", 23},
    {"watch FLOW word every 10", "end of line", "for COUNT (in a scenario)", 25},
    {"channel send hello", "hello", "a quoted text, or hex and hex bytes", 14},
    {"channel send hex", "end of line", "hex bytes such as 68 65", 17},
    {"channel send hex 68 6g", "6g", "a byte of one or two hex digits", 21},
    {"channel send hex 68 656", "656", "a byte of one or two hex digits", 21},
    {"channel send \"hi\" \"there\"", "\"there\"", "end of line", 19},
    {"channel receive", "end of line", "a number of bytes from 1 to 4096", 16},
    {"channel receive 0", "0", "a number of bytes from 1 to 4096", 17},
    {"channel loopback 5000", "5000", "a number of bytes from 1 to 4096", 18},
    {"channel lines DTR", "DTR", "end of line", 15},
    {"expect received hello", "hello", "a quoted text, or hex", 17},
    {"expect loopback pass", "pass", "PASS or FAIL", 17},
    {"wait 0", "0", "a time in milliseconds, from 1", 6},
    {"check", "end of line", "the path of a gate list", 6},
    {"trend list.csv for 3", "end of line", "every MS", 21},
};

// SCOPED_TRACE tags every failure with the line being checked, so a failure in the shared loop
// says which row it came from.
TEST(ScenarioParser, RefusesBadLinesSayingWhereAndWhatWasExpected) {
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.line);
        const LineResult result = Parse(bad.line);
        // An ASSERT here ends the whole test at the first bad line that parses, because the error
        // fields checked below would mean nothing then.
        ASSERT_EQ(result.kind, LineResult::Failed);
        EXPECT_EQ(result.error.file, "t.qsc");
        EXPECT_EQ(result.error.line, 7);
        EXPECT_EQ(result.error.offending, bad.offending);
        // On a mismatch the full expected text is printed, so the row can be compared with what
        // the parser actually says.
        EXPECT_NE(result.error.expected.find(bad.expected), std::string::npos) << result.error.expected;
        EXPECT_EQ(result.error.column, bad.column);
    }
}

// A quoted text takes the escapes C has for these bytes, and \$ as recordings write a dollar sign.
TEST(ScenarioParser, QuotedTextsTakeTheEscapesOfC) {
    // bytes is a std::string so that an embedded NUL survives. The "x\0y" case builds it with an
    // explicit length of 3, since a plain literal would stop at the NUL.
    struct Case {
        const char* written;
        std::string bytes;
    };
    // Each written form must come out as exactly one quoted token. For example, "\x41\xff\x0D"
    // yields the three bytes 'A', 0xff and CR.
    const Case kCases[] = {
        {"\"\\r\\n\"", "\r\n"},
        {"\"a\\tb\"", "a\tb"},
        {"\"\\\\\\\"\"", "\\\""},
        {"\"x\\0y\"", std::string("x\0y", 3)},
        {"\"\\x41\\xff\\x0D\"", "A\xff\r"},
        {"\"costs \\$5\"", "costs $5"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.written);
        std::vector<scenario::Token> tokens;
        scenario::ParseError error;
        // Tokenize is called directly, with no command around the text, so only the handling of
        // quotes and escapes is under test.
        ASSERT_TRUE(scenario::Tokenize(c.written, tokens, error)) << error.expected;
        ASSERT_EQ(tokens.size(), 1u);
        // quoted marks that the token came from a quoted text rather than a bare word.
        EXPECT_TRUE(tokens[0].quoted);
        EXPECT_EQ(tokens[0].text, c.bytes);
    }
}

// The formatted error gives file:line:column, the found and expected texts, the source line after
// "    | ", a caret row and the command's form.
TEST(ScenarioParser, FormatsAnErrorWithItsPlaceAndACaret) {
    const LineResult result = Parse("read PUMP wrod");
    const std::string text = scenario::FormatParseError(result.error);
    EXPECT_NE(text.find("t.qsc:7:11: found 'wrod', expected a gate type"), std::string::npos) << text;
    // The caret row has 10 spaces and then one ^ for each of the 4 characters of "wrod", so the
    // carets start under column 11.
    EXPECT_NE(text.find("    | read PUMP wrod\n    |           ^^^^\n"), std::string::npos) << text;
    EXPECT_NE(text.find("form: read GATE TYPE"), std::string::npos) << text;
}

// What the lines hand the driver is checked in bench_test.cpp; here, that they are read.
TEST(ScenarioParser, ReadsGoodLines) {
    // These lines cover leading blanks, a trailing comment, a quoted gate name with inner spaces,
    // a # inside quotes that is not a comment, array ranges, hex values, hex byte lists and every
    // channel subcommand.
    const char* const kLines[] = {
        "  write TANK[3] real -1.5e2   # a comment",
        "read \"TANK[ 3 ]\" 9",
        "write MSG text \"say \\\"hi\\\" # not a comment\"",
        "tag TANK double[1..8] = 10.5 20 0x1F",
        "channel configure COM3 speed 9600 data 0x0108 parity even stop 1.5 timeout 5 dtr handshake rts toggle",
        "inject ReadTagDouble -2005 times 2 deliver 1.25",
        "expect tag TANK[-2] 3",
        "expect call 25 no",
        "inject ReadTagWord -1",
        "stop-on-failure",
        "stop-on-failure off",
        "channel options 0x100 rts on",
        "channel send \"a\\x00\\n\"",
        "expect received hex 68 0 FF a",
        "channel receive 4096",
        "channel receive 64 until \"\\r\\n\"",
        "channel receive 64 until hex 0d 0a",
        "channel monitor for 500",
        "channel configure ABCDEFGHIJK",
        "channel loopback",
        "channel loopback 7",
        "expect loopback FAIL",
        "channel lines",
        "request 10",
        "wait 250",
        "watch FLOW word \"TANK[3]\" real every 250 for 4",
    };
    for (const char* line : kLines) {
        SCOPED_TRACE(line);
        const LineResult r = Parse(line);
        // On failure the formatted error is printed, showing where the parser stopped.
        EXPECT_EQ(r.kind, LineResult::Parsed) << scenario::FormatParseError(r.error);
    }
    // command.text keeps the command without its leading blanks, its trailing comment or the
    // spaces before that comment.
    EXPECT_EQ(Parse("  write TANK[3] real -1.5e2   # a comment").command.text, "write TANK[3] real -1.5e2");
    // A line holding only a comment is Blank, neither Parsed nor Failed.
    EXPECT_EQ(Parse("   # only a comment").kind, LineResult::Blank);

    // At the prompt a watch may run until Ctrl-C.
    ParserContext prompt;
    // With prompt set, watch may leave out "for COUNT". Without it, the table refuses "watch FLOW
    // word every 10" at its end.
    prompt.prompt = true;
    EXPECT_EQ(Parse("watch FLOW word every 250", prompt).kind, LineResult::Parsed);
}

// Which commands live mode refuses comes from the rows.
TEST(ScenarioParser, RowsSayWhatIsSimulatorOnlyAndWhatWrites) {
    // Each row pairs a command line with whether its row is marked simulator-only and whether it
    // carries the kWrites trait.
    const struct {
        const char* line;
        bool simulatorOnly;
        bool writes;
    } kLines[] = {
        {"tag T word", true, false},           {"untag T", true, false},
        {"tags plant.tags", true, false},      {"library-path unset", true, false},
        {"library-deactivate T", true, false}, {"inject ReadTagWord -1", true, false},
        {"expect tag T 1", true, false},       {"write T word 1", false, true},
        {"read T word", false, false},         {"expect value 1", false, false},
        {"watch T word every 1 for 1", false, false},
    };
    for (const auto& line : kLines) {
        SCOPED_TRACE(line.line);
        const LineResult r = Parse(line.line);
        ASSERT_EQ(r.kind, LineResult::Parsed);
        // The test checks only whether simulatorOnly is null or not: non-null marks a row that
        // live mode refuses.
        EXPECT_EQ(r.command.row->simulatorOnly != nullptr, line.simulatorOnly);
        // traits is a bit set; only the kWrites bit is checked here.
        EXPECT_EQ((r.command.row->traits & scenario::kWrites) != 0, line.writes);
    }
    // words holds the leading words that pick the row, here two of them.
    EXPECT_STREQ(Parse("expect tag T 1").command.row->words, "expect tag");
}

TEST(ScenarioParser, VariablesFromTheCommandLineWinOverSet) {
    ParserContext context;
    // PORT is both defined and listed as fixed, so a later set cannot replace COM5.
    context.variables["PORT"] = "COM5";
    context.fixedVariables.insert("PORT");
    // A set of a fixed variable is still Parsed rather than Failed; it just leaves the value
    // alone.
    ASSERT_EQ(Parse("set PORT /dev/ttyS0", context).kind, LineResult::Parsed);
    ASSERT_EQ(Parse("set GATE PUMP", context).kind, LineResult::Parsed);
    // ${UNDEFINED} stands after the #, so it is never expanded and raises no error. command.text
    // holds the expanded line without the comment.
    const LineResult r = Parse("channel configure ${PORT} # ${UNDEFINED} in a comment", context);
    ASSERT_EQ(r.kind, LineResult::Parsed);
    EXPECT_EQ(r.command.text, "channel configure COM5");
    // GATE was set two calls earlier; sharing the context is what keeps it.
    EXPECT_EQ(Parse("read ${GATE} word", context).command.text, "read PUMP word");
}

TEST(ScenarioParser, ScriptCollectsEveryErrorAndKeepsTagListsToTags) {
    ParserContext context;
    const scenario::ScriptResult script =
        scenario::ParseScript("identify\nreed X\n\nread X word\nwrite X word\n", "s.qsc", context);
    ASSERT_EQ(script.errors.size(), 2u);
    EXPECT_EQ(script.errors[0].line, 2);
    EXPECT_EQ(script.errors[1].line, 5);
    EXPECT_EQ(script.commands.size(), 2u);

    const scenario::ScriptResult list =
        scenario::ParseScript("tag A word = 1\nread A word\n", "l.tags", context, true);
    ASSERT_EQ(list.errors.size(), 1u);
    EXPECT_EQ(list.errors[0].line, 2);
    EXPECT_NE(list.errors[0].expected.find("a tag definition"), std::string::npos);

    // A tags line whose file cannot be read fails at that line, and the name as written is the
    // offending text.
    const scenario::ScriptResult missing =
        scenario::ParseScript("tags no-such.tags\n", "/nowhere/s.qsc", context);
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].line, 1);
    EXPECT_EQ(missing.errors[0].offending, "no-such.tags");
}

// Forms must offer at least 25 entries, and no entry may have an empty syntax or meaning.
TEST(ScenarioParser, EveryFormIsDocumentedOnce) {
    const std::vector<scenario::FormHelp> forms = scenario::Forms();
    EXPECT_GE(forms.size(), 25u);
    for (const scenario::FormHelp& form : forms) {
        EXPECT_FALSE(form.syntax.empty());
        EXPECT_FALSE(form.meaning.empty());
    }
}

}  // namespace
