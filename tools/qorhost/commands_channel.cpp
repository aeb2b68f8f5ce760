// The channel: its requests (1, 12, 13, 15), the host's option word, and the port as the host
// talks to it through the handle the driver left in the channel record.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"
#include "tools/qorhost/channel_limits.h"
#include "tools/qorhost/platform.h"

namespace scenario {
namespace {

// Line control modes of the channel's DTR and RTS lines.
enum LineMode : int32_t { kLineOff = 0, kLineOn = 1, kLineHandshake = 2, kLineToggle = 3 };

// The number beside each word is the code put into portSettings.parity; the parity option also
// takes a raw code from 0 to 0xFFFF in place of a word.
const std::vector<Choice> kParities = {{"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}};
// Stop bits are sent as codes, so "1.5" goes out as 1 and "2" as 2.
const std::vector<Choice> kStopBits = {{"1", 0}, {"1.5", 1}, {"2", 2}};
// DTR takes three modes and RTS four: only RTS has a toggle bit in the option word.
const std::vector<Choice> kDtrModes = {{"off", kLineOff}, {"on", kLineOn}, {"handshake", kLineHandshake}};
const std::vector<Choice> kRtsModes = {
    {"off", kLineOff}, {"on", kLineOn}, {"handshake", kLineHandshake}, {"toggle", kLineToggle}};

// COUNT for channel loopback when the line gives none (CountArgs' default).
constexpr int32_t kLoopbackBytes = 32;
// Error text matching the 1 to kMostBytes range used by receive and loopback.
const char* const kByteCount = "a number of bytes from 1 to 4096";

std::vector<FieldValue> Fields(const Bench& bench) { return ChannelFields(bench); }

// The DTR and RTS modes asked for, put into the host's option word.
struct LineArgs {
    // Each mode has a has-flag because kLineOff is 0, the same as the default; without the flags,
    // "dtr off" could not be told from no dtr option at all.
    int32_t word = 0;
    bool hasWord = false;
    int32_t dtr = kLineOff;
    bool hasDtr = false;
    int32_t rts = kLineOff;
    bool hasRts = false;
};

// Option "dtr MODE": the mode goes into Record::dtr and Given sets hasDtr. The configure row
// writes its own stores because its modes sit in the nested member `lines`, which a member pointer
// of ConfigureArgs cannot reach.
template <typename Record>
Arg DtrArg() {
    return Given(Option("dtr", OneOf("MODE", kDtrModes, "a DTR mode: " + Join(kDtrModes), Into(&Record::dtr))),
                 Flag(&Record::hasDtr));
}
template <typename Record>
Arg RtsArg() {
    return Given(Option("rts", OneOf("MODE", kRtsModes, "an RTS mode: " + Join(kRtsModes), Into(&Record::rts))),
                 Flag(&Record::hasRts));
}

// The DTR/RTS options are the host's to set in the channel record; shown when they change.
void SetOptions(Bench& bench, const LineArgs& lines, bool always) {
    // Kept so the note can show the word before and after, and so an unchanged word stays silent.
    const uint16_t before = bench.channel.portOptions;
    // With WORD given, it replaces the whole word first and the modes then adjust it; without
    // WORD, the modes adjust the word already in the record.
    uint16_t word = lines.hasWord ? static_cast<uint16_t>(lines.word) : bench.channel.portOptions;
    if (lines.hasDtr) {
        // Every DTR bit is cleared before one is set, so the modes exclude each other and "off"
        // leaves none of them set.
        word = static_cast<uint16_t>(word & ~(kDtrEnable | kDtrEnableToo | kDtrHandshake));
        if (lines.dtr == kLineOn) word = static_cast<uint16_t>(word | kDtrEnable);
        if (lines.dtr == kLineHandshake) word = static_cast<uint16_t>(word | kDtrHandshake);
    }
    if (lines.hasRts) {
        // Same for RTS: all four RTS bits are cleared, then at most one is set for the mode.
        word = static_cast<uint16_t>(word & ~(kRtsEnable | kRtsEnableToo | kRtsHandshake | kRtsToggle));
        if (lines.rts == kLineOn) word = static_cast<uint16_t>(word | kRtsEnable);
        if (lines.rts == kLineHandshake) word = static_cast<uint16_t>(word | kRtsHandshake);
        if (lines.rts == kLineToggle) word = static_cast<uint16_t>(word | kRtsToggle);
    }
    bench.channel.portOptions = word;
    // channel options passes always=true so it reports even an unchanged word; configure passes
    // false and reports only a change.
    if (always || word != before) Note(bench, "options", ShowOptions(before) + " -> " + ShowOptions(word) + " (set by the host)");
}

// Why the port did not open, as the system said right after the request, and the spelling
// Windows needs from COM10 on.
void ShowOpenFailure(Bench& bench, const std::string& name) {
    // An empty system reason is read as the driver refusing before it asked the system.
    Event reason;
    reason.kind = EventKind::Note;
    reason.label = "reason";
    reason.text = bench.last.systemReason.empty() ? "the system reports no error (the driver refused before asking it)"
                                                  : bench.last.systemReason;
    reason.data = {{"reason", reason.text}};
    Emit(bench, reason);
    // A name passes when its first three characters are c, o, m in either case (| 0x20 lowers
    // ASCII capitals), all the rest are digits, and it has 4 to 6 characters. "COM12" gives 12 and
    // a hint; "COM3" and "COM256" give none.
    const bool com = name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm' &&
                     name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() <= 6;
    const int number = com ? std::atoi(name.c_str() + 3) : 0;
    if (number >= 10 && number <= 255) {
        // The escapes print as \\.\COM12, and as "\\\\.\\COM12" for the quoted form, where each
        // backslash is doubled.
        Note(bench, "hint", "write COM10 and above as \\\\.\\" + name + " (in a quoted text \"\\\\\\\\.\\\\" + name +
                                "\"): Windows opens them only by that name");
    }
}

// ---------------------------------------------------------------------------------------------

struct ActiveArgs {
    int32_t flag = 0;
    int32_t timeout = 0;
};

// Request 1 with the flag and time-out as given; a missing timeout option leaves 0.
void Active(Bench& bench, const ParsedCommand&, const ActiveArgs& args) {
    ChannelActivation activation{};
    activation.active = args.flag;
    activation.timeout = args.timeout;
    SendRequest(bench, 1, &activation, [&bench] { return Fields(bench); });
}

// No request goes out: only the host-side option word in bench.channel changes, and the command's
// text is handed to Record.
void Options(Bench& bench, const ParsedCommand& command, const LineArgs& args) {
    SetOptions(bench, args, true);
    Record(bench, command.text, false);
}

struct ConfigureArgs {
    Word device;
    int32_t speed = 0;
    // Defaults: 8 data bits, parity code 0 (none) and stop code 0 (1 bit). format is set by Given
    // whenever data, parity or stop appears, even with a default value.
    int32_t dataBits = 8;
    int32_t parity = 0;
    int32_t stopBits = 0;
    int32_t timeout = 0;
    bool format = false;  // data, parity or stop given
    LineArgs lines;
};

// The warnings come first, then the option word is set so the record carries it when request 15
// goes out.
void Configure(Bench& bench, const ParsedCommand&, const ConfigureArgs& args) {
    // Sent as written all the same: the driver's answer to these is what a host would get.
    if (args.speed == 0 && args.format) {
        Warn(bench, "data, parity and stop bits without a speed are not applied: the driver keeps the stored line "
                    "settings whenever the speed is 0 (give speed N with them)");
    }
    const std::string timeoutWarning = TimeoutWarning(args.timeout);
    if (!timeoutWarning.empty()) Warn(bench, timeoutWarning);
    SetOptions(bench, args.lines, false);
    ChannelConfig config{};
    // config{} zeroes the name field. The grammar caps DEVICE at kLongestPortName, one byte short
    // of the field, so a zero byte always follows the copied name.
    std::memcpy(config.portName, args.device.text.data(), std::min(args.device.text.size(), sizeof config.portName));
    config.timeout = args.timeout;
    // The speed range 0 to kFastestSpeed fits the 16-bit field unchanged; the other settings are
    // limited to 0 to 0xFFFF by their ranges or choices.
    config.portSettings.baudRate = static_cast<uint16_t>(args.speed);
    config.portSettings.dataBits = static_cast<uint16_t>(args.dataBits);
    config.portSettings.stopBits = static_cast<uint16_t>(args.stopBits);
    config.portSettings.parity = static_cast<uint16_t>(args.parity);
    // On a result of 2 from SendRequest, ShowOpenFailure gets the name as written.
    if (SendRequest(bench, 15, &config, [&bench] { return Fields(bench); }) == 2) ShowOpenFailure(bench, args.device.text);
}

void Open(Bench& bench, const ParsedCommand&, const NoArgs&) {
    if (SendRequest(bench, 13, nullptr, [&bench] { return Fields(bench); }) == 2) {
        // The name comes back from the record, bounded by strnlen to the field size, so a field
        // without a zero byte still gives a bounded string.
        ShowOpenFailure(bench, std::string(bench.channel.portName, strnlen(bench.channel.portName, sizeof bench.channel.portName)));
    }
}

void Close(Bench& bench, const ParsedCommand&, const NoArgs&) {
    SendRequest(bench, 12, nullptr, [&bench] { return Fields(bench); });
}

// The port through the handle the driver left in the channel record; without one, a problem.
void* Port(Bench& bench) {
    // A null handle raises a Problem and returns null; every caller returns at once on null.
    void* port = bench.channel.portHandle;
    if (port == nullptr) Problem(bench, "the channel has no open port: channel configure or channel open first");
    return port;
}

// The read time-out in force on the port in milliseconds (-1: none, reads wait for data), and
// how the system reports it.
struct ReadTimeout {
    // known is false when PortReadTimeout fails; then text holds its reason and milliseconds stays
    // -1.
    bool known = false;
    int64_t milliseconds = -1;
    std::string text;
};

ReadTimeout ReadTimeoutOf(void* port) {
    ReadTimeout out;
    std::string source;
    std::string reason;
    out.known = PortReadTimeout(port, out.milliseconds, source, reason);
    if (!out.known) {
        out.text = "read time-out unknown: " + reason;
        return out;
    }
    // For example "read time-out 500 ms (SOURCE)", where SOURCE is what PortReadTimeout reports.
    const std::string limit = out.milliseconds < 0 ? "none (waits for data)" : std::to_string(out.milliseconds) + " ms";
    out.text = "read time-out " + limit + " (" + source + ")";
    return out;
}

// How long a receive waits for the next byte: the port's read time-out. Without one a host's
// read would wait for good; qorhost says so and waits a bounded time.
int64_t QuietMs(Bench& bench, const ReadTimeout& timeout) {
    // A time-out of 0 is used as is, so Receive stops at the first poll that finds nothing. Only
    // "none" or "unknown" falls back to 1000 ms, with a warning giving the reason.
    if (timeout.known && timeout.milliseconds >= 0) return timeout.milliseconds;
    Warn(bench, (timeout.known ? std::string("the port has no read time-out: a host's read would wait for data for good")
                               : timeout.text) +
                    "; qorhost waits " + std::to_string(kWaitWithoutTimeoutMs) + " ms for each next byte");
    return kWaitWithoutTimeoutMs;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    // Whole milliseconds, truncated.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Writes within the port's read time-out (1 s when it has none): a port nobody reads cannot
// hold the run. Says how many bytes went out.
bool SendBytes(Bench& bench, void* port, const std::string& bytes) {
    // An oversized send is refused before the port is touched.
    if (static_cast<int64_t>(bytes.size()) > kMostBytes) {
        Problem(bench, std::to_string(bytes.size()) + " byte(s) to send: at most " + std::to_string(kMostBytes) +
                           " a command");
        return false;
    }
    const ReadTimeout timeout = ReadTimeoutOf(port);
    // Unlike QuietMs, a read time-out of 0 also falls back to 1000 ms here, because a limit of 0
    // would allow the write no time at all.
    const int64_t limit = timeout.known && timeout.milliseconds > 0 ? timeout.milliseconds : kWaitWithoutTimeoutMs;
    size_t written = 0;
    bool late = false;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    // PortWrite gets the limit and reports the bytes written, whether it ran late, and a reason
    // when it fails.
    const bool ok =
        PortWrite(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), limit, written, late, reason);
    Event sent;
    sent.kind = EventKind::Note;
    sent.label = "sent";
    sent.text = std::to_string(written) + " of " + std::to_string(bytes.size()) + " byte(s) in " +
                std::to_string(MillisecondsSince(start)) + " ms" + (ok ? "" : ": " + reason);
    sent.data = {{"sent", static_cast<int64_t>(written)}, {"asked", static_cast<int64_t>(bytes.size())},
                 {"late", late}};
    Emit(bench, sent);
    // Success needs both a good write and every byte written; a good write that stopped short is
    // reported as not finishing within the limit.
    if (ok && written == bytes.size()) return true;
    const std::string wentOut =
        std::to_string(written) + " of " + std::to_string(bytes.size()) + " byte(s) went out";
    // The reason follows the same cases that chose the limit: unknown, in force (>0), returns at
    // once (0), or none (<0).
    const std::string why = !timeout.known               ? "the read time-out unknown"
                            : timeout.milliseconds > 0   ? "the read time-out in force"
                            : timeout.milliseconds == 0  ? "the port's reads return at once"
                                                         : "the port has no read time-out";
    const std::string limitText = std::to_string(limit) + " ms (" + why + ")";
    Problem(bench, ok ? "the write did not finish within " + limitText + ": " + wentOut +
                            "; does anyone read the port, or does flow control hold it?"
                      : reason + " (within " + limitText + "): " + wentOut);
    return false;
}

// Bytes as they came, each piece with the time it came.
struct Piece {
    // Set from NowMillis when the piece's first byte was read.
    int64_t millis = 0;
    std::string bytes;
};

struct Transfer {
    std::vector<Piece> pieces;
    // bytes is every piece's bytes in order; the receive and loopback counts come from it.
    std::string bytes;
    long long milliseconds = 0;
    bool failed = false;
    bool interrupted = false;
    std::string reason;
};

// How often a wait for bytes looks at the port and at Ctrl-C.
constexpr int kPollMs = 10;

// Reads what waits on the port, at most `most` bytes, into a new piece or, `joined`, onto the
// last one (read with no wait between); false when the port failed. A device that cannot say
// what waits (the null device) gets a plain read, bounded by its own time-out.
bool ReadWaiting(void* port, size_t most, bool joined, Transfer& into) {
    // When the port cannot say how much waits, the full `most` is asked for and the device's own
    // time-out bounds the read.
    size_t waiting = 0;
    std::string unknown;
    if (!PortWaiting(port, waiting, unknown)) waiting = most;
    // Nothing waiting is not a failure: the caller decides whether to poll again.
    if (waiting == 0) return true;
    std::vector<uint8_t> buffer(std::min(waiting, most));
    size_t got = 0;
    if (!PortRead(port, buffer.data(), buffer.size(), got, into.reason)) return false;
    const std::string bytes(reinterpret_cast<const char*>(buffer.data()), got);
    // A new piece starts only when bytes came and the read is not joined to a piece that already
    // exists; an empty read adds nothing.
    if (got > 0 && (!joined || into.pieces.empty())) into.pieces.push_back({NowMillis(), ""});
    if (got > 0) into.pieces.back().bytes += bytes;
    into.bytes += bytes;
    return true;
}

// Reads until COUNT bytes came, the terminator (when given) ended them, no byte came for the
// read time-out in force, or Ctrl-C. It reads only what waits, so that Ctrl-C ends it at once;
// with a terminator, a byte at a time, so that what follows it stays for the next read.
Transfer Receive(void* port, size_t count, const std::string& until, int64_t quietMs) {
    Transfer out;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    bool joined = false;
    // The loop ends on COUNT bytes, Ctrl-C, a failed read, the terminator, or a quiet spell of
    // quietMs.
    while (out.bytes.size() < count) {
        if (Interrupted()) {
            out.interrupted = true;
            break;
        }
        const size_t before = out.bytes.size();
        // Without a terminator, whatever waits up to the bytes still missing is read. With one, a
        // single byte is read, so bytes after the terminator stay on the port.
        if (!ReadWaiting(port, until.empty() ? count - before : 1, joined, out)) {
            out.failed = true;
            break;
        }
        if (out.bytes.size() > before) {
            last = std::chrono::steady_clock::now();
            // Only the newest byte can complete the terminator, so the search starts at before -
            // until.size() + 1. For "\r\n" with 5 bytes already in, the search starts at 4.
            const size_t from = before >= until.size() ? before - until.size() + 1 : 0;
            if (!until.empty() && out.bytes.find(until, from) != std::string::npos) break;
            // Bytes read in the next pass with no sleep between join this piece; after a sleep,
            // joined is false and the next bytes start a new piece with their own time.
            joined = true;
            continue;
        }
        // Quiet time counts from the last byte, or from the start if none came yet.
        if (quietMs >= 0 && MillisecondsSince(last) >= quietMs) break;
        SleepMilliseconds(kPollMs);
        joined = false;
    }
    out.milliseconds = MillisecondsSince(start);
    return out;
}

// A piece of text with CR, LF and tab as \r, \n and \t, other control bytes as \xHH.
std::string Shown(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        // Quote and backslash are escaped so the shown text reads back as a quoted text; bytes
        // below 0x20 and from 0x7F up become \xHH.
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            // "\xFF" is four characters plus the zero byte, which fits in 8.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

constexpr size_t kBytesPerLine = 16;

// Lines of 16 bytes: the time the piece came, its hex, and its text.
void ShowPieces(Bench& bench, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        // Each piece is cut into slices of 16 bytes; only a piece's first slice shows its clock
        // time, and later slices get 12 spaces in its place.
        for (size_t at = 0; at < piece.bytes.size(); at += kBytesPerLine) {
            const std::string slice = piece.bytes.substr(at, kBytesPerLine);
            std::string hex;
            for (unsigned char c : slice) {
                char text[4];
                // "ff " is three characters plus the zero byte.
                std::snprintf(text, sizeof text, "%02x ", c);
                hex += text;
            }
            // The hex is padded to 48 columns so the text column lines up on a short last slice.
            hex.resize(kBytesPerLine * 3, ' ');
            Event line;
            line.kind = EventKind::Note;
            line.label = "";
            line.text = (at == 0 ? ClockTime(piece.millis) : std::string(12, ' ')) + "  " + hex + Shown(slice);
            // The data's hex drops the trailing space: 3 bytes give "41 42 43", that is 3*3-1
            // characters. A slice is never empty, so the length never goes negative.
            line.data = {{"came", IsoTime(piece.millis)}, {"hex", hex.substr(0, slice.size() * 3 - 1)},
                         {"bytes", slice}};
            Emit(bench, line);
        }
    }
}

void ShowTransfer(Bench& bench, const Transfer& got) {
    // What came is shown before the Ctrl-C warning and any failure, so a partial receive still
    // shows its bytes.
    if (got.bytes.empty()) Note(bench, "", "(nothing)");
    ShowPieces(bench, got.pieces);
    if (got.interrupted) {
        Warn(bench, "Ctrl-C: ended with " + std::to_string(got.bytes.size()) + " byte(s) received");
    }
    if (got.failed) Problem(bench, got.reason);
}

struct SendArgs {
    Value data;
};

void Send(Bench& bench, const ParsedCommand&, const SendArgs& args) {
    // Port raises the Problem itself when there is no handle.
    if (void* port = Port(bench)) SendBytes(bench, port, args.data.text);
}

struct CountArgs {
    // Used when the optional COUNT is absent, since its store then never runs.
    int32_t count = kLoopbackBytes;
};

struct ReceiveArgs {
    int32_t count = 0;
    Value until;
};

void ReceiveBytes(Bench& bench, const ParsedCommand&, const ReceiveArgs& args) {
    void* port = Port(bench);
    if (port == nullptr) return;
    const ReadTimeout timeout = ReadTimeoutOf(port);
    const Transfer got = Receive(port, static_cast<size_t>(args.count), args.until.text,
                                 QuietMs(bench, timeout));
    // The bytes are kept on the bench even when the receive failed or was cut short.
    bench.anyReceive = true;
    bench.received = got.bytes;
    // True when the received bytes end with the terminator. Count "5" until "\r\n" getting
    // "ab\r\n" is ended. Reaching COUNT before any terminator leaves it false.
    const bool ended = !args.until.text.empty() && got.bytes.size() >= args.until.text.size() &&
                       got.bytes.compare(got.bytes.size() - args.until.text.size(), std::string::npos, args.until.text) == 0;
    Event received;
    received.kind = EventKind::Note;
    received.label = "received";
    received.text = std::to_string(got.bytes.size()) + " of " + std::to_string(args.count) + " byte(s) in " +
                    std::to_string(got.milliseconds) + " ms" +
                    (args.until.text.empty() ? "" : ended ? ", ended by " + Shown(args.until.text)
                                                          : ", no " + Shown(args.until.text) + " came") +
                    "; " + timeout.text;
    received.data = {{"received", static_cast<int64_t>(got.bytes.size())}, {"asked", int64_t{args.count}},
                     {"milliseconds", static_cast<int64_t>(got.milliseconds)}, {"interrupted", got.interrupted}};
    Emit(bench, received);
    ShowTransfer(bench, got);
}

struct MonitorArgs {
    int32_t milliseconds = 0;
};

// What came on the port, a timed line per line received: a piece ends at LF, or when the
// port has been quiet for a moment with no line end in it.
void Monitor(Bench& bench, const ParsedCommand&, const MonitorArgs& args) {
    void* port = Port(bench);
    if (port == nullptr) return;
    const ReadTimeout timeout = ReadTimeoutOf(port);
    Note(bench, "monitor",
         (args.milliseconds > 0 ? "for " + std::to_string(args.milliseconds) + " ms" : std::string("until Ctrl-C")) +
             "; " + timeout.text);
    // A partial line with no LF is shown once the port has been quiet this long.
    constexpr int64_t kQuietMs = 50;
    const auto start = std::chrono::steady_clock::now();
    Piece pending;
    auto lastByte = start;
    size_t total = 0;
    size_t lines = 0;
    bool interrupted = false;
    std::string reason;
    bool failed = false;
    // Shows the first `length` pending bytes as one line stamped with the pending time, and drops
    // them from pending.
    const auto flush = [&](size_t length) {
        Piece piece{pending.millis, pending.bytes.substr(0, length)};
        pending.bytes.erase(0, length);
        ShowPieces(bench, {piece});
        ++lines;
    };
    // A time of 0 means no time was given (the grammar's range starts at 1), so it runs until
    // Ctrl-C or a failure.
    while (args.milliseconds == 0 || MillisecondsSince(start) < args.milliseconds) {
        if (Interrupted()) {
            interrupted = true;
            break;
        }
        Transfer got;
        // Each pass reads into a fresh Transfer, so only this pass's bytes and first-piece time
        // are seen.
        if (!ReadWaiting(port, static_cast<size_t>(kMostBytes), false, got)) {
            failed = true;
            reason = got.reason;
            break;
        }
        if (!got.bytes.empty()) {
            // The time is taken only when pending is empty, so a line keeps the time its first
            // byte came.
            if (pending.bytes.empty()) pending.millis = got.pieces.front().millis;
            pending.bytes += got.bytes;
            total += got.bytes.size();
            lastByte = std::chrono::steady_clock::now();
            size_t end;
            // Each LF ends a line: "a\nb\nc" shows two lines and keeps "c". The rest takes the
            // current time as its start.
            while ((end = pending.bytes.find('\n')) != std::string::npos) {
                flush(end + 1);
                pending.millis = NowMillis();
            }
            while (static_cast<int64_t>(pending.bytes.size()) >= kMostBytes) flush(static_cast<size_t>(kMostBytes));
            continue;
        }
        if (!pending.bytes.empty() && MillisecondsSince(lastByte) >= kQuietMs) flush(pending.bytes.size());
        SleepMilliseconds(kPollMs);
    }
    // Anything still pending at the end is shown as a last line.
    if (!pending.bytes.empty()) flush(pending.bytes.size());
    bench.anyReceive = true;
    Event summary;
    summary.kind = EventKind::Note;
    summary.label = "monitored";
    summary.text = std::to_string(total) + " byte(s) in " + std::to_string(lines) + " line(s) in " +
                   std::to_string(MillisecondsSince(start)) + " ms";
    summary.data = {{"received", static_cast<int64_t>(total)}, {"lines", static_cast<int64_t>(lines)},
                    {"interrupted", interrupted}};
    Emit(bench, summary);
    if (interrupted) Warn(bench, "Ctrl-C: the monitor ended");
    if (failed) Problem(bench, reason);
}

// A pattern of printable bytes, none of them XON or XOFF, read back and compared. Input that
// waited before it is discarded first, and counted.
void Loopback(Bench& bench, const ParsedCommand&, const CountArgs& args) {
    void* port = Port(bench);
    if (port == nullptr) return;
    // Reset first, so every early return leaves the result at 0.
    bench.loopback = 0;
    std::string pattern;
    // 0x21 + (i*7) % 94 stays within 0x21 to 0x7E, printable and above XON and XOFF. Since 7 and
    // 94 share no factor, the first 94 bytes differ: '!', '(', '/', and so on.
    for (int32_t i = 0; i < args.count; ++i) pattern += static_cast<char>(0x21 + (i * 7) % 94);
    size_t discarded = 0;
    std::string reason;
    // A failed purge only warns; the loopback goes on with whatever input already waited.
    if (PortPurgeInput(port, discarded, reason)) {
        Event purged;
        purged.kind = EventKind::Note;
        purged.label = "purged";
        purged.text = discarded == 0 ? "no input waited" : std::to_string(discarded) + " byte(s) waiting were discarded";
        purged.data = {{"discarded", static_cast<int64_t>(discarded)}};
        Emit(bench, purged);
    } else {
        Warn(bench, "waiting input could not be discarded: " + reason);
    }
    // The clock starts before the write, so the round trip includes sending.
    const auto start = std::chrono::steady_clock::now();
    if (!SendBytes(bench, port, pattern)) {
        Note(bench, "verdict", "FAIL (the pattern was not sent)");
        return;
    }
    const ReadTimeout timeout = ReadTimeoutOf(port);
    // No terminator: exactly the pattern's length is awaited, and Receive never returns more than
    // that.
    const Transfer back = Receive(port, pattern.size(), "", QuietMs(bench, timeout));
    const long long elapsed = MillisecondsSince(start);
    // Missing bytes count first, then each received byte that differs at its position. 32 sent and
    // 30 received with one wrong gives 3.
    size_t mismatched = pattern.size() - back.bytes.size();
    for (size_t i = 0; i < back.bytes.size(); ++i) mismatched += back.bytes[i] != pattern[i];
    // A PASS needs every byte back and equal, with no read failure and no Ctrl-C.
    bench.loopback = mismatched == 0 && !back.failed && !back.interrupted ? 1 : 0;
    Note(bench, "loopback",
         std::to_string(pattern.size()) + " sent, " + std::to_string(back.bytes.size()) + " received, " +
             std::to_string(mismatched) + " mismatched or missing; round trip " + std::to_string(elapsed) + " ms; " +
             timeout.text);
    if (back.failed) Note(bench, "error", back.reason);
    if (bench.loopback == 0) {
        Note(bench, "got", back.bytes.empty() ? "(nothing)" : "");
        ShowPieces(bench, back.pieces);
    }
    Event verdict;
    verdict.kind = EventKind::Note;
    verdict.label = "verdict";
    verdict.text = bench.loopback == 1 ? "PASS" : "FAIL (is TX wired to RX, or the peer echoing?)";
    verdict.data = {{"loopback", bench.loopback == 1}, {"mismatched", static_cast<int64_t>(mismatched)}};
    verdict.failed = bench.loopback == 0;
    Emit(bench, verdict);
    if (bench.loopback == 0) {
        // Besides the verdict, PendingFailure makes a FAIL fail the run, as the help says.
        PendingFailure(bench, "the loopback failed: " + std::to_string(mismatched) + " byte(s) mismatched or missing");
    }
}

void Lines(Bench& bench, const ParsedCommand&, const NoArgs&) {
    void* port = Port(bench);
    if (port == nullptr) return;
    std::string reason;
    const ModemLines lines = PortLines(port, reason);
    // A device without modem lines yields the reason instead of levels.
    if (!lines.shown) {
        Note(bench, "lines", reason);
        return;
    }
    const auto level = [](bool on) { return on ? "on" : "off"; };
    // DTR and RTS come as text from PortLines; CTS, DSR, RI and DCD are levels shown as on or off.
    Note(bench, "lines", std::string("driven  DTR ") + lines.dtr + ", RTS " + lines.rts);
    Note(bench, "", std::string("seen    CTS ") + level(lines.cts) + ", DSR " + level(lines.dsr) + ", RI " +
                        level(lines.ri) + ", DCD " + level(lines.dcd));
}

}  // namespace

Arg BytesArg(Store store) {
    return Word_("DATA", Kind::Bytes, "a quoted text, or hex and hex bytes such as hex 68 65 0d", std::move(store));
}

const std::vector<CommandRow>& ChannelCommands() {
    // Built once on first call; the order of the rows is the order help lists them.
    static const std::vector<CommandRow> rows = {
        Row<ActiveArgs, Active>("channel active",
            {Int32("FLAG", "the active flag, such as 1 or 0", Into(&ActiveArgs::flag)),
             Option("timeout", Int32("T", "a time-out in units of 10 ms", Into(&ActiveArgs::timeout)))},
            "request 1: set the channel's active flag, and the time-out T in units of 10 ms"),
        Row<LineArgs, Options>("channel options",
            {Given(Optional(Number("WORD", 0, 0xFFFF, "dtr MODE and/or rts MODE, or an option word from 0 to 0xFFFF",
                                   Into(&LineArgs::word))),
                   Flag(&LineArgs::hasWord)),
             DtrArg<LineArgs>(), RtsArg<LineArgs>()},
            "no request: set the channel's DTR/RTS option word (WORD such as 0x8100, then the modes given), as the host does",
            kRequiresSome),
        Row<ConfigureArgs, Configure>("channel configure",
            {Capped(Word_("DEVICE", Kind::Name,
                          "a device name of at most " + std::to_string(kLongestPortName) +
                              " characters (the record holds them and a NUL), such as COM3 or /dev/pts/4",
                          Into(&ConfigureArgs::device)),
                    kLongestPortName),
             Option("speed", Number("N", 0, kFastestSpeed,
                                    "a line speed from 0 to 65535 (the record holds 16 bits; 0 keeps the stored settings)",
                                    Into(&ConfigureArgs::speed))),
             Given(Option("data", Number("N", 0, 0xFFFF, "a number of data bits, such as 8", Into(&ConfigureArgs::dataBits))),
                   Flag(&ConfigureArgs::format)),
             Given(Option("parity", OneOfOrNumber("P", kParities, 0, 0xFFFF,
                                                  "a parity: " + Join(kParities) + ", or a parity code",
                                                  Into(&ConfigureArgs::parity))),
                   Flag(&ConfigureArgs::format)),
             Given(Option("stop", OneOf("S", kStopBits, "stop bits: " + Join(kStopBits), Into(&ConfigureArgs::stopBits))),
                   Flag(&ConfigureArgs::format)),
             Option("timeout", Int32("T", "a time-out in units of 10 ms (0 keeps the stored one)",
                                     Into(&ConfigureArgs::timeout))),
             Given(Option("dtr", OneOf("MODE", kDtrModes, "a DTR mode: " + Join(kDtrModes),
                                       [](std::any& r, const Taken& t) {
                                           // Stores written out by hand: the modes live in
                                           // ConfigureArgs::lines, which Into's member pointer
                                           // cannot reach.
                                           std::any_cast<ConfigureArgs&>(r).lines.dtr = static_cast<int32_t>(t.number);
                                       })),
                   [](std::any& r, const Taken&) { std::any_cast<ConfigureArgs&>(r).lines.hasDtr = true; }),
             Given(Option("rts", OneOf("MODE", kRtsModes, "an RTS mode: " + Join(kRtsModes),
                                       [](std::any& r, const Taken& t) {
                                           std::any_cast<ConfigureArgs&>(r).lines.rts = static_cast<int32_t>(t.number);
                                       })),
                   [](std::any& r, const Taken&) { std::any_cast<ConfigureArgs&>(r).lines.hasRts = true; })},
            "request 15: store a device and line settings and open the port (see below)"),
        Row<NoArgs, Open>("channel open", {}, "request 13: open the port with the stored settings"),
        Row<NoArgs, Close>("channel close", {}, "request 12: close the port"),
        Row<SendArgs, Send>("channel send", {BytesArg(Into(&SendArgs::data))},
            "no request: write DATA to the open port, as the host does through the channel's handle (a quoted text "
            "with the escapes \\r \\n \\t \\\\ \\\" \\0 \\xHH, or hex 68 65 ...)"),
        Row<ReceiveArgs, ReceiveBytes>("channel receive",
            {Number("COUNT", 1, kMostBytes, kByteCount, Into(&ReceiveArgs::count)),
             Option("until", BytesArg(Into(&ReceiveArgs::until)))},
            "no request: read up to COUNT bytes from the open port, until no byte comes for the read time-out in "
            "force, or until the bytes TEXT (such as \"\\r\\n\") end what came; show how many came and the time it "
            "took beside the port's read time-out, then the bytes in lines of 16, each piece with the time it came "
            "(Ctrl-C ends it, showing what came)"),
        Row<MonitorArgs, Monitor>("channel monitor",
            {Needed(Option("for", Number("MS", 1, 3600000,
                                         "a time in milliseconds, from 1 to 3600000 (a scenario's monitor needs one)",
                                         Into(&MonitorArgs::milliseconds))),
                    Required::InScenario)},
            "no request: show what the port receives as it comes, a timed line per line received (or per piece "
            "when no line ends), in hex 16 bytes a line and as text with CR and LF as \\r and \\n; for MS "
            "milliseconds (needed in a scenario), or at the prompt until Ctrl-C"),
        Row<CountArgs, Loopback>("channel loopback",
            {Optional(Number("COUNT", 1, kMostBytes, kByteCount, Into(&CountArgs::count)))},
            "no request: discard the input waiting (and say how many bytes waited), send a pattern of COUNT bytes "
            "(default 32) and read it back, for TX jumpered to RX or an "
            "echoing peer; show the bytes sent, received and mismatched, the round-trip time, then PASS or FAIL (a "
            "FAIL fails the run)"),
        Row<NoArgs, Lines>("channel lines", {},
            "no request: show DTR and RTS as driven and CTS, DSR, RI and DCD as seen, or that the device has no such lines"),
    };
    return rows;
}

}  // namespace scenario
