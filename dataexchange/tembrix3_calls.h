#pragma once

// The calls of the data-exchange library as the simulated library and the recording tap log
// them, and the store's tag types and values they carry. The simulator's control interface,
// the tap, qorhost and the tests share these records; call_description.h shows them as text.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Tag types of the store.
enum SimTagType {
    SimTagByte = 0,
    SimTagWord = 1,
    SimTagShort = 2,
    SimTagDword = 3,
    SimTagLong = 4,
    SimTagDouble = 5,
    SimTagFlags = 6,
    SimTagText = 7,
};

// A value as the store keeps it: integer types in bits (low 8, 16 or 32 bits used),
// doubles in real, text in text (NUL-terminated).
struct SimValue {
    uint32_t bits;
    double real;
    char text[96];
};

// One call of one of the library's functions, as the library received it.
struct SimCall {
    int32_t ordinal;       // the function called, by ordinal (tembrix3_functions.h)
    char name[400];        // the name text passed (cut to fit, NUL-terminated)
    int32_t numbers[4];    // numeric arguments in order (count, index, index, capacity, length...)
    SimValue passed;       // the value a write handed over
    int32_t status;        // what the call returned
};

// One forwarded call: the call as the simulated library logs it, and what a read left in
// the caller's storage after the real library returned (scalar, flags, an array's first
// element, text cut to 95 bytes). Zero for functions that deliver nothing.
struct TapCall {
    SimCall call;
    SimValue delivered;
    int32_t deliveredLength;  // ReadTagText: the length the library reported
};

#ifdef __cplusplus
}
#endif
