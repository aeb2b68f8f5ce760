#pragma once

// The trace's writer: requests handed over by the host's threads go into a queue of fixed
// size and are written by a thread of the writer's own into a ring of files in one folder.
// The queue keeps each request packed, in only the bytes it needs. Handing a request over
// never waits for the disk: when the queue is full the request is counted as lost, and a
// note line says how many. The folder never holds more than files * fileBytes bytes of
// trace: a new file is begun when the next line would not fit, and the oldest is deleted
// when there would be more than `files`. A write that fails (a full disk) stops the trace
// for good; the header line of the file in hand, rewritten in place (it needs no room),
// then says so.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/trace/trace_format.h"

// How the writer reaches the files: the system's (stdio), or a test's.
struct TraceFileOps {
    void* (*create)(const char* path);  // a new empty file for writing, or null
    bool (*append)(void* file, const char* bytes, size_t size);
    bool (*rewriteStart)(void* file, const char* bytes, size_t size);  // over the file's first bytes
    void (*close)(void* file);
    bool (*remove)(const char* path);  // false: the file is still there
};
const TraceFileOps& SystemTraceFileOps();

struct TraceSettings {
    std::string folder;  // with a trailing separator
    uint32_t files = 8;
    uint32_t fileBytes = 8u << 20;
    uint32_t queueBytes = 512u << 10;  // rounded up to a power of two, at least kTraceRoomBytes
    const TraceFileOps* ops = nullptr;  // null: the system's
};
// The smallest file the settings may ask for: a header and the longest request line fit.
constexpr uint32_t kTraceFileBytesMinimum = 32u << 10;

struct TraceWriter;

// Begins a writer and its thread; the settings are taken as given (the caller bounds them).
TraceWriter* StartTraceWriter(const TraceSettings& settings);

// The room a request takes in the queue until it is handed over: enough for the largest
// request. Once handed over it keeps only what the request filled.
constexpr uint32_t kTraceRoomBytes = 8192;

// Where a request's room is in the queue.
struct TraceTicket {
    bool taken;         // false: the queue is full or the trace has stopped; nothing to hand over
    uint32_t at;        // the room's first byte, counted from the queue's start
    uint32_t requests;  // requests taken so far, this one included
};

// The host's threads, around each request: room in the queue taken as the request begins,
// then the request handed over once it has ended (its `sequence` is not read: requests are
// numbered in the order their rooms were taken, and written in that order).
TraceTicket TakeTraceRoom(TraceWriter* writer);
void HandTraceRequest(TraceWriter* writer, TraceTicket ticket, const TraceEntry& entry);
// Or packed in place as it goes (trace_room.h): the room's kTraceRoomBytes, then handed over
// with the bytes packed, its head included.
uint8_t* TraceRoomBytes(TraceWriter* writer, TraceTicket ticket);
void HandTraceRoom(TraceWriter* writer, TraceTicket ticket, uint32_t packed);

// Writes what is queued and ends the writer's thread (at the end of the process).
void StopTraceWriter(TraceWriter* writer);
// Lets a stopped writer go (the front keeps its writer until the process ends).
void FreeTraceWriter(TraceWriter* writer);
// Whether the writer has stopped on a failed write.
bool TraceWriterFailed(const TraceWriter* writer);
// At the end of the process where the system has already ended the writer's thread
// (Windows): writes what is queued on the calling thread.
void DrainTraceWriter(TraceWriter* writer);
