#pragma once

// A recording, fault-injecting stand-in for the termios layer's system calls. While a
// SyscallRecorder lives, the layer calls it instead of the C library: every call is recorded
// and passed on, and any call can be made to fail once or from its Nth time on.

#include <termios.h>

#include <functional>
#include <map>
#include <vector>

#include "serial/posix_syscalls.h"

enum class Sys { Open, Flock, Ioctl, Tcgetattr, Tcsetattr, Fcntl, Close, Any };

struct SysCall {
    Sys call;
    int fd;                 // for Open the descriptor it returned
    unsigned long request;  // Ioctl
    int bits;               // Ioctl TIOCMBIS/TIOCMBIC: the lines; Flock: the operation;
                            // Tcsetattr: when (TCSANOW ...)
    termios tio;            // Tcsetattr: the settings applied
    bool failed;
};

struct SyscallRecorder {
    SyscallRecorder();
    ~SyscallRecorder();
    SyscallRecorder(const SyscallRecorder&) = delete;
    SyscallRecorder& operator=(const SyscallRecorder&) = delete;

    // Calls number first to last (from 1, per call; for Sys::Any over all) fail with `error`.
    // A failing close releases the descriptor all the same, as Linux's does.
    void Fail(Sys call, int first, int last, int error);
    void FailOnce(Sys call, int nth, int error) { Fail(call, nth, nth, error); }

    std::vector<SysCall> Of(Sys call) const;
    std::vector<SysCall> ModemLineRequests() const;  // the TIOCMBIS and TIOCMBIC calls

    // A terminal that takes every line setting (a UART, unlike a pseudo-terminal): tcgetattr
    // answers what was last applied to the descriptor.
    bool takesAll = false;
    // What such a terminal changes of what it is given, as a real one may without an error.
    std::function<void(termios&)> adjust;

    std::vector<SysCall> calls;
    std::map<int, termios> taken;

    static SyscallRecorder* current;
    bool Fails(Sys call);  // for the stand-ins: counts the call and tells whether it fails

private:
    struct Fault {
        Sys call;
        int first, last, error;
    };
    std::vector<Fault> faults;
    int counts[8] = {};
    const PosixSyscalls* previous;
};
