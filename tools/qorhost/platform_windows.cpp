// The bench on Windows: a UTF-8 console, the prompt, and the port
// through the handle CreateFileA gave the driver.
#include "tools/qorhost/platform.h"

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string SystemMessage(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, text, sizeof text, nullptr);
    std::string out(text, length);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out + " (error " + std::to_string(code) + ")";
}

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void SleepMilliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

namespace {

UINT consoleCodePage = 0;  // the console's own output code page, put back at exit

void RestoreConsole() {
    std::fflush(stdout);
    SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

// The banner's box characters are written as UTF-8: a console shows them only with its output
// code page set to match. The console is the user's: its code page goes back at exit. Output
// into a file or a pipe is left alone.
void PrepareConsole() {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
    const UINT previous = GetConsoleOutputCP();
    if (previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    consoleCodePage = previous;
    std::atexit(RestoreConsole);
}

void ClearSystemError() { SetLastError(0); }

std::string SystemErrorNow() {
    const DWORD code = GetLastError();
    return code == 0 ? "" : SystemMessage(code);
}

bool PortWrite(void* handle, const uint8_t* data, size_t size, int64_t milliseconds, size_t& written, bool& late,
               std::string& reason) {
    HANDLE port = static_cast<HANDLE>(handle);
    written = 0;
    late = false;
    // The driver sets no write time-out: one of qorhost's own for this write, put back after it.
    COMMTIMEOUTS before = {};
    const bool timed = GetCommTimeouts(port, &before) != 0;
    if (timed) {
        COMMTIMEOUTS bounded = before;
        bounded.WriteTotalTimeoutMultiplier = 0;
        bounded.WriteTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
        SetCommTimeouts(port, &bounded);
    }
    DWORD count = 0;
    const BOOL ok = WriteFile(port, data, static_cast<DWORD>(size), &count, nullptr);
    const DWORD code = GetLastError();
    if (timed) SetCommTimeouts(port, &before);
    written = count;
    late = ok && count < size;
    if (!ok) reason = "WriteFile: " + SystemMessage(code);
    return ok != 0;
}

bool PortWaiting(void* handle, size_t& waiting, std::string& reason) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(static_cast<HANDLE>(handle), &errors, &status)) {
        reason = "ClearCommError: " + SystemMessage(GetLastError());
        return false;
    }
    waiting = status.cbInQue;
    return true;
}

bool PortPurgeInput(void* handle, size_t& discarded, std::string& reason) {
    if (!PortWaiting(handle, discarded, reason)) return false;
    if (!PurgeComm(static_cast<HANDLE>(handle), PURGE_RXCLEAR | PURGE_RXABORT)) {
        reason = "PurgeComm: " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

bool PortRead(void* handle, uint8_t* data, size_t size, size_t& got, std::string& reason) {
    DWORD count = 0;
    const BOOL ok = ReadFile(static_cast<HANDLE>(handle), data, static_cast<DWORD>(size), &count, nullptr);
    got = count;
    if (!ok) reason = "ReadFile: " + SystemMessage(GetLastError());
    return ok != 0;
}

bool PortReadTimeout(void* handle, int64_t& milliseconds, std::string& source, std::string& reason) {
    COMMTIMEOUTS timeouts = {};
    if (!GetCommTimeouts(static_cast<HANDLE>(handle), &timeouts)) {
        reason = "GetCommTimeouts: " + SystemMessage(GetLastError());
        return false;
    }
    // Interval MAXDWORD with both totals 0 returns at once; totals 0 otherwise wait for data.
    const bool immediate = timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutConstant == 0 &&
                           timeouts.ReadTotalTimeoutMultiplier == 0;
    const bool waits = timeouts.ReadTotalTimeoutConstant == 0 && timeouts.ReadTotalTimeoutMultiplier == 0;
    milliseconds = immediate ? 0 : waits ? -1 : static_cast<int64_t>(timeouts.ReadTotalTimeoutConstant);
    source = "GetCommTimeouts: ReadTotalTimeoutConstant " + std::to_string(timeouts.ReadTotalTimeoutConstant) +
             ", multiplier " + std::to_string(timeouts.ReadTotalTimeoutMultiplier) + ", interval " +
             std::to_string(timeouts.ReadIntervalTimeout);
    return true;
}

ModemLines PortLines(void* handle, std::string& reason) {
    ModemLines lines;
    DWORD status = 0;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommModemStatus(static_cast<HANDLE>(handle), &status)) {
        reason = "the device has no modem lines: GetCommModemStatus answers " + SystemMessage(GetLastError());
        return lines;
    }
    if (!GetCommState(static_cast<HANDLE>(handle), &dcb)) {
        reason = "GetCommState: " + SystemMessage(GetLastError());
        return lines;
    }
    // Windows reads back the modes DTR and RTS are driven in, not the levels.
    static const char* const kDtr[] = {"off", "on", "handshake", "?"};
    static const char* const kRts[] = {"off", "on", "handshake", "toggle"};
    lines.shown = true;
    lines.dtr = kDtr[dcb.fDtrControl & 3];
    lines.rts = kRts[dcb.fRtsControl & 3];
    lines.cts = (status & MS_CTS_ON) != 0;
    lines.dsr = (status & MS_DSR_ON) != 0;
    lines.ri = (status & MS_RING_ON) != 0;
    lines.dcd = (status & MS_RLSD_ON) != 0;
    return lines;
}

namespace {

// What a COM port is: whether it opens for reading and writing (held exclusively, as the
// driver opens it; closed again at once), and whether it then answers as a serial port.
std::string ProbePort(const std::string& path) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "";
        return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                   ? "in use by another program (" + SystemMessage(code) + ")"
                   : "does not open: " + SystemMessage(code);
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    const bool serial = GetCommState(handle, &dcb) != 0;
    const std::string answer =
        serial ? "a serial device" : "not a serial device (GetCommState: " + SystemMessage(GetLastError()) + ")";
    CloseHandle(handle);
    return "opens, " + answer;
}

}  // namespace

// The COM devices the system names, and those that answer an open without a name (Wine's
// dosdevices links); COM10 and above only open as \\.\COMn.
std::vector<PortEntry> ListSerialPorts() {
    std::vector<char> names(1 << 16);
    DWORD length = 0;
    while ((length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 24)) {
        names.resize(names.size() * 4);
    }
    std::vector<bool> named(256, false);
    for (const char* name = names.data(); length > 0 && *name != '\0'; name += std::strlen(name) + 1) {
        char* end = nullptr;
        if (_strnicmp(name, "COM", 3) != 0) continue;
        const long number = std::strtol(name + 3, &end, 10);
        if (end != name + 3 && *end == '\0' && number >= 1 && number <= 255) named[static_cast<size_t>(number)] = true;
    }
    std::vector<PortEntry> out;
    for (int number = 1; number <= 255; ++number) {
        const std::string device = "COM" + std::to_string(number);
        const std::string path = "\\\\.\\" + device;
        const std::string probed = ProbePort(path);
        std::string about;
        if (named[static_cast<size_t>(number)]) {
            char target[MAX_PATH] = {};
            QueryDosDeviceA(device.c_str(), target, sizeof target);
            about = std::string(target) + ": present" + (probed.empty() ? ", does not open" : ", " + probed);
        } else if (!probed.empty()) {
            about = "no device name registered: " + probed;
        } else {
            continue;
        }
        out.push_back({number >= 10 ? path : device, about});
    }
    return out;
}

bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }
bool OutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
void WidenOutputPipe() {}  // a pipe's size is its creator's choice
