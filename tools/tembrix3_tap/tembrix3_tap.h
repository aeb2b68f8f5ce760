#pragma once

// The recording tap: a Tembrix3 library that sits in front of the real one. It forwards each
// of the 31 functions with the caller's own arguments to the real library (by ordinal on
// Windows, by name on Linux), hands its status back unchanged and logs the call the way the
// simulated library logs its calls. Exported by name (C linkage) beside the 31 functions.

#include <stdint.h>

#include "dataexchange/tembrix3_calls.h"

#if defined(_WIN32)
#if defined(TEMBRIX3_TAP_BUILDING)
#define TAP_API __declspec(dllexport)
#else
#define TAP_API __declspec(dllimport)
#endif
#else
#define TAP_API __attribute__((visibility("default")))
#endif

// What a function answers while no real library is bound.
#define TAP_STATUS_NOT_BOUND (-2999)

#ifdef __cplusplus
extern "C" {
#endif

// Loads the real library by its full path and finds all 31 functions in it. 0 on success;
// otherwise non-zero with the reason (which file, what was missing) in reason, and the
// previous binding, if any, kept.
TAP_API int32_t TapBind(const char* path, char* reason, int32_t capacity);
// Lets the real library go; the functions answer TAP_STATUS_NOT_BOUND again. Call it before
// unloading the tap, so that the real library unloads with it.
TAP_API void TapUnbind(void);
// The path bound, or "" before binding.
TAP_API const char* TapBoundPath(void);
// The log of calls since loading or the last clear (the newest 4096 are kept).
// TapGetCall answers 0, or -2003 for a position outside 0 .. TapCallCount() - 1.
TAP_API int32_t TapCallCount(void);
TAP_API int32_t TapGetCall(int32_t position, struct TapCall* call);
TAP_API void TapClearLog(void);

#ifdef __cplusplus
}
#endif
