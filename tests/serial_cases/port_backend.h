#pragma once

// What the serial cases need of the platform, one file per back end: the port under test
// with an echoing far end, the port's own report of its lines and read time-out, and
// reads and writes on the channel's handle.
#include <cstdint>
#include <string>

#include "serial/serial_port.h"
#include "tests/serial_cases/serial_cases.h"

extern const Backend kThisBackend;

struct TestPort {
    std::string name;  // as given to request 15; empty when there is no port
    std::string why;   // why there is none
    void* farEnd = nullptr;  // the back end's own
};

TestPort StartPort();
void StopPort(TestPort& port);

struct LineReport {
    bool serial;  // the device reported line settings at all
    PortSettings lines;
};
LineReport ReportLines(PortHandle handle);

// The read total time-out in force, in ms; -1 when the device reports none.
int32_t ReadTimeoutInForce(PortHandle handle);

// One write and one read on the handle; the count moved, -1 on an error.
int32_t WriteBytes(PortHandle handle, const void* bytes, int32_t count);
int32_t ReadBytes(PortHandle handle, void* bytes, int32_t count);
