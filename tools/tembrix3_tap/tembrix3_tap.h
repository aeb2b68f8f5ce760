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
// The calling thread's log: the calls made on this thread since it first called or since
// the last clear (its newest 64 are kept). Each thread sees only its own calls, so a call
// belongs to whatever that thread was doing when it made it.
// TapGetCall answers 0, or -2003 for a position outside 0 .. TapCallCount() - 1. A call's
// texts end at their NUL; what lies after it is not defined.
TAP_API int32_t TapCallCount(void);
TAP_API int32_t TapGetCall(int32_t position, struct TapCall* call);
TAP_API void TapClearLog(void);
// Copies the calling thread's kept calls, oldest first, into calls (at most capacity of
// them), clears its log and answers how many calls were made since the last clear: more
// than were copied when some were not kept or did not fit. Each text is copied up to its
// NUL; the bytes after it are left as they were.
TAP_API int32_t TapTakeCalls(struct TapCall* calls, int32_t capacity);
// The same for the field trace: packs the kept calls (at most capacity of them) straight
// into a request's room in the trace's queue, as tools/trace/trace_room.h lays them out,
// and sets packedBytes to the bytes written.
TAP_API int32_t TapPackCalls(uint8_t* out, int32_t capacity, int32_t* packedBytes);

#ifdef __cplusplus
}
#endif
