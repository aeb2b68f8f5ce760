// A library's own thread slot on Linux: the C++ runtime's thread storage is the system's.
#include "tools/modules/thread_slot.h"

namespace {
thread_local void* slot = nullptr;
}  // namespace

void* ThreadSlot() { return slot; }
void SetThreadSlot(void* value) { slot = value; }
