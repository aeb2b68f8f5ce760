#pragma once

// Comma-separated values as RFC 4180 has them: reading a gate list's records, and writing the
// fields of a log row.

#include <cstddef>
#include <string>
#include <vector>

namespace scenario {

struct CsvField {
    std::string text;  // unquoted, "" inside quotes taken as one "
    int line = 0;      // where it starts
    int column = 0;    // 1-based, in bytes
    bool quoted = false;
};

struct CsvRecord {
    int line = 0;
    std::vector<CsvField> fields;
};

struct CsvError {
    int line = 0;
    int column = 0;
    std::string offending;
    std::string expected;
};

// The separator a header line uses: ';' when it holds more of them than ',' outside quotes.
char CsvSeparator(const std::string& headerLine);

// Reads the next record from `pos` (lines counted in `line`), skipping blank lines and lines
// that hold only a comment. A field in double quotes may hold the separator, line breaks and
// "" for a quote; outside quotes `#` starts a comment up to the line's end, blanks around a
// field are dropped, and control bytes other than the tab are refused, as is a record of more
// than `maxBytes`. False at the end of the text, or with `error` filled.
bool ReadCsvRecord(const std::string& text, size_t& pos, int& line, char separator, size_t maxBytes,
                   CsvRecord& record, CsvError& error);

// A field for a CSV file: in double quotes when it holds the separator ',', a quote, a line
// break or blanks at either end; bytes that are not UTF-8, and control bytes, as \xHH.
std::string CsvFieldText(const std::string& text);
// The same, appended to out.
void AppendCsvField(std::string& out, const std::string& text);

}  // namespace scenario
