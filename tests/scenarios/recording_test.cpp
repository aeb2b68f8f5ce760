// Writing a live session for the lab: the tag list from what the library delivered, and an
// injection only where the simulator would not answer alike by itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tools/qorhost/recording.h"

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
              (std::vector<std::string>{"inject ReadTagWord 0 deliver 121", "inject ReadTagWord -2000",
                                        "inject ReadTagByte 0 deliver 7", "inject ReadTagWord -2001"}));
    EXPECT_EQ(LinesStarting(path, "tags "), std::vector<std::string>{"tags recording_test.tags"});
    EXPECT_EQ(LinesStarting(path, "read FLOW").size(), 3u);
}

}  // namespace
