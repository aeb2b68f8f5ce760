#include "tools/qorhost/bench.h"

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "standins/hostrt/hostrt.h"
#include "standins/tembrix3/call_description.h"
#include "standins/tembrix3/tembrix3_control.h"
#include "tools/qorhost/cp437.h"
#include "tools/qorhost/platform.h"

using scenario::Command;
using scenario::Subject;
using scenario::Value;
using scenario::Verb;

namespace {

const char* RequestName(int32_t code) {
    switch (code) {
    case 1: return "SetChannelActive";
    case 3: return "ActivateGate";
    case 5: return "ReadGate";
    case 7: return "WriteGate";
    case 12: return "CloseChannel";
    case 13: return "OpenChannel";
    case 14: return "IdentifyDriver";
    case 15: return "ConfigureChannel";
    case 2: case 4: case 6: case 10: case 11: return "(fixed answer)";
    default: return "(no handler)";
    }
}

// What a request answers when all went well; codes without a handler never do.
bool Succeeded(int32_t code, int32_t result) {
    switch (code) {
    case 4: case 6: case 10: return result == 1;
    case 1: case 2: case 3: case 5: case 7: case 11: case 12: case 13: case 14: case 15: return result == 0;
    default: return false;
    }
}

SimValue SimValueOf(const Value& value) {
    SimValue out{};
    if (value.kind == Value::Text) {
        std::snprintf(out.text, sizeof out.text, "%s", value.text.c_str());
    } else {
        out.bits = value.kind == Value::Integer ? static_cast<uint32_t>(value.integer)
                                                : static_cast<uint32_t>(static_cast<int64_t>(value.real));
        out.real = value.real;
    }
    return out;
}

std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void RouteMessage(void* context, int level, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    static_cast<Bench*>(context)->OnMessage(level, text);
}

// Ctrl-C during a watch at the prompt ends the watch, not qorhost.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

// Wall-clock time with milliseconds: 14:03:07.250.
std::string TimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&seconds));
    char out[40];
    std::snprintf(out, sizeof out, "%s.%03lld", text, millis);
    return out;
}

// A shown field value as a literal that reads back: without its signed reading or its NUL note.
std::string LiteralOf(const std::string& shown) {
    if (!shown.empty() && shown[0] == '"') return shown.substr(0, shown.rfind('"') + 1);
    return shown.substr(0, shown.find(' '));
}

}  // namespace

std::string LiveRefusal(const Command& command, bool allowWrites) {
    if (command.simulatorOnly != nullptr) {
        return "`" + command.form + "` is refused in live mode: " + command.simulatorOnly;
    }
    if (command.writes && !allowWrites) {
        return "`" + command.form + "` is refused in live mode without --allow-writes: it changes a value in the plant";
    }
    return "";
}

Bench::Bench(QorMainEntry qorMain, const DataLibrary& library, const BenchSettings& settings)
    : qorMain_(qorMain), library_(library), live_(library.mode == LibraryMode::Live), settings_(settings) {
    if (library_.sim.reset != nullptr) library_.sim.reset();
    HostRtSetSink(RouteMessage, this);
}

Bench::~Bench() { HostRtSetSink(nullptr, nullptr); }

// ---------------------------------------------------------------------------------------------
// Output

void Bench::Raw(const std::string& text) {
    if (settings_.quiet) {
        block_ += text;
        return;
    }
    std::fputs(text.c_str(), settings_.out);
    std::fflush(settings_.out);
}

void Bench::Line(const std::string& label, const std::string& text) {
    if (!muted_) Raw("  " + Pad(label, 9) + text + "\n");
}

void Bench::EndBlock() {
    if (settings_.quiet && blockFailed_) std::fputs(block_.c_str(), settings_.out);
    block_.clear();
    blockFailed_ = false;
}

void Bench::OnMessage(int level, const std::string& text) {
    ++messages_;
    last_.messages.push_back({level, text});
    Line("err", "[" + std::to_string(level) + "] " + text);
    if (settings_.log != nullptr) {
        std::fprintf(settings_.log, "%s [%d] %s\n", current_.c_str(), level, text.c_str());
        std::fflush(settings_.log);
    }
}

