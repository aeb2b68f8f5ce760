#pragma once

// What the concurrency test needs from the build it runs on.

#include <mutex>
#include <string>

#include "tests/support/checked_call.h"

// The driver's entry point: linked in on Linux, QorBVN.dll loaded on Windows.
QorMainFunction DriverEntry();

// Makes the data-exchange library ready for the tags of `threads` gate threads: the tags
// L<k> (long), B<k> (byte), A<k> (array of doubles) and T<k> (text); M<k> stays missing.
void PrepareLibrary(int threads);

// Held around every gate request when the library serves one caller at a time (the
// simulated Tembrix3 on Windows); null when the library stand-in is thread-safe.
std::mutex* LibraryLock();

// Makes a device of its own for each of `threads` serial threads, kept open for the whole
// test; PortFor(k) is its name as the channel stores it.
void PreparePorts(int threads);
std::string PortFor(int k);

// Routes the host's err to a count kept per thread (before any thread starts); the count of
// the calling thread since it last asked.
void CountMessages();
int TakeMessagesOfThisThread();
