// The renderers of qorhost's events: text for people, JSON Lines for programs, the log.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/utc_time.h"
#include "tools/qorhost/events.h"

namespace {

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Labelled(const std::string& label, const std::string& text) { return "  " + Pad(label, 9) + text + "\n"; }

// A gate list's rows come by the thousand: their output goes to the system at most every
// tenth of a second (and with the next event of any other kind), not row by row.
constexpr int64_t kRowFlushMillis = 100;
struct Flushing {
    int64_t last = 0;
    void After(std::FILE* out, const Event& event) {
        if (event.kind == EventKind::Gate && event.millis - last < kRowFlushMillis) return;
        std::fflush(out);
        last = event.millis;
    }
};

const EventValue* Find(const Event& event, const char* key) {
    for (const EventField& field : event.data) {
        if (std::strcmp(field.key, key) == 0) return &field.value;
    }
    return nullptr;
}

int64_t Number(const Event& event, const char* key) {
    const EventValue* value = Find(event, key);
    return value != nullptr && std::holds_alternative<int64_t>(*value) ? std::get<int64_t>(*value) : 0;
}

bool Flag(const Event& event, const char* key) {
    const EventValue* value = Find(event, key);
    return value != nullptr && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

std::string Text(const Event& event, const char* key) {
    const EventValue* value = Find(event, key);
    return value != nullptr && std::holds_alternative<std::string>(*value) ? std::get<std::string>(*value) : "";
}

std::string SummaryText(const Event& event) {
    const std::string title = Text(event, "title");
    std::string out = "\n== summary: " + title + " " + std::string(title.size() < 60 ? 60 - title.size() : 0, '=') + "\n";
    out += "  requests      " + std::to_string(Number(event, "requests")) + " sent, " +
           std::to_string(Number(event, "failedRequests")) + " reported a failure (result or message)";
    const int64_t expected = Number(event, "expectedFailures");
    out += expected > 0 ? ", " + std::to_string(expected) + " of them expected\n" : "\n";
    out += "  messages      " + std::to_string(Number(event, "messages")) + " through err\n";
    out += "  expectations  " + std::to_string(Number(event, "held")) + " held, " +
           std::to_string(Number(event, "failedExpectations")) + " failed\n";
    const EventValue* failures = Find(event, "failures");
    if (failures != nullptr && std::holds_alternative<std::vector<std::string>>(*failures)) {
        for (const std::string& failure : std::get<std::vector<std::string>>(*failures)) out += "    FAILED  " + failure + "\n";
    }
    const std::string ended = Text(event, "ended");
    if (!ended.empty()) out += "  ended         " + ended + "\n";
    out += "  verdict       " + Text(event, "verdict") + "\n";
    return out;
}

struct TextState {
    TextOptions options;
    const bool* echo;
    std::string block;        // quiet: the command's lines, shown when it fails
    bool blockFailed = false;
    bool callShown = false;   // the request's first library call carries the label
    bool changeShown = false;
    Flushing flushing;
    const Event* taking = nullptr;

    void Put(const std::string& text) {
        if (options.quiet) {
            block += text;
            return;
        }
        std::fputs(text.c_str(), options.out);
        flushing.After(options.out, *taking);
    }
    std::string line;  // PutLabelled's, kept from line to line

    // The same as Put(Labelled(label, text)), in storage kept from line to line.
    void PutLabelled(const char* label, const std::string& text) {
        if (options.quiet) {
            block += Labelled(label, text);
            return;
        }
        const size_t length = std::strlen(label);
        line.assign("  ").append(label).append(length < 9 ? 9 - length : 1, ' ').append(text) += '\n';
        std::fwrite(line.data(), 1, line.size(), options.out);
        flushing.After(options.out, *taking);
    }
    void EndBlock() {
        if (options.quiet && blockFailed) {
            std::fputs(block.c_str(), options.out);
            std::fflush(options.out);
        }
        block.clear();
        blockFailed = false;
    }
    void Take(const Event& event) {
        taking = &event;
        const bool isExpect = event.kind == EventKind::Command && event.label == "expect";
        if (event.kind == EventKind::Summary || (event.kind == EventKind::Command && !isExpect)) EndBlock();
        blockFailed = blockFailed || event.failed;
        if (event.detail && !options.verbose) return;
        switch (event.kind) {
        case EventKind::Command:
            if (*echo && !isExpect) Put(Pad(event.where, 14) + " " + event.text + "\n");
            return;
        case EventKind::Request:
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
        case EventKind::Gate: PutLabelled("gate", event.text); return;
        case EventKind::Note: Put(Labelled(event.label, event.text)); return;
        case EventKind::Echo: Put(event.text + "\n"); return;
        case EventKind::Expectation: {
            const bool held = Flag(event, "held");
            const std::string found = Text(event, "found");
            if (*echo) {
                Put(Labelled("expect", Pad(Text(event, "expectation"), 46) + (held ? "ok" : "FAILED: " + found)));
            } else {
                Put(Labelled("expect", held ? "held: " + Text(event, "expectation") : "FAILED: " + found));
            }
            return;
        }
        case EventKind::Summary:
            std::fputs(SummaryText(event).c_str(), options.out);
            std::fflush(options.out);
            return;
        }
    }
};

}  // namespace

size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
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

void AppendUtf8Escaped(std::string& out, const std::string& text) {
    // Valid UTF-8 sequences pass; any other byte becomes \xHH (as the characters).
    size_t i = 0;
    while (i < text.size()) {
        // A run of printable ASCII that needs no escape goes in whole.
        size_t plain = i;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F && text[plain] != '"' &&
               text[plain] != '\\') {
            ++plain;
        }
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        const bool valid = length > 0;
        if (!valid) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\\\x%02X", c);
            out += hex;
            ++i;
            continue;
        }
        if (length == 1) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
            }
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
}

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    AppendUtf8Escaped(out, text);
    out += '"';
}

