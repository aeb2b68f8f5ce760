// The Linux port layer end to end on real pseudo-terminals: the primitives and the channel
// requests, with the terminal's own report of what was applied.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver_request.h"
#include "serial/channel_config.h"
#include "serial/comm_operations.h"
#include "serial/posix_handle.h"
#include "serial/serial_port.h"
#include "tests/serial/syscall_recorder.h"
#include "tests/support/gate_under_test.h"
#include "tests/support/record_bytes.h"

namespace {

bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The descriptors this process has open, counted in /proc/self/fd.
int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += IsOpenDescriptor(fd) ? 1 : 0;
    return count;
}

constexpr PortSettings k8N1 = {9600, 8, 0, 0};

struct Pty : testing::Test {
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        path = ttyname(slave);
        ASSERT_LT(path.size(), 12u);
        // Names inside /dev are given without it, as the channel's 11 characters allow.
        devName = path.substr(5);
    }
    void TearDown() override {
        close(slave);
        close(master);
    }
    termios Terminal() const {
        termios tio{};
        EXPECT_EQ(tcgetattr(slave, &tio), 0);
        return tio;
    }
    int master = -1, slave = -1;
    std::string path, devName;
};

struct LineCase {
    PortSettings settings;
    speed_t speed;
    tcflag_t line;  // CSIZE, parity and stop bits as the terminal must report them
};

TEST_F(Pty, OpenAppliesTheLineAndTheFixedTimeout) {
    // A pseudo-terminal keeps speed and stop bits; parity and data bits it forces to 8N.
    const LineCase cases[] = {
        {{9600, 8, 0, 0}, B9600, CS8},
        {{19200, 0x0108, 2, 0x0100}, B19200, CS8 | CSTOPB},
        {{1200, 8, 0, 0}, B1200, CS8},
        {{57600, 8, 2, 0}, B57600, CS8 | CSTOPB},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.settings.baudRate);
        PortHandle handle = nullptr;
        ASSERT_EQ(OpenPort(devName.c_str(), c.settings, kRtsHandshake, &handle), kPortOpened);
        const termios tio = Terminal();
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.line);
        EXPECT_TRUE(tio.c_cflag & CRTSCTS);
        EXPECT_TRUE(tio.c_cflag & CLOCAL);
        EXPECT_TRUE(tio.c_cflag & CREAD);
        EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(tio.c_oflag & OPOST);
        EXPECT_FALSE(tio.c_iflag & (ICRNL | IXON | IXOFF | INPCK));
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 10);  // 1000 ms
        // Reads wait again.
        EXPECT_FALSE(fcntl(DescriptorOf(handle), F_GETFL) & O_NONBLOCK);
        EXPECT_EQ(ClosePort(handle), kPortClosed);
    }
}

