// Gate lists: the CSV reader, the list's refusals with file:line:column, and the judging of a
// gate's value against its check.
#include <gtest/gtest.h>

#include "tools/qorhost/csv.h"
#include "tools/qorhost/gate_types.h"
#include "tools/qorhost/gatelist.h"

using namespace scenario;

namespace {

// Collects every record of text as plain field strings, passing pos and line back into each
// ReadCsvRecord call so that each call resumes where the last one stopped, with records bounded at
// 4096 bytes.
std::vector<std::vector<std::string>> Records(const std::string& text, char separator = ',') {
    std::vector<std::vector<std::string>> out;
    size_t pos = 0;
    int line = 0;
    CsvRecord record;
    CsvError error;
    // The loop ends when ReadCsvRecord returns false, which happens both at the end of the text
    // and on a refusal; the check after the loop tells the two apart.
    while (ReadCsvRecord(text, pos, line, separator, 4096, record, error)) {
        std::vector<std::string> fields;
        for (const CsvField& field : record.fields) fields.push_back(field.text);
        out.push_back(fields);
    }
    // An empty error.expected marks a clean end of text, so any refusal fails the calling test
    // with the input attached.
    EXPECT_EQ(error.expected, "") << text;
    return out;
}

using Fields = std::vector<std::vector<std::string>>;

}  // namespace

TEST(Csv, ReadsQuotingAsRfc4180Has) {
    EXPECT_EQ(Records("a,b\r\n\"x,y\",\"say \"\"hi\"\"\"\r\n"), (Fields{{"a", "b"}, {"x,y", "say \"hi\""}}));
    // A quoted field over two lines; the record counts from its first line.
    EXPECT_EQ(Records("\"two\r\nlines\",z\n"), (Fields{{"two\nlines", "z"}}));
    // Blanks around fields go, empty fields stay, a last line without its line break counts.
    EXPECT_EQ(Records(" a , ,\"\" \nlast"), (Fields{{"a", "", "", }, {"last"}}));
    // Comments: whole lines and the rest of a line; a # in quotes is text.
    EXPECT_EQ(Records("# head\n\n  \na,\"#1\" # why\n"), (Fields{{"a", "#1"}}));
    // With ';' as the separator, a comma is plain text: "a;b,c" splits into "a" and "b,c".
    EXPECT_EQ(Records("a;b,c\n", ';'), (Fields{{"a", "b,c"}}));
}

TEST(Csv, SeparatorIsTheHeadersOwn) {
    EXPECT_EQ(CsvSeparator("name;type;\"a,b,c\""), ';');
    EXPECT_EQ(CsvSeparator("name,type"), ',');
    // A header with no separator in it falls back to a comma.
    EXPECT_EQ(CsvSeparator("name"), ',');
}

