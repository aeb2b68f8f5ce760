#pragma once

#include <cstdint>

#include "host/driver_messages.h"

// Every message goes to the host's message service at this level.
constexpr int kMessageLevel = 32;

// One reporting call per message of host/driver_messages.h, Report<name>, taking exactly what
// its format quotes: ReportReadFailed(gateName, status), ReportNoDataDirectory(), ...
#define QOR_DECLARE_REPORT(name, format, arguments) void Report##name QOR_MESSAGE_PARAMETERS_##arguments;
QOR_MESSAGES(QOR_DECLARE_REPORT)
#undef QOR_DECLARE_REPORT
