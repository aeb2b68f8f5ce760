// The bench's views of the host's records: every byte in exactly one row, and values read
// back in both readings whatever the bytes around them hold.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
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

}  // namespace
