// The renderers of qorhost's events: text for people, JSON Lines for programs, the log.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <algorithm>

#include "common/utc_time.h"
#include "tools/qorhost/events.h"

namespace {

// Pads text with spaces out to width columns. Text already at or past width gets one space
// instead, so a label never touches its text. Pad("err", 9) is "err" and six spaces, and
// Pad("gatelist9", 9) is "gatelist9 ".
std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Builds each labelled line as a two-space indent, the label in a nine-column field, the text and
// a newline. Labelled("value", "42") gives "  value    42\n".
std::string Labelled(const std::string& label, const std::string& text) { return "  " + Pad(label, 9) + text + "\n"; }

// The lines a renderer writes, put together through a pointer into storage kept from line to
// line: room is made once for each piece, for the longest it can grow to, not for each
// character. A gate list's rows come by the thousand: they wait, and go to the system at most
// every tenth of a second, when 64 KiB wait, or with the next event of any other kind, which
// goes at once.
constexpr int64_t kRowFlushMillis = 100;
constexpr size_t kRowBatchBytes = 64 * 1024;
// size counts the bytes in use. storage only grows and is never shrunk, so after one long batch
// later lines reuse its room. Bytes past size are stale.
struct Lines {
    std::string storage;
    size_t size = 0;
    int64_t sentAt = 0;

