// Request 3: the five fields, the base name handed to ActivateTag, and the messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_request.h"
#include "tests/support/gate_under_test.h"
#include "tests/support/message_recorder.h"
#include "tests/support/record_bytes.h"
#include "tests/support/tembrix3_sim.h"

namespace {

// One request 3 on a gate called name. It holds the simulator's scripted answers, the exact call
// log it must record, and the host messages in their order. The log holds at most the one
// ActivateTag call, on the name cut before its first '['.
struct ActivateCase {
    const char* name;
    std::vector<SimAnswer> answers;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
};

// Exactly at the limit, so it is activated under the whole name with no message.
const std::string kLong35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";   // 35 characters
// One character past the limit, so it is refused with the 'longer than 35 characters' message and
// no library call, never shortened to fit.
const std::string kLong36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 36 characters
// Thirty-nine characters with an index. The message quotes the whole reference, index included,
// and nothing is called.
const std::string kLong39 = kLong36 + "[1]";
// The two bytes above 0x7F count like any others, giving 36, so it is refused like kLong36.
const std::string kHigh36 = std::string(34, 'A') + "\xB0\xFF";  // 36 characters

// Built once on first use, after the namespace-scope strings exist, so the c_str() pointers stored
// in name stay valid for every iteration.
const std::vector<ActivateCase>& Cases() {
    static const std::vector<ActivateCase> cases = {
        {"TANK", {Answer(kActivateTag, 0)}, {"ActivateTag(\"TANK\")"}, {}},
        {"TANK[3]", {Answer(kActivateTag, 0)}, {"ActivateTag(\"TANK\")"}, {}},
        {"TANK[3]", {Answer(kActivateTag, -2001)}, {"ActivateTag(\"TANK\")"},
         {"QorBVN: Can not Activate gate TANK[3], rc=-2001"}},
        // What read and write refuse is activated under its base name without a word.
        {"TANK[x]", {Answer(kActivateTag, 0)}, {"ActivateTag(\"TANK\")"}, {}},
        {"TANK[", {Answer(kActivateTag, 0)}, {"ActivateTag(\"TANK\")"}, {}},
        {"TANK[9999]", {Answer(kActivateTag, 0)}, {"ActivateTag(\"TANK\")"}, {}},
        {"[5]", {Answer(kActivateTag, 0)}, {"ActivateTag(\"\")"}, {}},
        {"TANK]3", {Answer(kActivateTag, 0)}, {"ActivateTag(\"TANK]3\")"}, {}},
        {"TANK", {Answer(kActivateTag, -2009)}, {"ActivateTag(\"TANK\")"},
         {"QorBVN: Set PATH to the Brevanost BIN directory"}},
        {"TANK", {Answer(kActivateTag, 7)}, {"ActivateTag(\"TANK\")"}, {"QorBVN: Can not Activate gate TANK, rc=7"}},
        {kLong35.c_str(), {Answer(kActivateTag, 0)}, {"ActivateTag(\"" + kLong35 + "\")"}, {}},
        // Bytes above 0x7F are counted like any other.
        {"Caf\xE9[1]", {Answer(kActivateTag, 0)}, {"ActivateTag(\"Caf\\xE9\")"}, {}},
        {kHigh36.c_str(), {}, {}, {"QorBVN: Gate name " + kHigh36 + " is longer than 35 characters"}},
        // Too long for the working copy: refused, never cut.
        {kLong36.c_str(), {}, {}, {"QorBVN: Gate name " + kLong36 + " is longer than 35 characters"}},
        {kLong39.c_str(), {}, {}, {"QorBVN: Gate name " + kLong39 + " is longer than 35 characters"}},
    };
    return cases;
}

TEST(ActivateGate, FieldsCallAndMessages) {
    for (const ActivateCase& c : Cases()) {
        for (uint8_t fill : kFillBytes) {
            SCOPED_TRACE(testing::Message() << c.name << " fill " << int(fill));
            Sim().reset();
            Script(c.answers);
            MessageRecorder messages;
            // Type 42 is outside the types request 5 reads, yet every case here still activates,
            // so the type plays no part in request 3.
            GateUnderTest gate(c.name, 42, fill);
            gate.record.activationIn1 = 7;
            gate.record.activationIn2 = 9;
            // expected is a copy of the filled record, so every byte but these five must keep its
            // fill. Out1 becomes 0, Out2 takes activationIn2 (9), Out3 takes activationIn1 (7),
            // Out4 becomes 255 and Out5 becomes 16, whatever ActivateTag answered.
            GateRecord expected = gate.record;
            expected.activationOut1 = 0;
            expected.activationOut2 = 9;
            expected.activationOut3 = 7;
            expected.activationOut4 = 255;
            expected.activationOut5 = 16;
            const auto cellBefore = BytesOf(gate.cell);

            // The result is 0 on every case, even a refused name or a failed activation: request 3
            // reports only through messages.
            EXPECT_EQ(QorMain(gate.Request(3)), 0);
            EXPECT_EQ(LoggedCalls(), c.calls);
            EXPECT_EQ(messages.Texts(), c.messages);
            EXPECT_EQ(BytesOf(gate.record), BytesOf(expected));
            // Request 3 never writes the value cell.
            EXPECT_EQ(BytesOf(gate.cell), cellBefore);
        }
    }
}

// The cell is not looked at: a null value is activated like any other gate.
TEST(ActivateGate, NeedsNoCell) {
    Sim().reset();
    ASSERT_EQ(Sim().defineTag("TANK", SimTagDouble, 1, 4), 0);
    GateUnderTest gate("TANK[2]", GateReal, 0);
    // A null value pointer: the request must complete without using the cell.
    gate.record.value = nullptr;
    MessageRecorder messages;
    EXPECT_EQ(QorMain(gate.Request(3)), 0);
    EXPECT_TRUE(messages.messages.empty());

    // Without the data directory, only the PATH message.
    Sim().setDataDirectory(0);
    // Still 0 with the activation failing. The recorder keeps the first request's messages too, so
    // exactly one text shows the first raised none.
    EXPECT_EQ(QorMain(gate.Request(3)), 0);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"QorBVN: Set PATH to the Brevanost BIN directory"}));
}

}  // namespace
