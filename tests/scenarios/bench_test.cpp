// qorhost's bench against a recording stand-in for the driver: what each line hands the
// driver, how a run's verdict follows from what the requests answered, and what the output
// shows of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"
#include "tools/qorhost/scenario.h"

namespace {

// The stand-in driver: keeps a copy of each request's record, answers as told.
struct SeenRequest {
    int32_t code = 0;
    std::string gateName;
    GateRecord gate{};
    ValueCell cell{};
    ChannelConfig config{};
    ChannelActivation activation{};
};

struct FakeDriver {
    std::vector<SeenRequest> seen;
    int32_t result[16] = {};
    size_t overrun = 0;       // bytes a read writes into the cell, from its start
    bool changeCell = false;  // a read stores 0x1234 into value16 (as the driver's stores on failure do)
};
FakeDriver fake;

int32_t QOR_WINAPI FakeQorMain(DriverRequest* request) {
    SeenRequest seen;
    seen.code = request->code;
    const int32_t code = request->code;
    if (code == 3 || code == 5 || code == 7) {
        GateRecord* gate = static_cast<GateRecord*>(request->params);
        seen.gate = *gate;
        seen.gateName = gate->name;
        seen.cell = *gate->value;
        if (code == 5 && fake.overrun > 0) std::memset(gate->value->text, 'x', fake.overrun);
        if (code == 5 && fake.changeCell) gate->value->value16 = 0x1234;
    }
    if (code == 15) seen.config = *static_cast<ChannelConfig*>(request->params);
    if (code == 1) seen.activation = *static_cast<ChannelActivation*>(request->params);
    fake.seen.push_back(seen);
    return code >= 0 && code < 16 ? fake.result[code] : -1;
}

struct BenchRun {
    int status = -1;
    std::vector<Event> events;
    std::string text;  // the text output

    bool Has(EventKind kind, const std::string& part) const {
        for (const Event& event : events) {
            if (event.kind == kind && event.text.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// Runs scenario lines against the stand-in driver, with no data-exchange library behind it.
BenchRun RunLines(const std::string& lines) {
    fake.seen.clear();
    scenario::ParserContext context;
    context.lookupFunction = FunctionOrdinal;
    const scenario::ScriptResult script = scenario::ParseScript(lines, "t.qsc", context);
    EXPECT_TRUE(script.errors.empty()) << (script.errors.empty() ? "" : scenario::FormatParseError(script.errors[0]));
    DataLibrary library;
    library.ok = true;
    BenchRun run;
    std::FILE* text = std::tmpfile();
    {
        Bench bench(FakeQorMain, library, BenchSettings{});
        bench.sinks.push_back([&run](const Event& event) { run.events.push_back(event); });
        TextOptions options;
        options.out = text;
        bench.sinks.push_back(TextRenderer(options, &bench.settings.echoCommands));
        RunScript(bench, script.commands);
        run.status = Finish(bench, "t.qsc");
    }
    std::rewind(text);
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, text)) > 0) run.text.append(block, got);
    std::fclose(text);
    return run;
}

class BenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeDriver{};
        for (int32_t code : {0, 8, 9}) fake.result[code] = -1;  // no handler
    }
};

TEST_F(BenchTest, LinesReachTheDriverAsWritten) {
    BenchRun run = RunLines(
        "write TANK[3] real -1.5e2\n"
        "write MSG text \"say \\\"hi\\\" # not a comment\"\n"
        "read \"TANK[ 3 ]\" 9\n"
        "activate PUMP word in1 7 in2 -1\n"
        "channel configure COM3 speed 9600 data 0x0108 parity even stop 1.5 timeout 5\n"
        "channel active 1 timeout 150\n"
        "write FLOW word -1\n");
    ASSERT_EQ(fake.seen.size(), 7u);
    EXPECT_EQ(fake.seen[0].code, 7);
    EXPECT_EQ(fake.seen[0].gateName, "TANK[3]");
    EXPECT_EQ(fake.seen[0].gate.type, GateReal);
    EXPECT_EQ(fake.seen[0].cell.real, -150.0f);
    EXPECT_STREQ(fake.seen[1].cell.text, "say \"hi\" # not a comment");
    EXPECT_EQ(fake.seen[2].code, 5);
    EXPECT_EQ(fake.seen[2].gateName, "TANK[ 3 ]");
    EXPECT_EQ(fake.seen[2].gate.type, 9);
    EXPECT_EQ(fake.seen[3].code, 3);
    EXPECT_EQ(fake.seen[3].gate.activationIn1, 7);
    EXPECT_EQ(fake.seen[3].gate.activationIn2, -1);
    const ChannelConfig& config = fake.seen[4].config;
    EXPECT_STREQ(config.portName, "COM3");
    EXPECT_EQ(config.portSettings.baudRate, 9600);
    EXPECT_EQ(config.portSettings.dataBits, 0x0108);
    EXPECT_EQ(config.portSettings.parity, 2);
    EXPECT_EQ(config.portSettings.stopBits, 1);
    EXPECT_EQ(config.timeout, 5);
    EXPECT_EQ(fake.seen[5].activation.active, 1);
    EXPECT_EQ(fake.seen[5].activation.timeout, 150);
    EXPECT_EQ(fake.seen[6].cell.value16, 65535);
    // Every value as the host holds it: -1 in a 16-bit cell reads 65535.
    EXPECT_TRUE(run.Has(EventKind::Value, "65535 (-1)"));
}

