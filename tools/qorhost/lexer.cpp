#include "tools/qorhost/lexer.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace scenario {

bool ParseIntegerText(const std::string& text, int64_t& out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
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
        if (value > (uint64_t{1} << 40)) return false;  // far beyond any field of the records
    }
    out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return true;
}

bool ParseRealText(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char first = text[0];
    if (!((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.')) return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0;
}

bool IsIdentifier(const std::string& text) {
    const auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (text.empty() || !start(text[0])) return false;
    for (char c : text) {
        if (!start(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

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

std::string Spelling(const Token& token) { return token.quoted ? "\"" + token.text + "\"" : token.text; }

std::string FormatParseError(const ParseError& error) {
    std::ostringstream out;
    out << error.file << ":" << error.line;
    if (error.column > 0) out << ":" << error.column;
    out << ": found " << (error.offending == "end of line" ? error.offending : "'" + error.offending + "'")
        << ", expected " << error.expected << "\n";
    out << "    | " << error.text << "\n";
    if (error.column > 0) {
        const size_t width = error.offending == "end of line" ? 1 : error.offending.size();
        out << "    | " << std::string(static_cast<size_t>(error.column) - 1, ' ') << std::string(width, '^') << "\n";
    }
    if (!error.form.empty()) out << "    form: " << error.form << "\n";
    return out.str();
}

bool ExpandLine(const std::string& raw, const std::map<std::string, std::string>& variables, std::string& out,
                ParseError& error) {
    out.clear();
    bool quoted = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quoted && c == '\\' && i + 1 < raw.size()) {
            out += c;
            out += raw[++i];
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '#') break;
        if (c == '$' && i + 1 < raw.size() && raw[i + 1] == '{') {
            const size_t close = raw.find('}', i + 2);
            const std::string name = close == std::string::npos ? "" : raw.substr(i + 2, close - i - 2);
            auto found = variables.find(name);
            if (close == std::string::npos || found == variables.end()) {
                error.column = static_cast<int>(out.size()) + 1;
                error.offending = close == std::string::npos ? raw.substr(i) : raw.substr(i, close - i + 1);
                error.expected = close == std::string::npos
                                     ? "a variable reference closed by }"
                                     : "a variable defined before this line (set " + name +
                                           " VALUE) or on the command line (-D " + name + "=VALUE)";
                out += raw.substr(i);
                return false;
            }
            out += found->second;
            i = close;
            continue;
        }
        out += c;
    }
    const size_t first = out.find_first_not_of(" \t\r\n");
    const size_t last = out.find_last_not_of(" \t\r\n");
    out = first == std::string::npos ? "" : out.substr(first, last - first + 1);
    return true;
}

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
                if (c != '\\' || i >= line.size()) {
                    token.text += c;
                    continue;
                }
                const char e = line[i++];
                if (e == 'n') token.text += '\n';
                else if (e == 't') token.text += '\t';
                else if (e == 'x') {
                    int64_t byte = 0;
                    if (i + 2 > line.size() || !ParseIntegerText("0x" + line.substr(i, 2), byte)) {
                        error.column = static_cast<int>(i) - 1;
                        error.offending = line.substr(i - 2, 4);
                        error.expected = "\\x followed by two hex digits";
                        return false;
                    }
                    token.text += static_cast<char>(byte);
                    i += 2;
                } else token.text += e;  // \" and \\ and anything else: the character itself
            }
            if (!closed) {
                error.column = token.column;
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
