#pragma once

#include "driver/driver_request.h"

// The gate requests; each takes the request block as QorMain does.
int32_t QOR_WINAPI ActivateGate(DriverRequest* request);  // 3
int32_t QOR_WINAPI ReadGate(DriverRequest* request);      // 5
int32_t QOR_WINAPI WriteGate(DriverRequest* request);     // 7
