#pragma once

// A pointer of the calling thread's own for the library that links this, null until set on
// the thread: the system's thread storage, read in a few nanoseconds (MinGW emulates C++
// thread storage at some 20 ns an access). One file per platform (thread_slot_windows.cpp,
// thread_slot_posix.cpp). Neither touches the thread's last error.
void* ThreadSlot();
void SetThreadSlot(void* value);
