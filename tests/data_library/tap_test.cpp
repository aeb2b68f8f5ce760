// The recording tap in front of the simulated library: the driver sees the same results,
// messages and cells as without it, the library the same calls, and the tap logs them as
// the library does, with the statuses and values the library gave.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "dataexchange/tembrix3.h"
#include "gates/gate_record.h"
#include "tests/data_library/library_fixture.h"
#include "tests/support/driver_library.h"
#include "tests/support/gate_under_test.h"
#include "tests/support/message_recorder.h"
#include "tests/support/record_bytes.h"
#include "tests/support/tembrix3_sim.h"
#include "tools/qorhost/platform.h"

namespace {

// What the driver and the library saw of one session.
struct Outcome {
    std::vector<std::string> requests;  // gate, code, result, the cell's bytes
    std::vector<std::string> messages;
    std::vector<std::string> calls;     // the simulated library's log
};

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        out += pair;
    }
    return out;
}

struct SessionGate {
    const char* name;
    int32_t type;
};
const SessionGate kGates[] = {{"LEVEL", GateWord}, {"PUMP", GateLong}, {"TANK[2]", GateReal},
                           {"NOTE", GateText},  {"FLAG", GateFlag}, {"SPEED", GateWord}};

// One request of the session: on the gate at `gate`, after an optional injection.
struct Step {
    size_t gate;
    int32_t code;
    std::function<void(ValueCell&)> put;  // a write's value
    SimAnswer injected;                   // ordinal 0: none
};

SimAnswer None() { return Answer(0, 0); }

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = {
        {0, 3, nullptr, None()}, {1, 3, nullptr, None()}, {2, 3, nullptr, None()},
        {3, 3, nullptr, None()}, {4, 3, nullptr, None()}, {5, 3, nullptr, None()},
        {0, 7, [](ValueCell& c) { c.value16 = 300; }, None()},  // a Word write to a byte tag: retried as Byte
        {1, 7, [](ValueCell& c) { c.value32 = 0x80000001u; }, None()},
        {2, 7, [](ValueCell& c) { c.real = 2.5f; }, None()},
        {3, 7, [](ValueCell& c) { std::snprintf(c.text, sizeof c.text, "valve open"); }, None()},
        {4, 7, [](ValueCell& c) { c.value16 = 0x0100; }, None()},
        {0, 5, nullptr, None()}, {1, 5, nullptr, None()}, {2, 5, nullptr, None()},
        {3, 5, nullptr, None()}, {4, 5, nullptr, None()}, {5, 5, nullptr, None()},
        {1, 5, nullptr, Deliver(kReadTagLong, -1234, SimBits(77))},
        {2, 5, nullptr, Deliver(kReadArrayDouble, 0, SimReal(6.25))},
        {3, 5, nullptr, Deliver(kReadTagText, -2008, SimText("cut"))},
        {5, 7, [](ValueCell& c) { c.value16 = 7; }, Answer(kWriteTagWord, -2005)},
    };
    return steps;
}

Outcome RunSession(QorMainFunction qorMain, const SimInterface& sim, uint8_t fill) {
    sim.reset();
    EXPECT_EQ(sim.defineTag("LEVEL", SimTagByte, 0, 0), 0);
    EXPECT_EQ(sim.defineTag("PUMP", SimTagLong, 0, 0), 0);
    EXPECT_EQ(sim.defineTag("TANK", SimTagDouble, 1, 4), 0);
    EXPECT_EQ(sim.defineTag("NOTE", SimTagText, 0, 0), 0);
    EXPECT_EQ(sim.defineTag("FLAG", SimTagFlags, 0, 0), 0);
    EXPECT_EQ(sim.defineTag("SPEED", SimTagWord, 0, 0), 0);
    const SimValue speed = SimBits(1200);
    EXPECT_EQ(sim.setValue("SPEED", 0, &speed), 0);

    std::deque<GateUnderTest> gates;
    for (const SessionGate& gate : kGates) gates.emplace_back(gate.name, gate.type, fill);
    Outcome outcome;
    MessageRecorder messages;
    for (const Step& step : Steps()) {
        GateUnderTest& gate = gates[step.gate];
        if (step.put) step.put(gate.cell);
        if (step.injected.ordinal != 0) {
            sim.injectStatus(step.injected.ordinal, step.injected.status, 1,
                             step.injected.delivers ? &step.injected.value : nullptr);
        }
        const CheckedResult call = CallChecked(qorMain, gate.Request(step.code));
        outcome.requests.push_back(gate.name + " " + std::to_string(step.code) + " -> " + std::to_string(call.result) +
                                   " stack " + std::to_string(call.stackDelta) + " cell " + Hex(BytesOf(gate.cell)));
    }
    outcome.messages = messages.Texts();
    outcome.calls = SimLogFacts(sim);
    return outcome;
}

