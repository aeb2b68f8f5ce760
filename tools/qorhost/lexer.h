#pragma once

// The words of a scenario line: variables expanded, the comment dropped, quoted texts
// unescaped, each word with its column; and the literals a word can spell.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scenario {

// Bounds on what qorhost reads: scenarios and tag lists come from the plant and are taken as
// untrusted. Generous for real use; SCENARIOS.txt documents them.
// A line, as written and with its variables expanded; so no variable grows past it either.
constexpr size_t kMaxLineBytes = 4096;
// A scenario or tag list file.
constexpr size_t kMaxFileBytes = size_t{4} << 20;
// A scenario with the tag lists it names (each time it names one): lines in all, and their
// bytes with variables expanded.
constexpr int kMaxReadLines = 200000;
constexpr size_t kMaxReadBytes = size_t{16} << 20;

struct Token {
    std::string text;
    bool quoted = false;
    int column = 0;  // 1-based
};

// A literal as written: an integer (decimal or 0x hex), a real number (nan, inf and -inf
// included) or a quoted text.
struct Value {
    enum Kind { None, Integer, Real, Text } kind = None;
    int64_t integer = 0;
    double real = 0.0;  // also set for integers
    std::string text;   // the text of a quoted literal
    std::string spelling;
};

// What a line fails on: where, the offending text, and what was expected there.
struct ParseError {
    std::string file;
    int line = 0;
    int column = 0;          // 1-based, in the expanded line; 0 when the whole line is meant
    std::string text;        // the line as written (variables expanded)
    std::string offending;   // the text found, or "end of line"
    std::string expected;    // what would have been accepted there
    std::string form;        // the syntax of the command, when the command was recognised
};

// Renders an error the way the bench prints it: file:line, the line with a caret, the expectation.
std::string FormatParseError(const ParseError& error);

bool ParseIntegerText(const std::string& text, int64_t& out);
bool ParseRealText(const std::string& text, double& out);
bool IsIdentifier(const std::string& text);
// The literal a word spells; false when it spells none.
bool ParseLiteral(const Token& token, Value& out);
// A token as it was written, quotes included.
std::string Spelling(const Token& token);

// A text with its control bytes shown as \xNN, for a message.
std::string Visible(const std::string& text);

// Expands ${NAME}, drops a # comment and trims; fills the error on a bad reference, a control
// byte (a tab is white space; a CR ending the line is its CRLF ending) or a line past
// kMaxLineBytes, as written or expanded.
bool ExpandLine(const std::string& raw, const std::map<std::string, std::string>& variables, std::string& out,
                ParseError& error);
// Splits an expanded line into words; on a bad quoted text fills the error.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, ParseError& error);

}  // namespace scenario
