#pragma once

#include <cstdint>

// The requests QorMain serves, one line each. Everything else about them is derived from
// this table: QorMain's handler table, the request names and verdicts for hosts and tests
// (driver/request_outcomes.h), the fuzz target's result sets and the list for the scripts
// (qor_requests.tsv in the build folder). Codes without a line (0, 8, 9 and any code outside
// 0 to 15) have no handler and answer kRequestNotServed.
//
// X(code, handler, parameter record, name, successful result, failed result)
//   handler:           declared in its subsystem's header;
//   parameter record:  the type request->params points to (NoRecord: none is read);
//   name:              what the request does, for people;
//   failed result:     what the request answers when it was not carried out (kNeverFails:
//                      it always answers its successful result).
// Keep one line per request: the build scans them.
#define QOR_REQUESTS(X)                                                                  \
    X(1, SetChannelActive, ChannelActivation, "set channel active", 0, kNeverFails)      \
    X(2, AnswerZero, NoRecord, "fixed answer", 0, kNeverFails)                           \
    X(3, ActivateGate, GateRecord, "activate gate", 0, kNeverFails)                      \
    X(4, AnswerOne, NoRecord, "fixed answer", 1, kNeverFails)                            \
    X(5, ReadGate, GateRecord, "read gate", 0, 1)                                        \
    X(6, AnswerOne, NoRecord, "fixed answer", 1, kNeverFails)                            \
    X(7, WriteGate, GateRecord, "write gate", 0, 1)                                      \
    X(10, AnswerOne, NoRecord, "fixed answer", 1, kNeverFails)                           \
    X(11, AnswerZero, NoRecord, "fixed answer", 0, kNeverFails)                          \
    X(12, CloseChannel, NoRecord, "close channel", 0, 2)                                 \
    X(13, OpenChannel, NoRecord, "open channel", 0, 2)                                   \
    X(14, IdentifyDriver, DriverInfo, "identify driver", 0, kNeverFails)                 \
    X(15, ConfigureChannel, ChannelConfig, "configure channel", 0, 2)

// The request reads no parameter record.
struct NoRecord;

// The request has no failed result. No handler answers this value.
constexpr int32_t kNeverFails = INT32_MIN;
