// The floor of a gate list: what `qorhost --gates` asks of the driver, made by a bare loop that
// calls QorMain directly. For each of N word tags on the simulated library, request 3
// (activate) then request 5 (read), and the value checked against a range, as a gate list
// row does. Prints gates per second of elapsed time (the best of the runs), timed as qorhost
// times its gate list: from the first request to the last check. With a CSV path, each gate
// also writes a row of the log's shape to it and flushes it, as qorhost's --csv does: the floor
// that a row written and flushed as it happens sets.
//   qorbvn_gatelist_bare [GATES] [RUNS] [CSV]
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "standins/hostrt/hostrt.h"
#include "standins/tembrix3/tembrix3_control.h"


namespace {
void Drop(void*, int, const char*, va_list) {}
}  // namespace

int main(int argc, char** argv) {
    const int gates = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::FILE* csv = argc > 3 ? std::fopen(argv[3], "wb") : nullptr;
    if (argc > 3 && csv == nullptr) {
        std::fprintf(stderr, "qorbvn_gatelist_bare: %s cannot be written\n", argv[3]);
        return 2;
    }
    HostRtSetSink(Drop, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < gates; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "G%05d", i);
        names.push_back(name);
    }
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        // A fresh library each run, as each qorhost run starts with one.
        SimReset();
        for (int i = 0; i < gates; ++i) {
            SimValue value{};
            value.bits = static_cast<uint32_t>(i % 100);
            value.real = i % 100;
            SimDefineTag(names[i].c_str(), SimTagWord, 0, 0);
            SimSetValue(names[i].c_str(), 0, &value);
        }
        std::vector<GateRecord> records(gates);
        std::vector<ValueCell> cells(gates);
        ChannelState channel{};
        int failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < gates; ++i) {
            GateRecord& gate = records[i];
            gate.name = names[i].c_str();
            gate.type = GateWord;
            gate.value = &cells[i];
            DriverRequest request{&channel, 3, {}, &gate};
            if (QorMain(&request) != 0) ++failed;
            request.code = 5;
            if (QorMain(&request) != 0) ++failed;
            failed += cells[i].value16 > 100;
            if (csv != nullptr) {
                std::fprintf(csv, "2026-12-13T09:00:00.000Z,%s,word,0,%u,pass,\r\n", gate.name, cells[i].value16);
                std::fflush(csv);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failed != 0) {
            std::fprintf(stderr, "qorbvn_gatelist_bare: %d request(s) or check(s) failed\n", failed);
            return 1;
        }
        best = std::max(best, gates / seconds);
    }
    std::printf("%.0f\n", best);
    return 0;
}
