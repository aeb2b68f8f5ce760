/*
 * Writes and reads the trace's JSON Lines, so the front and the reader share one format. Each
 * request code is mapped to the host records it touches: first the parameter record from the
 * request table, then the gate's value cell for the gate read and write handlers, then the channel
 * state for the channel handlers. This list is built once and cached, and both FormatTraceLine and
 * ParseTraceLine walk it in that order, so the "before" and "after" keys always line up. Writing
 * escapes text, writes records as hex, and leaves out zero or default fields. Reading uses a small
 * JSON reader, fills zeros for any missing field, then sorts each line into a header, a note or a
 * request.
 */
#include "tools/trace/trace_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/utc_time.h"
#include "dataexchange/call_description.h"
#include "driver/driver_request.h"
#include "driver/request_outcomes.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"

namespace {

// ---- Which records a request reads and writes ----

template <typename Record>
struct ParameterRecord {
    // The primary template covers record types with no trace kind; ParameterKind passes its -1 on
    // as "no parameter record".
    static constexpr int kind = -1;  // NoRecord: none
};
template <>
struct ParameterRecord<GateRecord> {
    static constexpr int kind = static_cast<int>(TraceRecordKind::Gate);
};
template <>
struct ParameterRecord<ChannelActivation> {
    static constexpr int kind = static_cast<int>(TraceRecordKind::Activation);
};
template <>
struct ParameterRecord<ChannelConfig> {
    static constexpr int kind = static_cast<int>(TraceRecordKind::Config);
};
template <>
struct ParameterRecord<DriverInfo> {
    static constexpr int kind = static_cast<int>(TraceRecordKind::Info);
};

// Expands the request table into one case per code, giving the kind of that request's record type.
// Codes outside the table also give -1.
int ParameterKind(int32_t code) {
    switch (code) {
#define TRACE_PARAMETER(code_, handler, record, name, succeeded, failed) \
    case code_: return ParameterRecord<record>::kind;
        QOR_REQUESTS(TRACE_PARAMETER)
#undef TRACE_PARAMETER
        default: return -1;
    }
}

// Beyond the parameter record: the handlers that use the host's ChannelState, and those that
// read or fill the gate's ValueCell (activation does not look at it).
const char* const kChannelHandlers[] = {"SetChannelActive", "CloseChannel", "OpenChannel", "ConfigureChannel"};
const char* const kCellHandlers[] = {"ReadGate", "WriteGate"};

// A linear strcmp over a fixed list, so handler must point to a NUL-terminated text and must not
// be null.
template <size_t N>
bool Among(const char* handler, const char* const (&names)[N]) {
    for (const char* name : names) {
        if (std::strcmp(handler, name) == 0) return true;
    }
    return false;
}

struct RecordInfo {
    const char* name;
    size_t size;
};
// TraceRecordName and TraceRecordSize index this array by the enum's value, so its order must
// follow TraceRecordKind's enumerators: Cell is 1, so it finds {"cell", sizeof(ValueCell)}.
const RecordInfo kRecords[] = {{"gate", sizeof(GateRecord)},     {"cell", sizeof(ValueCell)},
                               {"channel", sizeof(ChannelState)}, {"activation", sizeof(ChannelActivation)},
                               {"config", sizeof(ChannelConfig)}, {"info", sizeof(DriverInfo)}};
// AppendHex reads TraceRecordSize bytes out of a TraceBytes of kTraceRecordBytesLimit bytes, so
// these records are checked at compile time to fit that buffer.
static_assert(sizeof(ValueCell) <= kTraceRecordBytesLimit && sizeof(GateRecord) <= kTraceRecordBytesLimit &&
                  sizeof(ChannelState) <= kTraceRecordBytesLimit,
              "a record does not fit the trace");

// ---- Writing ----

void AppendEscaped(std::string& out, const char* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Every byte outside printable ASCII as \u00XX: the reader gets the same byte back.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Stops at the first NUL within limit. A fixed field with no NUL is written in full, limit bytes,
// and is never read past its end.
void AppendText(std::string& out, const char* text, size_t limit) {
    const void* end = std::memchr(text, '\0', limit);
    AppendEscaped(out, text, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit);
}

void AppendCString(std::string& out, const char* text) { AppendEscaped(out, text, std::strlen(text)); }

// Two lowercase digits a byte, so 0x3A becomes "3a". BytesOf expects exactly twice the record's
// size in digits.
void AppendHex(std::string& out, const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    out += '"';
}

void AppendNumber(std::string& out, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    out += text;
}

// JSON has no NaN or infinity, so these are written as quoted words, which NumberOf turns back
// through strtod. %.17g prints enough digits for a finite double to read back to the same value.
void AppendReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "\"nan\"";
    } else if (std::isinf(value)) {
        out += value < 0 ? "\"-inf\"" : "\"inf\"";
    } else {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        out += text;
    }
}

