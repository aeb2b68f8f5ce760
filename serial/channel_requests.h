#pragma once

#include "driver/driver_request.h"

// The channel requests; each takes the request block as QorMain does.
int32_t QOR_WINAPI CloseChannel(DriverRequest* request);      // 12
int32_t QOR_WINAPI OpenChannel(DriverRequest* request);       // 13
int32_t QOR_WINAPI ConfigureChannel(DriverRequest* request);  // 15
