// A library's own thread slot on Windows.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "tools/modules/thread_slot.h"

namespace {

// The slot is the library's while it is loaded: taken as it loads, given back (and so
// emptied on every thread) as it unloads. None left: every read answers null.
struct Slot {
    DWORD index = TlsAlloc();
    ~Slot() {
        if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    }
} slot;

}  // namespace

// Read from the thread's own block where the slot lies there (the first 64 do), as
// TlsGetValue does, but leaving the caller's last error as it was: TlsGetValue clears it.
void* ThreadSlot() {
    if (slot.index < 64) {
        void* value = nullptr;
        const size_t at = offsetof(TEB, TlsSlots) + slot.index * sizeof(void*);
        __asm__("movl %%fs:(%1), %0" : "=r"(value) : "r"(at));
        return value;
    }
    if (slot.index == TLS_OUT_OF_INDEXES) return nullptr;
    const DWORD error = GetLastError();
    void* value = TlsGetValue(slot.index);
    SetLastError(error);
    return value;
}

void SetThreadSlot(void* value) {
    if (slot.index == TLS_OUT_OF_INDEXES) return;
    const DWORD error = GetLastError();
    TlsSetValue(slot.index, value);
    SetLastError(error);
}