bool IsZero(const SimValue& value) {
    // The signbit test keeps -0.0 from counting as zero, so a negative zero is still written out.
    if (value.bits != 0 || value.real != 0 || std::signbit(value.real)) return false;
    return value.text[0] == '\0';
}

// A zero value is left out; ValueOf gives a zeroed SimValue for a missing key, so leaving it out
// reads back the same.
void AppendValue(std::string& out, const char* key, const SimValue& value) {
    if (IsZero(value)) return;
    out += ",\"";
    out += key;
    out += "\":{\"bits\":";
    AppendNumber(out, value.bits);
    out += ",\"real\":";
    AppendReal(out, value.real);
    out += ",\"text\":";
    AppendText(out, value.text, sizeof value.text);
    out += '}';
}

// "function" is written only for people to read: the reader ignores it and keeps the ordinal. When
// FunctionName has no name for the ordinal, "?" is written instead.
void AppendCall(std::string& out, const TapCall& call) {
    const char* function = FunctionName(call.call.ordinal);
    out += "{\"function\":";
    AppendCString(out, function != nullptr ? function : "?");
    out += ",\"ordinal\":";
    AppendNumber(out, call.call.ordinal);
    out += ",\"name\":";
    AppendText(out, call.call.name, sizeof call.call.name);
    out += ",\"numbers\":[";
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0) out += ',';
        AppendNumber(out, call.call.numbers[i]);
    }
    out += "],\"status\":";
    AppendNumber(out, call.call.status);
    AppendValue(out, "passed", call.call.passed);
    AppendValue(out, "delivered", call.delivered);
    // Left out when 0, which NumberOf gives back for a missing key.
    if (call.deliveredLength != 0) {
        out += ",\"length\":";
        AppendNumber(out, call.deliveredLength);
    }
    out += '}';
}

// ---- Reading: just enough JSON for these lines ----

struct Json {
    // Only the part that matches type is filled. Members keep their order as a vector, and Find
    // returns the first match, so a repeated key reads as its first value.
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    double number = 0;
    bool truth = false;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json* Find(const char* key) const {
        for (const auto& member : members) {
            if (member.first == key) return &member.second;
        }
        return nullptr;
    }
};

// Holds a reference to the line, so the line must outlive the reader. at is the cursor, and error
// keeps only the first failure.
struct Reader {
    const std::string& line;
    size_t at = 0;
    std::string error;

