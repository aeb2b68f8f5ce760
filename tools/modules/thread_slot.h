#pragma once

// A pointer of the calling thread's own for the library that links this, null until set on
// the thread: the system's thread storage, read in a few nanoseconds (MinGW emulates C++
// thread storage at some 20 ns an access). One file per platform (thread_slot_windows.cpp,
// thread_slot_posix.cpp); on Windows the read is here, inline. Neither touches the thread's
// last error.

#if defined(_WIN32)
#include <cstddef>
#include <cstdint>

// The library's TLS index, taken as it loads; 0xFFFFFFFF (none) until then or when none was left.
extern uint32_t threadSlotIndex;
// The slot of an index past the thread's own block (64 and up), through TlsGetValue.
void* ThreadSlotPastBlock();

inline void* ThreadSlot() {
    if (threadSlotIndex >= 64) return ThreadSlotPastBlock();
    // The thread block's TlsSlots (at 0xE10 on 32-bit Windows), read as TlsGetValue reads
    // it, without the call and without clearing the last error as TlsGetValue does.
    constexpr size_t kTlsSlots = 0xE10;
    void* value = nullptr;
    __asm__("movl %%fs:(%1), %0" : "=r"(value) : "r"(kTlsSlots + threadSlotIndex * sizeof(void*)));
    return value;
}
#else
void* ThreadSlot();
#endif

void SetThreadSlot(void* value);

// The calling thread's own T, found through the slot; noted there at the thread's first call.
template <typename T>
T& ThisThreads() {
    void* noted = ThreadSlot();
    if (noted != nullptr) return *static_cast<T*>(noted);
    thread_local T own;
    SetThreadSlot(&own);
    return own;
}
