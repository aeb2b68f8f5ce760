// Reading a gate list (a CSV file from the integrator or the host's export) and judging a gate's
// value against its check. The file is plant input: bounded as a scenario is, and refused at
// file:line:column where it does not fit.
#include "tools/qorhost/gatelist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "tools/qorhost/csv.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/scenario.h"

namespace scenario {

namespace {

// The first five values index the seen and fields arrays of size five in ParseGateList, so Unknown
// must stay last; it marks header fields that qorhost does not read.
enum class Column { Name, Type, Min, Max, Expect, Unknown };

const struct {
    const char* word;
    Column column;
} kColumns[] = {{"name", Column::Name}, {"type", Column::Type}, {"min", Column::Min}, {"max", Column::Max},
                {"expect", Column::Expect}};

// Only ASCII letters are lowered, which is enough to match the ASCII header words and type words
// whatever their case, so "Name" and "REAL" are accepted.
std::string Lower(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::string TypeWords() {
    std::string out;
    for (const GateTypeRow* row = GateTypesBegin(); row != GateTypesEnd(); ++row) {
        out += (out.empty() ? "" : ", ") + std::string(row->word);
    }
    return out;
}

// 100 gives "100" and 2.5 gives "2.5" by %.9g; 1e9 lies outside the quick range and reads "1e+09";
// -0 is kept from the quick path, which would drop its sign.
std::string Shown(double number) {
    // A whole number of up to nine digits reads as %.9g writes it: written the quick way.
    if (number > -1e9 && number < 1e9 && number == static_cast<double>(static_cast<int32_t>(number)) &&
        !(number == 0 && std::signbit(number))) {
        return std::to_string(static_cast<int32_t>(number));
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", number);
    return text;
}

ParseError ErrorAt(const std::string& file, int line, int column, const std::string& offending,
                   const std::string& expected) {
    ParseError error;
    error.file = file;
    error.line = line;
    error.column = column;
    // An empty offending field would print as nothing, so the error names it as an empty field
    // instead.
    error.offending = offending.empty() ? "an empty field" : Visible(offending);
    error.expected = expected;
    return error;
}

// Control bytes have no place in a gate's name or a check: a quoted field may have carried one.
bool Plain(const std::string& text) {
    // Tab is allowed, as a quoted field may hold one; every other byte below 0x20, and DEL, is
    // refused.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7F'; });
}

// The text of a line, for an error's display: lines are looked up in increasing order.
struct LineFinder {
    const std::string& text;
    int line = 1;
    size_t pos = 0;
    // Walks forward from the last line found, so errors reported in increasing line order cost one
    // pass over the text; an earlier line restarts from the top. A line past the end gives empty
    // text, and the shown text is cut to kMaxLineBytes with a trailing carriage return dropped.
    std::string Get(int wanted) {
        if (wanted < line) {
            line = 1;
            pos = 0;
        }
        while (line < wanted && pos < text.size()) {
            const size_t end = text.find('\n', pos);
            pos = end == std::string::npos ? text.size() : end + 1;
            ++line;
        }
        const size_t end = std::min(text.find('\n', pos), text.size());
        std::string out = text.substr(pos, std::min<size_t>(end - pos, kMaxLineBytes));
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return Visible(out);
    }
};

}  // namespace

// Reads the header first to map field positions to columns, then one record per gate; each record
// either becomes an entry or adds errors, and reading goes on so that one pass reports every bad
// gate.
GateList ParseGateList(const std::string& text, const std::string& file) {
    GateList out;
    LineFinder lines{text};
    const auto refuse = [&](int line, int column, const std::string& offending, const std::string& expected) {
        out.errors.push_back(ErrorAt(file, line, column, offending, expected));
        out.errors.back().text = line > 0 ? lines.Get(line) : "";
    };
    // An oversized file is refused whole: no gates, no errors, only the reason in unreadable.
    if (text.size() > kMaxFileBytes) {
        out.unreadable = "it holds " + std::to_string(text.size()) + " bytes, more than the " +
                         std::to_string(kMaxFileBytes) + " a gate list may hold";
        return out;
    }
    const std::string bom = "\xEF\xBB\xBF";
    // A UTF-8 byte order mark is skipped, so the header's first column is matched without it.
    size_t pos = text.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    int line = 0;
    CsvRecord header;
    CsvError error;
    // The separator is the header's: the first line that is no comment and not blank.
    size_t first = pos;
    // Blank lines and lines whose first non-blank character is # are passed over to find the
    // header line the separator is guessed from.
    while (first < text.size()) {
        const size_t end = std::min(text.find('\n', first), text.size());
        const std::string candidate = text.substr(first, end - first);
        const size_t start = candidate.find_first_not_of(" \t\r");
        if (start != std::string::npos && candidate[start] != '#') break;
        first = end + 1;
    }
    // A file of only comments and blank lines falls back to a comma; when the header line has no
    // newline, find gives npos and substr takes the rest of the text.
    const char separator = first < text.size() ? CsvSeparator(text.substr(first, text.find('\n', first) - first)) : ',';
    if (!ReadCsvRecord(text, pos, line, separator, kMaxLineBytes, header, error)) {
        // An error from ReadCsvRecord is reported as it stands; with none, the text simply ended
        // before any header.
        if (!error.expected.empty()) refuse(error.line, error.column, error.offending, error.expected);
        else refuse(line, 0, "end of file", "a header: name" + std::string(1, separator) + "type, and min, max or expect if wanted");
        return out;
    }
    std::vector<Column> columns;
    std::vector<std::string> unknown;
    bool seen[5] = {};
    for (const CsvField& field : header.fields) {
        Column column = Column::Unknown;
        for (const auto& known : kColumns) {
            if (Lower(field.text) == known.word) column = known.column;
        }
        if (column == Column::Unknown) {
            unknown.push_back(field.text.empty() ? "(empty)" : Visible(field.text));
        } else if (seen[static_cast<int>(column)]) {
            refuse(field.line, field.column, field.text, "each column once in the header");
        } else {
            seen[static_cast<int>(column)] = true;
        }
        // Pushed for every field, unknown and duplicate alike, so columns[i] always names the
        // column of the record's field i.
        columns.push_back(column);
    }
    if (!seen[static_cast<int>(Column::Name)] || !seen[static_cast<int>(Column::Type)]) {
        // Shows at most 60 characters of the header line, up to its first carriage return or
        // newline.
        refuse(header.line, 1, Visible(text.substr(first, std::min<size_t>(60, text.find_first_of("\r\n", first) - first))),
               "a header naming the columns name and type (and min, max or expect if wanted)");
        return out;
    }
    if (!unknown.empty()) {
        std::string names;
        for (const std::string& name : unknown) names += (names.empty() ? "" : ", ") + name;
        // Unknown columns give one warning naming them all, not one per record.
        ParseError warning = ErrorAt(file, header.line, 1, names,
                                     "columns qorhost does not read: ignored (it reads name, type, min, max, expect)");
        out.warnings.push_back(warning);
    }
    // Duplicate columns stop the read here, after the unknown-column warning is recorded.
    if (!out.errors.empty()) return out;

    CsvRecord record;
    // One entry per newline plus one, capped at kMaxReadLines, since there are never more gates
    // than lines.
    out.gates.reserve(std::min<size_t>(static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos), text.end(), '\n')) + 1,
                                       static_cast<size_t>(kMaxReadLines)));
    while (ReadCsvRecord(text, pos, line, separator, kMaxLineBytes, record, error)) {
        // Checked before the record is used: the record after the kMaxReadLines-th gate is refused
        // and reading stops at once.
        if (out.gates.size() >= static_cast<size_t>(kMaxReadLines)) {
            refuse(record.line, 1, "gate " + std::to_string(out.gates.size() + 1),
                   "at most " + std::to_string(kMaxReadLines) + " gates in a list");
            return out;
        }
        // Fewer fields than the header are allowed, leaving those columns null and so unset; more
        // are refused at the first extra field.
        if (record.fields.size() > columns.size()) {
            const CsvField& extra = record.fields[columns.size()];
            refuse(extra.line, extra.column, extra.text,
                   "at most " + std::to_string(columns.size()) + " fields, as the header has");
            continue;
        }
        GateListEntry entry;
        entry.line = record.line;
        const CsvField* fields[5] = {};
        for (size_t i = 0; i < record.fields.size(); ++i) {
            if (columns[i] != Column::Unknown) fields[static_cast<int>(columns[i])] = &record.fields[i];
        }
        const CsvField* name = fields[static_cast<int>(Column::Name)];
        const CsvField* type = fields[static_cast<int>(Column::Type)];
        const CsvField* min = fields[static_cast<int>(Column::Min)];
        const CsvField* max = fields[static_cast<int>(Column::Max)];
        const CsvField* expect = fields[static_cast<int>(Column::Expect)];
        // Errors counted before this record let the step after the checks drop a gate that added
        // any error, while a refusal here does not stop the other fields of the record from being
        // checked.
        const size_t errorsBefore = out.errors.size();
        if (name == nullptr || name->text.empty() || !Plain(name->text)) {
            refuse(record.line, name != nullptr ? name->column : 1, name != nullptr ? name->text : "end of line",
                   "a gate's name, such as FLOW or TANK[2]");
            continue;
        }
        entry.name = name->text;
        // The type word is lowered before the lookup, so "Real" finds the real row.
        const GateTypeRow* row = type != nullptr ? GateTypeNamed(Lower(type->text)) : nullptr;
        if (row == nullptr) {
            refuse(record.line, type != nullptr ? type->column : 1, type != nullptr ? type->text : "end of line",
                   "a gate type: " + TypeWords());
            continue;
        }
        entry.type = row->code;
        // An empty or missing field leaves the bound unset. A text gate takes no range, and NaN is
        // refused because no value compares within it.
        const auto number = [&](const CsvField* field, bool& has, double& into) {
            if (field == nullptr || field->text.empty()) return;
            if (row->range == ValueRange::Text) {
                refuse(field->line, field->column, field->text, "no range for a text gate (use expect)");
                return;
            }
            if (!ParseRealText(field->text, into) || std::isnan(into)) {
                refuse(field->line, field->column, field->text, "a number, such as 10 or 2.5");
                return;
            }
            has = true;
        };
        number(min, entry.hasMin, entry.min);
        number(max, entry.hasMax, entry.max);
        // For min 10 and max 5 the error points at the max field and quotes the min's spelling.
        if (entry.hasMin && entry.hasMax && entry.min > entry.max) {
            refuse(max->line, max->column, max->text, "a max no smaller than the min " + min->text);
        }
        if (expect != nullptr && !expect->text.empty()) {
            // A range and an expected value exclude each other, since JudgeGateValue would use
            // only the range.
            if (entry.hasMin || entry.hasMax) {
                refuse(expect->line, expect->column, expect->text, "either a range (min, max) or expect, not both");
            } else if (!Plain(expect->text)) {
                refuse(expect->line, expect->column, expect->text, "an expected value without control bytes");
            } else if (row->range == ValueRange::Text) {
                // The limit is the text row's high, the cell's text capacity; an entry refused
                // here is filled anyway and dropped by the error count further on.
                if (static_cast<int64_t>(expect->text.size()) > row->high) {
                    refuse(expect->line, expect->column, expect->text,
                           "a text of at most " + std::to_string(row->high) + " bytes, as the cell holds");
                }
                entry.expect.kind = Value::Text;
                entry.expect.text = expect->text;
                entry.hasExpect = true;
            } else if (row->range == ValueRange::Integer) {
                int64_t integer = 0;
                // The bounds come from the type's row, so a word gate takes -32768 to 65535,
                // covering both signed and unsigned spellings of its 16 bits.
                if (!ParseIntegerText(expect->text, integer) || integer < row->low || integer > row->high) {
                    refuse(expect->line, expect->column, expect->text,
                           "an integer from " + std::to_string(row->low) + " to " + std::to_string(row->high) +
                               " for a " + row->word + " gate");
                }
                entry.expect.kind = Value::Integer;
                entry.expect.integer = integer;
                entry.hasExpect = true;
            } else {
                // Unlike min and max, a NaN expectation is accepted here; JudgeGateValue matches
                // it against a NaN read.
                double real = 0;
                if (!ParseRealText(expect->text, real)) {
                    refuse(expect->line, expect->column, expect->text, "a number, such as 10 or 2.5");
                }
                entry.expect.kind = Value::Real;
                entry.expect.real = real;
                entry.hasExpect = true;
            }
            // The spelling is kept so the check reads as written, "= 0x10" and not its value.
            entry.expect.spelling = expect->text;
        }
        // Any error from this record drops the gate; reading continues with the next record.
        if (out.errors.size() > errorsBefore) continue;
        // min 100 and max 200 give "100..200"; min 5 alone gives ">= 5"; a text expectation is
        // quoted.
        if (entry.hasMin && entry.hasMax) entry.check = Shown(entry.min) + ".." + Shown(entry.max);
        else if (entry.hasMin) entry.check = ">= " + Shown(entry.min);
        else if (entry.hasMax) entry.check = "<= " + Shown(entry.max);
        else if (entry.hasExpect) entry.check = entry.expect.kind == Value::Text ? "= \"" + entry.expect.text + "\"" : "= " + entry.expect.spelling;
        const std::string indexWarning = IndexWarning(entry.name);
        // A non-empty index warning is recorded against the name's field, and the gate is still
        // kept.
        if (!indexWarning.empty()) out.warnings.push_back(ErrorAt(file, record.line, name->column, entry.name, indexWarning));
        out.gates.push_back(std::move(entry));
    }
    // The loop ends when ReadCsvRecord returns false; an error it reports is recorded here, while
    // the end of the text leaves expected empty and adds nothing.
    if (!error.expected.empty()) refuse(error.line, error.column, error.offending, error.expected);
    return out;
}

