#pragma once

#include "driver/driver_request.h"
#include "serial/serial_port.h"

// What the channel requests answer when the port did not open or would not close.
constexpr int32_t kChannelFailed = 2;

// Opens the port the channel names with its stored settings and options. Returns the new
// handle, or 0 when it did not open.
PortHandle OpenChannelPort(const ChannelState* channel);

// Makes a newly opened port the channel's. An earlier handle the record still names (a device
// that let itself be opened twice, or one whose close was refused) is closed only now, after
// the new open succeeded, so it neither leaks nor stays named in the record once closed.
void TakeOpenedPort(ChannelState* channel, PortHandle handle);

// Closes the channel's port, if it has one: 0, or kChannelFailed when the close was refused
// and the record keeps the handle. The active flag is left as it is. Inline, so request 12 is
// this and nothing more.
inline int32_t CloseChannelPort(ChannelState* channel) {
    if (channel->portHandle == nullptr) return 0;
    if (ClosePort(channel->portHandle) != kPortClosed) return kChannelFailed;
    channel->portHandle = nullptr;
    return 0;
}
