// RFC 4180 fields: a small reader for gate lists and a writer for log rows.
#include "tools/qorhost/csv.h"

#include <algorithm>
#include <cstdio>

#include "tools/qorhost/events.h"
#include "tools/qorhost/lexer.h"

namespace scenario {

namespace {

// A blank is only a space or a tab; a line break is never a blank, so the skipping and trimming of
// blanks stays inside one line.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A control byte is any byte below 0x20 other than the tab, or DEL. The carriage return counts as
// one, so callers that accept a CR ahead of an LF must test for it themselves.
bool IsControlByte(char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F'; }

// Writes the byte as \x and two uppercase hex digits; for example 0x07 gives \x07. The buffer of 8
// holds those 4 characters and the terminating NUL.
std::string HexByte(unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    return hex;
}

}  // namespace

// Only commas and semicolons outside quotes count, up to the first '#' or line break. A tie, or
// neither one, gives ','. For example "a;b,c" counts one of each and gives ','. A "" inside quotes
// flips quoted twice, so it leaves the state as it was.
char CsvSeparator(const std::string& headerLine) {
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (char c : headerLine) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '#' || c == '\n') break;
        commas += c == ',';
        semicolons += c == ';';
    }
    return semicolons > commas ? ';' : ',';
}

bool ReadCsvRecord(const std::string& text, size_t& pos, int& line, char separator, size_t maxBytes,
                   CsvRecord& record, CsvError& error) {
    record.line = 0;
    size_t lineStart = pos;
    // The column is a 1-based byte offset from lineStart. lineStart moves at each line break read
    // inside quotes, so a column counts within its own physical line. The fields are cleared so
    // that a caller never sees a half-read record.
    const auto fail = [&](size_t at, const std::string& offending, const std::string& expected) {
        error.line = line;
        error.column = static_cast<int>(at - lineStart) + 1;
        error.offending = offending;
        error.expected = expected;
        record.fields.clear();
        return false;
    };
    // The fields of the caller's record are filled again in place: a list of thousands of
    // records is read without making its fields' storage anew for each.
    size_t used = 0;
    // Each pass reads one record, which can span several lines inside quotes. A line with no
    // field, only blanks or a comment, ends its pass without returning, so the next line is read.
    while (pos < text.size()) {
        ++line;
        lineStart = pos;
        const size_t recordStart = pos;
        record.line = line;
        // Fields past used, left from an earlier and longer record, keep their storage until the
        // resize on success.
        used = 0;
        bool content = false;  // the line holds a field, not only blanks and a comment
        bool atEnd = false;    // the record's line ending has been read
        while (!atEnd) {
            // The vector grows only when this record has more fields than any record read into it
            // before.
            if (used == record.fields.size()) record.fields.emplace_back();
            CsvField& field = record.fields[used++];
            field.text.clear();
            field.quoted = false;
            while (pos < text.size() && IsBlank(text[pos])) ++pos;
            field.line = line;
            // The column is taken after leading blanks, so it points at the field's first
            // character or its opening quote.
            field.column = static_cast<int>(pos - lineStart) + 1;
            if (pos < text.size() && text[pos] == '"') {
                field.quoted = true;
                content = true;
                const int openLine = line;
                const size_t openColumn = pos;
                ++pos;
                for (;;) {
                    if (pos >= text.size()) {
                        // An unterminated quote is reported at the opening quote's line, not at
                        // the end of the text.
                        line = openLine;
                        lineStart = recordStart;
                        return fail(openColumn, "a quoted field", "its closing \" before the end of the file");
                    }
                    const char c = text[pos];
                    if (c == '"') {
                        // A doubled quote stands for one quote and does not close the field:
                        // "a""b" gives a"b.
                        if (pos + 1 < text.size() && text[pos + 1] == '"') {
                            field.text += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    // A line break inside quotes belongs to the field. It still advances the line
                    // count, and later columns count from the new line.
                    if (c == '\n') {
                        ++line;
                        lineStart = pos + 1;
                    } else if (IsControlByte(c) && c != '\r') {
                        return fail(pos, Visible(std::string(1, c)), "no control byte inside a quoted field");
                    }
                    field.text += c;
                    ++pos;
                    // The size is checked at every byte inside quotes, so a quote that is never
                    // closed stops at maxBytes plus one byte rather than running on to the end of
                    // the file.
                    if (pos - recordStart > maxBytes) {
                        return fail(pos - 1, "a record of more than " + std::to_string(maxBytes) + " bytes",
                                    "at most " + std::to_string(maxBytes) + " bytes in a record");
                    }
                }
                // A CR LF inside quotes is a line break; keep it as LF.
                std::string kept;
                // Only a CR that is directly followed by an LF is dropped: "a\r\nb" becomes
                // "a\nb", and a lone CR stays.
                for (size_t i = 0; i < field.text.size(); ++i) {
                    if (!(field.text[i] == '\r' && i + 1 < field.text.size() && field.text[i + 1] == '\n')) kept += field.text[i];
                }
                field.text = kept;
                while (pos < text.size() && IsBlank(text[pos])) ++pos;
            } else {
                const size_t start = pos;
                while (pos < text.size()) {
                    const char c = text[pos];
                    // A quote met here stops the field so that it can be refused just below; a
                    // quote is allowed only around a whole field.
                    if (c == separator || c == '\n' || c == '#' || c == '"') break;
                    // A CR ends the field only ahead of an LF or at the end of the text. A lone CR
                    // in the middle of a line reaches the control-byte check and is refused.
                    if (c == '\r' && (pos + 1 == text.size() || text[pos + 1] == '\n')) break;
                    if (IsControlByte(c)) {
                        return fail(pos, Visible(std::string(1, c)), "no control byte (a field with one goes in quotes)");
                    }
                    ++pos;
                }
                field.text.assign(text, start, pos - start);
                if (pos < text.size() && text[pos] == '"') {
                    return fail(pos, "\"", "a quote only around a whole field (write it as \"...\"\"...\")");
                }
                while (!field.text.empty() && IsBlank(field.text.back())) field.text.pop_back();
                content = content || !field.text.empty();
            }
            if (pos - recordStart > maxBytes) {
                return fail(pos, "a record of more than " + std::to_string(maxBytes) + " bytes",
                            "at most " + std::to_string(maxBytes) + " bytes in a record");
            }
            // A separator always starts another field, even an empty one, so a,, gives three
            // fields. It also marks the line as holding content, so a line of just , is a record
            // of two empty fields.
            if (pos < text.size() && text[pos] == separator) {
                ++pos;
                content = true;
                continue;
            }
            if (pos < text.size() && text[pos] == '#') {
                while (pos < text.size() && text[pos] != '\n') ++pos;
            }
            if (pos < text.size() && text[pos] == '\r' && (pos + 1 == text.size() || text[pos + 1] == '\n')) ++pos;
            // Only text after a closing quote can reach here, as in "a"b, since an unquoted field
            // stops only at the separator, the line's end, '#' or a refused quote.
            if (pos < text.size() && text[pos] != '\n') {
                return fail(pos, Visible(text.substr(pos, 1)),
                            std::string("'") + separator + "' or the end of the line after a quoted field");
            }
            // The LF is consumed. A last record with no line ending still ends cleanly at the end
            // of the text.
            if (pos < text.size()) ++pos;
            atEnd = true;
        }
        if (content) {
            record.fields.resize(used);
            return true;
        }
    }
    // The text ran out on blank or comment-only lines, so there is no record to return.
    record.fields.clear();
    return false;
}

namespace {
// Most fields are printable ASCII that needs neither quotes nor escapes: they go as they are.
bool PlainCsvField(const std::string& text) {
    // Plain means printable ASCII other than the space, the quote, the comma and the semicolon.
    // Any other byte sends the text through CsvFieldText.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c > 0x20 && c < 0x7F && c != '"' && c != ',' && c != ';'; });
}
}  // namespace

void AppendCsvField(std::string& out, const std::string& text) {
    // A plain field is appended directly, without building the copy that CsvFieldText returns.
    if (PlainCsvField(text)) out += text;
    else out += CsvFieldText(text);
}

std::string CsvFieldText(const std::string& text) {
    if (PlainCsvField(text)) return text;
    std::string out;
    // A blank at either end forces quotes so that a reader's trimming keeps it: " a" is written as
    // " a" with quotes around it.
    bool quote = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        // A byte that starts no valid UTF-8 sequence, or a control byte other than the tab, is
        // written as \xHH, one byte at a time. A line break is therefore written as \x0A, and an
        // escape by itself never adds quotes.
        if (length == 0 || (length == 1 && IsControlByte(static_cast<char>(c)) && c != '\t')) {
            out += HexByte(c);
            ++i;
            continue;
        }
        // A quote is doubled, and the quote flag below makes it quote the whole field: a"b is
        // written as "a""b" with outer quotes.
        if (c == '"') out += '"';
        quote = quote || c == '"' || c == ',' || c == ';';
        // A valid multibyte sequence is copied whole, so its continuation bytes are never escaped
        // on their own.
        out.append(text, i, length);
        i += length;
    }
    return quote ? "\"" + out + "\"" : out;
}

}  // namespace scenario
