/*
 * Defines every Report<name> call from the message table; each hands its format and arguments to
 * QOR_HOST_ERR at kMessageLevel.
 */
#include "host/host_message.h"

#include "host/host_err.h"

#define QOR_DEFINE_REPORT(name, format, arguments)                      \
    void Report##name QOR_MESSAGE_PARAMETERS_##arguments {              \
        QOR_HOST_ERR(kMessageLevel, format QOR_MESSAGE_ARGUMENTS_##arguments); \
    }
QOR_MESSAGES(QOR_DEFINE_REPORT)
#undef QOR_DEFINE_REPORT
