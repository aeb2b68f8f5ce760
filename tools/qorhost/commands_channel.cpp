// The channel: its requests (1, 12, 13, 15), the host's option word, and the port as the host
// talks to it through the handle the driver left in the channel record.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "dataexchange/call_description.h"
#include "tools/qorhost/bench.h"
#include "tools/qorhost/platform.h"

namespace scenario {
namespace {

// Line control modes of the channel's DTR and RTS lines.
enum LineMode : int32_t { kLineOff = 0, kLineOn = 1, kLineHandshake = 2, kLineToggle = 3 };

const std::vector<Choice> kParities = {{"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}};
const std::vector<Choice> kStopBits = {{"1", 0}, {"1.5", 1}, {"2", 2}};
const std::vector<Choice> kDtrModes = {{"off", kLineOff}, {"on", kLineOn}, {"handshake", kLineHandshake}};
const std::vector<Choice> kRtsModes = {
    {"off", kLineOff}, {"on", kLineOn}, {"handshake", kLineHandshake}, {"toggle", kLineToggle}};

constexpr int64_t kMostBytes = 4096;
constexpr int32_t kLoopbackBytes = 32;
const char* const kByteCount = "a number of bytes from 1 to 4096";

std::vector<FieldValue> Fields(const Bench& bench) { return ChannelFields(bench); }

// The DTR and RTS modes asked for, put into the host's option word.
struct LineArgs {
    int32_t word = 0;
    bool hasWord = false;
    int32_t dtr = kLineOff;
    bool hasDtr = false;
    int32_t rts = kLineOff;
    bool hasRts = false;
};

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
    const uint16_t before = bench.channel.portOptions;
    uint16_t word = lines.hasWord ? static_cast<uint16_t>(lines.word) : bench.channel.portOptions;
    if (lines.hasDtr) {
        word = static_cast<uint16_t>(word & ~(kDtrEnable | kDtrEnableToo | kDtrHandshake));
        if (lines.dtr == kLineOn) word = static_cast<uint16_t>(word | kDtrEnable);
        if (lines.dtr == kLineHandshake) word = static_cast<uint16_t>(word | kDtrHandshake);
    }
    if (lines.hasRts) {
        word = static_cast<uint16_t>(word & ~(kRtsEnable | kRtsEnableToo | kRtsHandshake | kRtsToggle));
        if (lines.rts == kLineOn) word = static_cast<uint16_t>(word | kRtsEnable);
        if (lines.rts == kLineHandshake) word = static_cast<uint16_t>(word | kRtsHandshake);
        if (lines.rts == kLineToggle) word = static_cast<uint16_t>(word | kRtsToggle);
    }
    bench.channel.portOptions = word;
    if (always || word != before) Note(bench, "options", ShowOptions(before) + " -> " + ShowOptions(word) + " (set by the host)");
}

// Why the port did not open, as the system said right after the request, and the spelling
// Windows needs from COM10 on.
void ShowOpenFailure(Bench& bench, const std::string& name) {
    Event reason;
    reason.kind = EventKind::Note;
    reason.label = "reason";
    reason.text = bench.last.systemReason.empty() ? "the system reports no error (the driver refused before asking it)"
                                                  : bench.last.systemReason;
    reason.data = {{"reason", reason.text}};
    Emit(bench, reason);
    const bool com = name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm' &&
                     name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() <= 6;
    const int number = com ? std::atoi(name.c_str() + 3) : 0;
    if (number >= 10 && number <= 255) {
        Note(bench, "hint", "write COM10 and above as \\\\.\\" + name + " (in a quoted text \"\\\\\\\\.\\\\" + name +
                                "\"): Windows opens them only by that name");
    }
}

// ---------------------------------------------------------------------------------------------

struct ActiveArgs {
    int32_t flag = 0;
    int32_t timeout = 0;
};

void Active(Bench& bench, const ParsedCommand&, const ActiveArgs& args) {
    ChannelActivation activation{};
    activation.active = args.flag;
    activation.timeout = args.timeout;
    SendRequest(bench, 1, &activation, [&bench] { return Fields(bench); });
}

void Options(Bench& bench, const ParsedCommand& command, const LineArgs& args) {
    SetOptions(bench, args, true);
    Record(bench, command.text, false);
}

struct ConfigureArgs {
    Word device;
    int32_t speed = 0;
    int32_t dataBits = 8;
    int32_t parity = 0;
    int32_t stopBits = 0;
    int32_t timeout = 0;
    LineArgs lines;
};

void Configure(Bench& bench, const ParsedCommand&, const ConfigureArgs& args) {
    SetOptions(bench, args.lines, false);
    ChannelConfig config{};
    std::memcpy(config.portName, args.device.text.data(), std::min(args.device.text.size(), sizeof config.portName));
    config.timeout = args.timeout;
    config.portSettings.baudRate = static_cast<uint16_t>(args.speed);
    config.portSettings.dataBits = static_cast<uint16_t>(args.dataBits);
    config.portSettings.stopBits = static_cast<uint16_t>(args.stopBits);
    config.portSettings.parity = static_cast<uint16_t>(args.parity);
    if (SendRequest(bench, 15, &config, [&bench] { return Fields(bench); }) == 2) ShowOpenFailure(bench, args.device.text);
}

void Open(Bench& bench, const ParsedCommand&, const NoArgs&) {
    if (SendRequest(bench, 13, nullptr, [&bench] { return Fields(bench); }) == 2) {
        ShowOpenFailure(bench, std::string(bench.channel.portName, strnlen(bench.channel.portName, sizeof bench.channel.portName)));
    }
}

void Close(Bench& bench, const ParsedCommand&, const NoArgs&) {
    SendRequest(bench, 12, nullptr, [&bench] { return Fields(bench); });
}

// The port through the handle the driver left in the channel record; without one, a problem.
void* Port(Bench& bench) {
    void* port = bench.channel.portHandle;
    if (port == nullptr) Problem(bench, "the channel has no open port: channel configure or channel open first");
    return port;
}

bool SendBytes(Bench& bench, void* port, const std::string& bytes) {
    size_t written = 0;
    std::string reason;
    const bool ok = PortWrite(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written, reason);
    Note(bench, "sent", std::to_string(written) + " of " + std::to_string(bytes.size()) + " byte(s)" + (ok ? "" : ": " + reason));
    if (ok && written == bytes.size()) return true;
    Problem(bench, ok ? "the port took only " + std::to_string(written) + " byte(s)" : reason);
    return false;
}

struct Transfer {
    std::string bytes;
    long long milliseconds = 0;
    bool failed = false;
    std::string reason;
};

// Reads until COUNT bytes came, a read brings none (its time-out ran out), or Ctrl-C.
Transfer Receive(void* port, size_t count) {
    Transfer out;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(count);
    while (out.bytes.size() < count && !Interrupted()) {
        size_t got = 0;
        if (!PortRead(port, buffer.data(), count - out.bytes.size(), got, out.reason)) {
            out.failed = true;
            break;
        }
        if (got == 0) break;
        out.bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    out.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return out;
}

// The read time-out in force on the port, as the system reads it back.
std::string ReadTimeoutText(void* port) {
    int64_t milliseconds = 0;
    std::string source;
    std::string reason;
    if (!PortReadTimeout(port, milliseconds, source, reason)) return "read time-out unknown: " + reason;
    const std::string limit = milliseconds < 0 ? "none (waits for data)" : std::to_string(milliseconds) + " ms";
    return "read time-out " + limit + " (" + source + ")";
}

void ShowBytes(Bench& bench, const std::string& label, const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, hex.empty() ? "%02x" : " %02x", c);
        hex += text;
    }
    Note(bench, label, bytes.empty() ? "(nothing)" : "hex  " + hex);
    if (!bytes.empty()) Note(bench, "", "text " + Quote(bytes));
}

struct SendArgs {
    Value data;
};

void Send(Bench& bench, const ParsedCommand&, const SendArgs& args) {
    if (void* port = Port(bench)) SendBytes(bench, port, args.data.text);
}

struct CountArgs {
    int32_t count = kLoopbackBytes;
};

void ReceiveBytes(Bench& bench, const ParsedCommand&, const CountArgs& args) {
    void* port = Port(bench);
    if (port == nullptr) return;
    const Transfer got = Receive(port, static_cast<size_t>(args.count));
    bench.anyReceive = true;
    bench.received = got.bytes;
    Note(bench, "received",
         std::to_string(got.bytes.size()) + " of " + std::to_string(args.count) + " byte(s) in " +
             std::to_string(got.milliseconds) + " ms; " + ReadTimeoutText(port));
    ShowBytes(bench, "", got.bytes);
    if (got.failed) Problem(bench, got.reason);
}

// A pattern of printable bytes, none of them XON or XOFF, read back and compared.
void Loopback(Bench& bench, const ParsedCommand&, const CountArgs& args) {
    void* port = Port(bench);
    if (port == nullptr) return;
    bench.loopback = 0;
    std::string pattern;
    for (int32_t i = 0; i < args.count; ++i) pattern += static_cast<char>(0x21 + (i * 7) % 94);
    const auto start = std::chrono::steady_clock::now();
    if (!SendBytes(bench, port, pattern)) {
        Note(bench, "verdict", "FAIL (the pattern was not sent)");
        return;
    }
    const Transfer back = Receive(port, pattern.size());
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    size_t mismatched = pattern.size() - back.bytes.size();
    for (size_t i = 0; i < back.bytes.size(); ++i) mismatched += back.bytes[i] != pattern[i];
    bench.loopback = mismatched == 0 && !back.failed ? 1 : 0;
    Note(bench, "loopback",
         std::to_string(pattern.size()) + " sent, " + std::to_string(back.bytes.size()) + " received, " +
             std::to_string(mismatched) + " mismatched or missing; round trip " + std::to_string(elapsed) + " ms; " +
             ReadTimeoutText(port));
    if (back.failed) Note(bench, "error", back.reason);
    if (bench.loopback == 0) ShowBytes(bench, "got", back.bytes);
    Event verdict;
    verdict.kind = EventKind::Note;
    verdict.label = "verdict";
    verdict.text = bench.loopback == 1 ? "PASS" : "FAIL (is TX wired to RX, or the peer echoing?)";
    verdict.data = {{"loopback", bench.loopback == 1}, {"mismatched", static_cast<int64_t>(mismatched)}};
    verdict.failed = bench.loopback == 0;
    Emit(bench, verdict);
    if (bench.loopback == 0) {
        PendingFailure(bench, "the loopback failed: " + std::to_string(mismatched) + " byte(s) mismatched or missing");
    }
}

void Lines(Bench& bench, const ParsedCommand&, const NoArgs&) {
    void* port = Port(bench);
    if (port == nullptr) return;
    std::string reason;
    const ModemLines lines = PortLines(port, reason);
    if (!lines.shown) {
        Note(bench, "lines", reason);
        return;
    }
    const auto level = [](bool on) { return on ? "on" : "off"; };
    Note(bench, "lines", std::string("driven  DTR ") + lines.dtr + ", RTS " + lines.rts);
    Note(bench, "", std::string("seen    CTS ") + level(lines.cts) + ", DSR " + level(lines.dsr) + ", RI " +
                        level(lines.ri) + ", DCD " + level(lines.dcd));
}

}  // namespace

Arg BytesArg(Store store) {
    return Word_("DATA", Kind::Bytes, "a quoted text, or hex and hex bytes such as hex 68 65 0d", std::move(store));
}

const std::vector<CommandRow>& ChannelCommands() {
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
                          "a device name of at most 11 characters (12 fill the field without its NUL), such as COM3 or "
                          "/dev/pts/4",
                          Into(&ConfigureArgs::device)),
                    static_cast<int64_t>(sizeof(ChannelConfig::portName))),
             Option("speed", Number("N", 0, 0xFFFF,
                                    "a line speed from 0 to 65535 (the record holds 16 bits; 0 keeps the stored settings)",
                                    Into(&ConfigureArgs::speed))),
             Option("data", Number("N", 0, 0xFFFF, "a number of data bits, such as 8", Into(&ConfigureArgs::dataBits))),
             Option("parity", OneOfOrNumber("P", kParities, 0, 0xFFFF, "a parity: " + Join(kParities) + ", or a parity code",
                                            Into(&ConfigureArgs::parity))),
             Option("stop", OneOf("S", kStopBits, "stop bits: " + Join(kStopBits), Into(&ConfigureArgs::stopBits))),
             Option("timeout", Int32("T", "a time-out in units of 10 ms (0 keeps the stored one)",
                                     Into(&ConfigureArgs::timeout))),
             Given(Option("dtr", OneOf("MODE", kDtrModes, "a DTR mode: " + Join(kDtrModes),
                                       [](std::any& r, const Taken& t) {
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
            "with the escapes \\n \\t \\xHH, or hex 68 65 ...)"),
        Row<CountArgs, ReceiveBytes>("channel receive",
            {Number("COUNT", 1, kMostBytes, kByteCount, Into(&CountArgs::count))},
            "no request: read up to COUNT bytes from the open port with the read time-out in force; show them in hex "
            "and as text, how many came, and the time the read took beside the port's read time-out"),
        Row<CountArgs, Loopback>("channel loopback",
            {Optional(Number("COUNT", 1, kMostBytes, kByteCount, Into(&CountArgs::count)))},
            "no request: send a pattern of COUNT bytes (default 32) and read it back, for TX jumpered to RX or an "
            "echoing peer; show the bytes sent, received and mismatched, the round-trip time, then PASS or FAIL (a "
            "FAIL fails the run)"),
        Row<NoArgs, Lines>("channel lines", {},
            "no request: show DTR and RTS as driven and CTS, DSR, RI and DCD as seen, or that the device has no such lines"),
    };
    return rows;
}

}  // namespace scenario
