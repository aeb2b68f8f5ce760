#pragma once

#include <climits>
#include <cstdint>

#include "serial/serial_port.h"

// The termios layer's port handles: the descriptor plus one, so never 0 (no port) and never
// all bits set (no open). The layer and whatever looks at its ports use these two.

inline PortHandle HandleOf(int fd) {
    return reinterpret_cast<PortHandle>(static_cast<uintptr_t>(fd) + 1u);
}

// -1 for a handle that names no descriptor.
inline int DescriptorOf(PortHandle handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value - 1u > static_cast<uintptr_t>(INT_MAX)) return -1;
    return static_cast<int>(value - 1u);
}