    void Space() {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n')) ++at;
    }
    bool Fail(const char* why) {
        // The column is 1-based: a failure at at == 0 reports column 1.
        if (error.empty()) error = std::string(why) + " at column " + std::to_string(at + 1);
        return false;
    }
    bool Literal(const char* word) {
        const size_t length = std::strlen(word);
        if (line.compare(at, length, word) != 0) return Fail("unknown word");
        at += length;
        return true;
    }
    int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool String(std::string& out) {
        ++at;  // the opening quote
        while (at < line.size() && line[at] != '"') {
            char c = line[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= line.size()) return Fail("text cut short");
            c = line[at++];
            switch (c) {
                case '"': case '\\': case '/': out += c; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = at < line.size() ? HexDigit(line[at++]) : -1;
                        if (digit < 0) return Fail("bad \\u escape");
                        code = code * 16 + digit;
                    }
                    if (code > 0xFF) return Fail("a character beyond one byte");
                    out += static_cast<char>(code);
                    break;
                }
                default: return Fail("bad escape");
            }
        }
        if (at >= line.size()) return Fail("text without its closing quote");
        ++at;
        return true;
    }
    bool Value(Json& out, int depth) {
        // Caps recursion on deeply nested input. A request line nests to depth 3: the root, the
        // calls array, a call, and its passed or delivered object.
        if (depth > 8) return Fail("nested too deep");
        Space();
        if (at >= line.size()) return Fail("line cut short");
        const char c = line[at];
        if (c == '{') {
            out.type = Json::Object;
            ++at;
            Space();
            // An empty object: "{}" or "{ }".
            if (at < line.size() && line[at] == '}') return ++at, true;
            for (;;) {
                Space();
                if (at >= line.size() || line[at] != '"') return Fail("expected a key");
                std::pair<std::string, Json> member;
                if (!String(member.first)) return false;
                Space();
                if (at >= line.size() || line[at] != ':') return Fail("expected ':'");
                ++at;
                if (!Value(member.second, depth + 1)) return false;
                out.members.push_back(std::move(member));
                Space();
                if (at < line.size() && line[at] == ',') { ++at; continue; }
                if (at < line.size() && line[at] == '}') return ++at, true;
                return Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out.type = Json::Array;
            ++at;
            Space();
            if (at < line.size() && line[at] == ']') return ++at, true;
            for (;;) {
                Json item;
                if (!Value(item, depth + 1)) return false;
                out.items.push_back(std::move(item));
                Space();
                if (at < line.size() && line[at] == ',') { ++at; continue; }
                if (at < line.size() && line[at] == ']') return ++at, true;
                return Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out.type = Json::String;
            return String(out.text);
        }
        if (c == 't' || c == 'f') {
            out.type = Json::Bool;
            out.truth = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        // A null leaves out.type as Null, so NumberOf and TextOf read it as 0 and "".
        if (c == 'n') return Literal("null");
        // c_str() ends in a NUL, so strtod stops at the end of the line. strtod also takes forms
        // JSON does not, such as an unquoted inf.
        const char* start = line.c_str() + at;
        char* end = nullptr;
        out.number = std::strtod(start, &end);
        // Nothing could be parsed as a number, so this is not a value.
        if (end == start) return Fail("expected a value");
        out.type = Json::Number;
        at += static_cast<size_t>(end - start);
        return true;
    }
};

// A missing key or any other type gives 0. Strings go through strtod so that "nan", "inf" and
// "-inf" from AppendReal come back as numbers.
double NumberOf(const Json* value) {
    if (value == nullptr) return 0;
    if (value->type == Json::Number) return value->number;
    if (value->type == Json::String) return std::strtod(value->text.c_str(), nullptr);  // nan, inf
    return 0;
}

std::string TextOf(const Json* value) { return value != nullptr && value->type == Json::String ? value->text : ""; }

// Copies at most size - 1 bytes and always ends with a NUL, so size must be at least 1. With size
// 36, a text of 50 bytes keeps its first 35.
void CopyInto(char* out, size_t size, const std::string& text) {
    const size_t copied = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), copied);
    out[copied] = '\0';
}

// Zero-initialised, so a missing or non-object value reads as the zero value that AppendValue
// leaves out.
SimValue ValueOf(const Json* value) {
    SimValue out{};
    if (value == nullptr || value->type != Json::Object) return out;
    out.bits = static_cast<uint32_t>(NumberOf(value->Find("bits")));
    out.real = NumberOf(value->Find("real"));
    CopyInto(out.text, sizeof out.text, TextOf(value->Find("text")));
    return out;
}

// Needs exactly 2 * size digits. The end check rejects a pair that strtol stops inside, such as
// "3g", where parsing ends after the 3.
bool BytesOf(const Json* value, size_t size, std::string& out) {
    const std::string hex = TextOf(value);
    if (hex.size() != size * 2) return false;
    out.clear();
    for (size_t i = 0; i < size; ++i) {
        const char pair[3] = {hex[2 * i], hex[2 * i + 1], '\0'};
        char* end = nullptr;
        const long byte = std::strtol(pair, &end, 16);
        if (end != pair + 2) return false;
        out += static_cast<char>(byte);
    }
    return true;
}