void Bench::Failure(const Command& command, const std::string& what) {
    blockFailed_ = true;
    ++failedExpectations_;
    failures_.push_back(command.file + ":" + std::to_string(command.line) + "  " + command.text + "  -- " + what);
}

// ---------------------------------------------------------------------------------------------
// Records

std::vector<FieldValue> Bench::ChannelFields(void*) const {
    std::vector<FieldValue> out;
    TakeFields(out, &channel_, ChannelView());
    return out;
}

std::vector<FieldValue> Bench::GateFields(void* record) const {
    const Gate& gate = *static_cast<const Gate*>(record);
    std::vector<FieldValue> out;
    TakeFields(out, &gate.record, GateView());
    TakeFields(out, &gate.cell, CellView(gate.record.type));
    return out;
}

std::vector<FieldValue> Bench::InfoFields(void* info) const {
    std::vector<FieldValue> out;
    TakeFields(out, info, InfoView());
    return out;
}

Bench::Gate& Bench::GateNamed(const std::string& name, int32_t type) {
    std::unique_ptr<Gate>& slot = gates_[name];
    if (!slot) {
        slot.reset(new Gate);
        slot->name = name;
        slot->record.name = slot->name.c_str();
        slot->record.value = &slot->cell;
    }
    slot->record.type = type;
    return *slot;
}

// ---------------------------------------------------------------------------------------------
// Requests

int32_t Bench::Send(int32_t code, void* params, std::vector<FieldValue> (Bench::*fields)(void*) const,
                    void* record, const Command& command) {
    last_ = Outcome{};
    last_.any = true;
    last_.code = code;
    last_.where = command.file + ":" + std::to_string(command.line);
    const std::vector<FieldValue> before = (this->*fields)(record);

    ClearLoggedCalls(library_);
    DriverRequest request{&channel_, code, {}, params};
    ClearSystemError();
    const int32_t result = qorMain_(&request);
    // Taken before anything else can touch it: why the port did not open.
    const std::string systemReason = SystemErrorNow();

    ++requests_;
    last_.result = result;
    last_.failed = !Succeeded(code, result) || !last_.messages.empty();
    failedRequests_ += last_.failed;
    Line("request", Pad(std::to_string(code) + " " + RequestName(code), 24) + "-> " + std::to_string(result) +
                        (last_.failed ? "   (failed)" : ""));
    if ((code == 13 || code == 15) && result == 2) {
        ShowOpenFailure(code == 15 ? command.name : std::string(channel_.portName, strnlen(channel_.portName, sizeof channel_.portName)),
                        systemReason);
    }
    ShowLibraryCalls();

    last_.fields = (this->*fields)(record);
    bool first = true;
    for (size_t i = 0; i < last_.fields.size() && i < before.size(); ++i) {
        if (last_.fields[i].raw == before[i].raw) continue;
        Line(first ? "changed" : "", Pad(last_.fields[i].name, 16) + before[i].shown + " -> " + last_.fields[i].shown);
        first = false;
    }
    return result;
}

void Bench::ShowLibraryCalls() {
    const int32_t count = LoggedCallCount(library_);
    for (int32_t i = 0; i < count; ++i) {
        TapCall call;
        if (!GetLoggedCall(library_, i, call)) continue;
        last_.calls.push_back(call);
        Line(i == 0 ? "library" : "", Pad(DescribeCall(call.call), 46) + "-> " + std::to_string(call.call.status));
    }
}

// Why the port did not open, as the system says, and the spelling Windows needs from COM10 on.
void Bench::ShowOpenFailure(const std::string& name, const std::string& reason) {
    Line("reason", reason.empty() ? "the system reports no error (the driver refused before asking it)" : reason);
    const bool com = name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm' &&
                     name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() <= 6;
    const int number = com ? std::atoi(name.c_str() + 3) : 0;
    if (number >= 10 && number <= 255) {
        Line("hint", "write COM10 and above as \\\\.\\" + name + " (in a quoted text \"\\\\\\\\.\\\\" + name +
                         "\"): Windows opens them only by that name");
    }
}

