// A host for the field trace's tests: it loads the driver from a host folder as the host
// application does (the file by its name, QorMain by name) and sends gate requests from one
// thread and serial and identification requests, with a few gate requests, from another.
// With the trace's drop-ins installed in the folder the requests go through the front.
// The library behind it serves one caller at a time, so gate requests take turns (as the
// host keeps requests that share a library apart); serial requests run alongside them.
//
// Usage: trace_host FOLDER ROUNDS. Prints each thread's failures; exit 0 when every result
// was the one expected and the host's err received the driver's messages.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "standins/hostrt/hostrt.h"
#include "tools/modules/modules.h"

namespace {

RequestHandler qorMain = nullptr;
std::mutex libraryTurn;
std::mutex printing;
int failures = 0;

void Check(const char* what, int32_t result, int32_t expected) {
    if (result == expected) return;
    std::lock_guard<std::mutex> hold(printing);
    std::printf("FAILED %s: result %d, expected %d\n", what, result, expected);
    ++failures;
}

int32_t GateRequest(int32_t code, GateRecord& gate) {
    DriverRequest request{};
    request.code = code;
    request.params = &gate;
    std::lock_guard<std::mutex> hold(libraryTurn);
    return qorMain(&request);
}

struct Gate {
    const char* name;
    int32_t type;
    int32_t readResult;  // 0, or 1 for a gate the plant lacks
};

const Gate kGates[] = {
    {"FLOW", GateWord, 0}, {"LEVEL", GateReal, 0}, {"STEP", GateWord, 0},
    {"BATCH", GateText, 0}, {"TANK[2]", GateReal, 0}, {"NOSUCH", GateLong, 1},
};

void GateThread(int rounds) {
    ValueCell cells[sizeof kGates / sizeof kGates[0]] = {};
    GateRecord gates[sizeof kGates / sizeof kGates[0]] = {};
    for (size_t i = 0; i < sizeof kGates / sizeof kGates[0]; ++i) {
        gates[i].name = kGates[i].name;
        gates[i].type = kGates[i].type;
        gates[i].activationIn1 = static_cast<int32_t>(i);
        gates[i].value = &cells[i];
        Check(kGates[i].name, GateRequest(3, gates[i]), 0);
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < sizeof kGates / sizeof kGates[0]; ++i) {
            Check(kGates[i].name, GateRequest(5, gates[i]), kGates[i].readResult);
        }
        cells[1].real = 2.5f + static_cast<float>(round);
        Check("write LEVEL", GateRequest(7, gates[1]), 0);
    }
}

void SerialThread(int rounds) {
    ChannelState channel{};
    for (int round = 0; round < rounds; ++round) {
        DriverRequest request{};
        request.channel = &channel;
        ChannelActivation activation{};
        activation.active = 1;
        activation.timeout = 20 + round;
        request.code = 1;
        request.params = &activation;
        Check("set channel active", qorMain(&request), 0);
        ChannelConfig config{};
        std::strcpy(config.portName, "QTNOPORT");
        config.timeout = 30;
        config.portSettings.baudRate = 9600;
        config.portSettings.dataBits = 8;
        config.portSettings.stopBits = 0;
        request.code = 15;
        request.params = &config;
        Check("configure channel", qorMain(&request), 2);
        request.code = 13;
        request.params = nullptr;
        Check("open channel", qorMain(&request), 2);
        request.code = 12;
        Check("close channel", qorMain(&request), 0);
        DriverInfo info{};
        request.code = 14;
        request.params = &info;
        Check("identify", qorMain(&request), 0);
        ValueCell cell{};
        GateRecord gate{};
        gate.name = "FLOW";
        gate.type = GateWord;
        gate.value = &cell;
        Check("read FLOW", GateRequest(5, gate), 0);
    }
}

// The host's err: each message must arrive whole, through the front or not.
std::mutex messagesLock;
int messages = 0;
std::string lastMessage;
void Collect(void*, int, const char* format, va_list arguments) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> hold(messagesLock);
    ++messages;
    lastMessage = text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trace_host FOLDER ROUNDS\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    const int rounds = std::atoi(argv[2]);
    HostRtSetSink(Collect, nullptr);
    std::string reason;
    const std::string path = folder + QOR_DRIVER_FILE;
    void* driver = OpenModule(path, reason);
    if (driver == nullptr) {
        std::fprintf(stderr, "trace_host: %s does not load: %s\n", path.c_str(), reason.c_str());
        return 2;
    }
    qorMain = reinterpret_cast<RequestHandler>(FindModuleSymbol(driver, "QorMain"));
    if (qorMain == nullptr) {
        std::fprintf(stderr, "trace_host: %s exports no QorMain\n", path.c_str());
        return 2;
    }
    std::thread gates(GateThread, rounds);
    std::thread serial(SerialThread, rounds);
    gates.join();
    serial.join();
    // NOSUCH: one message at activation, one at each read.
    if (messages != rounds + 1 || lastMessage != "QorBVN: Read Gate NOSUCH failed (-2001)") {
        std::printf("FAILED the host's err: %d message(s), the last \"%s\"\n", messages, lastMessage.c_str());
        ++failures;
    }
    std::printf("trace_host: %d round(s), %d failure(s)\n", rounds, failures);
    std::fflush(stdout);
    // A host does not end the moment its last request returns. The trace's writer writes on
    // a thread of its own, which the system ends with the process wherever it is (Windows
    // before the front's clean-up, Wine during it): what it had not yet written then is lost.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return failures == 0 ? 0 : 1;
}
