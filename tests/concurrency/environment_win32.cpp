// Windows: the built QorBVN.dll as a host loads it, the simulated data-exchange library
// (which serves one caller at a time, so gate requests take turns), and the null device for
// every serial thread (Windows lets it be opened by many at once).
#include <cstdarg>
#include <string>

#include "standins/hostrt/hostrt.h"
#include "standins/tembrix3/tembrix3_control.h"
#include "tests/concurrency/concurrency_environment.h"
#include "tests/support/driver_library.h"
#include "tests/support/tembrix3_sim.h"

namespace {

DriverLibrary driver;
std::mutex libraryLock;
thread_local int messages = 0;

void CountMessage(void*, int, const char*, va_list) { ++messages; }

}  // namespace

QorMainFunction DriverEntry() { return driver.qorMain; }

void PrepareLibrary(int threads) {
    if (driver.qorMain == nullptr) driver = LoadDriverLibrary(QOR_DRIVER_PATH);
    Sim().reset();
    for (int k = 0; k < threads; ++k) {
        const std::string n = std::to_string(k);
        Sim().defineTag(("L" + n).c_str(), SimTagLong, 0, 0);
        Sim().defineTag(("B" + n).c_str(), SimTagByte, 0, 0);
        Sim().defineTag(("A" + n).c_str(), SimTagDouble, 0, 4);
        Sim().defineTag(("T" + n).c_str(), SimTagText, 0, 0);
        for (const char* prefix : {"L", "B", "A", "T"}) Sim().setTagActive((prefix + n).c_str(), 1);
    }
}

std::mutex* LibraryLock() { return &libraryLock; }

void PreparePorts(int) {}

std::string PortFor(int) { return "NUL"; }

void CountMessages() { HostRtSetSink(CountMessage, nullptr); }

int TakeMessagesOfThisThread() {
    const int count = messages;
    messages = 0;
    return count;
}