// A run passes only when every request answered as the scenario wants and it checked something.
TEST_F(BenchTest, VerdictFollowsWhatTheRequestsAnswered) {
    const struct {
        const char* lines;
        int read;    // what the stand-in answers a read (and a write)
        int status;  // the run's exit status
        const char* why;  // a part of the summary's failure, "" when it passes
    } kCases[] = {
        {"read A word\n", 0, kExitPassed, ""},
        {"read A word\n", 1, kExitFailed, "request 5 ReadGate answered 1"},
        {"read A word\nexpect result 1\n", 1, kExitPassed, ""},
        {"read A word\nexpect messages 0\n", 1, kExitPassed, ""},
        {"read A word\nexpect field value16 0\n", 1, kExitFailed, "answered 1"},
        {"read A word\nread B word\nexpect result 1\n", 1, kExitFailed, "t.qsc:1"},
        // A failed read or write leaves the cell holding what it held: no value expectation holds.
        {"write T short 99\nexpect result 1\nread T short\nexpect result 1\nexpect value 99\n", 1, kExitFailed,
         "the last read failed; the cell still holds the value from before (99)"},
        {"write T short 99\nexpect result 1\nexpect value 99\n", 1, kExitFailed, "the last write failed"},
        {"write T short 99\nread T short\nexpect value 99\n", 0, kExitPassed, ""},
        // Nothing sent and nothing checked proves nothing.
        {"", 0, kExitFailed, ""},
        {"# only a comment\necho hello\n", 0, kExitFailed, ""},
        {"request 9\nexpect result -1\n", 0, kExitPassed, ""},
        {"request 9\n", 0, kExitFailed, "request 9 (no handler) answered -1"},
        {"stop-on-failure\nread A word\nread B word\n", 1, kExitFailed, "t.qsc:2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.lines);
        fake.result[5] = c.read;
        fake.result[7] = c.read;
        const BenchRun run = RunLines(c.lines);
        EXPECT_EQ(run.status, c.status) << run.text;
        EXPECT_NE(run.text.find(c.why), std::string::npos) << run.text;
        EXPECT_NE(run.text.find(c.status == kExitPassed ? "verdict       PASS" : "verdict       FAIL"), std::string::npos)
            << run.text;
    }
    fake.result[5] = 1;
    EXPECT_EQ(RunLines("stop-on-failure\nread A word\nread B word\n").events.back().kind, EventKind::Summary);
    EXPECT_EQ(fake.seen.size(), 1u) << "the run stops at the failed read";
}

// Every read shows the gate's value, changed or not, and says when the read failed.
TEST_F(BenchTest, EveryReadShowsTheValue) {
    fake.result[7] = 0;
    BenchRun run = RunLines("write P long 42\nread P long\nread P long\n");
    int values = 0;
    for (const Event& event : run.events) values += event.kind == EventKind::Value && event.text == "42";
    EXPECT_EQ(values, 3);

    fake.result[5] = 1;
    run = RunLines("read P long\nexpect result 1\n");
    EXPECT_TRUE(run.Has(EventKind::Value, "(the read failed; the cell still holds the value from before)"));
    fake.changeCell = true;
    run = RunLines("read P word\nexpect result 1\nexpect value 4660\n");
    EXPECT_TRUE(run.Has(EventKind::Value, "4660   (the read failed; the driver stored this all the same)"));
    EXPECT_NE(run.text.find("FAILED: the last read failed; the driver stored 4660 all the same"), std::string::npos)
        << run.text;
}

// Values that do not reach the plant as written are refused, or shown as stored.
TEST_F(BenchTest, RealsAreCheckedAgainstSinglePrecision) {
    scenario::ParserContext context;
    const scenario::LineResult tooBig = scenario::ParseLine("write G real 1e39", "t.qsc", 1, context);
    ASSERT_EQ(tooBig.kind, scenario::LineResult::Failed);
    EXPECT_NE(tooBig.error.expected.find("single precision"), std::string::npos);
    EXPECT_EQ(scenario::ParseLine("write G real -3.4e38", "t.qsc", 1, context).kind, scenario::LineResult::Parsed);

    const BenchRun run = RunLines("write G real 0.1\nwrite G real 16777217\nwrite G real 0.5\n");
    EXPECT_TRUE(run.Has(EventKind::Note, "0.1 is held in single precision as 0.100000001"));
    EXPECT_TRUE(run.Has(EventKind::Note, "16777217 is held in single precision as 16777216"));
    EXPECT_FALSE(run.Has(EventKind::Note, "0.5 is held"));
}

// A name whose index the driver reads differently from how it looks gets a warning naming the
// element the host will get.
TEST_F(BenchTest, WarnsWhichElementAnOddIndexNames) {
    const struct {
        const char* name;
        const char* warning;  // "" for none
    } kNames[] = {
        {"TANK[3]", ""},
        {"TANK[-2]", ""},
        {"TANK", ""},
        {"TANK[1..10]", "element 1 of TANK"},
        {"TANK[3,4]", "element 3 of TANK"},
        {"TANK[2:5]", "element 2 of TANK"},
        {"TANK[0x3]", "element 0 of TANK"},
        {"TANK[3]x", "element 3 of TANK"},
        {"TANK[ 3 ]", "element 3 of TANK"},
        {"TANK[1][2]", "element 1 of TANK"},
        {"TANK[x]", "the driver refuses this name"},
        {"TANK[9999]", "the driver refuses this name"},
    };
    for (const auto& n : kNames) {
        SCOPED_TRACE(n.name);
        const std::string warning = scenario::IndexWarning(n.name);
        if (*n.warning == '\0') {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_NE(warning.find(n.warning), std::string::npos) << warning;
        }
    }
    const BenchRun run = RunLines("read \"TANK[1..10]\" word\n");
    EXPECT_TRUE(run.Has(EventKind::Warning, "t.qsc:1:6: \"TANK[1..10]\": the host will get element 1 of TANK"));
}

// A library that writes past the cell it was given is reported, and qorhost's memory stays intact.
TEST_F(BenchTest, GuardedCellCatchesAnOverrun) {
    const struct {
        size_t bytes;
        const char* said;
    } kOverruns[] = {
        {96, "wrote 16 bytes past the cell's 80"},
        {100000, "wrote 99920 bytes past the cell's 80"},
    };
    for (const auto& o : kOverruns) {
        SCOPED_TRACE(o.bytes);
        fake.overrun = o.bytes;
        BenchRun run = RunLines("read MSG text\n");
        EXPECT_EQ(run.status, kExitFailed);
        EXPECT_TRUE(run.Has(EventKind::Problem, o.said)) << run.text;
        // The guard is whole again: the next read is clean.
        fake.overrun = 80;
        run = RunLines("read MSG text\n");
        EXPECT_EQ(run.status, kExitPassed) << run.text;
    }
    // Within the cell, past the view of the gate's type: a long's 4 bytes.
    fake.overrun = 8;
    const BenchRun run = RunLines("read L long\n");
    EXPECT_TRUE(run.Has(EventKind::Problem, "wrote 4 bytes past the cell's 4 (value32)")) << run.text;
}

TEST_F(BenchTest, JsonLinesKeepTypesAndEscapeWhatIsNotUtf8) {
    EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(JsonString("\xC3\xA9"), "\"\xC3\xA9\"");
    EXPECT_EQ(JsonString("\xFF\x01"), "\"\\\\xFF\\u0001\"");
    EXPECT_EQ(JsonString("\xC3"), "\"\\\\xC3\"");

    std::FILE* out = std::tmpfile();
    Event event;
    event.kind = EventKind::Value;
    event.millis = 1765600000123;
    event.where = "t.qsc:3";
    event.text = "1.5";
    event.data = {{"value", 1.5}, {"count", int64_t{3}}, {"ok", true}};
    JsonLinesRenderer(out)(event);
    std::rewind(out);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    std::fclose(out);
    EXPECT_STREQ(line,
                 "{\"event\":\"value\",\"time\":\"2025-12-13T04:26:40.123Z\",\"where\":\"t.qsc:3\",\"value\":1.5,"
                 "\"count\":3,\"ok\":true,\"failed\":false,\"text\":\"1.5\"}\n");
}

}  // namespace
