// The built driver library serving gates from the simulated Tembrix3 library, the way a host
// calls it: activate, write and read round trips for every gate type, an array element, the
// byte retry and the recovery, each call keeping the stack balanced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gates/gate_record.h"
#include "tests/support/driver_library.h"
#include "tests/support/gate_under_test.h"
#include "tests/support/message_recorder.h"
#include "tests/support/tembrix3_sim.h"

namespace {

// Each test loads the driver anew and resets the simulator, so tags, activation state and logged
// calls never carry over between tests; the ASSERT in SetUp ends a test before any request when
// the entry point is missing, printing the loader's error.
struct HostedGates : testing::Test {
    void SetUp() override {
        driver = LoadDriverLibrary(QOR_DRIVER_PATH);
        ASSERT_NE(driver.qorMain, nullptr) << driver.error;
        Sim().reset();
    }
    void TearDown() override { UnloadDriverLibrary(driver); }

    // Sends one request through CallChecked and returns the driver's result; a nonzero stack delta
    // fails the test with the code and gate name, but the request's result is still returned.
    int32_t Call(GateUnderTest& gate, int32_t code) {
        const CheckedResult call = CallChecked(driver.qorMain, gate.Request(code));
        EXPECT_EQ(call.stackDelta, 0) << "code " << code << " gate " << gate.name;
        return call.result;
    }

