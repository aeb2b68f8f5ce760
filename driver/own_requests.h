#pragma once

#include "driver/driver_request.h"

// The requests the driver answers without gates or port; each takes the request block as
// QorMain does.
int32_t QOR_WINAPI SetChannelActive(DriverRequest* request);  // 1
int32_t QOR_WINAPI AnswerZero(DriverRequest* request);        // 2, 11
int32_t QOR_WINAPI AnswerOne(DriverRequest* request);         // 4, 6, 10
int32_t QOR_WINAPI IdentifyDriver(DriverRequest* request);    // 14
