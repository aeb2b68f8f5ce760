// libFuzzer target: QorMain with arbitrary request codes and arbitrary host records.
//
// One input describes a small world and a run of requests on it:
//   - tags defined in the simulated data-exchange library, and statuses (with delivered
//     values) it answers to chosen functions;
//   - which calls of the seven communications operations fail (the tests' fake, FakeComm: no real
//     device is ever opened);
//   - the channel's record, kept from request to request as the host keeps it;
//   - up to eight requests, each with its code and parameter record.
// Every record lives in its own heap block between poisoned guard bytes, so the sanitizer
// stops any access outside it, and the guards are compared after each request as well.
// After each request the documented invariants are checked; a violation aborts with a line
// saying which. The input format is read front to back (see FuzzInput); make_corpus.py
// writes the seeds in the same format.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dataexchange/tembrix3.h"
#include "driver/driver_request.h"
#include "driver/request_outcomes.h"
#include "gates/gate_record.h"
#include "host/driver_messages.h"
#include "serial/channel_config.h"
#include "serial/comm_operations.h"
#include "standins/hostrt/hostrt.h"
#include "standins/tembrix3/tembrix3_control.h"
#include "tests/support/fake_comm.h"

namespace {

// QORBVN_FUZZ_TRACE=1 in the environment: each request and each communications call on
// standard error, to read what a crashing input does.
bool tracing = false;
#define TRACE(...)                                    \
    do {                                              \
        if (tracing) std::fprintf(stderr, __VA_ARGS__); \
    } while (0)

[[noreturn]] void Violated(const char* what, long detail = 0) {
    std::fprintf(stderr, "qorbvn_fuzz: invariant violated: %s (%ld)\n", what, detail);
    std::abort();
}
#define EXPECT(condition, what, detail) \
    do {                                \
        if (!(condition)) Violated(what, static_cast<long>(detail)); \
    } while (0)

// ---- Reading the input, front to back; zeros once it runs out ----

struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16() | static_cast<uint32_t>(U16()) << 16); }
    void Bytes(void* out, size_t count) {
        uint8_t* bytes = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < count; ++i) bytes[i] = Byte();
    }
    // A 32-bit number: one selector byte picks a value worth trying, or the next four bytes.
    int32_t Number(const int32_t* picks, size_t pickCount) {
        const uint8_t selector = Byte();
        if (selector < pickCount) return picks[selector];
        return static_cast<int32_t>(U32());
    }
};

// ---- Guarded heap blocks ----

constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

struct Block {
    uint8_t* base = nullptr;
    size_t size = 0;
    uint8_t* data() const { return base + kGuard; }
};

Block Allocate(size_t size) {
    Block block;
    block.size = size;
    block.base = static_cast<uint8_t*>(std::malloc(size + 2 * kGuard));
    std::memset(block.base, kGuardByte, kGuard);
    std::memset(block.base + kGuard + size, kGuardByte, kGuard);
    std::memset(block.data(), 0, size);
    ASAN_POISON_MEMORY_REGION(block.base, kGuard);
    ASAN_POISON_MEMORY_REGION(block.base + kGuard + size, kGuard);
    return block;
}

void CheckGuards(const Block& block, const char* what) {
    ASAN_UNPOISON_MEMORY_REGION(block.base, kGuard);
    ASAN_UNPOISON_MEMORY_REGION(block.base + kGuard + block.size, kGuard);
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT(block.base[i] == kGuardByte, what, i);
        EXPECT(block.base[kGuard + block.size + i] == kGuardByte, what, block.size + i);
    }
    ASAN_POISON_MEMORY_REGION(block.base, kGuard);
    ASAN_POISON_MEMORY_REGION(block.base + kGuard + block.size, kGuard);
}

void Release(Block& block) {
    if (block.base == nullptr) return;
    CheckGuards(block, "guard bytes changed");
    ASAN_UNPOISON_MEMORY_REGION(block.base, block.size + 2 * kGuard);
    std::free(block.base);
    block.base = nullptr;
}

// ---- The communications operations: the tests' fake, no device is ever opened ----

FakeComm& Comm() { return *FakeComm::current; }

// What each input says about the operations: bit n of an operation's byte makes its call
// n + 1 fail; every device reports its state filled with one byte.
uint8_t dcbFill;

// A name the driver may open this request is a device of the fake (NUL-terminated within the
// 12 bytes, as anything the driver opens is).
void OfferDevice(const char (&name)[kPortNameBytes]) {
    if (std::memchr(name, '\0', sizeof name) == nullptr || name[0] == '\0' || Comm().Find(name) != nullptr) return;
    FakeDevice& device = Comm().AddDevice(name);
    std::memset(&device.state, dcbFill, sizeof device.state);
    device.state.DCBlength = 28;
}

