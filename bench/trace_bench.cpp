// The cost of a gate request on the host's thread, traced and untraced: a host that loads
// the driver from a folder as the host application does and times reads of the plant's
// double LEVEL. Given the driver's own folder it measures the driver alone; given a folder
// with the trace's drop-ins installed, the front, the driver and the tap together.
// Requests go in bursts of 500 with a pause between them, so that the trace's writer (on
// its own thread) keeps up and no request goes untraced; only the bursts are timed.
//
// Usage: trace_bench FOLDER BURSTS. Prints the median of the bursts' ns per request.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "standins/hostrt/hostrt.h"
#include "tools/modules/modules.h"

namespace {

constexpr int kBurst = 500;

void Quiet(void*, int, const char*, va_list) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trace_bench FOLDER BURSTS\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    const int bursts = std::atoi(argv[2]);
    HostRtSetSink(Quiet, nullptr);
    std::string reason;
    void* driver = OpenModuleWithItsFolder(folder + QOR_DRIVER_FILE, reason);
    if (driver == nullptr) {
        std::fprintf(stderr, "trace_bench: %s\n", reason.c_str());
        return 2;
    }
    const auto qorMain = reinterpret_cast<RequestHandler>(FindModuleSymbol(driver, "QorMain"));
    ValueCell cell{};
    GateRecord gate{};
    gate.name = "LEVEL";
    gate.type = GateReal;
    gate.value = &cell;
    DriverRequest request{};
    request.params = &gate;
    request.code = 3;
    qorMain(&request);
    request.code = 5;
    std::vector<double> perRequest;
    for (int burst = 0; burst < bursts; ++burst) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBurst; ++i) {
            if (qorMain(&request) != 0) {
                std::fprintf(stderr, "trace_bench: the read failed\n");
                return 1;
            }
        }
        const auto end = std::chrono::steady_clock::now();
        perRequest.push_back(std::chrono::duration<double, std::nano>(end - start).count() / kBurst);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(perRequest.begin(), perRequest.end());
    std::printf("%.1f\n", perRequest[perRequest.size() / 2]);
    return 0;
}
