// The trace writer on files kept in memory: the ring's bound, and a write that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <string>

#include "tools/trace/trace_writer.h"

namespace {

struct MemoryFile {
    std::string path;
    std::string bytes;
};

// The files, by path; appends fail once `room` bytes have been written in all, and wait
// while `holdAppends` is set (a writer's thread caught in the middle of a write).
struct Disk {
    std::mutex lock;
    std::map<std::string, std::string> files;
    size_t written = 0;
    size_t room = SIZE_MAX;
    std::atomic<bool> holdAppends{false};
    std::atomic<bool> appendHeld{false};
    std::atomic<int> closes{0};
};
Disk disk;

void* Create(const char* path) {
    std::lock_guard<std::mutex> hold(disk.lock);
    disk.files[path].clear();
    return new MemoryFile{path, ""};
}
bool Append(void* file, const char* bytes, size_t size) {
    while (disk.holdAppends) {
        disk.appendHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> hold(disk.lock);
    if (disk.written + size > disk.room) return false;
    disk.written += size;
    disk.files[static_cast<MemoryFile*>(file)->path].append(bytes, size);
    return true;
}
bool RewriteStart(void* file, const char* bytes, size_t size) {
    std::lock_guard<std::mutex> hold(disk.lock);
    std::string& text = disk.files[static_cast<MemoryFile*>(file)->path];
    if (text.size() < size) return false;
    text.replace(0, size, bytes, size);
    return true;
}
void Close(void* file) {
    delete static_cast<MemoryFile*>(file);
    ++disk.closes;
}
bool Remove(const char* path) {
    std::lock_guard<std::mutex> hold(disk.lock);
    disk.files.erase(path);
    return true;
}
const TraceFileOps kMemory{Create, Append, RewriteStart, Close, Remove};

void Trace(TraceWriter* writer, int requests) {
    for (int i = 0; i < requests; ++i) {
        TraceEntry* entry = TakeTraceSlot(writer);
        if (entry == nullptr) continue;
        entry->code = 5;
        entry->result = 0;
        std::memcpy(entry->name, "LEVEL", 5);
        entry->nameLength = 5;
        entry->callsTraced = true;
        entry->callsMade = 2;
        entry->calls[0].call.ordinal = 6;
        entry->calls[1].call.ordinal = 13;
        std::strcpy(entry->calls[1].call.name, "LEVEL");
        entry->calls[1].delivered.real = 3.25;
        HandTraceSlot(writer, entry);
    }
}

class TraceWriterTest : public testing::Test {
protected:
    void SetUp() override {
        disk.files.clear();
        disk.written = 0;
        disk.room = SIZE_MAX;
        disk.holdAppends = false;
        disk.appendHeld = false;
        disk.closes = 0;
        settings.folder = "mem/";
        settings.files = 3;
        settings.fileBytes = kTraceFileBytesMinimum;
        settings.queueSlots = 4096;
        settings.ops = &kMemory;
    }
    TraceSettings settings;
};

TEST_F(TraceWriterTest, TheRingKeepsTheNewestFilesWithinItsBound) {
    TraceWriter* writer = StartTraceWriter(settings);
    Trace(writer, 1000);  // well over three files' worth
    StopTraceWriter(writer);
    FreeTraceWriter(writer);
    ASSERT_EQ(disk.files.size(), 3u);
    size_t total = 0;
    for (const auto& file : disk.files) {
        EXPECT_LE(file.second.size(), settings.fileBytes) << file.first;
        total += file.second.size();
    }
    EXPECT_LE(total, size_t{3} * settings.fileBytes);
    // The oldest went first: the three kept are the last ones begun, and the newest ends with
    // the last request.
    const std::string newest = disk.files.rbegin()->second;
    EXPECT_NE(newest.find("\"seq\":1000,"), std::string::npos);
    EXPECT_EQ(disk.files.count("mem/trace-000001.jsonl"), 0u);
    // Every line of a kept file is whole and readable.
    for (const auto& file : disk.files) {
        size_t start = 0;
        while (start < file.second.size()) {
            const size_t end = file.second.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const TraceLine line = ParseTraceLine(file.second.substr(start, end - start));
            EXPECT_TRUE(line.kind == TraceLineKind::Request || line.kind == TraceLineKind::Header) << line.text;
            start = end + 1;
        }
    }
}

TEST_F(TraceWriterTest, AFailedWriteStopsTheTraceAndTheHeaderSaysSo) {
    disk.room = 5000;
    TraceWriter* writer = StartTraceWriter(settings);
    Trace(writer, 200);
    StopTraceWriter(writer);
    EXPECT_TRUE(TraceWriterFailed(writer));
    // Once stopped, requests are no longer taken: the host's requests go on untraced.
    EXPECT_EQ(TakeTraceSlot(writer), nullptr);
    FreeTraceWriter(writer);
    ASSERT_EQ(disk.files.size(), 1u);
    const std::string& text = disk.files.begin()->second;
    EXPECT_LE(text.size(), 5000u);
    const TraceLine header = ParseTraceLine(text.substr(0, text.find('\n')));
    EXPECT_EQ(header.kind, TraceLineKind::Note);
    EXPECT_NE(header.text.find("trace stopped at "), std::string::npos) << header.text;
    EXPECT_NE(header.text.find("write failed (disk full?)"), std::string::npos) << header.text;
}

TEST_F(TraceWriterTest, AFullQueueLosesRequestsAndANoteCountsThem) {
    settings.queueSlots = 2;
    TraceWriter* writer = StartTraceWriter(settings);
    TraceEntry* first = TakeTraceSlot(writer);
    TraceEntry* second = TakeTraceSlot(writer);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(TakeTraceSlot(writer), nullptr);  // never waits
    EXPECT_EQ(TakeTraceSlot(writer), nullptr);
    for (TraceEntry* entry : {first, second}) {
        entry->code = 2;
        entry->callsMade = 0;
        HandTraceSlot(writer, entry);
    }
    StopTraceWriter(writer);
    FreeTraceWriter(writer);
    const std::string& text = disk.files.begin()->second;
    EXPECT_NE(text.find("{\"lost\":2,"), std::string::npos) << text;
}

// The end of the process drains the queue on its own thread. Under Wine the writer's thread
// may still be running then: the files are taken over only once it has let go of them, so
// each request is written once and the file closed once, whoever writes it.
size_t RequestsWritten() {
    const std::string line = "{\"seq\":";
    std::lock_guard<std::mutex> hold(disk.lock);
    size_t count = 0;
    for (const auto& file : disk.files) {
        for (size_t at = file.second.find(line); at != std::string::npos; at = file.second.find(line, at + 1)) ++count;
    }
    return count;
}
template <typename Condition>
bool Within2s(Condition condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}
TraceWriter* drainedWriters[2];  // drained writers are never freed (their thread may run on)

TEST_F(TraceWriterTest, AtTheEndAnIdleThreadLeavesTheQueueToTheDrain) {
    settings.fileBytes = 1u << 20;  // one file
    TraceWriter* writer = drainedWriters[0] = StartTraceWriter(settings);
    Trace(writer, 50);
    DrainTraceWriter(writer);
    EXPECT_EQ(RequestsWritten(), 50u);
    EXPECT_EQ(disk.closes, 1);
}

TEST_F(TraceWriterTest, AtTheEndAThreadCaughtWritingKeepsTheFiles) {
    settings.fileBytes = 1u << 20;
    TraceWriter* writer = drainedWriters[1] = StartTraceWriter(settings);
    disk.holdAppends = true;
    Trace(writer, 10);
    ASSERT_TRUE(Within2s([] { return disk.appendHeld.load(); }));
    DrainTraceWriter(writer);  // gives up: the thread holds the files
    EXPECT_EQ(disk.closes, 0);
    disk.holdAppends = false;  // the thread goes on, writes the rest and closes
    EXPECT_TRUE(Within2s([] { return disk.closes == 1; }));
    EXPECT_EQ(RequestsWritten(), 10u);
}

TEST(TraceFormat, ALineReadsBackAsItWasWritten) {
    TraceEntry entry{};
    entry.sequence = 7;
    entry.code = 5;
    entry.result = 1;
    const char name[] = "T\"\\\xE9[3]";
    std::memcpy(entry.name, name, sizeof name - 1);
    entry.nameLength = sizeof name - 1;
    entry.before[0].bytes[0] = 0xAB;
    entry.after[1].bytes[79] = 0x01;
    entry.callsTraced = true;
    entry.callsMade = 1;
    entry.calls[0].call.ordinal = 21;
    entry.calls[0].call.numbers[0] = 1;
    entry.calls[0].call.numbers[1] = -3;
    entry.calls[0].call.status = -2005;
    entry.calls[0].delivered.real = 0.1;
    entry.messagesTraced = true;
    entry.messagesMade = 1;
    std::strcpy(entry.messages[0], "QorBVN: read failed");
    const TraceLine line = ParseTraceLine(FormatTraceLine(entry));
    ASSERT_EQ(line.kind, TraceLineKind::Request) << line.text;
    const TraceRequest& request = line.request;
    EXPECT_EQ(request.sequence, 7u);
    EXPECT_EQ(request.name, std::string(name));
    ASSERT_EQ(request.records.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(request.records[0].before[0]), 0xABu);
    EXPECT_EQ(request.records[1].after[79], '\x01');
    EXPECT_TRUE(request.callsTraced);
    ASSERT_EQ(request.calls.size(), 1u);
    EXPECT_EQ(request.calls[0].call.numbers[1], -3);
    EXPECT_EQ(request.calls[0].call.status, -2005);
    EXPECT_EQ(request.calls[0].delivered.real, 0.1);
    EXPECT_EQ(request.messages, std::vector<std::string>{"QorBVN: read failed"});
}

}  // namespace
