#pragma once

#include <cstddef>
#include <cstdint>

#include "dataexchange/tembrix3_functions.h"
#include "common/calling_convention.h"

// Brevanost's data-exchange library, Tembrix3.dll, imported by ordinal (the functions and
// their ordinals: tembrix3_functions.h). Every function takes its arguments on the stack,
// removes them itself and answers a signed 32-bit status, 0 for success.

// Statuses the driver acts on.
constexpr int32_t kStatusWordOnByteTag = -2000;    // a Word function met a byte tag: retry as Byte
constexpr int32_t kStatusTagDeactivated = -2005;   // the tag went inactive: re-activate it
constexpr int32_t kStatusTagRemoved = -2007;       // the tag went away: re-activate it
constexpr int32_t kStatusNoDataDirectory = -2009;  // ActivateTag without the library's directory

extern "C" {
#define TEMBRIX3_DECLARE(ordinal, name, shape, type, bytes) \
    int32_t QOR_WINAPI name TEMBRIX3_PARAMETERS_##shape(type);
TEMBRIX3_FUNCTIONS(TEMBRIX3_DECLARE)
#undef TEMBRIX3_DECLARE
}

// The stack bytes of an argument list: every argument takes whole 32-bit slots.
template <typename Signature>
struct Tembrix3StackBytes;
template <typename... Arguments>
struct Tembrix3StackBytes<void(Arguments...)> {
    static constexpr size_t value = (size_t{0} + ... + ((sizeof(Arguments) + 3) / 4 * 4));
};
#define TEMBRIX3_CHECK_BYTES(ordinal, name, shape, type, bytes)                                     \
    static_assert(Tembrix3StackBytes<void TEMBRIX3_PARAMETERS_##shape(type)>::value == (bytes), \
                  #name ": stack bytes do not match its arguments");
TEMBRIX3_FUNCTIONS(TEMBRIX3_CHECK_BYTES)
#undef TEMBRIX3_CHECK_BYTES