void AppendJsonValue(std::string& out, const EventValue& value) {
    struct Visitor {
        std::string& out;
        void operator()(std::nullptr_t) const { out += "null"; }
        void operator()(bool b) const { out += b ? "true" : "false"; }
        void operator()(int64_t n) const {
            char text[24];
            out.append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, n).ptr - text));
        }
        void operator()(double d) const {
            // JSON has no NaN or infinity: those go as texts.
            if (std::isnan(d)) out += "\"nan\"";
            else if (std::isinf(d)) out += d > 0 ? "\"inf\"" : "\"-inf\"";
            else {
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", d);
                out += text;
            }
        }
        void operator()(const std::string& s) const { AppendJsonString(out, s); }
        void operator()(const std::vector<std::string>& list) const {
            out += '[';
            for (size_t i = 0; i < list.size(); ++i) {
                if (i > 0) out += ',';
                AppendJsonString(out, list[i]);
            }
            out += ']';
        }
    };
    std::visit(Visitor{out}, value);
}

}  // namespace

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

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {
void AppendTimeText(std::string& out, int64_t millis, const char* format, bool zulu) {
    // Events come many to a second: the second's text is kept for the next.
    struct Second {
        int64_t seconds = -1;
        const char* format = nullptr;
        char text[40] = "";
    };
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

void AppendIsoTime(std::string& out, int64_t millis) { AppendTimeText(out, millis, kIsoFormat, true); }
std::string IsoTime(int64_t millis) {
    std::string out;
    AppendIsoTime(out, millis);
    return out;
}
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

EventSink TextRenderer(const TextOptions& options, const bool* echoCommands) {
    auto state = std::make_shared<TextState>();
    state->options = options;
    state->echo = echoCommands;
    return [state](const Event& event) { state->Take(event); };
}

EventSink JsonLinesRenderer(std::FILE* out) {
    // The line is built in storage kept from event to event.
    struct State {
        std::string line;
        Flushing flushing;
    };
    auto state = std::make_shared<State>();
    return [out, state](const Event& event) {
        std::string& line = state->line;
        line.assign("{\"event\":\"").append(EventKindName(event.kind)).append("\",\"time\":\"");
        AppendIsoTime(line, event.millis);
        line.append("\",\"where\":");
        AppendJsonString(line, event.where);
        if (!event.label.empty()) {
            line += ",\"label\":";
            AppendJsonString(line, event.label);
        }
        for (const EventField& field : event.data) {
            line.append(",\"").append(field.key).append("\":");
            AppendJsonValue(line, field.value);
        }
        line.append(",\"failed\":").append(event.failed ? "true" : "false").append(",\"text\":");
        AppendJsonString(line, event.text);
        line += "}\n";
        std::fwrite(line.data(), 1, line.size(), out);
        state->flushing.After(out, event);
    };
}

EventSink LogRenderer(std::FILE* out) {
    return [out](const Event& event) {
        switch (event.kind) {
        case EventKind::Command: case EventKind::Call: case EventKind::Change: case EventKind::Echo: return;
        default: break;
        }
        std::string text = event.kind == EventKind::Summary ? "verdict " + Text(event, "verdict") : event.text;
        if (event.kind == EventKind::Note) text = event.label + " " + text;
        std::fprintf(out, "%s %s %s %s\n", IsoTime(event.millis).c_str(), event.where.c_str(),
                     EventKindName(event.kind), text.c_str());
        std::fflush(out);
    };
}
