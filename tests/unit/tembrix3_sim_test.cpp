// The simulated data-exchange library: every function reached at its ordinal through the
// driver's own declarations, the store's statuses, values kept bit for bit, and injection.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataexchange/tembrix3.h"
#include "standins/tembrix3/tembrix3_statuses.h"
#include "tests/support/tembrix3_sim.h"

namespace {

// The driver's declarations bind to the function of the same name: on Windows through the
// ordinal-only import library, so a wrong ordinal shows as another name in the log.
TEST(Tembrix3Sim, EveryFunctionAnswersAtItsOrdinal) {
    // The expected log below assumes reset() leaves the call log empty and the store without a tag
    // X.
    Sim().reset();
    uint8_t byte = 0;
    uint16_t word = 0;
    int16_t shortValue = 0;
    uint32_t dword = 0;
    int32_t longValue = 0;
    double real = 0;
    char text[80] = {};
    ActivateTag("X");
    DeactivateTag("X");
    ScanActiveTags();
    ReadTagFlags("X", 1, &byte, 1);
    WriteTagFlags("X", 1, &byte, 1);
    ReadTagLong("X", &longValue);
    ReadTagShort("X", &shortValue);
    ReadTagDouble("X", &real);
    WriteTagLong("X", 1);
    WriteTagShort("X", 2);
    WriteTagDouble("X", 0.5);
    ReadArrayDouble("X", &real, 1, 2, 2);
    ReadArrayLong("X", &longValue, 1, 2, 2);
    ReadArrayShort("X", &shortValue, 1, 2, 2);
    ReadTagByte("X", &byte);
    ReadTagWord("X", &word);
    ReadTagDword("X", &dword);
    ReadArrayByte("X", &byte, 1, 2, 2);
    ReadArrayWord("X", &word, 1, 2, 2);
    ReadArrayDword("X", &dword, 1, 2, 2);
    ReadTagText("X", text, 80, &longValue);
    WriteArrayLong("X", &longValue, 1, 2, 2);
    WriteArrayShort("X", &shortValue, 1, 2, 2);
    WriteTagByte("X", 3);
    WriteTagWord("X", 4);
    WriteTagDword("X", 5);
    WriteArrayByte("X", &byte, 1, 2, 2);
    WriteArrayWord("X", &word, 1, 2, 2);
    WriteArrayDword("X", &dword, 1, 2, 2);
    WriteArrayDouble("X", &real, 1, 2, 2);
    WriteTagText("X", "abc", 3);
    // In the log, an output pointer shows as *, a written array shows as & and its first element,
    // WriteTagFlags shows the byte's value 0, ReadTagText shows the buffer size 80 but not the
    // length pointer, and scalar reads show only the name.
    const std::vector<std::string> expected = {
        "ActivateTag(\"X\")", "DeactivateTag(\"X\")", "ScanActiveTags()", "ReadTagFlags(\"X\", 1, *, 1)",
        "WriteTagFlags(\"X\", 1, 0, 1)", "ReadTagLong(\"X\")", "ReadTagShort(\"X\")", "ReadTagDouble(\"X\")",
        "WriteTagLong(\"X\", 1)", "WriteTagShort(\"X\", 2)", "WriteTagDouble(\"X\", 0.5)",
        "ReadArrayDouble(\"X\", *, 1, 2, 2)", "ReadArrayLong(\"X\", *, 1, 2, 2)", "ReadArrayShort(\"X\", *, 1, 2, 2)",
        "ReadTagByte(\"X\")", "ReadTagWord(\"X\")", "ReadTagDword(\"X\")", "ReadArrayByte(\"X\", *, 1, 2, 2)",
        "ReadArrayWord(\"X\", *, 1, 2, 2)", "ReadArrayDword(\"X\", *, 1, 2, 2)", "ReadTagText(\"X\", *, 80)",
        "WriteArrayLong(\"X\", &0, 1, 2, 2)", "WriteArrayShort(\"X\", &0, 1, 2, 2)", "WriteTagByte(\"X\", 3)",
        "WriteTagWord(\"X\", 4)", "WriteTagDword(\"X\", 5)", "WriteArrayByte(\"X\", &0, 1, 2, 2)",
        "WriteArrayWord(\"X\", &0, 1, 2, 2)", "WriteArrayDword(\"X\", &0, 1, 2, 2)",
        "WriteArrayDouble(\"X\", &0, 1, 2, 2)", "WriteTagText(\"X\", \"abc\", 3)"};
    // Compared in call order, so a declaration bound to the wrong ordinal puts a different
    // function name at that position.
    EXPECT_EQ(LoggedCalls(), expected);
    // None of them knows X.
    for (int32_t i = 0; i < Sim().callCount(); ++i) {
        SimCall call;
        ASSERT_EQ(Sim().getCall(i, &call), 0);
        // ScanActiveTags takes no tag name, so it is the one call expected to answer 0; the other
        // 30 answer -2001.
        EXPECT_EQ(call.status, call.ordinal == kScanActiveTags ? 0 : -2001) << DescribeCall(call);
    }
    SimCall call;
    // Index callCount is one past the last entry, so the log answers -2003, the status the store
    // also gives for an element out of range.
    EXPECT_EQ(Sim().getCall(Sim().callCount(), &call), -2003);
}

// What the log's lines make of names, values and ordinals outside the library.
TEST(Tembrix3Sim, DescribesCallsExactly) {
    // Value-initialised, so every field not set below is zero; the trailing 0, 0 in the
    // WriteArrayDouble line come from that.
    SimCall call{};
    // The quote and backslash get a backslash before them, and byte 0xE9 and the newline become
    // two-digit upper-case hex escapes, \xE9 and \x0A.
    std::strcpy(call.name, "A\"B\\C\xE9\n");
    std::strcpy(call.passed.text, "x\x7F");
    // Each function cuts bits to its own width: WriteTagShort keeps 0x2345 = 9029 and
    // WriteTagFlags keeps the low byte 0x45 = 69.
    call.passed.bits = 0x12345;
    call.passed.real = 1e-300;
    // numbers[0] is the first number each line prints after the name, text or value; the numbers
    // not set stay 0.
    call.numbers[0] = 2;
    // Ordinal 9 belongs to no function, since functionName(9) is null, so the line names only the
    // number.
    const struct { int32_t ordinal; const char* line; } cases[] = {
        {kWriteTagText, "WriteTagText(\"A\\\"B\\\\C\\xE9\\x0A\", \"x\\x7F\", 2)"},
        {kWriteArrayDouble, "WriteArrayDouble(\"A\\\"B\\\\C\\xE9\\x0A\", &1e-300, 2, 0, 0)"},
        {kWriteTagShort, "WriteTagShort(\"A\\\"B\\\\C\\xE9\\x0A\", 9029)"},  // cut to 16 bits
        {kWriteTagFlags, "WriteTagFlags(\"A\\\"B\\\\C\\xE9\\x0A\", 2, 69, 0)"},
        {9, "ordinal 9(...)"},
    };
    for (const auto& c : cases) {
        // Only the ordinal changes, so the lines show what each function takes from the same
        // fields.
        call.ordinal = c.ordinal;
        EXPECT_EQ(DescribeCall(call), c.line);
    }
    EXPECT_EQ(FunctionOrdinal("ReadTagWord"), kReadTagWord);
    // A name one letter off gets 0, as every unknown name does.
    EXPECT_EQ(FunctionOrdinal("ReadTagWorx"), 0);
    EXPECT_STREQ(FunctionName(kReadTagWord), "ReadTagWord");
    EXPECT_EQ(Sim().functionName(9), nullptr);
}

// The table of statuses in the simulator's documentation is the one it declares.
TEST(Tembrix3Sim, StatusesDocumentedAsDeclared) {
// Each SIM_STATUSES row becomes one element: the number goes through std::to_string, while meaning
// and returnedBy must be string literals, because they join the " | " literals by adjacency.
#define STATUS_ROW(constant, status, meaning, returnedBy) std::to_string(status) + " | " meaning " | " returnedBy,
    const std::vector<std::string> declared = {SIM_STATUSES(STATUS_ROW)};
#undef STATUS_ROW
    // Built from QOR_SOURCE_DIR, so the test finds the document whatever folder it runs in.
    const std::string path = std::string(QOR_SOURCE_DIR) + "/docs/tembrix3-simulator.md";
    std::ifstream doc(path);
    ASSERT_TRUE(doc) << path;
    // Rows "| -2001 | meaning | returned by |" of a numbered status; cells trimmed.
    std::vector<std::string> documented;
    // A status row splits on '|' into four cells: the empty text before the leading bar, then
    // number, meaning and returned-by; nothing follows the last bar, so getline yields no fifth
    // cell.
    for (std::string line; std::getline(doc, line);) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '|');) {
            const size_t first = cell.find_first_not_of(' ');
            // Trims spaces at both ends; a cell of spaces only becomes "". Example: " -2001 "
            // becomes "-2001".
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
        }
        if (cells.size() != 4 || !cells[0].empty() || cells[1].empty()) continue;
        // Keeps rows whose first column holds only minus signs and digits, which drops header rows
        // with words in them.
        if (cells[1].find_first_not_of("-0123456789") != std::string::npos) continue;
        documented.push_back(cells[1] + " | " + cells[2] + " | " + cells[3]);
    }
    // The lists must match in order, so a status that is added, removed, reworded or moved in
    // either place fails.
    EXPECT_EQ(documented, declared);
}