TraceLine Bad(const std::string& why) {
    TraceLine line;
    line.kind = TraceLineKind::Bad;
    line.text = why;
    return line;
}

}  // namespace

namespace {

// At most three kinds are added, in the order parameter, cell, channel, which kTraceRecordsLimit
// holds. A ReadGate code with a GateRecord parameter gives {gate, cell}.
TraceRecords RecordsOfCode(int32_t code) {
    TraceRecords records{};
    const int parameter = ParameterKind(code);
    if (parameter >= 0) records.kinds[records.count++] = static_cast<TraceRecordKind>(parameter);
    // Among runs strcmp on this handler name, so it must be a text for every code from 0 to
    // kRequestSlots - 1.
    const char* handler = RequestHandlerName(code);
    if (Among(handler, kCellHandlers)) records.kinds[records.count++] = TraceRecordKind::Cell;
    if (Among(handler, kChannelHandlers)) records.kinds[records.count++] = TraceRecordKind::Channel;
    return records;
}

struct RecordsTable {
    TraceRecords ofCode[kRequestSlots];
};

}  // namespace

// The static is built on first use, thread-safe by C++ rules. Codes outside 0 .. kRequestSlots - 1
// get a zero count and so no records.
TraceRecords TraceRecordsOf(int32_t code) {
    // Worked out once: the front asks for every request.
    static const RecordsTable table = [] {
        RecordsTable made{};
        for (int32_t slot = 0; slot < kRequestSlots; ++slot) made.ofCode[slot] = RecordsOfCode(slot);
        return made;
    }();
    return code >= 0 && code < kRequestSlots ? table.ofCode[code] : TraceRecords{};
}

// kind is used as an index without a check, so it must be one of the six enumerators.
const char* TraceRecordName(TraceRecordKind kind) { return kRecords[static_cast<size_t>(kind)].name; }
size_t TraceRecordSize(TraceRecordKind kind) { return kRecords[static_cast<size_t>(kind)].size; }

// The fraction is microseconds % 1000000: 1500000 gives second 1 and ".500000".
std::string FormatTraceTime(int64_t microseconds) {
    const time_t seconds = static_cast<time_t>(microseconds / 1000000);
    const std::tm parts = UtcParts(seconds);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(microseconds % 1000000));
    return text;
}

// A request line. Its keys match what ParseTraceLine looks up, and its records follow
// TraceRecordsOf(code) in both "before" and "after".
std::string FormatTraceLine(const TraceEntry& entry) {
    std::string out;
    out.reserve(1024);
    out += "{\"seq\":";
    AppendNumber(out, static_cast<long long>(entry.sequence));
    out += ",\"time\":\"" + FormatTraceTime(entry.microseconds) + "\",\"thread\":";
    AppendNumber(out, entry.thread);
    out += ",\"code\":";
    AppendNumber(out, entry.code);
    out += ",\"request\":";
    AppendCString(out, RequestName(entry.code));
    out += ",\"result\":";
    AppendNumber(out, entry.result);
    const TraceRecords records = TraceRecordsOf(entry.code);
    // Only requests whose first record is the gate carry a name; the reader sets hasName just from
    // this key being present.
    const bool gate = records.count > 0 && records.kinds[0] == TraceRecordKind::Gate;
    if (gate) {
        out += ",\"name\":";
        AppendEscaped(out, entry.name, entry.nameLength);
        if (entry.nameCut) out += ",\"name_cut\":true";
    }
    for (const char* moment : {"before", "after"}) {
        // Tells the two moments apart by their first letter: 'b' picks before, anything else picks
        // after.
        const TraceBytes* bytes = moment[0] == 'b' ? entry.before : entry.after;
        out += ",\"";
        out += moment;
        out += "\":{";
        for (uint8_t i = 0; i < records.count; ++i) {
            if (i > 0) out += ',';
            out += '"';
            out += TraceRecordName(records.kinds[i]);
            out += "\":";
            AppendHex(out, bytes[i].bytes, TraceRecordSize(records.kinds[i]));
        }
        out += '}';
    }
    // Written only when false; a missing key reads back as true.
    if (!entry.callsTraced) out += ",\"calls_traced\":false";
    out += ",\"calls_made\":";
    AppendNumber(out, entry.callsMade);
    out += ",\"calls\":[";
    // calls_made keeps the full count, but only up to kTraceCallsLimit calls are written: with 11
    // made, 8 are written.
    const int32_t calls = entry.callsMade < static_cast<int32_t>(kTraceCallsLimit) ? entry.callsMade
                                                                                    : static_cast<int32_t>(kTraceCallsLimit);
    for (int32_t i = 0; i < calls; ++i) {
        if (i > 0) out += ',';
        AppendCall(out, entry.calls[i]);
    }
    out += ']';
    // The messages key is written only when messages were traced, and the reader sets
    // messagesTraced from whether it is present.
    if (entry.messagesTraced) {
        out += ",\"messages_made\":";
        AppendNumber(out, entry.messagesMade);
        out += ",\"messages\":[";
        const int32_t kept = entry.messagesMade < static_cast<int32_t>(kTraceMessagesLimit)
                                 ? entry.messagesMade
                                 : static_cast<int32_t>(kTraceMessagesLimit);
        for (int32_t i = 0; i < kept; ++i) {
            if (i > 0) out += ',';
            AppendText(out, entry.messages[i], kTraceMessageBytes);
        }
        out += ']';
    }
    out += "}\n";
    return out;
}