TEST_F(Pty, BytesPassUnchanged) {
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(path.c_str(), PortSettings{9600, 8, 0, 0}, 0, &handle), kPortOpened);
    const char sent[] = "a\r\n\x03\x11\xFC";
    ASSERT_EQ(write(master, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
    char got[sizeof sent] = {};
    size_t have = 0;
    while (have < sizeof sent) {
        const ssize_t n = read(DescriptorOf(handle), got + have, sizeof sent - have);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::memcmp(got, sent, sizeof sent), 0);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

TEST_F(Pty, RefusedLinesCloseTheDevice) {
    const PortSettings refused[] = {
        {12345, 8, 0, 0},  // no such speed
        {0, 8, 0, 0},
        {9600, 9, 0, 0},   // data bits
        {9600, 4, 0, 0},
        {9600, 8, 0, 5},   // parity
        {9600, 8, 1, 0},   // one and a half stop bits need 5 data bits
        {9600, 5, 2, 0},   // two stop bits cannot go with 5
        {9600, 8, 3, 0},
        // what termios can say but a pseudo-terminal cannot do: found out by reading back
        {9600, 7, 0, 0},
        {9600, 8, 0, 2},
        {9600, 5, 1, 3},
    };
    const termios before = Terminal();
    for (const PortSettings& settings : refused) {
        SCOPED_TRACE(testing::Message() << settings.baudRate << " " << settings.dataBits << " "
                                        << settings.stopBits << " " << settings.parity);
        PortHandle handle = nullptr;
        EXPECT_EQ(OpenPort(devName.c_str(), settings, 0, &handle), kPortSettingsRefused);
        // The line is put back as it was (the time-outs, set first, stay).
        const termios after = Terminal();
        const tcflag_t line = CBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
        EXPECT_EQ(after.c_cflag & line, before.c_cflag & line);
        EXPECT_EQ(fcntl(DescriptorOf(handle), F_GETFD), -1);  // closed again
    }
    PortHandle handle = nullptr;
    EXPECT_EQ(OpenPort(devName.c_str(), PortSettings{9600, 8, 0, 0}, 0, &handle), kPortOpened);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

TEST_F(Pty, OpenIsExclusiveUntilClosed) {
    PortHandle first = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), PortSettings{9600, 8, 0, 0}, 0, &first), kPortOpened);
    int exclusive = 0;
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);

    PortHandle second = nullptr;
    EXPECT_EQ(OpenPort(devName.c_str(), PortSettings{9600, 8, 0, 0}, 0, &second), kPortNotOpened);
    EXPECT_EQ(second, reinterpret_cast<PortHandle>(~uintptr_t{0}));
    EXPECT_EQ(OpenPort(path.c_str(), PortSettings{9600, 8, 0, 0}, 0, &second), kPortNotOpened);

    EXPECT_EQ(ClosePort(first), kPortClosed);
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(ClosePort(first), kPortCloseRefused);  // no longer open
    ASSERT_EQ(OpenPort(devName.c_str(), PortSettings{9600, 8, 0, 0}, 0, &second), kPortOpened);
    EXPECT_EQ(ClosePort(second), kPortClosed);
}

TEST_F(Pty, ReadTimeoutInTenthsRoundedUp) {
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), PortSettings{9600, 8, 0, 0}, 0, &handle), kPortOpened);
    struct TimeoutCase {
        int32_t count;
        int32_t previous;  // as read back from the terminal, in whole tenths
        cc_t vmin, vtime;
    };
    const TimeoutCase cases[] = {
        {30, 100, 0, 3},   {30, 30, 0, 3},    {5, 30, 0, 1},    {11, 10, 0, 2},
        {2550, 20, 0, 255}, {9999, 2550, 0, 255}, {0, 2550, 1, 0}, {7, 0, 0, 1},
        {-1, 10, 0, 255},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count);
        EXPECT_EQ(SetReadTimeout(handle, c.count), c.previous);
        const termios tio = Terminal();
        EXPECT_EQ(tio.c_cc[VMIN], c.vmin);
        EXPECT_EQ(tio.c_cc[VTIME], c.vtime);
    }

    // The time-out is in force: a read with nothing to read ends after it.
    SetReadTimeout(handle, 30);
    char byte;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read(DescriptorOf(handle), &byte, 1), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 250);
    EXPECT_LT(waited, 2000);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

TEST_F(Pty, NonTerminalsAndMissingDevices) {
    char file[] = "/tmp/qorXXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    struct NameCase {
        const char* name;
        int32_t result;
    };
    const NameCase cases[] = {
        {"NUL", kPortOpened},            // the null device, left alone
        {"nul", kPortStateUnreadable},   // the null device, but configured: no state to read
        {"null", kPortStateUnreadable},  // /dev/null by its own name
        {file, kPortStateUnreadable},
        {"ttyQOR9", kPortNotOpened},
        {"/dev/ttyQOR9", kPortNotOpened},
        {"", kPortNotOpened},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        PortHandle handle = nullptr;
        EXPECT_EQ(OpenPort(c.name, PortSettings{9600, 8, 0, 0}, 0, &handle), c.result);
        if (c.result == kPortOpened) {
            EXPECT_EQ(SetReadTimeout(handle, 5), 0);  // no time-outs on the null device
            EXPECT_EQ(ClosePort(handle), kPortClosed);
        } else if (c.result == kPortNotOpened) {
            EXPECT_EQ(handle, reinterpret_cast<PortHandle>(~uintptr_t{0}));
        } else {
            EXPECT_EQ(fcntl(DescriptorOf(handle), F_GETFD), -1);
        }
    }
    unlink(file);
}

