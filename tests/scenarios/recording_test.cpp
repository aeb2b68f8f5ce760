// Writing a live session for the lab: the tag list from what the library delivered, and an
// injection only where the simulator would not answer alike by itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>


#include "dataexchange/call_description.h"
#include "tools/qorhost/recording.h"
#include "tools/qorhost/scenario.h"

namespace {

TapCall Call(int32_t ordinal, const char* name, int32_t status, uint32_t bits = 0) {
    TapCall call{};
    call.call.ordinal = ordinal;
    std::snprintf(call.call.name, sizeof call.call.name, "%s", name);
    call.call.status = status;
    call.call.passed.bits = bits;  // what a write handed over
    call.delivered.bits = bits;    // what a read delivered
    return call;
}

RecordedStep Step(const char* text, std::vector<TapCall> calls) {
    RecordedStep step;
    step.text = text;
    step.request = true;
    step.calls = std::move(calls);
    return step;
}

std::vector<std::string> LinesStarting(const std::string& path, const std::string& start) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, start.size(), start) == 0) lines.push_back(line.substr(0, line.find("    #")));
    }
    return lines;
}

TEST(Recording, InjectsOnlyWhatTheSimulatorWouldNotAnswerAlike) {
    const TapCall scan = Call(6, "", 0);
    Recording recording;
    recording.steps = {
        Step("activate FLOW word", {Call(4, "FLOW", 0)}),
        Step("read FLOW word", {scan, Call(25, "FLOW", 0, 120)}),
        // Changed at the plant: the replay delivers it.
        Step("read FLOW word", {scan, Call(25, "FLOW", 0, 121)}),
        // Written by the session: the simulator holds it by itself.
        Step("write FLOW word 300", {Call(34, "FLOW", 0, 300)}),
        Step("read FLOW word", {scan, Call(25, "FLOW", 0, 300)}),
        // A byte tag read without activation: the real library's answers are injected.
        Step("read STEP word", {scan, Call(25, "STEP", -2000), Call(24, "STEP", 0, 7)}),
        Step("read NOPE word", {scan, Call(25, "NOPE", -2001)}),
    };
    const std::string path = ::testing::TempDir() + "recording_test.qsc";
    ASSERT_EQ(WriteRecording(recording, path), "");

    EXPECT_EQ(LinesStarting(::testing::TempDir() + "recording_test.tags", "tag "),
              (std::vector<std::string>{"tag FLOW word = 120", "tag NOPE word = 0", "tag STEP byte = 7"}));
    EXPECT_EQ(LinesStarting(path, "inject "),
              (std::vector<std::string>{"inject ReadTagWord 0 deliver 121", "inject ReadTagWord -2000 deliver 0",
                                        "inject ReadTagByte 0 deliver 7", "inject ReadTagWord -2001 deliver 0"}));
    EXPECT_EQ(LinesStarting(path, "tags "), std::vector<std::string>{"tags recording_test.tags"});
    EXPECT_EQ(LinesStarting(path, "read FLOW").size(), 3u);
}

std::string Temp(const std::string& name) { return ::testing::TempDir() + name; }

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TapCall Read(const char* function, const char* name, int32_t status, double real, const char* text) {
    TapCall call = Call(FunctionOrdinal(function), name, status);
    call.delivered.real = real;
    std::snprintf(call.delivered.text, sizeof call.delivered.text, "%s", text);
    return call;
}

// The value each line starting so ends in, as the scenario language reads it back.
std::vector<scenario::Value> ValuesOf(const std::string& path, const std::string& start) {
    std::vector<scenario::Value> values;
    for (const std::string& line : LinesStarting(path, start)) {
        std::string expanded;
        std::vector<scenario::Token> tokens;
        scenario::ParseError error;
        scenario::Value value;
        if (!scenario::ExpandLine(line, {}, expanded, error) || !scenario::Tokenize(expanded, tokens, error) ||
            tokens.empty() || !scenario::ParseLiteral(tokens.back(), value)) {
            ADD_FAILURE() << "does not read back: " << line;
            continue;
        }
        values.push_back(value);
    }
    return values;
}