// A six-digit, zero-padded number: 7 gives trace-000007.jsonl.
std::string TraceFileName(uint32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "trace-%06u.jsonl", number);
    return name;
}

std::string FormatTraceHeader(uint32_t number, const std::string& opened, const std::string& stopReason,
                              const std::string& stoppedAt, uint64_t lost) {
    std::string out = "{\"trace\":\"QorBVN\",\"format\":1,\"file\":";
    AppendNumber(out, number);
    out += ",\"opened\":\"" + opened + "\",\"state\":";
    if (stopReason.empty()) {
        out += "\"open\"}";
    } else {
        out += "\"stopped\",\"reason\":";
        // The reason is cut to its first 100 bytes, keeping the header short enough for its fixed
        // size.
        AppendEscaped(out, stopReason.c_str(), stopReason.size() < 100 ? stopReason.size() : 100);
        out += ",\"at\":\"" + stoppedAt + "\",\"requests_lost\":";
        AppendNumber(out, static_cast<long long>(lost));
        out += '}';
    }
    // Pads with spaces to 255 bytes, then adds the newline. A 60-byte header gets 195 spaces, so
    // the line is always kTraceHeaderBytes long and can be rewritten in place.
    out.resize(kTraceHeaderBytes - 1, ' ');
    out += '\n';
    return out;
}

std::string FormatTraceLostLine(uint64_t lost, const std::string& time) {
    std::string out = "{\"lost\":";
    AppendNumber(out, static_cast<long long>(lost));
    out += ",\"time\":\"" + time + "\",\"note\":\"requests not traced: the trace's queue was full\"}\n";
    return out;
}