TEST_F(Pty, ChannelRequestsOpenConfigureAndClose) {
    ChannelState channel{};
    channel.portOptions = kDtrEnable | kRtsEnable;
    ChannelConfig config{};
    std::memcpy(config.portName, devName.c_str(), devName.size() + 1);
    config.timeout = 25;
    config.portSettings = PortSettings{2400, 8, 2, 0};

    DriverRequest configure{&channel, 15, {}, &config};
    ASSERT_EQ(QorMain(&configure), 0);
    ASSERT_NE(channel.portHandle, nullptr);
    EXPECT_EQ(channel.active, 1);
    termios tio = Terminal();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B2400));
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8 | CSTOPB));
    EXPECT_EQ(tio.c_cc[VTIME], 3);  // 250 ms, rounded up

    DriverRequest open{&channel, 13, {}, nullptr};
    const PortHandle held = channel.portHandle;
    EXPECT_EQ(QorMain(&open), 2);  // held exclusively
    EXPECT_EQ(channel.portHandle, held);

    DriverRequest closeRequest{&channel, 12, {}, nullptr};
    EXPECT_EQ(QorMain(&closeRequest), 0);
    EXPECT_EQ(channel.portHandle, nullptr);
    EXPECT_EQ(fcntl(DescriptorOf(held), F_GETFD), -1);

    EXPECT_EQ(QorMain(&open), 0);
    tio = Terminal();
    EXPECT_EQ(tio.c_cc[VTIME], 10);  // request 13 leaves the open's 1000 ms
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B2400));
    EXPECT_EQ(QorMain(&closeRequest), 0);
}

// Every speed of the layer's table reaches the terminal and reads back; none becomes B0.
TEST_F(Pty, EverySpeedRoundTrips) {
    const uint32_t rates[] = {50,     75,     110,    134,     150,     200,     300,     600,
                              1200,   1800,   2400,   4800,    9600,    19200,   38400,   57600,
                              115200, 230400, 460800, 500000,  576000,  921600,  1000000, 1152000,
                              1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    for (uint32_t rate : rates) {
        SCOPED_TRACE(rate);
        DCB dcb;
        ASSERT_EQ(platformComm.GetCommState(handle, &dcb), 1);
        dcb.BaudRate = rate;
        EXPECT_EQ(platformComm.SetCommState(handle, &dcb), 1);
        const termios tio = Terminal();
        EXPECT_NE(cfgetospeed(&tio), static_cast<speed_t>(B0));
        EXPECT_EQ(cfgetispeed(&tio), cfgetospeed(&tio));
        ASSERT_EQ(platformComm.GetCommState(handle, &dcb), 1);
        EXPECT_EQ(dcb.BaudRate, rate);
    }
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// What the port keeps from the device: the start and stop characters; and what it changes
// whatever the device had: no RTS/CTS flow control unless RTS handshake is asked.
TEST_F(Pty, KeepsStartStopAndDropsFlowControl) {
    termios tio = Terminal();
    tio.c_cc[VSTART] = 0x01;
    tio.c_cc[VSTOP] = 0x02;
    tio.c_cflag |= CRTSCTS;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, kRtsToggle | kDtrHandshake, &handle), kPortOpened);
    tio = Terminal();
    EXPECT_EQ(tio.c_cc[VSTART], 0x01);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x02);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// The port is open for writing as well as reading.