// A small plant: one tag of each kind, all active but NEW.
struct Tembrix3Store : testing::Test {
    void SetUp() override {
        Sim().reset();
        // Scalars use first 0 and count 0; A is a long array whose valid indices, as the tests
        // below use them, run from 10 to 14.
        const struct { const char* name; int32_t type; int32_t first; int32_t count; } tags[] = {
            {"B", SimTagByte, 0, 0},  {"W", SimTagWord, 0, 0},   {"S", SimTagShort, 0, 0},
            {"L", SimTagLong, 0, 0},  {"R", SimTagDouble, 0, 0}, {"F", SimTagFlags, 0, 0},
            {"T", SimTagText, 0, 0},  {"A", SimTagLong, 10, 5},  {"NEW", SimTagWord, 0, 0},
        };
        for (const auto& tag : tags) {
            ASSERT_EQ(Sim().defineTag(tag.name, tag.type, tag.first, tag.count), 0) << tag.name;
            // NEW is defined but never activated, which gives -2004 below.
            if (std::strcmp(tag.name, "NEW") != 0) ASSERT_EQ(ActivateTag(tag.name), 0) << tag.name;
        }
    }
};

TEST_F(Tembrix3Store, AnswersItsStatuses) {
    uint16_t word = 0;
    int32_t longValue = 0;
    uint8_t byte = 0;
    char text[4];
    int32_t length = 0;
    // A word call on the byte tag answers -2000, while a same-width call of another integer kind
    // passes, as the long and dword calls do in KeepsValuesBitForBit.
    EXPECT_EQ(ReadTagWord("B", &word), -2000);
    EXPECT_EQ(WriteTagWord("B", 1), -2000);
    EXPECT_EQ(ReadTagByte("B", &byte), 0);
    EXPECT_EQ(ReadTagWord("NONE", &word), -2001);
    // Mixing an integer tag with a double call, in either direction, answers -2002.
    EXPECT_EQ(ReadTagDouble("W", nullptr), -2002);
    EXPECT_EQ(WriteTagLong("R", 1), -2002);
    // The arguments are count, first index and last index: 15 is above 14, 9 is below 10, and a
    // count of 2 does not fit the single index 10; each answers -2003.
    EXPECT_EQ(ReadArrayLong("A", &longValue, 1, 15, 15), -2003);
    EXPECT_EQ(ReadArrayLong("A", &longValue, 1, 9, 9), -2003);
    EXPECT_EQ(ReadArrayLong("A", &longValue, 2, 10, 10), -2003);
    EXPECT_EQ(ReadTagFlags("F", 2, &byte, 1), -2003);
    EXPECT_EQ(ReadTagWord("NEW", &word), -2004);
    // An array call on a scalar tag and a scalar call on the array tag both answer -2006.
    EXPECT_EQ(ReadArrayLong("L", &longValue, 1, 0, 0), -2006);
    EXPECT_EQ(ReadTagLong("A", &longValue), -2006);
    const std::string tooLong(96, 't');
    // 96 characters are too many for T; 5 fit.
    EXPECT_EQ(WriteTagText("T", tooLong.c_str(), 96), -2008);
    EXPECT_EQ(WriteTagText("T", "hello", 5), 0);
    // The 4-byte buffer gets the first 3 characters and a terminator with status -2008, while
    // length still reports the stored 5.
    EXPECT_EQ(ReadTagText("T", text, sizeof text, &length), -2008);
    EXPECT_STREQ(text, "hel");
    EXPECT_EQ(length, 5);

    // Deactivated while active: -2005 until activated again.
    EXPECT_EQ(Sim().setTagActive("W", 0), 0);
    EXPECT_EQ(ReadTagWord("W", &word), -2005);
    EXPECT_EQ(DeactivateTag("W"), -2005);
    EXPECT_EQ(ActivateTag("W"), 0);
    EXPECT_EQ(ReadTagWord("W", &word), 0);

    // Removed while active: -2007 until the name is given up; then it is unknown.
    EXPECT_EQ(Sim().removeTag("S"), 0);
    EXPECT_EQ(WriteTagShort("S", 1), -2007);
    EXPECT_EQ(DeactivateTag("S"), -2007);
    EXPECT_EQ(ReadTagShort("S", nullptr), -2001);
    EXPECT_EQ(ActivateTag("S"), -2001);
    // Removed while inactive: simply gone.
    EXPECT_EQ(Sim().removeTag("NEW"), 0);
    EXPECT_EQ(ReadTagWord("NEW", &word), -2001);

    // With the data directory set to 0, activating answers -2009, even for B, which is already
    // active.
    Sim().setDataDirectory(0);
    EXPECT_EQ(ActivateTag("B"), -2009);

    // defineTag refuses type 8, a text tag with a count, a negative count and an empty name, each
    // with -2010.
    EXPECT_EQ(Sim().defineTag("X", 8, 0, 0), -2010);
    EXPECT_EQ(Sim().defineTag("X", SimTagText, 0, 3), -2010);
    EXPECT_EQ(Sim().defineTag("X", SimTagLong, 0, -1), -2010);
    EXPECT_EQ(Sim().defineTag("", SimTagLong, 0, 0), -2010);
    // A first index of INT32_MAX with a count of 2 would put the last index at INT32_MAX + 1,
    // beyond int32_t.
    EXPECT_EQ(Sim().defineTag("X", SimTagLong, INT32_MAX, 2), -2010);
}

