#pragma once

// The driver's ten messages to the host, one line each. Everything else about them is derived
// from this table: the typed reporting calls the gate requests make (host/host_message.h)
// and the fuzz target's list of known formats. The integrator's guide quotes them, checked
// against the built library.
//
// X(name, format, arguments)
//   name:       the reporting call is Report<name>;
//   format:     as the host's users know it: begins "QorBVN: ", %s is always the gate's whole
//               name, %d always a status the data-exchange library answered;
//   arguments:  what the format quotes, from QOR_MESSAGE_PARAMETERS_<arguments> below.
#define QOR_MESSAGES(X)                                                                  \
    X(NoDataDirectory, "QorBVN: Set PATH to the Brevanost BIN directory", None)          \
    X(ActivateFailed, "QorBVN: Can not Activate gate %s, rc=%d", GateStatus)             \
    X(NameTooLong, "QorBVN: Gate name %s is longer than 35 characters", Gate)            \
    X(ScanFailed, "QorBVN: SacnActiveTage failed , rc=%d", Status)                       \
    X(IllegalIndex, "QorBVN: Illegal array index for gate %s", Gate)                     \
    X(NotReadableAsArray, "QorBVN: Can not Read Gate %s as array", Gate)                 \
    X(ReadFailed, "QorBVN: Read Gate %s failed (%d)", GateStatus)                        \
    X(ReactivateFailed, "QorBVN: Can not Re Activate gate %s, rc=%d", GateStatus)        \
    X(NotWritableAsArray, "QorBVN: Can not write Gate %s as array", Gate)                \
    X(WriteFailed, "QorBVN: Write to Gate %s failed (%d)", GateStatus)

// The argument lists, in the order the format quotes them.
#define QOR_MESSAGE_PARAMETERS_None ()
#define QOR_MESSAGE_PARAMETERS_Gate (const char* gateName)
#define QOR_MESSAGE_PARAMETERS_Status (int32_t status)
#define QOR_MESSAGE_PARAMETERS_GateStatus (const char* gateName, int32_t status)

// The same arguments as handed on after the format.
#define QOR_MESSAGE_ARGUMENTS_None
#define QOR_MESSAGE_ARGUMENTS_Gate , gateName
#define QOR_MESSAGE_ARGUMENTS_Status , status
#define QOR_MESSAGE_ARGUMENTS_GateStatus , gateName, status