// The calls of one request, as the port code must make them.
void CheckCommCalls() {
    for (size_t i = 0; i < Comm().CallsKept(); ++i) {
        const CommCall& call = Comm().Call(i);
        TRACE("    %s%s\n", CommOpName(call.op), call.failed ? " fails" : "");
        switch (call.op) {
            case CommOp::CreateFileA:
                EXPECT(call.access == (GENERIC_READ | GENERIC_WRITE) && call.shareMode == 0 && !call.securityGiven &&
                           call.disposition == OPEN_EXISTING && call.flags == FILE_ATTRIBUTE_NORMAL &&
                           !call.templateGiven,
                       "CreateFileA arguments", call.access);
                continue;
            case CommOp::CloseHandle:
                continue;
            case CommOp::GetCommState:
                EXPECT(call.dcb.DCBlength == 28, "DCBlength before GetCommState", call.dcb.DCBlength);
                break;
            case CommOp::SetCommState:
                EXPECT(call.dcb.ErrorChar == static_cast<char>(0xFC), "ErrorChar", call.dcb.ErrorChar);
                break;
            case CommOp::SetupComm:
                EXPECT(call.inQueue == 1200 && call.outQueue == 1200, "SetupComm queue sizes", call.inQueue);
                break;
            default:
                break;
        }
        // Only a port that is open is ever configured.
        EXPECT(call.handleOpen, "a communications operation on a handle that is not open",
               reinterpret_cast<uintptr_t>(call.handle));
    }
}

bool CloseTried(PortHandle handle) {
    for (size_t i = 0; i < Comm().CallsKept(); ++i) {
        if (Comm().Call(i).op == CommOp::CloseHandle && Comm().Call(i).handle == handle) return true;
    }
    return false;
}

// ---- Messages reaching the host's err ----

// The driver's formats, from its list of messages.
#define FUZZ_FORMAT(name, format, arguments) format,
const char* const kKnownFormats[] = {QOR_MESSAGES(FUZZ_FORMAT)};
#undef FUZZ_FORMAT

constexpr int kMaxStatuses = 8;

struct MessageCheck {
    const char* gateName;  // the name of the request's gate, or null
    int messages;
    int statusCount;
    int32_t statuses[kMaxStatuses];  // every %d, to be found among the library's answers
} messageCheck;

void CheckMessage(void*, int level, const char* format, va_list args) {
    EXPECT(level == 32, "message level", level);
    EXPECT(std::strncmp(format, "QorBVN: ", 8) == 0, "message prefix", 0);
    bool known = false;
    for (const char* candidate : kKnownFormats) known = known || std::strcmp(candidate, format) == 0;
    EXPECT(known, "unknown message format", std::strlen(format));
    ++messageCheck.messages;
    // One argument per conversion, of the conversion's kind: each %s the gate's whole name.
    for (const char* at = std::strchr(format, '%'); at != nullptr; at = std::strchr(at + 2, '%')) {
        if (at[1] == 's') {
            const char* text = va_arg(args, const char*);
            EXPECT(messageCheck.gateName != nullptr, "%s in a request without a gate", 0);
            EXPECT(std::strcmp(text, messageCheck.gateName) == 0, "%s is not the gate's whole name", 0);
        } else if (at[1] == 'd') {
            const int32_t status = va_arg(args, int32_t);
            if (messageCheck.statusCount < kMaxStatuses) messageCheck.statuses[messageCheck.statusCount++] = status;
        } else {
            Violated("conversion other than %s and %d", at[1]);
        }
    }
}

// Every %d quoted must be a status the library answered during the request.
void CheckQuotedStatuses() {
    const int32_t calls = SimCallCount();
    for (int i = 0; i < messageCheck.statusCount; ++i) {
        bool answered = false;
        for (int32_t position = 0; position < calls && !answered; ++position) {
            SimCall call;
            if (SimGetCall(position, &call) == 0) answered = call.status == messageCheck.statuses[i];
        }
        EXPECT(answered, "a quoted status the library never answered", messageCheck.statuses[i]);
    }
}

// ---- The world an input describes ----