TEST_F(Tembrix3Store, KeepsValuesBitForBit) {
    uint16_t word = 0;
    uint32_t dword = 0;
    double real = 0;
    int32_t elements[2] = {};
    // -1 written as a short to the word tag reads back as 0xFFFF: the 16 bits are kept, not
    // converted.
    EXPECT_EQ(WriteTagShort("W", -1), 0);
    EXPECT_EQ(ReadTagWord("W", &word), 0);
    EXPECT_EQ(word, 0xFFFF);
    // Likewise, -2 in 32 bits reads back as 0xFFFFFFFE through a dword read.
    EXPECT_EQ(WriteTagLong("L", -2), 0);
    EXPECT_EQ(ReadTagDword("L", &dword), 0);
    EXPECT_EQ(dword, 0xFFFFFFFEu);
    EXPECT_EQ(WriteTagDouble("R", 0.1), 0);
    EXPECT_EQ(ReadTagDouble("R", &real), 0);
    // The exact comparison with 0.1 holds because the double's bits are stored unchanged.
    EXPECT_EQ(real, 0.1);
    int32_t value = 42;
    // Writes only element 12, so in the read of 11 to 12 element 11 stays 0.
    EXPECT_EQ(WriteArrayLong("A", &value, 1, 12, 12), 0);
    EXPECT_EQ(ReadArrayLong("A", elements, 2, 11, 12), 0);
    EXPECT_EQ(elements[0], 0);
    EXPECT_EQ(elements[1], 42);
    SimValue stored;
    // getValue takes the tag's own index 12, not an offset from the first index 10; 15 is past the
    // last index, 14.
    EXPECT_EQ(Sim().getValue("A", 12, &stored), 0);
    EXPECT_EQ(stored.bits, 42u);
    EXPECT_EQ(Sim().getValue("A", 15, &stored), -2003);
    // Values set through the control are cut to the tag's width.
    SimValue wide = SimBits(0x12345);
    // SimBits(0x12345) stored in the byte tag B keeps only 0x45.
    EXPECT_EQ(Sim().setValue("B", 0, &wide), 0);
    EXPECT_EQ(Sim().getValue("B", 0, &stored), 0);
    EXPECT_EQ(stored.bits, 0x45u);
}

