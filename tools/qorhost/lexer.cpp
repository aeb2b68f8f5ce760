/*
 * Turns one raw scenario line into words and literals. ExpandLine runs first: it drops a trailing
 * CR, rejects control bytes, substitutes ${NAME} references, cuts a # comment outside quotes and
 * trims, all within kMaxLineBytes. Tokenize then splits the result at spaces and tabs and
 * unescapes quoted texts, keeping each word's column. ParseLiteral sorts a word into text, integer
 * or real through ParseIntegerText and ParseRealText. A failure fills a ParseError whose column
 * points into the expanded line, and FormatParseError renders that error with a caret under the
 * column.
 */
#include "tools/qorhost/lexer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <cstring>

namespace scenario {

// Accepts an optional + or - sign, then either decimal digits or 0x/0X followed by hex digits, and
// nothing else. No spaces or empty digit run are allowed, so "", "-" and "0x" fail. Example:
// "-0x1F" gives -31. out is written only on success.
bool ParseIntegerText(const std::string& text, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Reached by an empty text, a lone sign or a bare 0x prefix.
    if (i >= text.size()) return false;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after every digit, so the unsigned arithmetic stays far from overflow. Exactly
        // 2^40 still passes, and one more fails.
        if (value > (uint64_t{1} << 40)) return false;  // far beyond any field of the records
    }
    // The 2^40 bound keeps the negation well inside int64_t.
    out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return true;
}

// Only the exact words nan, inf, +inf and -inf give non-finite values. strtod's other spellings,
// such as "NaN" or "infinity", fail the first-character check, and "-nan" or "-infinity" fail the
// isfinite test at the end.
bool ParseRealText(const std::string& text, double& out) {
    // Whole numbers of up to nine digits, the most common, without strtod (exact either way).
    const size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A sign and up to nine digits always fit int32_t (at most 999999999). The size test also
    // keeps "", "+" and "-" out of the fast path.
    if (text.size() > sign && text.size() - sign <= 9) {
        int32_t whole = 0;
        size_t i = sign;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) whole = whole * 10 + (text[i] - '0');
        // A non-digit, as in "12.5" or "1e3", stops the loop short of the end and sends the text
        // on to strtod.
        if (i == text.size() && !(text[0] == '-' && whole == 0)) {  // "-0" goes to strtod: a negative zero
            out = text[0] == '-' ? -whole : whole;
            return true;
        }
    }
    // Not-a-number and the infinities by these words only, so that a recorded value replays.
    if (text == "nan") out = std::numeric_limits<double>::quiet_NaN();
    else if (text == "inf" || text == "+inf") out = std::numeric_limits<double>::infinity();
    else if (text == "-inf") out = -std::numeric_limits<double>::infinity();
    if (text == "nan" || text == "inf" || text == "+inf" || text == "-inf") return true;
    if (text.empty()) return false;
    const char first = text[0];
    // Rejects leading white space, which strtod would skip, and any leading letter.
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')) return false;
    // errno is cleared first because strtod only ever sets it, to ERANGE for an out-of-range
    // value. Such a value fails, as do trailing characters and a non-finite result.
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(out);
}