// Live mode with --record: the last request, or a line that sent none, for the replay.
void Bench::Record(const std::string& text, bool request) {
    if (settings_.recording == nullptr || !live_) return;
    RecordedStep step;
    step.text = text;
    step.request = request;
    if (!request) {
        settings_.recording->steps.push_back(step);
        return;
    }
    step.result = last_.result;
    for (const Message& message : last_.messages) step.messages.push_back(message.text);
    if (last_.gate) {
        for (const FieldValue& field : last_.fields) {
            if (field.name == CellValueField(last_.gateType)) step.value = LiteralOf(field.shown);
        }
    }
    step.calls = last_.calls;
    settings_.recording->steps.push_back(step);
}

// Live mode: simulator-only commands never run, writes only when allowed or confirmed.
bool Bench::MayRun(const Command& command) {
    if (!live_) return true;
    const std::string refusal = LiveRefusal(command, settings_.allowWrites);
    if (refusal.empty()) return true;
    if (command.writes && command.simulatorOnly == nullptr && settings_.confirm &&
        settings_.confirm("Write " + command.value.spelling + " to " + command.name + " in the live library " +
                          library_.path + "? [y/N] ")) {
        return true;
    }
    Line("refused", refusal + "; nothing was sent");
    blockFailed_ = true;  // shown in quiet mode too
    return false;
}

// ---------------------------------------------------------------------------------------------
// Watch

void Bench::Poll(const scenario::WatchedGate& watched, const Command& command) {
    Gate& gate = GateNamed(watched.name, watched.gateType);
    Send(5, &gate.record, &Bench::GateFields, &gate, command);
    last_.gate = true;
    last_.gateType = watched.gateType;
    Record("read " + ScenarioWord(watched.name) + " " + scenario::GateTypeName(watched.gateType), true);
}