    DriverLibrary driver;
};

// One row per gate type: the simulator tag type it writes to, a function putting a test value into
// the cell, and the tag's expected bits, used only for integer gates.
struct RoundTrip {
    const char* name;
    int32_t tagType;
    int32_t gateType;
    void (*put)(ValueCell& cell);
    uint32_t stored;  // the tag's bits afterwards (integer tags)
};

// The FLAG row writes 0x0100 yet expects the tag to hold 1, and its read-back is compared against
// a cell holding 1; REAL and TEXT leave stored at 0 because they are checked through real and text
// instead.
const RoundTrip kRoundTrips[] = {
    {"WORD", SimTagWord, GateWord, [](ValueCell& c) { c.value16 = 0xBEEF; }, 0xBEEF},
    {"SHORT", SimTagShort, GateShort, [](ValueCell& c) { c.value16 = 0x8001; }, 0x8001},
    {"WORDALT", SimTagWord, GateWordAlt, [](ValueCell& c) { c.value16 = 1234; }, 1234},
    {"REAL", SimTagDouble, GateReal, [](ValueCell& c) { c.real = 0.1f; }, 0},
    {"LONG", SimTagLong, GateLong, [](ValueCell& c) { c.value32 = 0x80000001u; }, 0x80000001u},
    {"DWORD", SimTagDword, GateDword, [](ValueCell& c) { c.value32 = 0xFFFFFFFFu; }, 0xFFFFFFFFu},
    {"FLAG", SimTagFlags, GateFlag, [](ValueCell& c) { c.value16 = 0x0100; }, 1},
    {"TEXT", SimTagText, GateText, [](ValueCell& c) { std::strcpy(c.text, "pump running"); }, 0},
};

// For every row: define the tag, activate (code 3), write (7), check what the simulator holds,
// then read (5) with a fresh gate.
TEST_F(HostedGates, EveryTypeRoundTrips) {
    MessageRecorder messages;
    for (const RoundTrip& trip : kRoundTrips) {
        SCOPED_TRACE(trip.name);
        ASSERT_EQ(Sim().defineTag(trip.name, trip.tagType, 0, 0), 0);
        GateUnderTest writer(trip.name, trip.gateType, 0x00);
        EXPECT_EQ(Call(writer, 3), 0);
        EXPECT_EQ(writer.record.activationOut4, 255);
        trip.put(writer.cell);
        EXPECT_EQ(Call(writer, 7), 0);

        SimValue held;
        ASSERT_EQ(Sim().getValue(trip.name, 0, &held), 0);
        if (trip.gateType == GateReal) {
            // The tag holds a double, so the expected value is 0.1f widened, not the double 0.1.
            EXPECT_EQ(held.real, static_cast<double>(0.1f));
        } else if (trip.gateType == GateText) {
            EXPECT_STREQ(held.text, "pump running");
        } else {
            EXPECT_EQ(held.bits, trip.stored);
        }

        // The reader's cell starts filled with 0xFF, as expected does before put, so the
        // whole-cell comparison also fails if the read writes any byte beyond the value.
        GateUnderTest reader(trip.name, trip.gateType, 0xFF);
        EXPECT_EQ(Call(reader, 5), 0);
        ValueCell expected;
        std::memset(&expected, 0xFF, sizeof expected);
        trip.put(expected);
        if (trip.gateType == GateFlag) expected.value16 = 1;
        if (trip.gateType == GateText) {
            EXPECT_STREQ(reader.cell.text, "pump running");
        } else {
            EXPECT_EQ(BytesOf(reader.cell), BytesOf(expected));
        }
    }
    EXPECT_TRUE(messages.messages.empty());
}

// The gate name carries an index: the log shows the library receiving "TANK" and element 3, never
// the bracketed name.
TEST_F(HostedGates, ArrayElement) {
    ASSERT_EQ(Sim().defineTag("TANK", SimTagDouble, 1, 4), 0);
    GateUnderTest writer("TANK[3]", GateReal, 0x00);
    EXPECT_EQ(Call(writer, 3), 0);
    writer.cell.real = 2.5f;
    EXPECT_EQ(Call(writer, 7), 0);
    SimValue held;
    ASSERT_EQ(Sim().getValue("TANK", 3, &held), 0);
    EXPECT_EQ(held.real, 2.5);

    GateUnderTest reader("TANK[3]", GateReal, 0xFF);
    EXPECT_EQ(Call(reader, 5), 0);
    EXPECT_EQ(reader.cell.real, 2.5f);
    EXPECT_EQ(LoggedCalls(), (std::vector<std::string>{"ActivateTag(\"TANK\")", "WriteArrayDouble(\"TANK\", &2.5, 1, 3, 3)",
                                                       "ScanActiveTags()", "ReadArrayDouble(\"TANK\", *, 1, 3, 3)"}));
}

// A write of 300 is first tried as a word, then retried as a byte holding 44 (300 mod 256); the
// read likewise tries a word, then a byte.
TEST_F(HostedGates, WordGateOnAByteTagRetriesAsByte) {
    ASSERT_EQ(Sim().defineTag("LEVEL", SimTagByte, 0, 0), 0);
    GateUnderTest gate("LEVEL", GateWord, 0x00);
    EXPECT_EQ(Call(gate, 3), 0);
    gate.cell.value16 = 300;
    EXPECT_EQ(Call(gate, 7), 0);
    // Filling the cell with 0xFFFF first shows that the 44 comes from this read.
    gate.cell.value16 = 0xFFFF;
    EXPECT_EQ(Call(gate, 5), 0);
    EXPECT_EQ(gate.cell.value16, 44);
    EXPECT_EQ(LoggedCalls(), (std::vector<std::string>{"ActivateTag(\"LEVEL\")", "WriteTagWord(\"LEVEL\", 300)",
                                                       "WriteTagByte(\"LEVEL\", 44)", "ScanActiveTags()",
                                                       "ReadTagWord(\"LEVEL\")", "ReadTagByte(\"LEVEL\")"}));
}

// Deactivating the tag behind the driver makes the next read fail with result 1 and one message
// quoting the library's -2005; the read after that succeeds because the recovery re-activated the
// tag.
TEST_F(HostedGates, LostTagIsRecoveredAndReportedToTheHost) {
    MessageRecorder messages;
    ASSERT_EQ(Sim().defineTag("PUMP", SimTagLong, 0, 0), 0);
    GateUnderTest gate("PUMP", GateLong, 0x00);
    EXPECT_EQ(Call(gate, 3), 0);
    ASSERT_EQ(Sim().setTagActive("PUMP", 0), 0);  // another client deactivated it

    EXPECT_EQ(Call(gate, 5), 1);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].level, 32);
    EXPECT_EQ(messages.messages[0].format, "QorBVN: Read Gate %s failed (%d)");
    EXPECT_EQ(messages.messages[0].text, "QorBVN: Read Gate PUMP failed (-2005)");
    EXPECT_EQ(Call(gate, 5), 0);  // re-activated by the recovery

    // Without the data directory the activation asks for PATH.
    Sim().setDataDirectory(0);
    // Activation still returns 0 without the data directory, but its last message asks for PATH.
    EXPECT_EQ(Call(gate, 3), 0);
    EXPECT_EQ(messages.Texts().back(), "QorBVN: Set PATH to the Brevanost BIN directory");
}

}  // namespace
