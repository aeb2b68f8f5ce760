// A library's own thread slot on Windows.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "tools/modules/thread_slot.h"

static_assert(offsetof(TEB, TlsSlots) == 0xE10, "the thread block's TLS slots");

uint32_t threadSlotIndex = TLS_OUT_OF_INDEXES;

namespace {

// The slot is the library's while it is loaded: taken as it loads, given back (and so
// emptied on every thread) as it unloads. None left: every read answers null.
struct Slot {
    Slot() { threadSlotIndex = TlsAlloc(); }
    ~Slot() {
        const uint32_t index = threadSlotIndex;
        threadSlotIndex = TLS_OUT_OF_INDEXES;
        if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    }
} slot;

}  // namespace

void* ThreadSlotPastBlock() {
    if (threadSlotIndex == TLS_OUT_OF_INDEXES) return nullptr;
    const DWORD error = GetLastError();
    void* value = TlsGetValue(threadSlotIndex);
    SetLastError(error);
    return value;
}

void SetThreadSlot(void* value) {
    if (threadSlotIndex == TLS_OUT_OF_INDEXES) return;
    const DWORD error = GetLastError();
    TlsSetValue(threadSlotIndex, value);
    SetLastError(error);
}