TEST_F(Tembrix3Store, InjectedAnswersComeFirstAndInOrder) {
    uint16_t word = 7;
    const SimValue delivered = SimBits(0xABCD);
    // Answers are queued per ordinal: two answers of -5, then one answer of 0 that delivers
    // 0xABCD. They are used before the store is consulted, whatever the tag name.
    Sim().injectStatus(kReadTagWord, -5, 2, nullptr);
    Sim().injectStatus(kReadTagWord, 0, 1, &delivered);
    EXPECT_EQ(ReadTagWord("W", &word), -5);
    // An injected failure leaves the output untouched at 7.
    EXPECT_EQ(word, 7);
    EXPECT_EQ(ReadTagWord("NONE", &word), -5);
    // The third read succeeds for an unknown name and delivers the injected value.
    EXPECT_EQ(ReadTagWord("NONE", &word), 0);
    EXPECT_EQ(word, 0xABCD);
    // With the queue empty, the store answers again, and NONE is unknown.
    EXPECT_EQ(ReadTagWord("NONE", &word), -2001);

    // An injected write leaves the store alone; a count of 0 drops what is pending.
    Sim().injectStatus(kWriteTagWord, 0, 1, nullptr);
    // The injected 0 is returned without storing 9, so W still reads 0, its value in the fresh
    // fixture.
    EXPECT_EQ(WriteTagWord("W", 9), 0);
    EXPECT_EQ(ReadTagWord("W", &word), 0);
    EXPECT_EQ(word, 0);
    Sim().injectStatus(kScanActiveTags, -1, 5, nullptr);
    // A count of 0 empties the queue of five -1 answers, so the real scan answers 0.
    Sim().injectStatus(kScanActiveTags, 0, 0, nullptr);
    EXPECT_EQ(ScanActiveTags(), 0);
}

}  // namespace
