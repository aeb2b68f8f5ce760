#pragma once

// A request as the trace's queue keeps it: packed into its room, in only the bytes it needs.
// The front packs a request there as it goes, the recording tap packs the request's library
// calls there (TapPackCalls), and the writer reads it back to write its line.
//
// A room: the head, then the gate's name, the records before, the messages, the records
// after and the calls; each record at its own size, each text in only its own bytes after
// its length, a call's empty values left out.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dataexchange/tembrix3_calls.h"
#include "tools/trace/trace_format.h"

// Whole words without padding, so that the front can set it field by field and copy it a
// word at a time.
struct RoomHead {
    uint32_t bytes;  // the room's length in the queue, set as the request is handed over
    uint32_t thread;
    int64_t microseconds;
    int32_t code;
    int32_t result;
    int32_t messagesMade;
    int32_t callsMade;
    uint32_t nameLength;
    uint32_t flags;
};
static_assert(sizeof(RoomHead) == 40, "the head has no padding");
constexpr uint32_t kRoomNameCut = 1;
constexpr uint32_t kRoomMessagesTraced = 2;
constexpr uint32_t kRoomCallsTraced = 4;

inline uint8_t* PutBytes(uint8_t* at, const void* bytes, size_t size) {
    std::memcpy(at, bytes, size);
    return at + size;
}
template <typename T>
uint8_t* PutNumber(uint8_t* at, T value) {
    return PutBytes(at, &value, sizeof value);
}
inline const uint8_t* GetBytes(const uint8_t* at, void* bytes, size_t size) {
    std::memcpy(bytes, at, size);
    return at + size;
}
template <typename T>
const uint8_t* GetNumber(const uint8_t* at, T& value) {
    return GetBytes(at, &value, sizeof value);
}

// A text of at most `limit` bytes up to its NUL, after its length; read back into a zeroed
// buffer, it is what it was as far as the line shows it. Measured and copied by hand in one
// pass: the texts are short, and calls of the library's memchr and memcpy cost more.
template <typename Length>
uint8_t* PutText(uint8_t* at, const char* text, size_t limit) {
    uint8_t* bytes = at + sizeof(Length);
    size_t length = 0;
    while (length < limit && text[length] != '\0') {
        bytes[length] = static_cast<uint8_t>(text[length]);
        ++length;
    }
    PutNumber(at, static_cast<Length>(length));
    return bytes + length;
}
template <typename Length>
const uint8_t* GetText(const uint8_t* at, char* text) {
    Length length = 0;
    at = GetNumber(at, length);
    return GetBytes(at, text, length);
}

// ---- A library call ----

// A value with nothing in it (its bits, its real's bits and its text's first byte all zero)
// is left out: the line shows none, and it reads back as zero.
inline bool HasValue(const SimValue& value) {
    uint64_t real = 0;
    std::memcpy(&real, &value.real, sizeof real);
    return value.bits != 0 || real != 0 || value.text[0] != '\0';
}
inline uint8_t* PutValue(uint8_t* at, const SimValue& value) {
    at = PutNumber(at, value.bits);
    at = PutNumber(at, value.real);
    return PutText<uint8_t>(at, value.text, sizeof value.text);
}
inline const uint8_t* GetValue(const uint8_t* at, SimValue& value) {
    at = GetNumber(at, value.bits);
    at = GetNumber(at, value.real);
    return GetText<uint8_t>(at, value.text);
}

constexpr uint8_t kCallPassed = 1;
constexpr uint8_t kCallDelivered = 2;

inline uint8_t* PutCall(uint8_t* at, const TapCall& call) {
    const uint8_t values = static_cast<uint8_t>((HasValue(call.call.passed) ? kCallPassed : 0) |
                                                (HasValue(call.delivered) ? kCallDelivered : 0));
    at = PutNumber(at, values);
    at = PutNumber(at, call.call.ordinal);
    at = PutBytes(at, call.call.numbers, sizeof call.call.numbers);
    at = PutNumber(at, call.call.status);
    at = PutNumber(at, call.deliveredLength);
    at = PutText<uint16_t>(at, call.call.name, sizeof call.call.name);
    if (values & kCallPassed) at = PutValue(at, call.call.passed);
    if (values & kCallDelivered) at = PutValue(at, call.delivered);
    return at;
}
inline const uint8_t* GetCall(const uint8_t* at, TapCall& call) {
    uint8_t values = 0;
    at = GetNumber(at, values);
    at = GetNumber(at, call.call.ordinal);
    at = GetBytes(at, call.call.numbers, sizeof call.call.numbers);
    at = GetNumber(at, call.call.status);
    at = GetNumber(at, call.deliveredLength);
    at = GetText<uint16_t>(at, call.call.name);
    if (values & kCallPassed) at = GetValue(at, call.call.passed);
    if (values & kCallDelivered) at = GetValue(at, call.delivered);
    return at;
}

// ---- Bounds ----

constexpr size_t kPackedValueLimit = sizeof(uint32_t) + sizeof(double) + sizeof(uint8_t) + sizeof(SimValue::text);
constexpr size_t kPackedCallLimit =
    sizeof(uint8_t) + 7 * sizeof(int32_t) + sizeof(uint16_t) + sizeof(SimCall::name) + 2 * kPackedValueLimit;
// A message: its length, then its text; the front formats it in place, its NUL included.
constexpr size_t kPackedMessageLimit = sizeof(uint16_t) + kTraceMessageBytes;
constexpr size_t kPackedRequestLimit = sizeof(RoomHead) + kTraceNameLimit + 2 * kTraceRecordsLimit * kTraceRecordBytesLimit +
                                       kTraceMessagesLimit * kPackedMessageLimit + kTraceCallsLimit * kPackedCallLimit;