void Bench::Watch(const Command& command) {
    struct Seen {
        bool any = false;
        std::string state;
        int changes = 0;
        int failures = 0;
    };
    std::vector<Seen> seen(command.watched.size());
    interrupted = 0;
    void (*previous)(int) = settings_.prompt ? std::signal(SIGINT, OnInterrupt) : nullptr;
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    for (; (!command.hasCount || rounds < command.count) && !interrupted; ++rounds) {
        if (rounds > 0) {
            // Sleep in slices, so that Ctrl-C ends the watch at once.
            const auto due = start + std::chrono::milliseconds(static_cast<int64_t>(command.every) * rounds);
            while (!interrupted && std::chrono::steady_clock::now() < due) SleepMilliseconds(10);
            if (interrupted) break;
        }
        for (size_t i = 0; i < command.watched.size(); ++i) {
            const scenario::WatchedGate& watched = command.watched[i];
            muted_ = true;
            Poll(watched, command);
            muted_ = false;
            std::string value;
            for (const FieldValue& field : last_.fields) {
                if (field.name == CellValueField(watched.gateType)) value = field.shown;
            }
            std::string state = "value " + value + ", result " + std::to_string(last_.result);
            for (const Message& message : last_.messages) state += ", message " + Quote(message.text);
            Seen& gate = seen[i];
            gate.failures += last_.failed;
            if (gate.any && state == gate.state) continue;
            gate.changes += gate.any;
            Line("watch", TimeStamp() + "  " + watched.name + " " + scenario::GateTypeName(watched.gateType) + ": " +
                              state + (gate.any ? "  (changed)" : ""));
            gate.any = true;
            gate.state = state;
        }
    }
    if (settings_.prompt) std::signal(SIGINT, previous);
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    Line("watched", std::to_string(rounds) + " round(s) every " + std::to_string(command.every) + " ms in " +
                        std::to_string(elapsed) + " ms" + (interrupted ? ", ended by Ctrl-C" : ""));
    for (size_t i = 0; i < command.watched.size(); ++i) {
        Line("", Pad(command.watched[i].name, 16) + std::to_string(seen[i].changes) + " change(s), " +
                     std::to_string(seen[i].failures) + " failed read(s)");
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

void Bench::RunScript(const std::vector<Command>& commands) {
    for (size_t i = 0; i < commands.size() && !stopped_; ++i) {
        const int requestsBefore = requests_;
        const int failuresBefore = failedExpectations_;
        if (!RunCommand(commands[i])) break;  // quit
        if (!stopOnFailure_) continue;
        if (failedExpectations_ > failuresBefore) {
            stopped_ = true;
        } else if (requests_ > requestsBefore && last_.failed) {
            // A failed request stops the run unless the lines after it expect the failure.
            bool anticipated = false;
            for (size_t j = i + 1; j < commands.size() && commands[j].verb == Verb::Expect; ++j) {
                anticipated = anticipated || CheckOf(commands[j].subject).anticipatesFailure;
            }
            if (!anticipated) {
                stopped_ = true;
                blockFailed_ = true;
                failures_.push_back(last_.where + "  " + commands[i].text + "  -- the request failed");
            }
        }
        if (stopped_) Line("stopped", "stop-on-failure: the run ends here");
    }
    EndBlock();
}

void Bench::DefineTags(const std::string& file, const std::vector<Command>& commands) {
    std::vector<std::string> defined;
    size_t definitions = 0;
    for (const Command& command : commands) {
        const int failuresBefore = failedExpectations_;
        RunCommand(command);
        if (command.verb != Verb::Tag) continue;
        ++definitions;
        if (failedExpectations_ == failuresBefore) defined.push_back(command.name);
    }
    EndBlock();
    std::string names;
    for (const std::string& name : defined) names += (names.empty() ? ": " : ", ") + name;
    const std::string count = defined.size() == definitions
                                  ? std::to_string(definitions)
                                  : std::to_string(defined.size()) + " of " + std::to_string(definitions);
    Line("defined", count + " tag(s) from " + file + names);
}

bool Bench::RunCommand(const Command& command) {
    const bool isExpect = command.verb == Verb::Expect;
    if (!isExpect) EndBlock();
    current_ = command.file + ":" + std::to_string(command.line);
    if (settings_.echoCommands && command.verb != Verb::Echo) {
        if (isExpect) {
            // An expectation is shown with its verdict, in Expect.
        } else {
            Raw(Pad(current_, 14) + " " + command.text + "\n");
        }
    }

    if (!MayRun(command)) return true;
    const int requestsBefore = requests_;
    const bool goOn = Perform(command);
    // A request's line, and a channel options line (the host's own change), go into the
    // recording; a watch records each of its reads.
    if (command.verb == Verb::ChannelOptions) Record(command.text, false);
    if (command.verb != Verb::Watch && requests_ > requestsBefore) Record(command.text, true);
    return goOn;
}

bool Bench::Perform(const Command& command) {
    switch (command.verb) {
    case Verb::Identify: {
        DriverInfo info{};
        Send(14, &info, &Bench::InfoFields, &info, command);
        if (info.vendor != nullptr) Line("vendor", info.vendor);
        if (info.banner != nullptr) {
            std::string banner = Cp437ToUtf8(info.banner);
            size_t start = 0;
            bool first = true;
            while (start < banner.size()) {
                size_t end = banner.find('\n', start);
                if (end == std::string::npos) end = banner.size();
                if (end > start) {
                    Line(first ? "banner" : "", banner.substr(start, end - start));
                    first = false;
                }
                start = end + 1;
            }
        }
        return true;
    }
    case Verb::Request: {
        uint8_t params[64] = {};
        Send(command.number, params, &Bench::ChannelFields, nullptr, command);
        return true;
    }
    case Verb::Activate: {
        Gate& gate = GateNamed(command.name, command.gateType);
        gate.record.activationIn1 = command.in1;
        gate.record.activationIn2 = command.in2;
        Send(3, &gate.record, &Bench::GateFields, &gate, command);
        last_.gate = true;
        last_.gateType = command.gateType;
        return true;
    }
    case Verb::Read: {
        Gate& gate = GateNamed(command.name, command.gateType);
        Send(5, &gate.record, &Bench::GateFields, &gate, command);
        last_.gate = true;
        last_.gateType = command.gateType;
        return true;
    }
    case Verb::Write: {
        Gate& gate = GateNamed(command.name, command.gateType);
        const Value& value = command.value;
        // The host puts the value into the cell in the view of the gate's type.
        switch (command.gateType) {
        case GateWord: case GateShort: case GateWordAlt: case GateFlag:
            gate.cell.value16 = static_cast<uint16_t>(value.integer);
            break;
        case GateReal:
            gate.cell.real = static_cast<float>(value.real);
            break;
        case GateText:
            std::memset(gate.cell.text, 0, sizeof gate.cell.text);
            std::snprintf(gate.cell.text, sizeof gate.cell.text, "%s", value.text.c_str());
            break;
        default:
            gate.cell.value32 = static_cast<uint32_t>(value.integer);
            break;
        }
        Send(7, &gate.record, &Bench::GateFields, &gate, command);
        last_.gate = true;
        last_.gateType = command.gateType;
        return true;
    }
    case Verb::ChannelActive: {
        ChannelActivation activation{};
        activation.active = command.number;
        activation.timeout = command.timeout;
        Send(1, &activation, &Bench::ChannelFields, nullptr, command);
        return true;
    }
    case Verb::ChannelOpen:
        Send(13, nullptr, &Bench::ChannelFields, nullptr, command);
        return true;
    case Verb::ChannelClose:
        Send(12, nullptr, &Bench::ChannelFields, nullptr, command);
        return true;
    case Verb::ChannelOptions:
    case Verb::ChannelConfigure: {
        // The DTR/RTS options are the host's to set in the channel record.
        const uint16_t before = channel_.portOptions;
        uint16_t word = command.hasOptionWord ? static_cast<uint16_t>(command.optionWord) : channel_.portOptions;
        if (command.hasDtr) {
            word = static_cast<uint16_t>(word & ~(kDtrEnable | kDtrEnableToo | kDtrHandshake));
            if (command.dtr == scenario::kLineOn) word = static_cast<uint16_t>(word | kDtrEnable);
            if (command.dtr == scenario::kLineHandshake) word = static_cast<uint16_t>(word | kDtrHandshake);
        }
        if (command.hasRts) {
            word = static_cast<uint16_t>(word & ~(kRtsEnable | kRtsEnableToo | kRtsHandshake | kRtsToggle));
            if (command.rts == scenario::kLineOn) word = static_cast<uint16_t>(word | kRtsEnable);
            if (command.rts == scenario::kLineHandshake) word = static_cast<uint16_t>(word | kRtsHandshake);
            if (command.rts == scenario::kLineToggle) word = static_cast<uint16_t>(word | kRtsToggle);
        }
        channel_.portOptions = word;
        if (command.verb == Verb::ChannelOptions || word != before) {
            Line("options", ShowOptions(before) + " -> " + ShowOptions(word) + " (set by the host)");
        }
        if (command.verb == Verb::ChannelOptions) return true;

        ChannelConfig config{};
        std::memcpy(config.portName, command.name.data(), command.name.size() < sizeof config.portName
                                                              ? command.name.size()
                                                              : sizeof config.portName);
        config.timeout = command.hasTimeout ? command.timeout : 0;
        config.portSettings.baudRate = static_cast<uint16_t>(command.hasSpeed ? command.speed : 0);
        config.portSettings.dataBits = static_cast<uint16_t>(command.dataBits);
        config.portSettings.stopBits = static_cast<uint16_t>(command.stopBits);
        config.portSettings.parity = static_cast<uint16_t>(command.parity);
        Send(15, &config, &Bench::ChannelFields, nullptr, command);
        return true;
    }
    case Verb::ChannelSend:
    case Verb::ChannelReceive:
    case Verb::ChannelLoopback:
    case Verb::ChannelLines:
        TalkToPort(command);
        return true;
    case Verb::Tag:
    case Verb::Untag:
    case Verb::LibraryPath:
    case Verb::LibraryDeactivate:
    case Verb::Inject:
        Setup(command);
        return true;
    case Verb::Set:
    case Verb::Tags:
        return true;
    case Verb::StopOnFailure:
        stopOnFailure_ = command.flag != 0;
        return true;
    case Verb::Echo:
        Raw(command.value.text + "\n");
        return true;
    case Verb::Help:
        for (const scenario::FormHelp& form : scenario::Forms()) {
            Raw("  " + form.syntax + "\n      " + form.meaning + "\n");
        }
        return true;
    case Verb::Quit:
        return false;
    case Verb::Watch:
        Watch(command);
        return true;
    case Verb::Expect:
        Expect(command);
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The channel's port

// Through the handle the driver left in the channel record; without one the command fails.
void Bench::TalkToPort(const Command& command) {
    void* port = channel_.portHandle;
    if (port == nullptr) {
        const std::string problem = "the channel has no open port: channel configure or channel open first";
        Line("error", problem);
        Failure(command, problem);
        return;
    }
    switch (command.verb) {
    case Verb::ChannelSend: SendBytes(port, command.value.text, command); break;
    case Verb::ChannelReceive: ChannelReceive(port, command); break;
    case Verb::ChannelLoopback: ChannelLoopback(port, command); break;
    default: ChannelLines(port); break;
    }
}

bool Bench::SendBytes(void* port, const std::string& bytes, const Command& command) {
    size_t written = 0;
    std::string reason;
    const bool ok = PortWrite(port, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written, reason);
    Line("sent", std::to_string(written) + " of " + std::to_string(bytes.size()) + " byte(s)" + (ok ? "" : ": " + reason));
    if (ok && written == bytes.size()) return true;
    Failure(command, ok ? "the port took only " + std::to_string(written) + " byte(s)" : reason);
    return false;
}

// Reads until COUNT bytes came or a read brings none (its time-out ran out).
Bench::Transfer Bench::Receive(void* port, size_t count) {
    Transfer out;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer(count);
    while (out.bytes.size() < count) {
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
std::string Bench::ReadTimeoutText(void* port) {
    int64_t milliseconds = 0;
    std::string source;
    std::string reason;
    if (!PortReadTimeout(port, milliseconds, source, reason)) return "read time-out unknown: " + reason;
    const std::string limit = milliseconds < 0 ? "none (waits for data)" : std::to_string(milliseconds) + " ms";
    return "read time-out " + limit + " (" + source + ")";
}

void Bench::ShowBytes(const std::string& label, const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, hex.empty() ? "%02x" : " %02x", c);
        hex += text;
    }
    Line(label, bytes.empty() ? "(nothing)" : "hex  " + hex);
    if (!bytes.empty()) Line("", "text " + Quote(bytes));
}

void Bench::ChannelReceive(void* port, const Command& command) {
    const Transfer got = Receive(port, static_cast<size_t>(command.count));
    anyReceive_ = true;
    received_ = got.bytes;
    Line("received", std::to_string(got.bytes.size()) + " of " + std::to_string(command.count) + " byte(s) in " +
                         std::to_string(got.milliseconds) + " ms; " + ReadTimeoutText(port));
    ShowBytes("", got.bytes);
    if (!got.failed) return;
    Line("error", got.reason);
    Failure(command, got.reason);
}

// A pattern of printable bytes, none of them XON or XOFF, read back and compared.
void Bench::ChannelLoopback(void* port, const Command& command) {
    loopback_ = 0;
    std::string pattern;
    for (int32_t i = 0; i < command.count; ++i) pattern += static_cast<char>(0x21 + (i * 7) % 94);
    const auto start = std::chrono::steady_clock::now();
    if (!SendBytes(port, pattern, command)) {
        Line("verdict", "FAIL (the pattern was not sent)");
        return;
    }
    const Transfer back = Receive(port, pattern.size());
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    size_t mismatched = pattern.size() - back.bytes.size();
    for (size_t i = 0; i < back.bytes.size(); ++i) mismatched += back.bytes[i] != pattern[i];
    loopback_ = mismatched == 0 && !back.failed ? 1 : 0;
    Line("loopback", std::to_string(pattern.size()) + " sent, " + std::to_string(back.bytes.size()) + " received, " +
                         std::to_string(mismatched) + " mismatched or missing; round trip " + std::to_string(elapsed) +
                         " ms; " + ReadTimeoutText(port));
    if (back.failed) Line("error", back.reason);
    if (loopback_ == 0) ShowBytes("got", back.bytes);
    Line("verdict", loopback_ == 1 ? "PASS" : "FAIL (is TX wired to RX, or the peer echoing?)");
}

void Bench::ChannelLines(void* port) {
    std::string reason;
    const ModemLines lines = PortLines(port, reason);
    if (!lines.shown) {
        Line("lines", reason);
        return;
    }
    const auto level = [](bool on) { return on ? "on" : "off"; };
    Line("lines", std::string("driven  DTR ") + lines.dtr + ", RTS " + lines.rts);
    Line("", std::string("seen    CTS ") + level(lines.cts) + ", DSR " + level(lines.dsr) + ", RI " + level(lines.ri) +
                 ", DCD " + level(lines.dcd));
}

void Bench::Setup(const Command& command) {
    std::string problem;
    switch (command.verb) {
    case Verb::Tag: {
        int32_t status = library_.sim.defineTag(command.name.c_str(), command.tagType, command.firstIndex, command.elementCount);
        if (status != 0) {
            problem = "the library refuses the definition: " + std::to_string(status);
            break;
        }
        tagTypes_[command.name] = command.tagType;
        for (size_t i = 0; i < command.values.size() && problem.empty(); ++i) {
            const SimValue value = SimValueOf(command.values[i]);
            status = library_.sim.setValue(command.name.c_str(), command.firstIndex + static_cast<int32_t>(i), &value);
            if (status != 0) problem = "the library refuses value " + command.values[i].spelling + ": " + std::to_string(status);
        }
        break;
    }
    case Verb::Untag: {
        const int32_t status = library_.sim.removeTag(command.name.c_str());
        if (status != 0) problem = "the library answers " + std::to_string(status);
        tagTypes_.erase(command.name);
        break;
    }
    case Verb::LibraryPath:
        library_.sim.setDataDirectory(command.flag);
        break;
    case Verb::LibraryDeactivate: {
        const int32_t status = library_.sim.setTagActive(command.name.c_str(), 0);
        if (status != 0) problem = "the library answers " + std::to_string(status);
        break;
    }
    case Verb::Inject: {
        const int32_t ordinal = command.ordinal != 0 ? command.ordinal : FunctionOrdinal(command.name);
        if (FunctionName(ordinal) == nullptr) {
            problem = "no library function " + command.name;
            break;
        }
        SimValue delivered = SimValueOf(command.value);
        library_.sim.injectStatus(ordinal, command.number, command.times,
                        command.value.kind == Value::None ? nullptr : &delivered);
        break;
    }
    default:
        break;
    }
    if (!problem.empty()) {
        Line("error", problem);
        Failure(command, problem);
    }
}

bool Bench::Expect(const Command& command) {
    const SubjectCheck& check = CheckOf(command.subject);
    Observation found = {{}, "no request has been sent yet"};
    if (last_.any || !check.needsRequest) found = (this->*check.observe)(command);
    bool held = false;
    for (const FieldValue& candidate : found.candidates) held = held || Matches(candidate, command.value);
    const std::string& got = found.shown;
    if (held) {
        ++passedExpectations_;
    } else {
        Failure(command, got);
    }
    const std::string shown = command.text.substr(std::strlen("expect "));
    if (settings_.echoCommands) {
        Line("expect", Pad(shown, 46) + (held ? "ok" : "FAILED: " + got));
    } else {
        // At the prompt the expectation was just typed: only the verdict.
        Line("expect", held ? "held: " + shown : "FAILED: " + got);
    }
    return held;
}

const Bench::SubjectCheck& Bench::CheckOf(Subject subject) {
    static const SubjectCheck kChecks[] = {
        {Subject::Result, true, true, &Bench::ObserveResult},
        {Subject::Value, true, false, &Bench::ObserveValue},
        {Subject::Message, true, true, &Bench::ObserveMessage},
        {Subject::Messages, true, true, &Bench::ObserveMessages},
        {Subject::Call, true, false, &Bench::ObserveCall},
        {Subject::Field, true, false, &Bench::ObserveField},
        {Subject::Tag, false, false, &Bench::ObserveTag},
        {Subject::Channel, false, false, &Bench::ObserveChannel},
        {Subject::Received, false, false, &Bench::ObserveReceived},
        {Subject::Loopback, false, false, &Bench::ObserveLoopback},
    };
    static_assert(sizeof kChecks / sizeof kChecks[0] == static_cast<size_t>(Subject::Count), "one check per subject");
    return kChecks[static_cast<size_t>(subject)];
}

Bench::Observation Bench::ObserveResult(const Command&) const {
    return {{Observed(FieldKind::Int32, &last_.result, sizeof last_.result, "")}, std::to_string(last_.result)};
}

Bench::Observation Bench::ObserveValue(const Command&) const {
    if (!last_.gate) return {{}, "the last request was no gate request"};
    return FieldNamed(CellValueField(last_.gateType));
}

Bench::Observation Bench::ObserveMessage(const Command&) const {
    Observation found{{}, last_.messages.empty() ? "no message" : ""};
    for (const Message& message : last_.messages) {
        found.candidates.push_back(Observed(FieldKind::CharArray, message.text.data(), message.text.size(), ""));
        found.shown += (found.shown.empty() ? "" : " | ") + Quote(message.text);
    }
    return found;
}

Bench::Observation Bench::ObserveMessages(const Command&) const {
    const int32_t count = static_cast<int32_t>(last_.messages.size());
    return {{Observed(FieldKind::Int32, &count, sizeof count, "")}, std::to_string(count) + " message(s)"};
}

Bench::Observation Bench::ObserveCall(const Command& command) const {
    const int32_t ordinal = command.ordinal != 0 ? command.ordinal : FunctionOrdinal(command.name);
    int32_t called = 0;
    for (const TapCall& made : last_.calls) called = called || made.call.ordinal == ordinal;
    return {{Observed(FieldKind::Int32, &called, sizeof called, "")}, called ? "it was called" : "it was not called"};
}

Bench::Observation Bench::ObserveField(const Command& command) const { return FieldNamed(command.name); }

// A field of the last request's record; the channel record is always at hand.
Bench::Observation Bench::FieldNamed(const std::string& name) const {
    for (const std::vector<FieldValue>& fields : {last_.fields, ChannelFields(nullptr)}) {
        for (const FieldValue& field : fields) {
            if (field.name == name) return {{field}, field.shown};
        }
    }
    return {{}, "the last request's record has no field " + name};
}

Bench::Observation Bench::ObserveTag(const Command& command) const {
    SimValue value{};
    const int32_t status = library_.sim.getValue(command.name.c_str(), command.firstIndex, &value);
    if (status != 0) return {{}, "the library answers " + std::to_string(status) + " for " + command.name};
    const auto known = tagTypes_.find(command.name);
    switch (known == tagTypes_.end() ? -1 : known->second) {
    case SimTagDouble:
        return {{Observed(FieldKind::Double, &value.real, sizeof value.real, "")}, ShowDouble(value.real)};
    case SimTagText:
        return {{Observed(FieldKind::CharArray, value.text, strnlen(value.text, sizeof value.text), "")},
                Quote(value.text)};
    case SimTagByte: case SimTagFlags:
        return {{Observed(FieldKind::Uint32, &value.bits, 1, "")}, std::to_string(value.bits & 0xFFu)};
    case SimTagWord: case SimTagShort:
        return {{Observed(FieldKind::Uint32, &value.bits, 2, "")}, std::to_string(value.bits & 0xFFFFu)};
    default:
        return {{Observed(FieldKind::Uint32, &value.bits, 4, "")}, std::to_string(value.bits)};
    }
}

Bench::Observation Bench::ObserveChannel(const Command&) const {
    const int32_t open = channel_.portHandle != nullptr;
    return {{Observed(FieldKind::Int32, &open, sizeof open, "")}, open ? "open" : "closed"};
}

Bench::Observation Bench::ObserveReceived(const Command&) const {
    if (!anyReceive_) return {{}, "no channel receive yet"};
    return {{Observed(FieldKind::Bytes, received_.data(), received_.size(), "")},
            received_.empty() ? "nothing" : Quote(received_)};
}

Bench::Observation Bench::ObserveLoopback(const Command&) const {
    if (loopback_ < 0) return {{}, "no channel loopback yet"};
    return {{Observed(FieldKind::Int32, &loopback_, sizeof loopback_, "")}, loopback_ == 1 ? "PASS" : "FAIL"};
}

void Bench::PrintSummary(const std::string& title) {
    EndBlock();
    std::FILE* out = settings_.out;
    const bool passed = Passed();
    std::fprintf(out, "\n== summary: %s %s\n", title.c_str(), std::string(title.size() < 60 ? 60 - title.size() : 0, '=').c_str());
    std::fprintf(out, "  requests      %d sent, %d reported a failure (result or message)\n", requests_, failedRequests_);
    std::fprintf(out, "  messages      %d through err\n", messages_);
    std::fprintf(out, "  expectations  %d held, %d failed\n", passedExpectations_, failedExpectations_);
    for (const std::string& failure : failures_) std::fprintf(out, "    FAILED  %s\n", failure.c_str());
    if (stopped_) std::fprintf(out, "  stopped       at the first failure (stop-on-failure)\n");
    std::fprintf(out, "  verdict       %s\n", passed ? "PASS" : "FAIL");
    std::fflush(out);
}
