/*
 * Fills the platform's system-call table with the C library's calls; open, ioctl and fcntl are
 * variadic there, so fixed-signature wrappers stand in for their addresses.
 */
#include "serial/posix_syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int SystemOpen(const char* path, int flags) { return open(path, flags); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ioctl(fd, request, argument); }
int SystemFcntl(int fd, int command, int argument) { return fcntl(fd, command, argument); }

}  // namespace

const PosixSyscalls platformSyscalls = {
    SystemOpen, flock, SystemIoctl, tcgetattr, tcsetattr, SystemFcntl, close,
};