// Whatever the live run saw, the replay reads back as it was: a text holding ${HOME} (not a
// variable), not-a-number and the infinities, and a value a failed read delivered all the same.
TEST(Recording, ReplaysWhatTheSessionSawFaithfully) {
    const TapCall scan = Call(6, "", 0);
    RecordedStep text = Step("read PATH text", {scan, Read("ReadTagText", "PATH", 0, 0, "${HOME}/plant")});
    text.value = "\"${HOME}/plant\"";
    text.messages = {"QorBVN: Read Gate $PATH failed (-1)"};
    RecordedStep nan = Step("read LEVEL real", {scan, Read("ReadTagDouble", "LEVEL", 0, std::nan(""), "")});
    nan.value = "-nan";  // as glibc's printf shows it
    RecordedStep infinite = Step("read LEVEL real", {scan, Read("ReadTagDouble", "LEVEL", 0, -HUGE_VAL, "")});
    infinite.value = "-inf";
    RecordedStep cut = Step("read NOTE text", {scan, Read("ReadTagText", "NOTE", -2008, 0, "cut to fit")});
    cut.value = "\"cut to fit\"";
    Recording recording;
    recording.steps = {Step("activate PATH text", {Call(FunctionOrdinal("ActivateTag"), "PATH", 0)}), text,
                       Step("activate LEVEL real", {Call(FunctionOrdinal("ActivateTag"), "LEVEL", 0)}), nan, infinite,
                       cut};
    const std::string path = Temp("faithful.qsc");
    ASSERT_EQ(WriteRecording(recording, path), "");

    // The pair reads back without an error: no ${HOME} taken for a variable, every literal known.
    scenario::ParserContext context;
    context.lookupFunction = FunctionOrdinal;
    const scenario::ScriptResult read = scenario::ParseScriptFile(path, context);
    for (const scenario::ParseError& error : read.errors) ADD_FAILURE() << scenario::FormatParseError(error);

    const std::vector<scenario::Value> tags = ValuesOf(Temp("faithful.tags"), "tag PATH");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].text, "${HOME}/plant");
    const std::vector<scenario::Value> level = ValuesOf(Temp("faithful.tags"), "tag LEVEL");
    ASSERT_EQ(level.size(), 1u);
    EXPECT_TRUE(std::isnan(level[0].real));

    const std::vector<scenario::Value> expected = ValuesOf(path, "expect value");
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[0].text, "${HOME}/plant");
    EXPECT_EQ(expected[1].kind, scenario::Value::Real);
    EXPECT_TRUE(std::isnan(expected[1].real));
    EXPECT_EQ(expected[2].real, -HUGE_VAL);
    EXPECT_EQ(expected[3].text, "cut to fit");
    const std::vector<scenario::Value> messages = ValuesOf(path, "expect message \"");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "QorBVN: Read Gate $PATH failed (-1)");

    // The changed double and the failed text read are injected with what they delivered.
    EXPECT_EQ(LinesStarting(path, "inject "),
              (std::vector<std::string>{"inject ReadTagDouble 0 deliver -inf", "inject ReadTagText -2008 deliver \"cut to fit\""}));
}

// --record checks its paths before anything is sent: both files must be new (unless --force)
// and writable, and the recording's name must leave room for its tag list.
TEST(Recording, ChecksItsPathsBeforeTheSession) {
    const std::string folder = Temp("record-paths");
    std::filesystem::create_directories(folder);
    WriteText(folder + "/old.qsc", "# an earlier recording\n");
    WriteText(folder + "/lonely.tags", "# a tag list of another session\n");
    std::filesystem::create_directories(folder + "/taken.qsc");
    struct Case {
        std::string path;
        bool force;
        std::string says;  // a part of the refusal; "" when the paths are fine
    };
    const Case cases[] = {
        {folder + "/new.qsc", false, ""},
        {folder + "/old.qsc", false, "old.qsc exists: give --force to overwrite it, or another path"},
        {folder + "/old.qsc", true, ""},
        {folder + "/lonely.qsc", false, "lonely.tags exists: give --force"},
        {folder + "/taken.qsc", true, "taken.qsc is a folder"},
        {folder + "/no-such-folder/new.qsc", false, "cannot write in the folder " + folder + "/no-such-folder ("},
        {folder + "/session.tags", false, "ends in .tags, the name its tag list takes"},
    };
    for (const Case& c : cases) {
        const std::string said = CheckRecordingPaths(c.path, c.force);
        if (c.says.empty()) EXPECT_EQ(said, "") << c.path;
        else EXPECT_NE(said.find(c.says), std::string::npos) << c.path << ": " << said;
    }
    // Checking leaves nothing behind.
    EXPECT_FALSE(Exists(folder + "/new.qsc.part"));
    EXPECT_FALSE(Exists(folder + "/new.qsc"));
}

// Each file is written aside and renamed: a write that fails leaves neither half, and an earlier
// pair as it was.
TEST(Recording, AFailedWriteLeavesNoHalfPair) {
    Recording recording;
    recording.steps = {Step("read FLOW word", {Call(6, "", 0), Call(25, "FLOW", 0, 120)})};
    const std::string path = Temp("half.qsc");
    const std::string tags = Temp("half.tags");
    ASSERT_EQ(WriteRecording(recording, path), "");

    // Written again over the pair: both replaced, nothing left aside.
    recording.steps.push_back(Step("read LEVEL word", {Call(6, "", 0), Call(25, "LEVEL", 0, 7)}));
    ASSERT_EQ(WriteRecording(recording, path), "");
    EXPECT_EQ(LinesStarting(tags, "tag "), (std::vector<std::string>{"tag FLOW word = 120", "tag LEVEL word = 7"}));
    EXPECT_FALSE(Exists(path + ".part"));
    EXPECT_FALSE(Exists(tags + ".part"));
    const std::string before = ReadText(path);

    // The scenario cannot be written (a folder stands where its file is written first): the
    // earlier pair stays as it was, the new tag list too is dropped.
    std::filesystem::create_directories(path + ".part");
    recording.steps.push_back(Step("read PUMP word", {Call(6, "", 0), Call(25, "PUMP", 0, 1)}));
    EXPECT_EQ(WriteRecording(recording, path), "cannot write the recording " + path);
    EXPECT_EQ(ReadText(path), before);
    EXPECT_EQ(LinesStarting(tags, "tag "), (std::vector<std::string>{"tag FLOW word = 120", "tag LEVEL word = 7"}));
    EXPECT_FALSE(Exists(tags + ".part"));

    // With no earlier pair, no half of one.
    std::remove(path.c_str());
    std::remove(tags.c_str());
    EXPECT_NE(WriteRecording(recording, path), "");
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(tags));
    std::filesystem::remove(path + ".part");
}

}  // namespace
