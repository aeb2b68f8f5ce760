#pragma once

// Control interface of the simulated data-exchange library: for tests and the host bench
// only. The driver never calls it. Exported by name (C linkage) from the simulated
// Tembrix3 library on both builds, beside the library's functions at their ordinals.
//
// Every status the simulated library returns: tembrix3_statuses.h (and
// docs/tembrix3-simulator.md); any function also answers whatever SimInjectStatus set for it.
//
// Checks run in the order of the statuses' table for each call: name (-2001/-2007), activity
// (-2004/-2005), shape (-2006), type (-2000/-2002), arguments (-2003), text length (-2008).
// ScanActiveTags answers 0 unless a status is injected. ActivateTag of an active tag answers 0.
// Names are compared exactly: "TANK[4]" is not the tag TANK. Single-threaded.

#include <stdint.h>

#include "dataexchange/tembrix3_calls.h"

#if defined(_WIN32)
#if defined(TEMBRIX3_SIM_BUILDING)
#define SIM_API __declspec(dllexport)
#else
#define SIM_API __declspec(dllimport)
#endif
#else
#define SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Forget every tag, injection and logged call; the data directory counts as configured.
SIM_API void SimReset(void);
// Whether the library's data directory is configured; ActivateTag answers -2009 when not.
SIM_API void SimSetDataDirectory(int configured);
// Define a tag (not yet active). elementCount 0: a scalar; otherwise an array whose
// elements are firstIndex .. firstIndex + elementCount - 1. Returns 0 or a status.
SIM_API int32_t SimDefineTag(const char* name, int32_t type, int32_t firstIndex, int32_t elementCount);
// Remove a tag; a tag removed while active answers -2007 to reads and writes of the name.
SIM_API int32_t SimRemoveTag(const char* name);
// Store or fetch the value of a tag (index ignored for scalars). Returns 0 or a status.
SIM_API int32_t SimSetValue(const char* name, int32_t index, const SimValue* value);
SIM_API int32_t SimGetValue(const char* name, int32_t index, SimValue* value);
// The next `count` calls of the function at `ordinal` return `status` without touching the
// store; when `delivered` is not null a read among them delivers that value all the same
// (into the first element of an array read). Injections for one function queue up in order;
// a count of 0 or less drops those still pending for it.
SIM_API void SimInjectStatus(int32_t ordinal, int32_t status, int32_t count, const SimValue* delivered);
// The log of calls made since the last reset or clear (the newest 4096 are kept).
// SimGetCall answers 0, or -2003 for a position outside 0 .. SimCallCount() - 1.
SIM_API int32_t SimCallCount(void);
SIM_API int32_t SimGetCall(int32_t position, SimCall* call);
SIM_API void SimClearLog(void);
// Make a tag active (as ActivateTag does, data directory or not) or deactivate it as another
// client would (active 0: an active tag then answers -2005). Not logged. Returns 0 or a status.
SIM_API int32_t SimSetTagActive(const char* name, int32_t active);
// The name of the function at an ordinal ("ReadTagWord"), or null.
SIM_API const char* SimFunctionName(int32_t ordinal);

#ifdef __cplusplus
}
#endif