// Checks in order: length, blank, a single JSON value filling the whole line, an object. It then
// sorts by key: "trace" means a header, "lost" means a note, anything else must be a request.
TraceLine ParseTraceLine(const std::string& text) {
    if (text.size() > kTraceLineLimit) return Bad("longer than " + std::to_string(kTraceLineLimit) + " bytes");
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        TraceLine blank;
        blank.kind = TraceLineKind::Blank;
        return blank;
    }
    Reader reader{text, 0, ""};
    Json root;
    if (!reader.Value(root, 0)) return Bad(reader.error);
    reader.Space();
    // Anything but whitespace after the object makes the line Bad.
    if (reader.at != text.size()) return Bad("more after the line's object");
    if (root.type != Json::Object) return Bad("not an object");
    TraceLine line;
    if (root.Find("trace") != nullptr) {
        line.kind = TraceLineKind::Header;
        line.text = "file " + std::to_string(static_cast<long>(NumberOf(root.Find("file")))) + " opened " +
                    TextOf(root.Find("opened")) + ", " + TextOf(root.Find("state"));
        // A stopped header is reported as a Note giving the reason and the requests lost; an open
        // header stays a Header.
        if (TextOf(root.Find("state")) == "stopped") {
            line.kind = TraceLineKind::Note;
            line.text = "trace stopped at " + TextOf(root.Find("at")) + ": " + TextOf(root.Find("reason")) + " (" +
                        std::to_string(static_cast<long long>(NumberOf(root.Find("requests_lost")))) +
                        " request(s) not traced)";
        }
        return line;
    }
    if (root.Find("lost") != nullptr) {
        line.kind = TraceLineKind::Note;
        line.text = std::to_string(static_cast<long long>(NumberOf(root.Find("lost")))) +
                    " request(s) not traced up to " + TextOf(root.Find("time")) + ": the trace's queue was full";
        return line;
    }
    const Json* code = root.Find("code");
    // Only seq and a numeric code are required; every other field falls back to 0 or "".
    if (root.Find("seq") == nullptr || code == nullptr || code->type != Json::Number) return Bad("no seq or code");
    TraceRequest& request = line.request;
    request.sequence = static_cast<uint64_t>(NumberOf(root.Find("seq")));
    request.time = TextOf(root.Find("time"));
    request.thread = static_cast<uint32_t>(NumberOf(root.Find("thread")));
    request.code = static_cast<int32_t>(code->number);
    request.result = static_cast<int32_t>(NumberOf(root.Find("result")));
    if (const Json* name = root.Find("name")) {
        request.hasName = true;
        request.name = TextOf(name);
        const Json* cut = root.Find("name_cut");
        request.nameCut = cut != nullptr && cut->truth;
    }
    // Which records to read comes from the code, not from the keys in the line. Each record must
    // be present with exactly its size, before and after, or the whole line is Bad.
    const TraceRecords records = TraceRecordsOf(request.code);
    const Json* before = root.Find("before");
    const Json* after = root.Find("after");
    for (uint8_t i = 0; i < records.count; ++i) {
        TraceRecordBytes bytes;
        bytes.kind = records.kinds[i];
        const char* key = TraceRecordName(bytes.kind);
        const size_t size = TraceRecordSize(bytes.kind);
        if (before == nullptr || after == nullptr || !BytesOf(before->Find(key), size, bytes.before) ||
            !BytesOf(after->Find(key), size, bytes.after)) {
            return Bad(std::string("record ") + key + " missing or not " + std::to_string(size) + " bytes");
        }
        request.records.push_back(bytes);
    }
    request.callsMade = static_cast<int32_t>(NumberOf(root.Find("calls_made")));
    const Json* callsTraced = root.Find("calls_traced");
    // Missing counts as true, matching the writer leaving it out when calls were traced.
    request.callsTraced = callsTraced == nullptr || callsTraced->truth;
    if (const Json* calls = root.Find("calls")) {
        for (const Json& item : calls->items) {
            // Calls past kTraceCallsLimit are dropped, the same cap the writer uses.
            if (request.calls.size() >= kTraceCallsLimit) break;
            TapCall call{};
            call.call.ordinal = static_cast<int32_t>(NumberOf(item.Find("ordinal")));
            CopyInto(call.call.name, sizeof call.call.name, TextOf(item.Find("name")));
            if (const Json* numbers = item.Find("numbers")) {
                for (size_t i = 0; i < numbers->items.size() && i < 4; ++i) {
                    call.call.numbers[i] = static_cast<int32_t>(NumberOf(&numbers->items[i]));
                }
            }
            call.call.status = static_cast<int32_t>(NumberOf(item.Find("status")));
            call.call.passed = ValueOf(item.Find("passed"));
            call.delivered = ValueOf(item.Find("delivered"));
            call.deliveredLength = static_cast<int32_t>(NumberOf(item.Find("length")));
            request.calls.push_back(call);
        }
    }
    // The messages key being present is what marks them as traced. Messages past
    // kTraceMessagesLimit are dropped.
    if (const Json* messages = root.Find("messages")) {
        request.messagesTraced = true;
        for (const Json& item : messages->items) {
            if (request.messages.size() >= kTraceMessagesLimit) break;
            request.messages.push_back(TextOf(&item));
        }
        request.messagesMade = static_cast<int32_t>(NumberOf(root.Find("messages_made")));
    }
    line.kind = TraceLineKind::Request;
    return line;
}
