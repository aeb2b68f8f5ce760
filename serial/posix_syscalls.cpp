#include "serial/posix_syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>

namespace {

int SystemOpen(const char* path, int flags) { return open(path, flags); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }
int SystemFcntl(int fd, int command, int argument) { return fcntl(fd, command, argument); }

// The C library's tcsetattr reads the terminal before and after the TCSETS (three ioctls on
// Debian 12); the termios layer makes its own read-back, so it sets with the TCSETS alone.
// The C library's termios begins with the kernel's own record, which is all TCSETS reads.
static_assert(offsetof(termios, c_cc) == 17, "termios starts as the kernel's record");
int SystemTcsets(int fd, const termios* tio) { return ioctl(fd, TCSETS, tio); }

}  // namespace

const PosixSyscalls platformSyscalls = {
    SystemOpen, flock, SystemIoctl, tcgetattr, SystemTcsets, SystemFcntl, close,
};
