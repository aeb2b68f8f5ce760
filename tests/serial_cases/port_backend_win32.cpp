// The Windows back end under Wine: the channel's port is the COM port that
// run-with-com-port.sh links to a socat pseudo-terminal and names in QOR_TEST_COM_PORT;
// far-end-echo.sh echoes at the pair's other end. The system's own functions report.
#include <windows.h>

#include <cstdlib>

#include "tests/serial_cases/port_backend.h"

const Backend kThisBackend = kWine;

TestPort StartPort() {
    TestPort port;
    const char* name = std::getenv("QOR_TEST_COM_PORT");
    if (name == nullptr || *name == '\0') {
        port.why = "no COM port linked to a pseudo-terminal";
    } else {
        port.name = name;
    }
    return port;
}

void StopPort(TestPort&) {}

LineReport ReportLines(PortHandle handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) return {false, {}};
    const PortSettings lines = {static_cast<uint16_t>(dcb.BaudRate), dcb.ByteSize, dcb.StopBits, dcb.Parity};
    return {true, lines};
}

int32_t ReadTimeoutInForce(PortHandle handle) {
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(handle, &timeouts)) return -1;
    return static_cast<int32_t>(timeouts.ReadTotalTimeoutConstant);
}

int32_t WriteBytes(PortHandle handle, const void* bytes, int32_t count) {
    DWORD done = 0;
    return WriteFile(handle, bytes, static_cast<DWORD>(count), &done, nullptr) ? static_cast<int32_t>(done) : -1;
}

int32_t ReadBytes(PortHandle handle, void* bytes, int32_t count) {
    DWORD done = 0;
    return ReadFile(handle, bytes, static_cast<DWORD>(count), &done, nullptr) ? static_cast<int32_t>(done) : -1;
}
