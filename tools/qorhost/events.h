#pragma once

// What happens in a run of qorhost, as a stream of events: each command, request, library
// call, message, field change, value, expectation and the summary, with its time. The text
// output, JSON Lines and the log are renderers of the same stream (render.cpp).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>
#include <vector>

enum class EventKind {
    Command,      // a command about to run
    Request,      // a request sent and its result
    Call,         // a library call the request made
    Message,      // a message through err
    Change,       // a field of the request's record that changed
    Value,        // a gate's value as the host now sees it
    Expectation,  // an expectation and whether it held
    Note,         // anything else worth showing, under a label
    Warning,      // a command runs, but not as it may look
    Problem,      // a command could not do what it was asked: fails the run
    Refusal,      // a command was not run
    Watch,        // one gate's read in one round of a watch
    Gate,         // one gate of a gate list: read, checked, and its status
    Echo,         // the text of an echo command
    Summary,      // the run's counts and verdict
};

const char* EventKindName(EventKind kind);

// A typed value of an event, for JSON Lines: numbers stay numbers.
using EventValue = std::variant<std::nullptr_t, bool, int64_t, double, std::string, std::vector<std::string>>;

struct EventField {
    const char* key;  // a literal: renderers keep what they make of a key by its address
    EventValue value;
};

struct Event {
    EventKind kind = EventKind::Note;
    int64_t millis = 0;      // wall-clock time, milliseconds since 1970 (UTC)
    std::string where;       // file:line of the command it belongs to
    std::string label;       // Note: the label the text output shows
    std::string text;        // the event as a person reads it
    std::vector<EventField> data;
    bool failed = false;     // it makes its command fail (quiet output shows the command)
    bool detail = false;     // the host's internals: shown in text only with --verbose
};

using EventSink = std::function<void(const Event&)>;

// Time of an event: 2026-12-13T06:10:00.123Z, and 06:10:00.123 (UTC) for a watch line.
std::string IsoTime(int64_t millis);
void AppendIsoTime(std::string& out, int64_t millis);
std::string ClockTime(int64_t millis);
int64_t NowMillis();

struct TextOptions {
    std::FILE* out = stdout;
    bool quiet = false;         // only failed commands' blocks, and the summary
    bool verbose = false;       // the host's internal fields too
    bool echoCommands = true;   // each command's file:line and text before it runs
};

// Renderers: plain text for people, JSON Lines for programs, and the log (time-stamped
// lines of what the run saw, appended to a file).
EventSink TextRenderer(const TextOptions& options, const bool* echoCommands);
EventSink JsonLinesRenderer(std::FILE* out);
EventSink LogRenderer(std::FILE* out);
// The CSV log: a row for every gate read (render_csv.cpp).
EventSink CsvRenderer(std::FILE* out);

// A text as a JSON string: bytes that are not UTF-8 as the characters \xHH.
std::string JsonString(const std::string& text);

// The length of the UTF-8 sequence starting at text[i], 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i);
