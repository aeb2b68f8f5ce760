#pragma once

// The words of a scenario line: variables expanded, the comment dropped, quoted texts
// unescaped, each word with its column; and the literals a word can spell.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scenario {

struct Token {
    std::string text;
    bool quoted = false;
    int column = 0;  // 1-based
};

// A literal as written: an integer (decimal or 0x hex), a real number or a quoted text.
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

// Expands ${NAME}, drops a # comment and trims; on a bad reference fills the error.
bool ExpandLine(const std::string& raw, const std::map<std::string, std::string>& variables, std::string& out,
                ParseError& error);
// Splits an expanded line into words; on a bad quoted text fills the error.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, ParseError& error);

}  // namespace scenario
