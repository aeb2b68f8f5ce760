#pragma once

// The system calls of the termios layer (comm_posix.cpp), called through a table of function
// pointers so that a test can record every call and make any of them fail. The platform's
// table passes each call straight to the C library.

#include <termios.h>

struct PosixSyscalls {
    int (*Open)(const char* path, int flags);
    int (*Flock)(int fd, int operation);
    int (*Ioctl)(int fd, unsigned long request, void* argument);  // argument unused by some
    int (*Tcgetattr)(int fd, termios* tio);
    int (*Tcsetattr)(int fd, int when, const termios* tio);
    int (*Fcntl)(int fd, int command, int argument);
    int (*Close)(int fd);
};

// The C library's calls.
extern const PosixSyscalls platformSyscalls;

// The table the termios layer calls through: the platform's, unless a test put in its own.
inline const PosixSyscalls* posixSyscalls = &platformSyscalls;
