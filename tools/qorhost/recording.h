#pragma once

// A live session kept for the lab: each request with the library calls it made (their
// statuses and delivered values) and what came of it, written out as a scenario and a tag
// list that replay the session against the simulated library.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tembrix3_tap/tembrix3_tap.h"

struct RecordedStep {
    std::string text;        // the scenario line that does it again
    bool request = false;    // it sent a request (a channel options line sends none)
    int32_t result = 0;
    std::vector<std::string> messages;
    std::string value;       // a gate request's cell value as a literal; "" for others
    std::vector<TapCall> calls;
};

struct Recording {
    std::vector<RecordedStep> steps;
};

// A name as a scenario word: bare when it can be, quoted otherwise.
std::string ScenarioWord(const std::string& word);

// Before a live session with --record: why the recording cannot be written at path, or its tag
// list beside it, "" when both can. Each must be a file that does not exist yet (unless force)
// in a folder that exists and can be written to.
std::string CheckRecordingPaths(const std::string& path, bool force);
// Why a file qorhost is to write cannot be written there ("" when it can): a folder, a file
// that is there already (without --force), a folder that takes no new file.
std::string CheckOutputPath(const std::string& path, bool force);

// Writes the scenario at path and its tag list beside it (the same name ending in .tags), each
// through a file beside it and a rename, so that a failed write leaves neither half behind.
// "" when both were written, otherwise what went wrong.
std::string WriteRecording(const Recording& recording, const std::string& path);