TEST_F(Pty, WritesReachThePeer) {
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    ASSERT_EQ(write(DescriptorOf(handle), "ok\xFC", 3), 3);
    char got[3] = {};
    size_t have = 0;
    while (have < sizeof got) {
        const ssize_t n = read(master, got + have, sizeof got - have);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(std::memcmp(got, "ok\xFC", 3), 0);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// Descriptor 0 is a port like any other (a host may run with standard input closed).
TEST_F(Pty, DescriptorZeroIsAPort) {
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    PortHandle handle = nullptr;
    const int32_t result = OpenPort(devName.c_str(), k8N1, 0, &handle);
    const int fd = DescriptorOf(handle);
    // Every operation takes it: the read time-out is changed and read back, queues are set.
    const int32_t previous = SetReadTimeout(handle, 30);
    const int32_t applied = SetReadTimeout(handle, 30);
    const int32_t setup = platformComm.SetupComm(handle, 1200, 1200);
    const int32_t closed = ClosePort(handle);
    dup2(savedInput, 0);
    close(savedInput);
    EXPECT_EQ(result, kPortOpened);
    EXPECT_EQ(fd, 0);
    EXPECT_EQ(previous, 100);
    EXPECT_EQ(applied, 30);
    EXPECT_EQ(setup, 1);
    EXPECT_EQ(closed, kPortClosed);
    EXPECT_EQ(platformComm.SetupComm(nullptr, 1200, 1200), 0);  // no port
}

// The queue sizes are taken on any open port, not only on descriptor 0.
TEST_F(Pty, SetupCommTakesAnyOpenPort) {
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    ASSERT_GT(DescriptorOf(handle), 0);
    EXPECT_EQ(platformComm.SetupComm(handle, 1200, 1200), 1);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// A device already locked by another opener: refused, and nothing left open behind.
TEST_F(Pty, RefusedLockLeaksNoDescriptor) {
    const int holder = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const int before = OpenDescriptors();
    PortHandle handle = nullptr;
    EXPECT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortNotOpened);
    EXPECT_EQ(OpenDescriptors(), before);
    errno = 0;
    EXPECT_EQ(platformComm.CreateFileA(devName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(errno, EBUSY);  // held by someone else
    close(holder);
}

// The null device: "NUL" in any letter case, and nothing near it; it is never left locked.
TEST_F(Pty, NullDeviceNames) {
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    // Each letter also a neighbour below and above it: "MUL"/"OUL", "NTL"/"NVL", "NUK"/"NUx".
    for (const char* name : {"NUL", "nul", "nUl", "NUx", "NU", "NUL:", "NULL", "MUL", "OUL", "NTL", "NVL", "NUK"}) {
        SCOPED_TRACE(name);
        const bool isNull = strcasecmp(name, "NUL") == 0;
        const PortHandle handle = platformComm.CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (!isNull) {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
            continue;
        }
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        struct stat opened {};
        ASSERT_EQ(fstat(DescriptorOf(handle), &opened), 0);
        EXPECT_EQ(opened.st_rdev, null.st_rdev);
        const int other = open("/dev/null", O_RDONLY);
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
        EXPECT_EQ(platformComm.CloseHandle(handle), 1);
    }
}

// A one-character name inside /dev.
TEST_F(Pty, OneCharacterName) {
    if (symlink(path.c_str(), "/dev/Q") != 0) GTEST_SKIP() << "cannot make /dev/Q";
    PortHandle handle = nullptr;
    EXPECT_EQ(OpenPort("Q", k8N1, 0, &handle), kPortOpened);
    unlink("/dev/Q");
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// The DTR and RTS requests for each option word: raised lines first, then lowered ones; RTS
// handshake leaves RTS to the kernel.
TEST_F(Pty, ModemLineRequestsPerOption) {
    struct LineRequest {
        unsigned long request;
        int lines;
    };
    struct OptionCase {
        PortOptions options;
        std::vector<LineRequest> requests;
        bool crtscts;
    };
    const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    const OptionCase cases[] = {
        {0x0000, {{TIOCMBIC, dtr | rts}}, false},
        {kDtrEnable, {{TIOCMBIS, dtr}, {TIOCMBIC, rts}}, false},
        {kDtrHandshake, {{TIOCMBIS, dtr}, {TIOCMBIC, rts}}, false},
        {kRtsEnable, {{TIOCMBIS, rts}, {TIOCMBIC, dtr}}, false},
        {kRtsToggle, {{TIOCMBIS, rts}, {TIOCMBIC, dtr}}, false},
        {kRtsHandshake, {{TIOCMBIC, dtr}}, true},
        {kDtrEnable | kRtsHandshake, {{TIOCMBIS, dtr}}, true},
        {kDtrEnableToo | kRtsEnableToo, {{TIOCMBIS, dtr | rts}}, false},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "options 0x" << c.options);
        SyscallRecorder recorder;
        PortHandle handle = nullptr;
        ASSERT_EQ(OpenPort(devName.c_str(), k8N1, c.options, &handle), kPortOpened);
        const std::vector<SysCall> requests = recorder.ModemLineRequests();
        ASSERT_EQ(requests.size(), c.requests.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].request, c.requests[i].request) << i;
            EXPECT_EQ(requests[i].bits, c.requests[i].lines) << i;
        }
        EXPECT_EQ((Terminal().c_cflag & CRTSCTS) != 0, c.crtscts);
        EXPECT_EQ(ClosePort(handle), kPortClosed);
    }
}

// On a terminal that takes every character format, each reaches c_cflag and reads back.
TEST_F(Pty, CharacterFormatsIntoCflag) {
    struct FormatCase {
        PortSettings settings;
        tcflag_t line;
    };
    const FormatCase cases[] = {
        {{9600, 8, ONESTOPBIT, NOPARITY}, CS8},
        {{9600, 7, ONESTOPBIT, EVENPARITY}, CS7 | PARENB},
        {{9600, 5, ONE5STOPBITS, ODDPARITY}, CS5 | CSTOPB | PARENB | PARODD},
        {{9600, 6, TWOSTOPBITS, MARKPARITY}, CS6 | CSTOPB | PARENB | CMSPAR | PARODD},
        {{9600, 8, TWOSTOPBITS, SPACEPARITY}, CS8 | CSTOPB | PARENB | CMSPAR},
    };
    const tcflag_t format = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.settings.dataBits << " " << c.settings.parity << " "
                                        << c.settings.stopBits);
        SyscallRecorder recorder;
        recorder.takesAll = true;
        PortHandle handle = nullptr;
        ASSERT_EQ(OpenPort(devName.c_str(), c.settings, 0, &handle), kPortOpened);
        EXPECT_EQ(recorder.taken.at(DescriptorOf(handle)).c_cflag & format, c.line);
        DCB dcb;
        ASSERT_EQ(platformComm.GetCommState(handle, &dcb), 1);
        EXPECT_EQ(dcb.ByteSize, c.settings.dataBits);
        EXPECT_EQ(dcb.Parity, c.settings.parity);
        EXPECT_EQ(dcb.StopBits, c.settings.stopBits);
        EXPECT_EQ(ClosePort(handle), kPortClosed);
    }
}