// The library's functions in table order; an input picks one by its place.
#define FUZZ_ORDINAL(ordinal, name, shape, type, bytes) ordinal,
const int32_t kOrdinals[] = {TEMBRIX3_FUNCTIONS(FUZZ_ORDINAL)};
#undef FUZZ_ORDINAL
const int32_t kStatusPicks[] = {0, -2000, -2005, -2007, -2009, -2001, -2004, -1, 1};
const int32_t kTypePicks[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 42};
const int32_t kCodePicks[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, -1};

void DefineWorld(FuzzInput& input) {
    SimReset();
    SimSetDataDirectory((input.Byte() & 1) == 0);
    const int tags = input.Byte() % 5;
    for (int i = 0; i < tags; ++i) {
        char name[48] = {};
        const size_t length = input.Byte() % 40;
        input.Bytes(name, length);
        const int32_t type = input.Byte() % 8;
        const int32_t first = static_cast<int8_t>(input.Byte());
        const int32_t count = input.Byte() % 17;
        SimDefineTag(name, type, first, count);
        if (input.Byte() & 1) SimSetTagActive(name, 1);
    }
    const int injections = input.Byte() % 9;
    for (int i = 0; i < injections; ++i) {
        const int32_t ordinal = kOrdinals[input.Byte() % (sizeof kOrdinals / sizeof kOrdinals[0])];
        const int32_t status = input.Number(kStatusPicks, sizeof kStatusPicks / sizeof kStatusPicks[0]);
        const int32_t count = 1 + input.Byte() % 4;
        SimValue value{};
        const bool delivers = input.Byte() & 1;
        value.bits = input.U32();
        input.Bytes(&value.real, sizeof value.real);
        input.Bytes(value.text, input.Byte() % sizeof value.text);
        value.text[sizeof value.text - 1] = '\0';
        SimInjectStatus(ordinal, status, count, delivers ? &value : nullptr);
    }
    for (int op = 0; op < kCommOps; ++op) {
        const uint8_t pattern = input.Byte();
        for (int call = 0; call < 8; ++call) {
            if (pattern >> call & 1) Comm().FailOnce(static_cast<CommOp>(op), call + 1);
        }
    }
    dcbFill = input.Byte();
}

// ---- One request ----

// Results within each code's set, from the request table (-1 for codes without a handler).
void CheckResult(int32_t code, int32_t result) {
    EXPECT(RequestResultKnown(code, result), "result outside the code's set", result);
}

