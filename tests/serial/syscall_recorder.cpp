/*
 * Routes the termios layer's system calls through recording wrappers for as long as a
 * SyscallRecorder exists. The constructor swaps posixSyscalls for the wrapper table and keeps the
 * old one, and the destructor puts it back. Each wrapper first calls Record, which appends an
 * entry to calls and asks Fails whether an injected fault hits. On a hit errno is set and the
 * wrapper returns -1 without reaching the platform. Tcsetattr fills the taken map and Tcgetattr
 * reads it, so a takesAll terminal answers what was last applied.
 */
#include "tests/serial/syscall_recorder.h"

#include <sys/ioctl.h>

#include <cerrno>

// Set by the constructor and cleared by the destructor; every wrapper dereferences it, so a
// recorder must exist whenever they run.
SyscallRecorder* SyscallRecorder::current = nullptr;

namespace {

// Fails is asked before the push, so the entry carries its verdict; the returned reference lets
// the wrapper fill in fd, bits or request afterwards, and it holds only until the next push_back.
SysCall& Record(Sys call, int fd) {
    SyscallRecorder& recorder = *SyscallRecorder::current;
    SysCall entry{};
    entry.call = call;
    entry.fd = fd;
    entry.failed = recorder.Fails(call);
    recorder.calls.push_back(entry);
    return recorder.calls.back();
}

int Failed() { return -1; }  // errno was set by Fails

int RecordedOpen(const char* path, int flags) {
    SysCall& entry = Record(Sys::Open, -1);
    if (entry.failed) return Failed();
    // The descriptor the platform returns is stored in the entry, so a recorded Open shows the fd
    // it produced, while a failed Open keeps -1.
    return entry.fd = platformSyscalls.Open(path, flags);
}

int RecordedFlock(int fd, int operation) {
    SysCall& entry = Record(Sys::Flock, fd);
    entry.bits = operation;
    return entry.failed ? Failed() : platformSyscalls.Flock(fd, operation);
}

int RecordedIoctl(int fd, unsigned long request, void* argument) {
    SysCall& entry = Record(Sys::Ioctl, fd);
    entry.request = request;
    // Only the modem-line set and clear requests are known here to take an int, so only their
    // argument is read.
    if (request == TIOCMBIS || request == TIOCMBIC) entry.bits = *static_cast<int*>(argument);
    return entry.failed ? Failed() : platformSyscalls.Ioctl(fd, request, argument);
}

int RecordedTcgetattr(int fd, termios* tio) {
    SyscallRecorder& recorder = *SyscallRecorder::current;
    SysCall& entry = Record(Sys::Tcgetattr, fd);
    if (entry.failed) return Failed();
    const int result = platformSyscalls.Tcgetattr(fd, tio);
    auto found = recorder.taken.find(fd);
    // Under takesAll the real pseudo-terminal settings are replaced by those last accepted for
    // this descriptor, after adjust, so the caller reads back what it applied.
    if (result == 0 && recorder.takesAll && found != recorder.taken.end()) *tio = found->second;
    return result;
}

int RecordedTcsetattr(int fd, int when, const termios* tio) {
    SyscallRecorder& recorder = *SyscallRecorder::current;
    SysCall& entry = Record(Sys::Tcsetattr, fd);
    entry.bits = when;
    // The settings are recorded even when the call is made to fail, so a test can see what was
    // attempted.
    entry.tio = *tio;
    if (entry.failed) return Failed();
    int result = platformSyscalls.Tcsetattr(fd, when, tio);
    // A terminal that takes every setting: the C library's refusal of what a pseudo-terminal
    // did not take does not count.
    if (recorder.takesAll) result = result == 0 || errno == EINVAL ? 0 : result;
    // Only a success, real or counted as one under takesAll, updates taken; adjust then edits the
    // stored copy, and the next tcgetattr returns that edited copy.
    if (result == 0) {
        recorder.taken[fd] = *tio;
        if (recorder.adjust) recorder.adjust(recorder.taken[fd]);
    }
    return result;
}

int RecordedFcntl(int fd, int command, int argument) {
    SysCall& entry = Record(Sys::Fcntl, fd);
    return entry.failed ? Failed() : platformSyscalls.Fcntl(fd, command, argument);
}

int RecordedClose(int fd) {
    // The remembered settings are dropped whether or not the close is made to fail, because the
    // descriptor is released either way.
    SyscallRecorder::current->taken.erase(fd);
    // Fails may set errno for an injected fault, so the caller's errno is put back before the real
    // close, and the injected value is restored only afterwards, since close itself may overwrite
    // errno.
    const int error = errno;
    SysCall& entry = Record(Sys::Close, fd);
    const int injected = errno;
    errno = error;
    const int result = platformSyscalls.Close(fd);
    if (!entry.failed) return result;
    errno = injected;
    return -1;
}

// Aggregate initialization, so the order must follow PosixSyscalls' members.
const PosixSyscalls kRecorded = {
    RecordedOpen,   RecordedFlock, RecordedIoctl, RecordedTcgetattr,
    RecordedTcsetattr, RecordedFcntl, RecordedClose,
};

}  // namespace

SyscallRecorder::SyscallRecorder() : previous(posixSyscalls) {
    current = this;
    posixSyscalls = &kRecorded;
}

SyscallRecorder::~SyscallRecorder() {
    posixSyscalls = previous;
    current = nullptr;
}

void SyscallRecorder::Fail(Sys call, int first, int last, int error) {
    faults.push_back({call, first, last, error});
}

bool SyscallRecorder::Fails(Sys call) {
    // Both the per-call counter and the Sys::Any counter advance on every call before any fault is
    // checked. Example: Fail(Sys::Ioctl, 2, 2, EIO) fails only the second ioctl, while
    // Fail(Sys::Any, 3, 3, EIO) fails the third call of any kind.
    const int count = ++counts[static_cast<int>(call)];
    const int any = ++counts[static_cast<int>(Sys::Any)];
    for (const Fault& fault : faults) {
        // A fault for another call gets n = 0, which misses any range starting at 1 or more; the
        // first matching fault wins.
        const int n = fault.call == Sys::Any ? any : fault.call == call ? count : 0;
        if (n >= fault.first && n <= fault.last) {
            errno = fault.error;
            return true;
        }
    }
    return false;
}

std::vector<SysCall> SyscallRecorder::Of(Sys call) const {
    std::vector<SysCall> found;
    for (const SysCall& entry : calls) {
        if (entry.call == call) found.push_back(entry);
    }
    return found;
}

// Built on Of, so the entries keep the order in which they were made.
std::vector<SysCall> SyscallRecorder::ModemLineRequests() const {
    std::vector<SysCall> found;
    for (const SysCall& entry : Of(Sys::Ioctl)) {
        if (entry.request == TIOCMBIS || entry.request == TIOCMBIC) found.push_back(entry);
    }
    return found;
}