// ASCII letters, digits and underscores, not starting with a digit. "" and "9a" fail, and "_9"
// passes.
bool IsIdentifier(const std::string& text) {
    const auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (text.empty() || !start(text[0])) return false;
    for (char c : text) {
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// out is reset first so no field of an earlier value survives. The order decides the kind. A
// quoted token is always Text, even "5". An integer spelling wins over a real one, so "10" is
// Integer with real 10.0. Only then do "1.5", "1e3" or "nan" become Real. On false, out keeps kind
// None but carries its spelling.
bool ParseLiteral(const Token& token, Value& out) {
    out = Value{};
    out.spelling = Spelling(token);
    if (token.quoted) {
        out.kind = Value::Text;
        out.text = token.text;
    } else if (ParseIntegerText(token.text, out.integer)) {
        out.kind = Value::Integer;
        out.real = static_cast<double>(out.integer);
    } else if (ParseRealText(token.text, out.real)) {
        out.kind = Value::Real;
    } else {
        return false;
    }
    return true;
}

// Puts a quoted token's text back between double quotes so a message shows it as a literal.
// Unquoted words come back unchanged.
std::string Spelling(const Token& token) { return token.quoted ? "\"" + token.text + "\"" : token.text; }

// Writes a header such as "run.qsc:12:7: found 'foo', expected a number". Then come the line, a
// caret line when a column is known, and the command's form when one is set. The words "end of
// line" are shown unquoted, since they describe the place rather than quote text.
std::string FormatParseError(const ParseError& error) {
    std::ostringstream out;
    out << error.file << ":" << error.line;
    if (error.column > 0) out << ":" << error.column;
    out << ": found " << (error.offending == "end of line" ? error.offending : "'" + error.offending + "'")
        << ", expected " << error.expected << "\n";
    // A long line is shown around the place only.
    const size_t around = 60;
    // Column 0 means the whole line: the window starts at byte 0 and no caret line is drawn.
    const size_t place = error.column > 0 ? static_cast<size_t>(error.column) - 1 : 0;
    size_t width = error.offending == "end of line" ? 1 : error.offending.size();
    // The window holds up to 60 bytes before the column and 60 after the offending text, which
    // itself counts for at most 60. Example: column 100, offending "abc", a 300-byte line. Then
    // place is 99, start is 39 and stop is 162, shown as "..." plus bytes 39 to 161 plus "...".
    const size_t start = place > around ? place - around : 0;
    const size_t stop = std::min(error.text.size(), place + std::min(width, around) + around);
    const std::string before = start > 0 ? "..." : "";
    out << "    | " << before << error.text.substr(start, stop - start) << (stop < error.text.size() ? "..." : "")
        << "\n";
    if (error.column > 0) {
        // Carets are clipped to the shown text but always number at least one. This covers an
        // end-of-line error whose column lies past the last byte.
        width = std::max<size_t>(1, std::min(width, stop > place ? stop - place : 1));
        // Indented by the leading "..." plus the bytes shown before the column. In the example
        // above that is 3 + 60 = 63 spaces, then "^^^".
        out << "    | " << std::string(before.size() + place - start, ' ') << std::string(width, '^') << "\n";
    }
    if (!error.form.empty()) out << "    form: " << error.form << "\n";
    return out.str();
}

namespace {

// A byte no scenario line holds: the C0 controls but the tab, and DEL.
bool IsControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F'; }

// Gives a four-character escape for a message. The 8-byte buffer holds it with its terminator.
std::string Hex(char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
    return hex;
}

// The error at the end of what was expanded so far, the rest of the line shown after it.
bool FailAt(const std::string& rest, const std::string& offending, const std::string& expected, std::string& out,
            ParseError& error) {
    // The column is taken from the expansion so far, before the rest is appended. It therefore
    // points at the first byte of that rest within out.
    error.column = static_cast<int>(out.size()) + 1;
    error.offending = offending;
    error.expected = expected;
    out += Visible(rest);
    return false;
}

}  // namespace

// Each control byte (a C0 byte other than tab, or DEL) becomes four characters and every other
// byte is copied, so the result can be longer than the input.
std::string Visible(const std::string& text) {
    std::string out;
    for (char c : text) out += IsControl(c) ? Hex(c) : std::string(1, c);
    return out;
}

bool ExpandLine(const std::string& raw, const std::map<std::string, std::string>& variables, std::string& out,
                ParseError& error) {
    out.clear();
    // A CR ending the line is the line ending of a file written with CRLF.
    const size_t end = !raw.empty() && raw.back() == '\r' ? raw.size() - 1 : raw.size();
    const std::string longest = std::to_string(kMaxLineBytes);
    // The written length, without its CR, is checked before any expansion.
    if (end > kMaxLineBytes) {
        // Too long to show: its start stands for it.
        out = Visible(raw.substr(0, 60)) + " ...";
        error.column = 1;
        error.offending = out;
        error.expected = "a line of at most " + longest + " bytes (this one holds " + std::to_string(end) + ")";
        return false;
    }
    const std::string tooLong = "a line of at most " + longest + " bytes with its variables expanded";
    bool quoted = false;
    for (size_t i = 0; i < end; ++i) {
        const char c = raw[i];
        if (IsControl(c)) {
            return FailAt(raw.substr(i, end - i), Hex(c),
                          "printable text (a control byte such as NUL is written \\xNN in a quoted text; "
                          "only a tab is taken, as white space)",
                          out, error);
        }
        // The quote state here only decides where # starts a comment. An escaped quote is consumed
        // together with its backslash below, so it never toggles the state.
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '#') break;
        // An escape keeps its backslash for Tokenize: \" stays inside the text, \$ is no reference.
        const bool escape = quoted && c == '\\' && i + 1 < end && !IsControl(raw[i + 1]);
        if (!escape && c == '$' && i + 1 < end && raw[i + 1] == '{') {
            // The first } after ${ closes the reference, and the name between may be empty. "${"
            // with no } before the line's end is reported with the whole rest of the line as the
            // offending text.
            const size_t close = raw.find('}', i + 2);
            const bool closed = close != std::string::npos && close < end;
            const std::string name = closed ? raw.substr(i + 2, close - i - 2) : "";
            const std::string reference = closed ? raw.substr(i, close - i + 1) : raw.substr(i, end - i);
            auto found = variables.find(name);
            if (!closed || found == variables.end()) {
                return FailAt(raw.substr(i, end - i), Visible(reference),
                              !closed ? "a variable reference closed by }"
                                      : "a variable defined before this line (set " + name +
                                            " VALUE) or on the command line (-D " + name + "=VALUE)",
                              out, error);
            }
            // The value is inserted as is and never scanned again. A # or " inside it neither ends
            // the line nor changes the quote state here.
            const std::string& value = found->second;
            for (char inside : value) {
                if (IsControl(inside)) {
                    return FailAt(raw.substr(i, end - i), reference,
                                  "a variable without control bytes (" + name + " holds " + Hex(inside) + ")", out,
                                  error);
                }
            }
            // Checked before appending, so out never grows past kMaxLineBytes.
            if (out.size() + value.size() > kMaxLineBytes) {
                return FailAt(raw.substr(i, end - i), reference,
                              tooLong + " (" + name + " holds " + std::to_string(value.size()) + ")", out, error);
            }
            out += value;
            // Jumps to the }, and the loop's ++i then moves past it.
            i = close;
            continue;
        }
        // An escape copies two bytes at once, the backslash and the byte after it, and the index
        // advances past both.
        const size_t width = escape ? 2 : 1;
        if (out.size() + width > kMaxLineBytes) return FailAt(raw.substr(i, end - i), raw.substr(i, width), tooLong, out, error);
        out += raw.substr(i, width);
        i += width - 1;
    }
    // Trimming comes last, so blanks before a # comment go too, and a line of only blanks or a
    // comment becomes "". Error columns above count in the untrimmed expansion, while Tokenize's
    // columns count in this trimmed text.
    const size_t first = out.find_first_not_of(" \t");
    const size_t last = out.find_last_not_of(" \t");
    out = first == std::string::npos ? "" : out.substr(first, last - first + 1);
    return true;
}

namespace {

// The escapes of a quoted text, as C writes them, and \$ for a dollar sign that starts no
// variable (recordings write it so). \xHH is read apart.
constexpr char kSimpleEscapes[] = "rnt\\\"0$";
// Paired index by index with kSimpleEscapes: the escape letter at position k yields the byte at
// position k. The letter 0 thus gives a NUL byte, held inside the array.
constexpr char kSimpleEscapeBytes[] = "\r\n\t\\\"\0$";
const char* const kEscapesExpected =
    "an escape: \\r \\n \\t \\\\ \\\" \\0 \\xHH or \\$ (write a backslash itself as \\\\)";

}  // namespace

// Appends to tokens without clearing them. Words are split at spaces and tabs only. A quote starts
// a quoted text only at the start of a word, so abc"d is one plain word. Each column is 1-based in
// line.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, ParseError& error) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        Token token;
        token.column = static_cast<int>(i) + 1;
        if (line[i] == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash that ends the line is kept as a plain byte. The text is then
                // unclosed and fails below.
                if (c != '\\' || i >= line.size()) {
                    token.text += c;
                    continue;
                }
                const char e = line[i++];
                const char* simple = std::strchr(kSimpleEscapes, e);
                // strchr also matches the array's terminator when e is NUL, so that case must be
                // excluded.
                if (e != '\0' && simple != nullptr) {
                    token.text += kSimpleEscapeBytes[simple - kSimpleEscapes];
                } else if (e == 'x') {
                    int64_t byte = 0;
                    // Exactly two hex digits must follow, so "\x4" and "\xg1" fail. The two digits
                    // with a 0x prefix give a byte from 0 to 255.
                    const bool twoDigits = i + 2 <= line.size() && std::isxdigit(static_cast<unsigned char>(line[i])) &&
                                           std::isxdigit(static_cast<unsigned char>(line[i + 1]));
                    if (!twoDigits || !ParseIntegerText("0x" + line.substr(i, 2), byte)) {
                        // i is just past the x, so the backslash sits at index i - 2, which is
                        // column i - 1. The offending text is up to four bytes starting at the
                        // backslash.
                        error.column = static_cast<int>(i) - 1;
                        error.offending = line.substr(i - 2, std::min<size_t>(4, line.size() - (i - 2)));
                        error.expected = "\\x followed by two hex digits";
                        return false;
                    }
                    token.text += static_cast<char>(byte);
                    i += 2;
                } else {
                    error.column = static_cast<int>(i) - 1;
                    error.offending = line.substr(i - 2, 2);
                    error.expected = kEscapesExpected;
                    return false;
                }
            }
            if (!closed) {
                error.column = token.column;
                // The offending text runs from the opening quote to the end of the line.
                error.offending = line.substr(static_cast<size_t>(token.column) - 1);
                error.expected = "a closing \" for this text";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') token.text += line[i++];
        }
        tokens.push_back(token);
    }
    return true;
}

}  // namespace scenario