std::vector<std::string> TapLogFacts(const TapInterface& tap) {
    std::vector<std::string> facts;
    TapCall call;
    for (int32_t i = 0; i < tap.callCount(); ++i) {
        if (tap.getCall(i, &call) == 0) facts.push_back(CallFacts(call.call));
    }
    return facts;
}

// The n-th logged call of the function at an ordinal.
TapCall FindCall(const TapInterface& tap, int32_t ordinal, int nth) {
    TapCall call{};
    for (int32_t i = 0; i < tap.callCount(); ++i) {
        if (tap.getCall(i, &call) == 0 && call.call.ordinal == ordinal && nth-- == 0) return call;
    }
    ADD_FAILURE() << "no call " << nth << " at ordinal " << ordinal;
    return TapCall{};
}

// The tap's own checks of one session: its log is the library's, and what reads delivered is
// what the library gave, failures included.
void ExpectTapLog(const TapInterface& tap, const Outcome& outcome) {
    EXPECT_EQ(TapLogFacts(tap), outcome.calls);
    EXPECT_FALSE(outcome.messages.empty());  // the injected failures reached the host
    EXPECT_EQ(FindCall(tap, kReadTagByte, 0).delivered.bits, 44u);
    EXPECT_EQ(FindCall(tap, kReadTagWord, 1).delivered.bits, 1200u);
    const TapCall failed = FindCall(tap, kReadTagLong, 1);
    EXPECT_EQ(failed.call.status, -1234);
    EXPECT_EQ(failed.delivered.bits, 77u);
    EXPECT_EQ(FindCall(tap, kReadArrayDouble, 1).delivered.real, 6.25);
    const TapCall cut = FindCall(tap, kReadTagText, 1);
    EXPECT_EQ(cut.call.status, -2008);
    EXPECT_STREQ(cut.delivered.text, "cut");
    EXPECT_EQ(cut.deliveredLength, 3);
}

TEST(TapInFrontOfSimulator, DriverAndLibrarySeeTheSameAndTheTapLogsIt) {
    // With the tap: loaded first and bound to the simulator; the simulator's control
    // interface from the instance the tap forwards to. The tap goes first because only the
    // tap is sure to unload again (a simulator built without optimisation never does).
    std::vector<Outcome> with;
    {
        DataLibrary front;
        front.mode = LibraryMode::Live;
        front.path = LibraryIn("");
        front.tapPath = LibraryIn("tap");
        std::string why;
        front.tap = OpenModule(front.tapPath, why);
        ASSERT_NE(front.tap, nullptr) << why;
        ASSERT_EQ(FindTapInterface(front.tap, front.tapControl), "");
        char reason[256];
        ASSERT_EQ(front.tapControl.bind(front.path.c_str(), reason, sizeof reason), 0) << reason;
        DataLibrary behind = LoadDataLibrary(LibraryIn(""), "");
        ASSERT_TRUE(behind.ok) << behind.reason;
        DriverLibrary driver = LoadDriverLibrary(DriverPath().c_str());
        ASSERT_NE(driver.qorMain, nullptr) << driver.error;
        const BindingCheck binding = CheckDriverBinding(front, driver.module);
        ASSERT_TRUE(binding.ok) << binding.reason;
        for (uint8_t fill : kFillBytes) {
            SCOPED_TRACE(fill);
            front.tapControl.clearLog();
            with.push_back(RunSession(driver.qorMain, behind.sim, fill));
            ExpectTapLog(front.tapControl, with.back());
        }
        UnloadDriverLibrary(driver);
        UnloadDataLibrary(behind);
        UnloadDataLibrary(front);
    }

    // Without it: the simulated library loaded before the driver, as qorhost loads it.
    DataLibrary direct = LoadDataLibrary(LibraryIn(""), LibraryIn("tap"));
    ASSERT_TRUE(direct.ok) << direct.reason;
    DriverLibrary driver = LoadDriverLibrary(DriverPath().c_str());
    ASSERT_NE(driver.qorMain, nullptr) << driver.error;
    const BindingCheck binding = CheckDriverBinding(direct, driver.module);
    ASSERT_TRUE(binding.ok) << binding.reason;
    for (size_t i = 0; i < with.size(); ++i) {
        SCOPED_TRACE(kFillBytes[i]);
        const Outcome without = RunSession(driver.qorMain, direct.sim, kFillBytes[i]);
        EXPECT_EQ(with[i].requests, without.requests);
        EXPECT_EQ(with[i].messages, without.messages);
        EXPECT_EQ(with[i].calls, without.calls);
    }
    UnloadDriverLibrary(driver);
    UnloadDataLibrary(direct);
}

