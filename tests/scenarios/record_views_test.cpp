// The bench's views of the host's records: every byte in exactly one row, and values read
// back in both readings whatever the bytes around them hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "dataexchange/call_description.h"
#include "tools/qorhost/record_views.h"

namespace {

void ExpectTiles(const RecordView& view, size_t size) {
    size_t next = 0;
    for (const FieldRow& row : view) {
        EXPECT_EQ(row.offset, next) << row.name;
        next = row.offset + row.width;
    }
    EXPECT_EQ(next, size);
}

TEST(ScenarioRecordViews, EveryByteOfARecordIsInOneRow) {
    ExpectTiles(ChannelView(), sizeof(ChannelState));
    ExpectTiles(GateView(), sizeof(GateRecord));
    ExpectTiles(InfoView(), sizeof(DriverInfo));
    for (int32_t type : std::initializer_list<int32_t>{GateWord, GateShort, GateWordAlt, GateReal, GateLong, GateDword, GateFlag, GateText, 9}) {
        SCOPED_TRACE(type);
        ExpectTiles(CellView(type), sizeof(ValueCell));
    }
    EXPECT_EQ(CellValueField(GateFlag), "value16");
    EXPECT_EQ(CellValueField(GateText), "text");
}

scenario::Value Literal(const std::string& spelling) {
    std::vector<scenario::Token> tokens;
    scenario::ParseError error;
    scenario::Value value;
    EXPECT_TRUE(scenario::Tokenize(spelling, tokens, error) && tokens.size() == 1 &&
                scenario::ParseLiteral(tokens[0], value))
        << spelling;
    return value;
}

struct Reading {
    const char* field;
    const char* zeros;  // a literal that matches with every byte 0x00
    const char* ones;   // and with every byte 0xFF
};

const Reading kReadings[] = {
    {"timeout", "0", "-1"},         {"timeout", "0x0", "4294967295"}, {"baudRate", "0", "65535"},
    {"baudRate", "0", "-1"},        {"portOptions", "0", "0xFFFF"},   {"portName", "\"\"", "\"\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\""},
    {"value16", "0", "-1"},
};

TEST(ScenarioRecordViews, FieldsMatchTheirSignedAndUnsignedReadings) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        ChannelState channel;
        ValueCell cell;
        std::memset(&channel, fill, sizeof channel);
        std::memset(&cell, fill, sizeof cell);
        std::vector<FieldValue> fields;
        TakeFields(fields, &channel, ChannelView());
        TakeFields(fields, &cell, CellView(GateWord));
        for (const Reading& reading : kReadings) {
            SCOPED_TRACE(std::string(reading.field) + (fill == 0 ? " on 0x00" : " on 0xFF"));
            bool found = false;
            for (const FieldValue& field : fields) {
                if (field.name != reading.field) continue;
                found = true;
                EXPECT_TRUE(Matches(field, Literal(fill == 0 ? reading.zeros : reading.ones))) << field.shown;
                EXPECT_FALSE(Matches(field, Literal(fill == 0 ? reading.ones : reading.zeros))) << field.shown;
            }
            EXPECT_TRUE(found);
        }
    }
}

// Real numbers as a person writes them, in the fewest digits that read back.
struct Shown {
    double value;
    const char* asDouble;
    const char* asFloat;  // the value cut to single precision, as a real gate's cell holds it
};

const Shown kShown[] = {
    {30, "30", "30"},
    {12.75, "12.75", "12.75"},
    {1450, "1450", "1450"},
    {-0.5, "-0.5", "-0.5"},
    {0, "0", "0"},
    {0.1, "0.1", "0.1"},
    {0.001, "0.001", "0.001"},
    {1.5e-7, "0.00000015", "0.00000015"},
    {3000000000.0, "3000000000", "3000000000"},
    {123456789, "123456789", "123456790"},  // the float nearest is 123456792
    {16777217, "16777217", "16777216"},
    {1e20, "100000000000000000000", "100000000000000000000"},
    {2.0 / 3.0, "0.6666666666666666", "0.6666667"},
};

TEST(ScenarioRecordViews, RealNumbersShowPlainlyInTheFewestDigits) {
    for (const Shown& shown : kShown) {
        SCOPED_TRACE(shown.asDouble);
        EXPECT_EQ(ShowDouble(shown.value), shown.asDouble);
        EXPECT_EQ(ShowFloat(static_cast<float>(shown.value)), shown.asFloat);
    }
}

// Every shown real reads back as the same value, so that an `expect value` written from what
// was shown (a recorded session) holds on replay: powers of ten across the plain range and
// beyond it, and values with every digit in use.
TEST(ScenarioRecordViews, ShownRealsReadBackExactly) {
    std::vector<double> values;
    for (int exponent = -12; exponent <= 40; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double mantissa : {1.0, 1.25, 3.0, 9.999999, 1.0 / 3.0, -7.0 / 9.0}) values.push_back(mantissa * power);
    }
    std::srand(12);
    for (int i = 0; i < 2000; ++i) {
        uint32_t bits = 0;
        for (int part = 0; part < 4; ++part) bits = bits << 8 | static_cast<uint32_t>(std::rand() & 0xFF);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(static_cast<double>(value));
    }
    for (double value : values) {
        const float single = static_cast<float>(value);
        const std::string asDouble = ShowDouble(value);
        const std::string asFloat = ShowFloat(single);
        EXPECT_EQ(Literal(asDouble).real, value) << asDouble;
        if (std::isfinite(single)) {
            EXPECT_EQ(static_cast<float>(Literal(asFloat).real), single) << asFloat;
        }
        // No exponent from 1e-7 up to 1e21.
        const double magnitude = std::fabs(value);
        if (magnitude >= 1e-7 && magnitude < 1e20) {
            EXPECT_EQ(asDouble.find('e'), std::string::npos) << asDouble;
            EXPECT_EQ(asFloat.find('e'), std::string::npos) << asFloat;
        }
    }
}

}  // namespace