    // Makes room for bytes more past size and returns where they go, but does not count them: the
    // caller writes, then advances size. Growth at least doubles: 100 bytes of storage holding 90,
    // asked for 20, grows to 200. A pointer from Room is invalid after the next Room, since resize
    // may move storage.
    char* Room(size_t bytes) {
        if (size + bytes > storage.size()) storage.resize(std::max(storage.size() * 2, size + bytes));
        return &storage[size];
    }
    void Put(const char* text, size_t length) {
        std::memcpy(Room(length), text, length);
        size += length;
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    void PutText(const char* text) { Put(text, std::strlen(text)); }
    template <size_t N>
    void Put(const char (&literal)[N]) {
        Put(literal, N - 1);  // a copy of known size: no library call
    }
    void Put(char c) {
        *Room(1) = c;
        ++size;
    }
    // After an event's lines: a gate row's wait; anything else goes, with what waited.
    void Send(std::FILE* out, const Event& event) {
        // Only a gate row may wait. With sentAt at 1000 ms, a gate row at 1060 stays in storage,
        // and one at 1100 sends it with everything before it. Any other kind, or 64 KiB waiting,
        // sends at once. sentAt moves only when something is sent.
        if (event.kind == EventKind::Gate && size < kRowBatchBytes && event.millis - sentAt < kRowFlushMillis) return;
        // Write and flush go together, so a reader of the stream sees each batch whole.
        std::fwrite(storage.data(), 1, size, out);
        std::fflush(out);
        size = 0;
        sentAt = event.millis;
    }
};

// Searches the fields in order and returns the first whose key text matches, or nullptr when the
// event has no such key.
const EventValue* Find(const Event& event, const char* key) {
    for (const EventField& field : event.data) {
        if (std::strcmp(field.key, key) == 0) return &field.value;
    }
    return nullptr;
}

// Gives 0 when the key is missing or holds another type, so a count absent from the summary reads
// as 0.
int64_t Number(const Event& event, const char* key) {
    const EventValue* value = Find(event, key);
    return value != nullptr && std::holds_alternative<int64_t>(*value) ? std::get<int64_t>(*value) : 0;
}

bool Flag(const Event& event, const char* key) {
    const EventValue* value = Find(event, key);
    return value != nullptr && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

// Gives an empty text when the key is missing or does not hold a string.
std::string Text(const Event& event, const char* key) {
    const EventValue* value = Find(event, key);
    return value != nullptr && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "";
}

std::string SummaryText(const Event& event) {
    const std::string title = Text(event, "title");
    // The rule of '=' makes title and rule 60 characters together: a 10-character title gets 50,
    // and one of 60 or more gets none.
    std::string out = "\n== summary: " + title + " " + std::string(title.size() < 60 ? 60 - title.size() : 0, '=') + "\n";
    out += "  requests      " + std::to_string(Number(event, "requests")) + " sent, " +
           std::to_string(Number(event, "failedRequests")) + " reported a failure (result or message)";
    const int64_t expected = Number(event, "expectedFailures");
    // The expected clause appears only when some failures were expected.
    out += expected > 0 ? ", " + std::to_string(expected) + " of them expected\n" : "\n";
    out += "  messages      " + std::to_string(Number(event, "messages")) + " through err\n";
    out += "  expectations  " + std::to_string(Number(event, "held")) + " held, " +
           std::to_string(Number(event, "failedExpectations")) + " failed\n";
    const EventValue* failures = Find(event, "failures");
    // Lists failures one to a line, and only when the field holds a list of strings.
    if (failures != nullptr && std::holds_alternative<std::vector<std::string>>(*failures)) {
        for (const std::string& failure : std::get<std::vector<std::string>>(*failures)) out += "    FAILED  " + failure + "\n";
    }
    const std::string ended = Text(event, "ended");
    if (!ended.empty()) out += "  ended         " + ended + "\n";
    out += "  verdict       " + Text(event, "verdict") + "\n";
    return out;
}

// Holds the state behind one text sink: the quiet block, the label flags and the batched lines.
struct TextState {
    TextOptions options;
    // Read at every event, so whoever owns the bool can switch command echo on or off during a
    // run. It must outlive the sink.
    const bool* echo;
    std::string block;        // quiet: the command's lines, shown when it fails
    bool blockFailed = false;
    bool callShown = false;   // the request's first library call carries the label
    bool changeShown = false;
    Lines lines;
    // Points to the event being taken and is valid only during Take. Put and PutLabelled pass it
    // to Send so the batching knows the event's kind and time.
    const Event* taking = nullptr;

    // In quiet mode text only gathers in block. Nothing reaches the stream until EndBlock finds
    // the block failed, or the summary comes.
    void Put(const std::string& text) {
        if (options.quiet) {
            block += text;
            return;
        }
        lines.Put(text);
        lines.Send(options.out, *taking);
    }

    // The same as Put(Labelled(label, text)), without the texts between.
    void PutLabelled(const char* label, const std::string& text) {
        if (options.quiet) {
            block += Labelled(label, text);
            return;
        }
        const size_t length = std::strlen(label);
        // Computes the same padding as Pad: a 4-character label gets 5 spaces and one of 9 or more
        // gets 1, so the line matches Labelled byte for byte.
        const size_t pad = length < 9 ? 9 - length : 1;
        // Takes one Room for the whole line and copies each piece in place; size then advances by
        // the same total.
        char* to = lines.Room(2 + length + pad + text.size() + 1);
        std::memcpy(to, "  ", 2);
        std::memcpy(to + 2, label, length);
        std::memset(to + 2 + length, ' ', pad);
        std::memcpy(to + 2 + length + pad, text.data(), text.size());
        to[2 + length + pad + text.size()] = '\n';
        lines.size += 2 + length + pad + text.size() + 1;
        lines.Send(options.out, *taking);
    }
    // Shows a quiet block only if some event in it failed. Either way the block is emptied and its
    // failure mark reset.
    void EndBlock() {
        if (options.quiet && blockFailed) {
            lines.Put(block);
            lines.Send(options.out, *taking);
        }
        block.clear();
        blockFailed = false;
    }
    void Take(const Event& event) {
        taking = &event;
        const bool isExpect = event.kind == EventKind::Command && event.label == "expect";
        // A new command other than expect, or the summary, closes the last command's block. Expect
        // lines therefore stay in the block of the command they check.
        if (event.kind == EventKind::Summary || (event.kind == EventKind::Command && !isExpect)) EndBlock();
        // Sets the failure mark before the detail filter, so a failing detail event still makes
        // its block show in quiet mode, though its own line is left out.
        blockFailed = blockFailed || event.failed;
        if (event.detail && !options.verbose) return;
        switch (event.kind) {
        case EventKind::Command:
            if (*echo && !isExpect) Put(Pad(event.where, 14) + " " + event.text + "\n");
            return;
        case EventKind::Request:
            // A request resets both flags. The first call and the first change under each request
            // carry their label, and later ones get an empty label.
            callShown = false;
            changeShown = false;
            Put(Labelled("request", event.text));
            return;
        case EventKind::Call:
            Put(Labelled(callShown ? "" : "library", event.text));
            callShown = true;
            return;
        case EventKind::Change:
            Put(Labelled(changeShown ? "" : "changed", event.text));
            changeShown = true;
            return;
        case EventKind::Message: Put(Labelled("err", event.text)); return;
        case EventKind::Value: Put(Labelled("value", event.text)); return;
        case EventKind::Warning: Put(Labelled("warning", event.text)); return;
        case EventKind::Problem: Put(Labelled("error", event.text)); return;
        case EventKind::Refusal: Put(Labelled("refused", event.text)); return;
        case EventKind::Watch: Put(Labelled("watch", event.text)); return;
        // Gate rows come many to a list, so they go through PutLabelled, which builds no temporary
        // strings.
        case EventKind::Gate: PutLabelled("gate", event.text); return;
        case EventKind::Note: Put(Labelled(event.label, event.text)); return;
        case EventKind::Echo: Put(event.text + "\n"); return;
        case EventKind::Expectation: {
            const bool held = Flag(event, "held");
            const std::string found = Text(event, "found");
            if (*echo) {
                // With echo on, the expectation is padded to 46 columns and followed by "ok" or
                // "FAILED: " and what was found. Without echo, a held expectation reads "held: "
                // and its text.
                Put(Labelled("expect", Pad(Text(event, "expectation"), 46) + (held ? "ok" : "FAILED: " + found)));
            } else {
                Put(Labelled("expect", held ? "held: " + Text(event, "expectation") : "FAILED: " + found));
            }
            return;
        }
        case EventKind::Summary:
            // Writes the summary straight to lines even in quiet mode, after Take's EndBlock has
            // sent a failed last block. It is not a gate row, so Send writes out everything
            // waiting with it.
            lines.Put(SummaryText(event));
            lines.Send(options.out, event);
            return;
        }
    }
};

}  // namespace

// Returns the length, 1 to 4, of the UTF-8 sequence that starts at byte i, or 0 when the bytes
// there are not valid UTF-8; i must lie inside text. The lead byte sets the length, and each byte
// after it must be 10xxxxxx. The checks below reject overlong forms (lead C0 or C1, E0 then below
// A0, F0 then below 90), UTF-16 surrogates (ED then A0 and up) and values above U+10FFFF (F4 then
// 90 and up, or a lead above F4). C3 A9 gives 2, and C3 then 41 gives 0.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of text counts as invalid.
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (valid && length == 2) valid = c >= 0xC2;
    if (valid && length == 3) {
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
    }
    if (valid && length == 4) {
        const unsigned char d = static_cast<unsigned char>(text[i + 1]);
        valid = c <= 0xF4 && !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
    }
    return valid ? length : 0;
}

namespace {

// Writes text escaped for a JSON string at `to`, which has room for 6 bytes per byte of text
// (the longest escape); returns the end. Valid UTF-8 sequences pass; any other byte becomes
// \xHH (as the characters).
// The bytes that go into a JSON string as they are: printable ASCII but for '"' and '\\'.
struct JsonPlainBytes {
    // Filled at compile time; every entry outside 0x20 to 0x7E stays false.
    bool plain[256] = {};
    constexpr JsonPlainBytes() {
        for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
    }
};
constexpr JsonPlainBytes kJsonPlain;

char* PutUtf8Escaped(char* to, const std::string& text) {
    const char* from = text.data();
    const char* const end = from + text.size();
    static const char kHex[] = "0123456789ABCDEF";
    static const char kHexLower[] = "0123456789abcdef";
    while (from < end) {
        // A run of bytes that need no escape goes in whole.
        const char* plain = from;
        while (plain < end && kJsonPlain.plain[static_cast<unsigned char>(*plain)]) ++plain;
        // Copies the plain run whole, then goes on at the first byte that needs thought.
        std::memcpy(to, from, static_cast<size_t>(plain - from));
        to += plain - from;
        from = plain;
        if (from == end) break;
        const unsigned char c = static_cast<unsigned char>(*from);
        const size_t at = static_cast<size_t>(from - text.data());
        const size_t length = Utf8SequenceLength(text, at);
        // A byte that starts no valid sequence becomes five characters: two backslashes, x, and
        // two upper-case hex digits. A JSON reader then gets the text \xFF for byte FF, the same
        // form the report's Html writes.
        if (length == 0) {
            const char escaped[] = {'\\', '\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
            std::memcpy(to, escaped, sizeof escaped);
            to += sizeof escaped;
            ++from;
            continue;
        }
        // Copies valid multi-byte sequences unchanged, since JSON allows them unescaped inside a
        // string.
        if (length > 1) {
            std::memcpy(to, from, length);
            to += length;
            from += length;
            continue;
        }
        // Here the byte is single and not plain: a quote, a backslash, a control byte or 7F.
        const char* pair = nullptr;
        switch (c) {
        case '"': pair = "\\\""; break;
        case '\\': pair = "\\\\"; break;
        case '\n': pair = "\\n"; break;
        case '\r': pair = "\\r"; break;
        case '\t': pair = "\\t"; break;
        default: break;
        }
        if (pair != nullptr) {
            std::memcpy(to, pair, 2);
            to += 2;
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', kHexLower[c >> 4], kHexLower[c & 0xF]};
            std::memcpy(to, escaped, sizeof escaped);
            to += sizeof escaped;
        }
        ++from;
    }
    return to;
}

// The most a text takes as a JSON string: 6 bytes for each of its bytes, and the quotes.
size_t JsonStringRoom(const std::string& text) { return 6 * text.size() + 2; }

// Writes text as a JSON string at `to`, which has JsonStringRoom(text); returns the end.
char* PutJsonString(char* to, const std::string& text) {
    *to++ = '"';
    to = PutUtf8Escaped(to, text);
    *to++ = '"';
    return to;
}

// JSON Lines: a line's values, each written once room is made for its longest escape.
struct JsonLine : Lines {
    void PutString(const std::string& text) {
        // Reads storage.data() after the write, so the new size is the end minus the start of
        // storage even when Room has moved it.
        size = static_cast<size_t>(PutJsonString(Room(JsonStringRoom(text)), text) - storage.data());
    }
    void PutNumber(int64_t number) {
        // 24 bytes hold any int64 in decimal, which is at most 20 characters with its sign.
        char* to = Room(24);
        // Most numbers fit 32 bits, whose digits a 32-bit processor finds without 64-bit division.
        const auto end = number >= INT32_MIN && number <= INT32_MAX
                             ? std::to_chars(to, to + 24, static_cast<int32_t>(number)).ptr
                             : std::to_chars(to, to + 24, number).ptr;
        size = static_cast<size_t>(end - storage.data());
    }
    void PutValue(const EventValue& value) {
        struct Visitor {
            JsonLine& line;
            void operator()(std::nullptr_t) const { line.Put("null", 4); }
            void operator()(bool b) const { b ? line.Put("true", 4) : line.Put("false", 5); }
            void operator()(int64_t n) const { line.PutNumber(n); }
            void operator()(double d) const {
                // JSON has no NaN or infinity: those go as texts.
                if (std::isnan(d)) line.Put("\"nan\"");
                else if (std::isinf(d) && d > 0) line.Put("\"inf\"");
                else if (std::isinf(d)) line.Put("\"-inf\"");
                else {
                    char text[40];
                    // %.17g writes enough digits for the double to read back exactly: 0.1 becomes
                    // 0.10000000000000001, and a whole value such as 3.0 becomes 3.
                    line.Put(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%.17g", d)));
                }
            }
            void operator()(const std::string& s) const { line.PutString(s); }
            // Writes the list as a JSON array of strings, with no spaces.
            void operator()(const std::vector<std::string>& list) const {
                line.Put('[');
                for (size_t i = 0; i < list.size(); ++i) {
                    if (i > 0) line.Put(',');
                    line.PutString(list[i]);
                }
                line.Put(']');
            }
        };
        std::visit(Visitor{*this}, value);
    }
};

void AppendJsonString(std::string& out, const std::string& text) {
    const size_t at = out.size();
    // Grows out to the worst case, then cuts it back to where the string actually ended.
    out.resize(at + JsonStringRoom(text));
    out.resize(static_cast<size_t>(PutJsonString(&out[at], text) - out.data()));
}

}  // namespace

// Gives the names the JSON Lines and log renderers write for each kind, and "event" for any value
// outside the listed kinds.
const char* EventKindName(EventKind kind) {
    switch (kind) {
    case EventKind::Command: return "command";
    case EventKind::Request: return "request";
    case EventKind::Call: return "call";
    case EventKind::Message: return "message";
    case EventKind::Change: return "change";
    case EventKind::Value: return "value";
    case EventKind::Expectation: return "expectation";
    case EventKind::Note: return "note";
    case EventKind::Warning: return "warning";
    case EventKind::Problem: return "problem";
    case EventKind::Refusal: return "refusal";
    case EventKind::Watch: return "watch";
    case EventKind::Gate: return "gate";
    case EventKind::Echo: return "echo";
    case EventKind::Summary: return "summary";
    }
    return "event";
}

// Returns wall-clock milliseconds since the system clock's epoch; event times, the time texts and
// the chart axes all use this scale.
int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {
// Appends the second's text in format, a dot, the three millisecond digits and, when zulu is set,
// Z. Millis ending in 5 give ".005", and 123 gives ".123".
void AppendTimeText(std::string& out, int64_t millis, const char* format, bool zulu) {
    // Events come many to a second: the second's text is kept for the next.
    struct Second {
        int64_t seconds = -1;
        const char* format = nullptr;
        char text[40] = "";
    };
    // Each thread keeps its own cache. The cache is keyed by the format's address as well as the
    // second, so ISO and clock texts taken in turn just render again.
    thread_local Second kept;
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    if (kept.seconds != seconds || kept.format != format) {
        const std::tm parts = UtcParts(seconds);
        std::strftime(kept.text, sizeof kept.text, format, &parts);
        kept.seconds = seconds;
        kept.format = format;
    }
    const int fraction = static_cast<int>(millis % 1000);
    out += kept.text;
    out += '.';
    out += static_cast<char>('0' + fraction / 100);
    out += static_cast<char>('0' + fraction / 10 % 10);
    out += static_cast<char>('0' + fraction % 10);
    if (zulu) out += 'Z';
}
constexpr const char* kIsoFormat = "%Y-%m-%dT%H:%M:%S";
}  // namespace

// Writes ISO 8601 UTC time with milliseconds and Z, as the JSON and log lines carry it.
void AppendIsoTime(std::string& out, int64_t millis) { AppendTimeText(out, millis, kIsoFormat, true); }
std::string IsoTime(int64_t millis) {
    std::string out;
    AppendIsoTime(out, millis);
    return out;
}
// Writes the time of day only, with no Z; the chart adds " UTC" itself.
std::string ClockTime(int64_t millis) {
    std::string out;
    AppendTimeText(out, millis, "%H:%M:%S", false);
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// Keeps the state in a shared_ptr, so every copy of the returned sink feeds the same TextState.
// echoCommands is kept as a pointer and read at each event.
EventSink TextRenderer(const TextOptions& options, const bool* echoCommands) {
    auto state = std::make_shared<TextState>();
    state->options = options;
    state->echo = echoCommands;
    return [state](const Event& event) { state->Take(event); };
}

EventSink JsonLinesRenderer(std::FILE* out) {
    // The line is built in storage kept from event to event.
    struct State {
        struct KeyText {
            const char* key = nullptr;
            std::string text;
        };
        JsonLine line;
        std::vector<KeyText> keys;  // by position in the last events
        std::string time;  // the text of timeMillis
        int64_t timeMillis = -1;
    };
    auto state = std::make_shared<State>();
    return [out, state](const Event& event) {
        JsonLine& line = state->line;
        // Each event makes one line: event, time, where, label when set, the data fields in order,
        // then failed and text last.
        line.Put("{\"event\":\"");
        line.PutText(EventKindName(event.kind));
        line.Put("\",\"time\":\"");
        // Rebuilds the time text only when the millisecond changes.
        if (event.millis != state->timeMillis) {  // events come many to a millisecond
            state->time.clear();
            AppendIsoTime(state->time, event.millis);
            state->timeMillis = event.millis;
        }
        line.Put(state->time.data(), state->time.size());
        line.Put("\",\"where\":");
        line.PutString(event.where);
        if (!event.label.empty()) {
            line.Put(",\"label\":");
            line.PutString(event.label);
        }
        // Each key's `,"key":` is made once: keys are the events' own literals, so their
        // addresses name them.
        auto& keys = state->keys;
        // keys grows to the most fields any event had and never shrinks.
        if (keys.size() < event.data.size()) keys.resize(event.data.size());
        for (size_t i = 0; i < event.data.size(); ++i) {
            const EventField& field = event.data[i];
            // Rebuilds the cached `,"key":` when the key's address at that position differs. Equal
            // text at another address is just rebuilt, so the output is right either way: a "gate"
            // field first gives ,"gate": and then its value.
            if (keys[i].key != field.key) keys[i] = {field.key, std::string(",\"") + field.key + "\":"};
            line.Put(keys[i].text);
            line.PutValue(field.value);
        }
        if (event.failed) line.Put(",\"failed\":true,\"text\":");
        else line.Put(",\"failed\":false,\"text\":");
        line.PutString(event.text);
        line.Put("}\n");
        // Batches gate lines for out just as the text renderer does.
        line.Send(out, event);
    };
}

EventSink LogRenderer(std::FILE* out) {
    // Writes one line per event, flushed at once: time, where, kind and text. Commands, calls,
    // changes and echoes are left out.
    return [out](const Event& event) {
        switch (event.kind) {
        case EventKind::Command: case EventKind::Call: case EventKind::Change: case EventKind::Echo: return;
        default: break;
        }
        // The summary's text is "verdict" and its verdict, and a note's text has its label in
        // front.
        std::string text = event.kind == EventKind::Summary ? "verdict " + Text(event, "verdict") : event.text;
        if (event.kind == EventKind::Note) text = event.label + " " + text;
        std::fprintf(out, "%s %s %s %s\n", IsoTime(event.millis).c_str(), event.where.c_str(),
                     EventKindName(event.kind), text.c_str());
        std::fflush(out);
    };
}
