// The bench on Linux: the console, the prompt, and the port through the POSIX layer's handle
// (the descriptor plus one).
#include "tools/qorhost/platform.h"

#include "serial/posix_handle.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void SleepMilliseconds(int milliseconds) {
    const timespec pause = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

void PrepareConsole() {}

namespace {

std::string ErrnoText(int error) { return std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")"; }

// The entries of a folder, sorted; none when it is not there.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return out;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') out.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void ClearSystemError() { errno = 0; }

std::string SystemErrorNow() { return errno == 0 ? "" : ErrnoText(errno); }

bool PortWrite(void* handle, const uint8_t* data, size_t size, int64_t milliseconds, size_t& written, bool& late,
               std::string& reason) {
    const int fd = DescriptorOf(handle);
    written = 0;
    late = false;
    // Without blocking for the time of the write, so that a port nobody reads cannot hold it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        reason = "fcntl: " + ErrnoText(errno);
        return false;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool ok = true;
    while (written < size) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= milliseconds) {
            late = true;
            break;
        }
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, static_cast<int>(std::min<int64_t>(milliseconds - spent, 100))) <= 0) continue;
        const ssize_t count = write(fd, data + written, size - written);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) {
            reason = "write: " + ErrnoText(errno);
            ok = false;
            break;
        }
        written += static_cast<size_t>(count);
    }
    fcntl(fd, F_SETFL, flags);
    return ok;
}

bool PortWaiting(void* handle, size_t& waiting, std::string& reason) {
    int count = 0;
    if (ioctl(DescriptorOf(handle), FIONREAD, &count) != 0) {
        reason = "FIONREAD: " + ErrnoText(errno);
        return false;
    }
    waiting = count > 0 ? static_cast<size_t>(count) : 0;
    return true;
}

bool PortPurgeInput(void* handle, size_t& discarded, std::string& reason) {
    if (!PortWaiting(handle, discarded, reason)) return false;
    if (tcflush(DescriptorOf(handle), TCIFLUSH) != 0) {
        reason = "tcflush: " + ErrnoText(errno);
        return false;
    }
    return true;
}

bool PortRead(void* handle, uint8_t* data, size_t size, size_t& got, std::string& reason) {
    ssize_t count;
    do {
        count = read(DescriptorOf(handle), data, size);
    } while (count < 0 && errno == EINTR);
    got = count > 0 ? static_cast<size_t>(count) : 0;
    if (count < 0) reason = "read: " + ErrnoText(errno);
    return count >= 0;
}

bool PortReadTimeout(void* handle, int64_t& milliseconds, std::string& source, std::string& reason) {
    termios tio;
    if (tcgetattr(DescriptorOf(handle), &tio) != 0) {
        reason = "tcgetattr: " + ErrnoText(errno);
        return false;
    }
    // VMIN 0: VTIME tenths bound the whole read; VMIN 1 and VTIME 0 wait for data.
    milliseconds = tio.c_cc[VMIN] == 0 ? static_cast<int64_t>(tio.c_cc[VTIME]) * 100 : -1;
    source = "VTIME " + std::to_string(tio.c_cc[VTIME]) + ", VMIN " + std::to_string(tio.c_cc[VMIN]);
    return true;
}

ModemLines PortLines(void* handle, std::string& reason) {
    ModemLines lines;
    int bits = 0;
    if (ioctl(DescriptorOf(handle), TIOCMGET, &bits) != 0) {
        reason = "the device has no modem lines: TIOCMGET answers " + ErrnoText(errno);
        return lines;
    }
    lines.shown = true;
    lines.dtr = (bits & TIOCM_DTR) != 0 ? "on" : "off";
    lines.rts = (bits & TIOCM_RTS) != 0 ? "on" : "off";
    lines.cts = (bits & TIOCM_CTS) != 0;
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.ri = (bits & TIOCM_RI) != 0;
    lines.dcd = (bits & TIOCM_CD) != 0;
    return lines;
}

// What an entry is: whether it opens (without becoming the controlling terminal, without
// waiting for a carrier) and whether it answers as a terminal, as a serial port does.
static std::string ProbePort(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "present; does not open: " + ErrnoText(errno);
    termios tio;
    const bool serial = tcgetattr(fd, &tio) == 0;
    const std::string answer = serial ? "a serial device" : "not a serial device (tcgetattr: " + ErrnoText(errno) + ")";
    close(fd);
    return "present, opens, " + answer;
}

// The ttys with a device behind them, under the name inside /dev (the channel record holds 11
// characters: "ttyUSB0" reaches /dev/ttyUSB0), and the stable names that lead to them.
std::vector<PortEntry> ListSerialPorts() {
    std::vector<PortEntry> out;
    const std::string byId = "/dev/serial/by-id/";
    std::vector<std::string> links = FolderEntries(byId);
    for (const std::string& tty : FolderEntries("/sys/class/tty")) {
        struct stat info;
        if (stat(("/sys/class/tty/" + tty + "/device").c_str(), &info) != 0) continue;
        PortEntry entry{tty, "/dev/" + tty};
        for (const std::string& link : links) {
            char target[PATH_MAX];
            const ssize_t length = readlink((byId + link).c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            const std::string path(target, static_cast<size_t>(length));
            if (path.substr(path.find_last_of('/') + 1) == tty) entry.about += ", " + byId + link;
        }
        entry.about += ": " + ProbePort("/dev/" + tty);
        out.push_back(entry);
    }
    return out;
}

bool InputIsTerminal() { return isatty(0) != 0; }
bool OutputIsTerminal() { return isatty(1) != 0; }
void WidenOutputPipe() {
    fcntl(1, F_SETPIPE_SZ, 1 << 20);  // fails harmlessly on a file, or above the system's limit
}