// Returns a reference to a static result, so the caller must not hold it across another call.
const GateList& ReadGateList(const std::string& path) {
    // --gates reads the list before anything is sent, and check reads it again: the same
    // text is not parsed twice.
    static std::string lastPath;
    static std::string lastText;
    static GateList last;
    std::string text;
    std::string reason = "it cannot be read";
    // A file that cannot be read clears the cached path, so the next successful read parses
    // afresh.
    if (!ReadBoundedFile(path, text, reason)) {
        last = GateList{};
        last.unreadable = reason;
        lastPath.clear();
        return last;
    }
    // The text is parsed again only when the path or the file's contents differ from the last
    // read; swap keeps the read text without a copy.
    if (path != lastPath || text != lastText) {
        last = ParseGateList(text, path);
        lastPath = path;
        lastText.swap(text);
    }
    return last;
}

const std::vector<GateStatusRow>& GateStatuses() {
    // Built once on first use. Passed is first, and GateStatusOf falls back to the first row for a
    // status not listed.
    static const std::vector<GateStatusRow> rows = {
        {GateStatus::Passed, "pass", false, "the gate was activated and read, and its value met the check"},
        {GateStatus::ReadOnly, "read", false, "the gate was activated and read; the list gives no check, so only its value is shown"},
        {GateStatus::ActivationFailed, "activation failed", true,
         "request 3 failed (a result or a message): the host could not activate the gate, so it was not read; "
         "check the tag's name and type in the library"},
        {GateStatus::ReadFailed, "read failed", true,
         "request 5 failed (a result or a message): the gate is active but its value could not be read"},
        {GateStatus::OutOfRange, "out of range", true, "the value was read, but lies outside min..max"},
        {GateStatus::NotAsExpected, "not as expected", true, "the value was read, but is not the one expected"},
    };
    return rows;
}