bool Same(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

struct GateParams {
    Block record;
    Block name;
    Block cell;
};

GateParams MakeGate(FuzzInput& input) {
    GateParams gate;
    const size_t length = input.U16() % 400;
    gate.name = Allocate(length + 1);
    input.Bytes(gate.name.data(), length);
    // Names short enough for the working copy get brackets more often than chance would give.
    if (length > 0 && (input.Byte() & 3) == 0) gate.name.data()[input.Byte() % length] = '[';
    if (length > 0 && (input.Byte() & 3) == 0) gate.name.data()[input.Byte() % length] = ']';
    gate.name.data()[length] = '\0';

    gate.record = Allocate(sizeof(GateRecord));
    GateRecord& record = *reinterpret_cast<GateRecord*>(gate.record.data());
    input.Bytes(&record, sizeof record);
    record.name = reinterpret_cast<const char*>(gate.name.data());
    record.type = input.Number(kTypePicks, sizeof kTypePicks / sizeof kTypePicks[0]);
    // A text gate's cell offers 80 bytes, every other cell 4.
    gate.cell = Allocate(static_cast<uint32_t>(record.type) == GateText ? 80 : 4);
    input.Bytes(gate.cell.data(), gate.cell.size);
    record.value = reinterpret_cast<ValueCell*>(gate.cell.data());
    return gate;
}

void CheckGate(int32_t code, const GateParams& gate, const uint8_t* recordBefore, const uint8_t* cellBefore,
               const char* nameBefore) {
    const GateRecord& after = *reinterpret_cast<const GateRecord*>(gate.record.data());
    const GateRecord& before = *reinterpret_cast<const GateRecord*>(recordBefore);
    EXPECT(std::strcmp(after.name, nameBefore) == 0 && after.name == before.name, "gate name changed", code);
    const uint8_t* cell = gate.cell.data();
    if (code == 3) {
        EXPECT(Same(&after, &before, 16) && Same(after.hostOwned, before.hostOwned, 8), "activation wrote a field not its own", 0);
        EXPECT(after.activationOut1 == 0 && after.activationOut4 == 255 && after.activationOut5 == 16 &&
                   after.activationOut2 == before.activationIn2 && after.activationOut3 == before.activationIn1,
               "activation fields", 0);
        EXPECT(Same(cell, cellBefore, gate.cell.size), "activation touched the cell", 0);
        return;
    }
    EXPECT(Same(&after, &before, sizeof after), "read or write changed the gate record", code);
    if (code == 7) {
        EXPECT(Same(cell, cellBefore, gate.cell.size), "write changed the cell", 0);
        return;
    }
    switch (static_cast<uint32_t>(before.type)) {
        case GateWord: case GateShort: case GateWordAlt: case GateFlag:
            EXPECT(Same(cell, cellBefore, 2), "bytes 0-1 of a 16-bit cell written", before.type);
            break;
        case GateReal: case GateLong: case GateDword: case GateText:
            break;
        default:
            EXPECT(Same(cell, cellBefore, gate.cell.size), "cell of no gate type written", before.type);
    }
}

void RunRequest(FuzzInput& input, Block& channelBlock) {
    const int32_t code = input.Number(kCodePicks, sizeof kCodePicks / sizeof kCodePicks[0]);
    ChannelState& channel = *reinterpret_cast<ChannelState*>(channelBlock.data());
    // The host may change its record between requests; mostly it does not.
    if ((input.Byte() & 7) == 0) input.Bytes(&channel, sizeof channel);
    const ChannelState channelBefore = channel;

    Block requestBlock = Allocate(sizeof(DriverRequest));
    DriverRequest& request = *reinterpret_cast<DriverRequest*>(requestBlock.data());
    input.Bytes(&request, sizeof request);
    request.channel = &channel;
    request.code = code;

    const bool gateRequest = code == 3 || code == 5 || code == 7;
    GateParams gate{};
    Block params{};
    size_t paramsSize = 64;
    if (code == 1) paramsSize = sizeof(ChannelActivation);
    if (code == 14) paramsSize = sizeof(DriverInfo);
    if (code == 15) paramsSize = sizeof(ChannelConfig);
    if (gateRequest) {
        gate = MakeGate(input);
        request.params = gate.record.data();
    } else {
        params = Allocate(paramsSize);
        input.Bytes(params.data(), paramsSize);
        request.params = params.data();
    }
    uint8_t requestBefore[sizeof(DriverRequest)];
    std::memcpy(requestBefore, &request, sizeof request);
    uint8_t paramsBefore[64];
    if (params.base != nullptr) std::memcpy(paramsBefore, params.data(), paramsSize);
    uint8_t recordBefore[sizeof(GateRecord)];
    uint8_t cellBefore[80];
    char nameBefore[400];
    if (gateRequest) {
        std::memcpy(recordBefore, gate.record.data(), sizeof recordBefore);
        std::memcpy(cellBefore, gate.cell.data(), gate.cell.size);
        std::strcpy(nameBefore, reinterpret_cast<const char*>(gate.name.data()));
    }

    messageCheck = MessageCheck{};
    messageCheck.gateName = gateRequest ? nameBefore : nullptr;
    SimClearLog();
    OfferDevice(channel.portName);
    if (code == 15) OfferDevice(reinterpret_cast<const ChannelConfig*>(paramsBefore)->portName);
    Comm().ClearCalls();
    const std::vector<PortHandle> portsBefore = Comm().OpenHandles();

    TRACE("request %d: channel name \"%.12s\" handle %p; ", code, channel.portName, channel.portHandle);
    if (gateRequest) TRACE("gate \"%s\" type %d\n", nameBefore, static_cast<int>(recordBefore[12]));
    if (code == 15) TRACE("config name \"%.12s\"\n", reinterpret_cast<const char*>(paramsBefore));
    if (!gateRequest && code != 15) TRACE("\n");
    const int32_t result = QorMain(&request);
    TRACE("  result %d, handle %p\n", result, channel.portHandle);

    CheckResult(code, result);
    CheckCommCalls();
    EXPECT(Same(&request, requestBefore, sizeof request), "request block changed", code);
    if (!gateRequest || code == 0) EXPECT(messageCheck.messages == 0, "message from a request that reports nothing", code);
    if (code == 7 || code == 3) EXPECT(messageCheck.messages <= 1, "more than one message", messageCheck.messages);
    if (code == 5) EXPECT(messageCheck.messages <= 3, "more than three messages", messageCheck.messages);
    CheckQuotedStatuses();
    if (!gateRequest && !RequestServed(code)) EXPECT(SimCallCount() == 0, "library called by an unserved code", code);

    // The channel record: only the fields the request owns change.
    const bool channelRequest = code == 12 || code == 13 || code == 15;
    if (code != 1 && !channelRequest) EXPECT(Same(&channel, &channelBefore, sizeof channel), "channel record changed", code);
    if (code == 1) {
        EXPECT(Same(&channel.portHandle, &channelBefore.portHandle, 4) &&
                   Same(channel.portName, channelBefore.portName, sizeof channel.portName + 8 + 2),
               "request 1 wrote a field not its own", 0);
    }
    if (channelRequest) {
        EXPECT(channel.portOptions == channelBefore.portOptions, "portOptions written", code);
        if (code != 15) {
            EXPECT(channel.timeout == channelBefore.timeout && Same(channel.portName, channelBefore.portName, 20),
                   "request 12/13 wrote the name, settings or time-out", code);
        }
        if (code == 12) {
            EXPECT(channel.active == channelBefore.active, "request 12 changed active", 0);
            if (result == 0) EXPECT(channel.portHandle == nullptr, "closed channel keeps its handle", 0);
            if (result == 2) EXPECT(channel.portHandle == channelBefore.portHandle, "refused close lost the handle", 0);
        }
        if (code == 13 && result == 2) EXPECT(Same(&channel, &channelBefore, sizeof channel), "failed open changed the record", 0);
        const ChannelConfig& config = *reinterpret_cast<const ChannelConfig*>(paramsBefore);
        const bool nameTerminated = std::memchr(config.portName, '\0', sizeof config.portName) != nullptr;
        if (code == 15 && !nameTerminated) {
            EXPECT(result == 2 && Same(&channel, &channelBefore, sizeof channel),
                   "a port name without its NUL was taken", 0);
        } else if (code == 15) {
            if (config.timeout != 0) EXPECT(channel.timeout == config.timeout, "request 15 time-out not stored", config.timeout);
            if (config.timeout == 0) EXPECT(channel.timeout == channelBefore.timeout, "time-out 0 changed the stored one", 0);
            if (config.portSettings.baudRate == 0)
                EXPECT(Same(&channel.portSettings, &channelBefore.portSettings, 8), "baudRate 0 changed the settings", 0);
            else
                EXPECT(Same(&channel.portSettings, &config.portSettings, 8), "settings not stored", 0);
            EXPECT(std::memchr(channel.portName, '\0', sizeof channel.portName) != nullptr,
                   "stored port name without its NUL", 0);
        }
        if ((code == 13 || code == 15) && result == 0) {
            EXPECT(channel.active == 1 && channel.portHandle != nullptr && Comm().IsOpen(channel.portHandle),
                   "open channel without an open handle", 0);
        }
        // A device opened during the request is the channel's now, or was closed again (a close
        // the platform refuses leaves it open, and nothing more can be done about it).
        for (PortHandle handle : Comm().OpenHandles()) {
            const bool openedNow = std::find(portsBefore.begin(), portsBefore.end(), handle) == portsBefore.end();
            EXPECT(!openedNow || channel.portHandle == handle || CloseTried(handle), "device left open",
                   reinterpret_cast<uintptr_t>(handle));
        }
    } else {
        EXPECT(Comm().CallCount() == 0 && Comm().OpenHandles() == portsBefore,
               "a device opened or closed by a non-channel request", code);
    }

    if (gateRequest) {
        CheckGate(code, gate, recordBefore, cellBefore, nameBefore);
        Release(gate.record);
        Release(gate.name);
        Release(gate.cell);
    } else {
        if (code == 14) {
            const DriverInfo& info = *reinterpret_cast<const DriverInfo*>(params.data());
            EXPECT(Same(info.hostOwned, paramsBefore + 20, 8), "identification wrote the host's bytes", 0);
            EXPECT(std::strcmp(info.vendor, "Tarnovelquist") == 0 && std::strlen(info.banner) == 385,
                   "identification texts", 0);
        } else {
            EXPECT(Same(params.data(), paramsBefore, paramsSize), "parameter record changed", code);
        }
        Release(params);
    }
    Release(requestBlock);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tracing = std::getenv("QORBVN_FUZZ_TRACE") != nullptr;
    HostRtSetSink(CheckMessage, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input{data, size};
    FakeComm comm;  // a fresh set of devices, faults and counts for each input
    DefineWorld(input);
    Block channel = Allocate(sizeof(ChannelState));
    input.Bytes(channel.data(), sizeof(ChannelState));
    const int requests = 1 + input.Byte() % 8;
    for (int i = 0; i < requests; ++i) RunRequest(input, channel);
    CheckGuards(channel, "guard bytes of the channel record changed");
    Release(channel);
    return 0;
}