// Each system call that can fail during an open: the documented result, the earlier line
// settings put back where they were changed, and no descriptor left open.
TEST_F(Pty, FailingSystemCallsCloseTheDevice) {
    struct FailureCase {
        const char* what;
        Sys call;
        int nth;
        int error;
        int32_t result;
        bool restores;  // the last settings applied are those before the line change
    };
    const FailureCase cases[] = {
        {"open", Sys::Open, 1, ENOENT, kPortNotOpened, false},
        {"lock", Sys::Flock, 1, EWOULDBLOCK, kPortNotOpened, false},
        {"clearing O_NONBLOCK", Sys::Fcntl, 1, EIO, kPortNotOpened, false},
        {"reading the state", Sys::Tcgetattr, 1, EIO, kPortStateUnreadable, false},
        {"setting the time-outs", Sys::Tcsetattr, 1, EIO, kPortNotOpened, false},
        {"reading before the line", Sys::Tcgetattr, 3, EIO, kPortSettingsRefused, false},
        {"setting the line", Sys::Tcsetattr, 2, EINVAL, kPortSettingsRefused, true},
        {"reading the line back", Sys::Tcgetattr, 4, EIO, kPortSettingsRefused, true},
        {"raising DTR", Sys::Ioctl, 2, EIO, kPortSettingsRefused, true},
        {"lowering RTS", Sys::Ioctl, 3, ETIMEDOUT, kPortSettingsRefused, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = OpenDescriptors();
        SyscallRecorder recorder;
        recorder.FailOnce(c.call, c.nth, c.error);
        PortHandle handle = nullptr;
        EXPECT_EQ(OpenPort(devName.c_str(), k8N1, kDtrEnable, &handle), c.result);
        EXPECT_EQ(OpenDescriptors(), before);
        const std::vector<SysCall> opens = recorder.Of(Sys::Open);
        ASSERT_EQ(opens.size(), 1u);
        if (opens[0].fd < 0) continue;
        EXPECT_EQ(recorder.calls.back().call, Sys::Close);
        EXPECT_EQ(recorder.calls.back().fd, opens[0].fd);
        const std::vector<SysCall> applied = recorder.Of(Sys::Tcsetattr);
        for (const SysCall& set : applied) EXPECT_EQ(set.bits, TCSANOW) << "settings apply at once";
        if (c.restores) {
            // Put back: the settings after the time-outs, as read before the line change.
            ASSERT_GE(applied.size(), 3u);
            const termios& restored = applied.back().tio;
            const termios& earlier = applied[0].tio;
            EXPECT_EQ(restored.c_iflag, earlier.c_iflag);
            EXPECT_EQ(restored.c_oflag, earlier.c_oflag);
            EXPECT_EQ(restored.c_cflag, earlier.c_cflag);
            EXPECT_EQ(restored.c_lflag, earlier.c_lflag);
            EXPECT_EQ(std::memcmp(restored.c_cc, earlier.c_cc, NCCS), 0);
        }
    }
    // The device is still free to open.
    PortHandle handle = nullptr;
    EXPECT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// A close that reports an error still releases the descriptor: only a handle that was not
// open is refused.
TEST_F(Pty, CloseRefusesOnlyADeadHandle) {
    for (int error : {EIO, EINTR, EBADF}) {
        SCOPED_TRACE(error);
        PortHandle handle = nullptr;
        ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
        SyscallRecorder recorder;
        recorder.FailOnce(Sys::Close, 1, error);
        EXPECT_EQ(ClosePort(handle), error == EBADF ? kPortCloseRefused : kPortClosed);
        EXPECT_FALSE(IsOpenDescriptor(DescriptorOf(handle)));
    }
}

// The time-outs of the communications block as VMIN/VTIME, and as read back.
TEST_F(Pty, TimeoutsAsVminAndVtime) {
    struct TimeoutCase {
        COMMTIMEOUTS set;
        cc_t vmin, vtime;
        uint32_t interval, constant;  // as GetCommTimeouts reports them
    };
    const TimeoutCase cases[] = {
        {{MAXDWORD, 0, 0, 0, 0}, 0, 0, MAXDWORD, 0},  // return at once
        {{MAXDWORD, 1, 0, 0, 0}, 0, 1, 0, 100},       // a total time-out after all
        {{MAXDWORD, 0, 1, 0, 0}, 0, 1, 0, 100},
        {{0, 0, 0, 7, 7}, 1, 0, 0, 0},                // no time-out; write time-outs not kept
        {{250, 0, 0, 0, 0}, 1, 3, 300, 0},            // interval, rounded up
        {{0, 5, 0, 0, 0}, 0, 1, 0, 100},
        {{0, 0, 99, 0, 0}, 0, 1, 0, 100},
        {{0, 0, 100, 0, 0}, 0, 1, 0, 100},
        {{0, 0, 101, 0, 0}, 0, 2, 0, 200},
        {{9, 0, 1000, 0, 0}, 0, 10, 0, 1000},
        {{0, 0, 25500, 0, 0}, 0, 255, 0, 25500},
        {{0, 0, 25501, 0, 0}, 0, 255, 0, 25500},
    };
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.set.ReadIntervalTimeout << " " << c.set.ReadTotalTimeoutMultiplier
                                        << " " << c.set.ReadTotalTimeoutConstant);
        COMMTIMEOUTS set = c.set;
        ASSERT_EQ(platformComm.SetCommTimeouts(handle, &set), 1);
        const termios tio = Terminal();
        EXPECT_EQ(tio.c_cc[VMIN], c.vmin);
        EXPECT_EQ(tio.c_cc[VTIME], c.vtime);
        EXPECT_FALSE(tio.c_lflag & ICANON);
        COMMTIMEOUTS got;
        FillRecord(got, 0xFF);
        ASSERT_EQ(platformComm.GetCommTimeouts(handle, &got), 1);
        const COMMTIMEOUTS expected = {c.interval, 0, c.constant, 0, 0};
        EXPECT_EQ(BytesOf(got), BytesOf(expected));
    }
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// The state read reports what the terminal holds, field by field.
TEST_F(Pty, StateReportsTheTerminal) {
    struct StateCase {
        tcflag_t iflag, cflag;
        speed_t speed;
        void (*fill)(DCB&);
    };
    const StateCase cases[] = {
        {0, CS8, B9600, [](DCB& d) { d.BaudRate = 9600; d.ByteSize = 8; }},
        {INPCK | IXON, CS7 | PARENB | CSTOPB, B0, [](DCB& d) {
             d.BaudRate = 0;  // no rate of the table
             d.fParity = 1;
             d.fOutX = 1;
             d.ByteSize = 7;
             d.Parity = EVENPARITY;
             d.StopBits = TWOSTOPBITS;
         }},
        {IXOFF, CS5 | PARENB | PARODD | CSTOPB | CRTSCTS, B4000000, [](DCB& d) {
             d.BaudRate = 4000000;
             d.fInX = 1;
             d.fOutxCtsFlow = 1;
             d.fRtsControl = RTS_CONTROL_HANDSHAKE;
             d.ByteSize = 5;
             d.Parity = ODDPARITY;
             d.StopBits = ONE5STOPBITS;
         }},
        {0, CS6 | PARENB | CMSPAR | PARODD, B50, [](DCB& d) { d.BaudRate = 50; d.ByteSize = 6; d.Parity = MARKPARITY; }},
        {0, CS8 | PARENB | CMSPAR, B115200, [](DCB& d) { d.BaudRate = 115200; d.ByteSize = 8; d.Parity = SPACEPARITY; }},
    };
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    for (const StateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "cflag 0" << c.cflag << " iflag 0" << c.iflag);
        SyscallRecorder recorder;
        recorder.takesAll = true;
        termios tio = Terminal();
        tio.c_iflag = c.iflag;
        tio.c_cflag = c.cflag | CREAD | CLOCAL;
        cfsetispeed(&tio, c.speed);
        cfsetospeed(&tio, c.speed);
        tio.c_cc[VSTART] = 0x05;
        tio.c_cc[VSTOP] = 0x06;
        recorder.taken[DescriptorOf(handle)] = tio;
        DCB dcb;
        FillRecord(dcb, 0xFF);
        ASSERT_EQ(platformComm.GetCommState(handle, &dcb), 1);
        DCB expected;
        FillRecord(expected, 0);
        expected.DCBlength = 28;
        expected.fBinary = 1;
        expected.fDtrControl = DTR_CONTROL_ENABLE;
        expected.fRtsControl = RTS_CONTROL_ENABLE;
        expected.XonChar = 0x05;
        expected.XoffChar = 0x06;
        c.fill(expected);
        EXPECT_EQ(BytesOf(dcb), BytesOf(expected));
    }
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// Device names are read up to their NUL and no further: each ends where memory ends.
TEST_F(Pty, NamesAreReadToTheirNulOnly) {
    for (const std::string& name : {devName, path}) {
        SCOPED_TRACE(name);
        GuardedText guarded(name);
        PortHandle handle = nullptr;
        EXPECT_EQ(OpenPort(guarded.chars, k8N1, 0, &handle), kPortOpened);
        EXPECT_EQ(ClosePort(handle), kPortClosed);
    }
    // The longest path there is room for, 63 bytes, and one more.
    const std::string longest = "/dev/" + std::string(58, 'x');
    for (const std::string& name : {longest, longest + "x", longest + std::string(40, 'x')}) {
        GuardedText guarded(name);
        errno = 0;
        EXPECT_EQ(platformComm.CreateFileA(guarded.chars, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(errno, name.size() < 64 ? ENOENT : ENAMETOOLONG) << name.size();
    }
}

// Flow control and parity checking from the device block; a terminal that quietly adjusts
// the speed or the line has the earlier settings put back and the block refused.
TEST_F(Pty, FlowControlParityCheckingAndAdjustedLines) {
    struct FlagCase {
        const char* what;
        void (*set)(DCB&);
        tcflag_t iflag, cflag;  // expected among IXON, IXOFF, INPCK and CRTSCTS
    };
    const FlagCase cases[] = {
        {"none", [](DCB&) {}, 0, 0},
        {"XON/XOFF out", [](DCB& d) { d.fOutX = 1; }, IXON, 0},
        {"XON/XOFF in", [](DCB& d) { d.fInX = 1; }, IXOFF, 0},
        {"CTS flow", [](DCB& d) { d.fOutxCtsFlow = 1; }, 0, CRTSCTS},
        {"checked parity", [](DCB& d) { d.fParity = 1; d.fErrorChar = 1; d.Parity = EVENPARITY; }, INPCK, 0},
        {"parity without error char", [](DCB& d) { d.fParity = 1; d.Parity = EVENPARITY; }, 0, 0},
        {"checking without parity", [](DCB& d) { d.fParity = 1; d.fErrorChar = 1; }, 0, 0},
    };
    PortHandle handle = nullptr;
    ASSERT_EQ(OpenPort(devName.c_str(), k8N1, 0, &handle), kPortOpened);
    const int fd = DescriptorOf(handle);
    // Someone made the terminal cooked again: the device block alone makes it raw.
    termios cooked = Terminal();
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_oflag |= OPOST;
    cooked.c_iflag |= ICRNL;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        SyscallRecorder recorder;
        recorder.takesAll = true;
        DCB dcb;
        FillRecord(dcb, 0);  // 9600 8N1, no flow control, nothing checked
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        dcb.XonChar = 0x07;
        dcb.XoffChar = 0x08;
        c.set(dcb);
        ASSERT_EQ(platformComm.SetCommState(handle, &dcb), 1);
        const termios& tio = recorder.taken.at(fd);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), c.iflag);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, c.cflag);
        EXPECT_EQ(tio.c_cc[VSTART], 0x07);
        EXPECT_EQ(tio.c_cc[VSTOP], 0x08);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_iflag & ICRNL, 0u);
    }

    struct AdjustCase {
        const char* what;
        void (*adjust)(termios&);
    };
    const AdjustCase adjusted[] = {
        {"output speed up", [](termios& t) { cfsetospeed(&t, B19200); }},
        {"input speed down", [](termios& t) { cfsetispeed(&t, B4800); }},
        {"data bits", [](termios& t) { t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; }},
        {"flow control dropped", [](termios& t) { t.c_cflag &= ~CRTSCTS; }},
    };
    for (const AdjustCase& c : adjusted) {
        SCOPED_TRACE(c.what);
        SyscallRecorder recorder;
        recorder.takesAll = true;
        recorder.adjust = c.adjust;
        DCB dcb;
        ASSERT_EQ(platformComm.GetCommState(handle, &dcb), 1);
        dcb.BaudRate = 9600;
        dcb.fOutxCtsFlow = 1;
        const termios before = Terminal();
        EXPECT_EQ(platformComm.SetCommState(handle, &dcb), 0);
        EXPECT_EQ(errno, EINVAL);
        const std::vector<SysCall> applied = recorder.Of(Sys::Tcsetattr);
        ASSERT_EQ(applied.size(), 2u);
        EXPECT_EQ(applied[1].tio.c_cflag, before.c_cflag);
    }
    EXPECT_EQ(ClosePort(handle), kPortClosed);
}

// Only share mode 0 holds the device: an open that shares it takes neither the lock nor
// exclusive use.
TEST_F(Pty, SharedOpensDoNotHoldTheDevice) {
    const auto openShared = [this] {
        return platformComm.CreateFileA(devName.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const PortHandle first = openShared();
    const PortHandle second = openShared();
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    int exclusive = 1;
    ASSERT_EQ(ioctl(slave, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(platformComm.CloseHandle(first), 1);
    EXPECT_EQ(platformComm.CloseHandle(second), 1);
}

}  // namespace
