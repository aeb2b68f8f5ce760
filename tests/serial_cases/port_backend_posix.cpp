// The Linux back end: the channel's port is the slave of an openpty pair; a thread echoes
// at the master. The terminal's own settings are the report.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "serial/posix_handle.h"
#include "tests/serial_cases/port_backend.h"

const Backend kThisBackend = kTermios;

namespace {

// Held by TestPort::farEnd as a void pointer: StartPort allocates it and StopPort deletes it.
struct FarEnd {
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::thread echo;
};

// Polls with a 20 ms limit so the stop flag is seen within about that long; what the master reads
// is written straight back, and the slave reads it as the echo.
void Echo(FarEnd* far) {
    char bytes[256];
    while (!far->stop) {
        pollfd ready{far->master, POLLIN, 0};
        if (poll(&ready, 1, 20) != 1) continue;
        const ssize_t n = read(far->master, bytes, sizeof bytes);
        if (n > 0) (void)!write(far->master, bytes, static_cast<size_t>(n));
    }
}

constexpr struct {
    speed_t code;
    uint16_t rate;
} kSpeeds[] = {{B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
               {B57600, 57600}};

// Codes are 0 none, 1 odd, 2 even, 3 for CMSPAR with PARODD (mark), 4 for CMSPAR alone (space),
// the same numbering the Windows back end reads from DCB.Parity.
uint16_t ParityOf(tcflag_t cflag) {
    if (!(cflag & PARENB)) return 0;
    if (cflag & CMSPAR) return (cflag & PARODD) ? 3 : 4;
    return (cflag & PARODD) ? 1 : 2;
}

}  // namespace

TestPort StartPort() {
    TestPort port;
    FarEnd* far = new FarEnd;
    if (openpty(&far->master, &far->slave, nullptr, nullptr, nullptr) != 0) {
        delete far;
        port.why = "openpty failed";
        return port;
    }
    // Names inside /dev go without it, as the channel's 11 characters allow.
    port.name = ttyname(far->slave) + 5;
    // The thread starts only after openpty succeeded and shares the FarEnd that StopPort later
    // joins and frees.
    far->echo = std::thread(Echo, far);
    port.farEnd = far;
    return port;
}

void StopPort(TestPort& port) {
    FarEnd* far = static_cast<FarEnd*>(port.farEnd);
    if (far == nullptr) return;
    // The thread is stopped and joined before the descriptors close, so it never polls or reads a
    // closed master.
    far->stop = true;
    far->echo.join();
    close(far->slave);
    close(far->master);
    delete far;
    port.farEnd = nullptr;
}

LineReport ReportLines(PortHandle handle) {
    termios tio{};
    if (tcgetattr(DescriptorOf(handle), &tio) != 0) return {false, {}};
    LineReport report{true, {}};
    for (const auto& speed : kSpeeds) {
        // A speed outside the table leaves baudRate at 0, which matches no requested setting.
        if (cfgetospeed(&tio) == speed.code) report.lines.baudRate = speed.rate;
    }
    const tcflag_t size = tio.c_cflag & CSIZE;
    report.lines.dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    // Stop-bit codes are 0 one, 1 one and a half, 2 two; CSTOPB means one and a half only with 5
    // data bits.
    report.lines.stopBits = (tio.c_cflag & CSTOPB) ? (size == CS5 ? 1 : 2) : 0;
    report.lines.parity = ParityOf(tio.c_cflag);
    return report;
}

int32_t ReadTimeoutInForce(PortHandle handle) {
    termios tio{};
    // A VMIN above 0 makes a read wait for bytes, so there is no pure total time-out to report.
    // VTIME counts tenths of a second, so 3 gives 300 ms.
    if (tcgetattr(DescriptorOf(handle), &tio) != 0 || tio.c_cc[VMIN] != 0) return -1;
    return tio.c_cc[VTIME] * 100;
}

int32_t WriteBytes(PortHandle handle, const void* bytes, int32_t count) {
    return static_cast<int32_t>(write(DescriptorOf(handle), bytes, static_cast<size_t>(count)));
}

int32_t ReadBytes(PortHandle handle, void* bytes, int32_t count) {
    return static_cast<int32_t>(read(DescriptorOf(handle), bytes, static_cast<size_t>(count)));
}