// Columns count bytes from 1 on the refusing line: in "a,\"x\"y" the stray y stands at column 6,
// and an unclosed quote is placed at its opening quote, column 3.
TEST(Csv, RefusesWhatIsNotCsvWhereItStands) {
    struct Case {
        const char* text;
        int line;
        int column;
        const char* expected;
    } cases[] = {
        {"a,\"open\nstill open", 1, 3, "closing \""},
        {"a,\"x\"y\n", 1, 6, "after a quoted field"},
        {"ok\na,b\"c\n", 2, 4, "a quote only around a whole field"},
        {"a,b\x01\n", 1, 4, "no control byte"},
        {"a,\"b\x02\"\n", 1, 5, "no control byte"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        size_t pos = 0;
        int line = 0;
        CsvRecord record;
        CsvError error;
        // Each case reads records until the first refusal, and only that last error is checked.
        while (ReadCsvRecord(text, pos, line, ',', 4096, record, error)) {}
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text;
        EXPECT_NE(error.expected.find(c.expected), std::string::npos) << c.text << ": " << error.expected;
    }
    // A record past the bound.
    const std::string big = "a," + std::string(5000, 'x') + "\n";
    size_t pos = 0;
    int line = 0;
    CsvRecord record;
    CsvError error;
    // A 5002-byte field exceeds the 4096 bound, so the very first call refuses the record.
    EXPECT_FALSE(ReadCsvRecord(big, pos, line, ',', 4096, record, error));
    EXPECT_NE(error.expected.find("at most 4096 bytes"), std::string::npos);
}

// A field is quoted when it holds a comma, a semicolon, a quote or a leading blank, with inner
// quotes doubled; bytes that are not UTF-8 and line breaks become \xHH escapes instead.
TEST(Csv, WritesFieldsASpreadsheetReads) {
    EXPECT_EQ(CsvFieldText("FLOW"), "FLOW");
    EXPECT_EQ(CsvFieldText("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvFieldText("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvFieldText("x;y"), "\"x;y\"");
    EXPECT_EQ(CsvFieldText(" lead"), "\" lead\"");
    EXPECT_EQ(CsvFieldText("Gr\xC3\xBC\xC3\x9F"), "Gr\xC3\xBC\xC3\x9F");  // UTF-8 stays
    // The literal is split after \xFF because a C++ hex escape would otherwise swallow the
    // following b as another hex digit.
    EXPECT_EQ(CsvFieldText("a\xFF" "b\nc"), "a\\xFFb\\x0Ac");        // not UTF-8, and a line break
}

TEST(GateList, ReadsAListAndItsChecks) {
    const GateList list = ParseGateList(
        "\xEF\xBB\xBF# commissioning\n"
        "Name;Type;Unit;Min;Max;Expect;Note\n"
        "FLOW;word;m3/h;100;200;;\n"
        "TANK[2];real;;;50\n"
        "BATCH;text;;;;\"B-17; new\"\n"
        "STEP;word;;;;-1\n"
        "SPARE;dword\n",
        "list.csv");
    ASSERT_TRUE(list.errors.empty()) << list.errors[0].expected;
    ASSERT_EQ(list.gates.size(), 5u);
    EXPECT_EQ(list.gates[0].check, "100..200");
    EXPECT_EQ(list.gates[0].line, 3);
    EXPECT_EQ(list.gates[1].name, "TANK[2]");
    // A max with no min gives a one-sided check, and an expect column is shown as "= value"
    // exactly as written.
    EXPECT_EQ(list.gates[1].check, "<= 50");
    EXPECT_EQ(list.gates[2].check, "= \"B-17; new\"");
    EXPECT_EQ(list.gates[3].check, "= -1");
    // A row shorter than the header leaves its missing columns empty, so SPARE carries no check.
    EXPECT_EQ(list.gates[4].check, "");
    // The unknown columns are said once, together.
    ASSERT_EQ(list.warnings.size(), 1u);
    EXPECT_EQ(list.warnings[0].line, 2);
    // Unknown columns are joined in header order into one warning placed on the header line.
    EXPECT_EQ(list.warnings[0].offending, "Unit, Note");
}

TEST(GateList, RefusesWhatDoesNotFitAtFileLineColumn) {
    // A column of 0 means the refusal has no field to point at, as when the text has no header at
    // all.
    struct Case {
        const char* text;
        int line;
        int column;
        const char* expected;
    } cases[] = {
        {"# only a comment\n", 1, 0, "a header"},
        {"name,kind\nFLOW,word\n", 1, 1, "name and type"},
        {"name,type,name\n", 1, 11, "each column once"},
        {"name,type\nFLOW,wrod\n", 2, 6, "a gate type: word, short"},
        {"name,type\n,word\n", 2, 1, "a gate's name"},
        {"name,type,min,max\nFLOW,word,x\n", 2, 11, "a number"},
        {"name,type,min,max\nFLOW,word,5,1\n", 2, 13, "no smaller than the min"},
        {"name,type,min,expect\nFLOW,word,1,2\n", 2, 13, "not both"},
        {"name,type,expect\nFLOW,word,70000\n", 2, 11, "an integer from -32768 to 65535"},
        {"name,type,min\nBATCH,text,1\n", 2, 12, "no range for a text gate"},
        {"name,type\nFLOW,word,extra\n", 2, 11, "at most 2 fields"},
        {"name,type\nFLOW,\"word\n", 2, 6, "closing \""},
    };
    for (const Case& c : cases) {
        const GateList list = ParseGateList(c.text, "list.csv");
        ASSERT_FALSE(list.errors.empty()) << c.text;
        EXPECT_EQ(list.errors[0].file, "list.csv");
        EXPECT_EQ(list.errors[0].line, c.line) << c.text;
        EXPECT_EQ(list.errors[0].column, c.column) << c.text;
        EXPECT_NE(list.errors[0].expected.find(c.expected), std::string::npos) << c.text << ": " << list.errors[0].expected;
    }
}

// Each gate's value is judged in the reading its cell holds, and a gate with no check gives
// ReadOnly.
TEST(GateList, JudgesValuesAgainstTheirChecks) {
    const GateList list = ParseGateList(
        "name,type,min,max,expect\n"
        "A,word,100,200,\n"
        "B,word,,,-1\n"
        "C,real,,,0.1\n"
        "D,text,,,B-17\n"
        "E,long\n",
        "list.csv");
    ASSERT_EQ(list.gates.size(), 5u);
    const auto& g = list.gates;
    EXPECT_EQ(JudgeGateValue(g[0], int64_t{100}), GateStatus::Passed);
    EXPECT_EQ(JudgeGateValue(g[0], int64_t{200}), GateStatus::Passed);
    EXPECT_EQ(JudgeGateValue(g[0], int64_t{201}), GateStatus::OutOfRange);
    // An expect of -1 for a 16-bit word matches 65535, the same bits read unsigned.
    EXPECT_EQ(JudgeGateValue(g[1], int64_t{65535}), GateStatus::Passed);  // -1 as the 16-bit cell holds it
    EXPECT_EQ(JudgeGateValue(g[1], int64_t{1}), GateStatus::NotAsExpected);
    // An expect of 0.1 on a real gate is compared at single precision, so the float nearest 0.1,
    // widened to double, passes.
    EXPECT_EQ(JudgeGateValue(g[2], static_cast<double>(0.1f)), GateStatus::Passed);  // in single precision
    EXPECT_EQ(JudgeGateValue(g[2], 0.2), GateStatus::NotAsExpected);
    EXPECT_EQ(JudgeGateValue(g[3], std::string("B-17")), GateStatus::Passed);
    EXPECT_EQ(JudgeGateValue(g[3], std::string("B-18")), GateStatus::NotAsExpected);
    EXPECT_EQ(JudgeGateValue(g[4], int64_t{5}), GateStatus::ReadOnly);
    // ReadOnly is not a failure, while OutOfRange is.
    EXPECT_FALSE(GateStatusOf(GateStatus::ReadOnly).failed);
    EXPECT_TRUE(GateStatusOf(GateStatus::OutOfRange).failed);
}
