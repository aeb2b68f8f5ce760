#include "serial/channel_requests.h"
#include "serial/open_channel_port.h"

// Request 12: close the channel's port, if it has one. A refused close keeps the handle.
int32_t QOR_WINAPI CloseChannel(DriverRequest* request) { return CloseChannelPort(request->channel); }
