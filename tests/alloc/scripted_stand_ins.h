#pragma once

#include <cstdint>

// Stand-ins that never allocate, for the allocation test: the data-exchange functions,
// defined in this program, so the driver's calls bind to them and not to the simulated
// library, which keeps its tags in standard containers. (The communications operations are
// the tests' FakeComm, which never allocates in a call either.)

// The next answers of the function at `ordinal`, in order; once they are used up it answers 0.
void ScriptLibrary(int32_t ordinal, int32_t first, int32_t second = 0);
// The same answers from every function.
void ScriptEveryFunction(int32_t first, int32_t second);
void ResetLibraryScript();
int32_t LibraryCalls();
