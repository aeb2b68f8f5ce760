/*
 * Lists the simulated library's statuses once, as an X-macro table whose rows carry a constant
 * name, its value, a meaning and the functions that return it. The table is then expanded into
 * int32_t constants in namespace sim_status. Rows whose value names a kStatus… constant from
 * dataexchange/tembrix3.h follow that header's value. The other rows are literal numbers: 0 and
 * negatives from -2001 to -2010. Another user can expand SIM_STATUSES with a macro of its own to
 * reach the meaning and returned-by strings, which the expansion here drops.
 */
#pragma once

#include <cstdint>

#include "dataexchange/tembrix3.h"

// Every status the simulated library returns, what it means and which functions return it.
// docs/tembrix3-simulator.md shows the same table; a unit test holds the two together.
// The statuses the driver acts on keep the driver's own constants.
//
// X(constant, status, meaning, returned by)
#define SIM_STATUSES(X)                                                                              \
    X(kOk, 0, "the call did what it was asked", "every function")                                    \
    X(kWordOnByte, kStatusWordOnByteTag, "a Word function met a byte tag",                           \
      "Read/WriteTagWord, Read/WriteArrayWord")                                                      \
    X(kNoSuchTag, -2001,                                                                             \
      "no tag of that name (never defined, removed while inactive, or given up after removal), "    \
      "or a null name",                                                                              \
      "the tag and array functions, Activate/DeactivateTag, Sim* by name")                           \
    X(kWrongType, -2002, "the function's type does not serve the tag's type",                        \
      "the tag and array read/write functions")                                                      \
    X(kOutOfRange, -2003,                                                                            \
      "an argument out of range: element index outside the array, count not last - first + 1, "    \
      "flags first/count not 1, text capacity below 1, null value pointer, log position",           \
      "array functions, Read/WriteTagFlags, ReadTagText, SimSetValue, SimGetValue, SimGetCall")      \
    X(kNotActive, -2004, "the tag exists but was never activated", "reads, writes, DeactivateTag")   \
    X(kDeactivated, kStatusTagDeactivated, "the tag was deactivated while active; until ActivateTag", \
      "reads, writes, DeactivateTag")                                                                \
    X(kWrongShape, -2006, "array function on a scalar tag, or tag function on an array",             \
      "the tag and array read/write functions")                                                      \
    X(kRemoved, kStatusTagRemoved,                                                                   \
      "the tag was removed while active; the name answers -2007 until DeactivateTag gives it up "   \
      "or SimDefineTag defines it again",                                                            \
      "reads, writes, DeactivateTag (which gives the name up), SimSetTagActive")                     \
    X(kTextTooLong, -2008,                                                                           \
      "text does not fit: ReadTagText delivers the text cut to capacity - 1; WriteTagText with "    \
      "length above 95 or below 0 stores nothing",                                                   \
      "ReadTagText, WriteTagText")                                                                   \
    X(kNoDataDirectory, kStatusNoDataDirectory, "the library's data directory is not configured",    \
      "ActivateTag")                                                                                 \
    X(kBadDefinition, -2010,                                                                         \
      "a definition the store cannot hold (type outside 0..7, count below 0 or above 65536, text "  \
      "or flags array, empty name, index range beyond 32 bits)",                                     \
      "SimDefineTag")

namespace sim_status {
// Only the first two columns are used here, so meaning and returnedBy are discarded, yet every row
// must still give all four arguments or the expansion fails to compile.
#define SIM_STATUS_CONSTANT(constant, status, meaning, returnedBy) constexpr int32_t constant = status;
// Each row becomes one constant, for example kNoSuchTag = -2001 and kWordOnByte =
// kStatusWordOnByteTag, reached as sim_status::kNoSuchTag since the expansion sits inside the
// namespace.
SIM_STATUSES(SIM_STATUS_CONSTANT)
#undef SIM_STATUS_CONSTANT
}  // namespace sim_status