const GateStatusRow& GateStatusOf(GateStatus status) {
    for (const GateStatusRow& row : GateStatuses()) {
        if (row.status == status) return row;
    }
    return GateStatuses().front();
}

const GateStatusRow* GateStatusNamed(const std::string& word) {
    for (const GateStatusRow& row : GateStatuses()) {
        if (word == row.word) return &row;
    }
    return nullptr;
}

// A range takes precedence over an expected value; a gate with neither is only read. Text or NaN
// never lies within a range.
GateStatus JudgeGateValue(const GateListEntry& entry, const EventValue& value) {
    const bool isText = std::holds_alternative<std::string>(value);
    double number = 0;
    // An integer read is judged as a double, exact for the whole numbers a 16-bit or 32-bit cell
    // yields.
    if (std::holds_alternative<int64_t>(value)) number = static_cast<double>(std::get<int64_t>(value));
    if (std::holds_alternative<double>(value)) number = std::get<double>(value);
    if (entry.hasMin || entry.hasMax) {
        if (isText || std::isnan(number)) return GateStatus::OutOfRange;
        if ((entry.hasMin && number < entry.min) || (entry.hasMax && number > entry.max)) return GateStatus::OutOfRange;
        return GateStatus::Passed;
    }
    if (!entry.hasExpect) return GateStatus::ReadOnly;
    bool same = false;
    switch (entry.expect.kind) {
    case Value::Text: same = isText && std::get<std::string>(value) == entry.expect.text; break;
    case Value::Integer:
        // A double read never matches an integer expectation. For a word gate expecting -1 and
        // reading 65535, both masked with 0xFFFF give 65535 and pass.
        if (std::holds_alternative<int64_t>(value)) {
            // A 16-bit or 32-bit cell holds -1 as 65535 or 4294967295: either spelling matches.
            const int64_t got = std::get<int64_t>(value);
            const int64_t bits = CellShapeOf(entry.type) == CellShape::Value16 ? 0xFFFF : 0xFFFFFFFFLL;
            same = got == entry.expect.integer || (got & bits) == (entry.expect.integer & bits);
        }
        break;
    case Value::Real:
        // The cell holds single precision: the expected value as the cell would hold it.
        same = !isText && (static_cast<double>(static_cast<float>(entry.expect.real)) == number ||
                           (std::isnan(entry.expect.real) && std::isnan(number)));
        break;
    // An expectation without a kind accepts any value.
    case Value::None: same = true; break;
    }
    return same ? GateStatus::Passed : GateStatus::NotAsExpected;
}

}  // namespace scenario