// The tap on its own: what it answers before binding, and the reasons TapBind gives.
struct LoneTap : testing::Test {
    void SetUp() override {
        std::string why;
        module = OpenModule(LibraryIn("tap"), why);
        ASSERT_NE(module, nullptr) << why;
        bind = reinterpret_cast<decltype(&TapBind)>(FindModuleSymbol(module, "TapBind"));
        boundPath = reinterpret_cast<decltype(&TapBoundPath)>(FindModuleSymbol(module, "TapBoundPath"));
        ASSERT_NE(bind, nullptr);
        ASSERT_NE(boundPath, nullptr);
    }
    void TearDown() override {
        auto unbind = reinterpret_cast<decltype(&TapUnbind)>(FindModuleSymbol(module, "TapUnbind"));
        ASSERT_NE(unbind, nullptr);
        unbind();
        EXPECT_STREQ(boundPath(), "");
        CloseModule(module);
    }

    std::string Bind(const std::string& path, int32_t& status, int32_t capacity = 512) {
        char reason[512] = "unchanged";
        status = bind(path.c_str(), reason, capacity);
        return reason;
    }

    void* module = nullptr;
    decltype(&TapBind) bind = nullptr;
    decltype(&TapBoundPath) boundPath = nullptr;
};

TEST_F(LoneTap, AnswersBeforeBindingAreRecordedFailures) {
    auto activate = reinterpret_cast<decltype(&ActivateTag)>(FindModuleSymbol(module, "ActivateTag"));
    auto count = reinterpret_cast<decltype(&TapCallCount)>(FindModuleSymbol(module, "TapCallCount"));
    auto get = reinterpret_cast<decltype(&TapGetCall)>(FindModuleSymbol(module, "TapGetCall"));
    ASSERT_NE(activate, nullptr);
    EXPECT_STREQ(boundPath(), "");
    EXPECT_EQ(activate("PUMP"), TAP_STATUS_NOT_BOUND);
    ASSERT_EQ(count(), 1);
    TapCall call;
    ASSERT_EQ(get(0, &call), 0);
    EXPECT_EQ(CallFacts(call.call), "ActivateTag(\"PUMP\") -> -2999 [0 0 0 0] bits 00000000 0 \"\"");
    EXPECT_EQ(get(1, &call), -2003);
}

TEST_F(LoneTap, BindRefusalsSayWhichFileAndWhatIsMissing) {
    const std::string missing = LibraryIn("nowhere");
    const std::string partial = LibraryIn("foreign-partial");
    const std::string notLibrary = ProgramFolder() + "tap-test-not-a-library.txt";
    std::FILE* file = std::fopen(notLibrary.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("plain text\n", file);
    std::fclose(file);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, missing + ": no such file"},
        {partial, partial + " is not a Tembrix3 data-exchange library: " + LacksWriteTagText()},
        {LibraryIn("tap"), LibraryIn("tap") + " is this recording tap itself, not the real library"},
        {notLibrary, notLibrary + " does not load as a library: "},
        {"", "no library path given"},
    };
    int32_t status = 0;
    ASSERT_EQ(Bind(LibraryIn("foreign"), status), "");
    ASSERT_EQ(status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Bind(c.path, status).substr(0, c.reason.size()), c.reason);
        EXPECT_NE(status, 0);
        EXPECT_EQ(boundPath(), LibraryIn("foreign"));  // the binding before is kept
    }
    std::remove(notLibrary.c_str());
    // A reason is cut to the room given.
    EXPECT_EQ(Bind(missing, status, 5), missing.substr(0, 4));
}

}  // namespace
