// The trace writer on files kept in memory: the ring's bound, and a write that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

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
    std::atomic<bool> slowAppends{false};  // a writer's thread that works on, slowly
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
    if (disk.slowAppends) std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

TraceEntry ReadOfLevel() {
    TraceEntry entry{};
    entry.code = 5;
    entry.result = 0;
    std::memcpy(entry.name, "LEVEL", 5);
    entry.nameLength = 5;
    entry.callsTraced = true;
    entry.callsMade = 2;
    entry.calls[0].call.ordinal = 6;
    entry.calls[1].call.ordinal = 13;
    std::strcpy(entry.calls[1].call.name, "LEVEL");
    entry.calls[1].delivered.real = 3.25;
    return entry;
}

void Trace(TraceWriter* writer, int requests) {
    const TraceEntry entry = ReadOfLevel();
    for (int i = 0; i < requests; ++i) {
        const TraceTicket ticket = TakeTraceRoom(writer);
        if (ticket.taken) HandTraceRequest(writer, ticket, entry);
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
        disk.slowAppends = false;
        disk.closes = 0;
        settings.folder = "mem/";
        settings.files = 3;
        settings.fileBytes = kTraceFileBytesMinimum;
        settings.queueBytes = 1u << 20;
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
    EXPECT_FALSE(TakeTraceRoom(writer).taken);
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
    settings.queueBytes = 2 * kTraceRoomBytes;  // room for two requests in flight
    TraceWriter* writer = StartTraceWriter(settings);
    const TraceTicket first = TakeTraceRoom(writer);
    const TraceTicket second = TakeTraceRoom(writer);
    ASSERT_TRUE(second.taken);
    EXPECT_FALSE(TakeTraceRoom(writer).taken);  // never waits
    EXPECT_FALSE(TakeTraceRoom(writer).taken);
    TraceEntry entry{};
    entry.code = 2;
    for (const TraceTicket& ticket : {first, second}) HandTraceRequest(writer, ticket, entry);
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
TraceWriter* drainedWriters[3];  // drained writers are never freed (their thread may run on)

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

TEST_F(TraceWriterTest, AtTheEndAThreadStillWritingIsWaitedFor) {
    // Under Wine the writer's thread runs on while the process cleans up: as long as it gets
    // on, the end waits for it (here some 200 ms, longer than a stalled thread is given).
    settings.fileBytes = 1u << 20;
    TraceWriter* writer = drainedWriters[2] = StartTraceWriter(settings);
    disk.slowAppends = true;
    Trace(writer, 200);
    ASSERT_TRUE(Within2s([] { return RequestsWritten() > 0; }));
    DrainTraceWriter(writer);
    EXPECT_EQ(RequestsWritten(), 200u);
    EXPECT_EQ(disk.closes, 1);
}

// The request lines of the files, in order, each with its newline.
std::vector<std::string> RequestLines() {
    std::vector<std::string> lines;
    for (const auto& file : disk.files) {
        size_t start = 0;
        for (size_t end = file.second.find('\n'); end != std::string::npos; end = file.second.find('\n', start)) {
            if (file.second.compare(start, 7, "{\"seq\":") == 0) lines.push_back(file.second.substr(start, end + 1 - start));
            start = end + 1;
        }
    }
    return lines;
}

// Takes room, waiting up to 2 s for the writer to make some where the queue is full.
TraceTicket TakeRoomWaiting(TraceWriter* writer) {
    TraceTicket ticket = TakeTraceRoom(writer);
    for (int tries = 0; !ticket.taken && tries < 2000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ticket = TakeTraceRoom(writer);
    }
    if (!ticket.taken) ADD_FAILURE() << "the queue stays full";
    return ticket;
}
// Hands a request over where room was taken.
void HandIfTaken(TraceWriter* writer, TraceTicket ticket, const TraceEntry& entry) {
    if (ticket.taken) HandTraceRequest(writer, ticket, entry);
}

// A request that fills every text to its limit, without a NUL where the line allows that.
TraceEntry LargestRequest(char fill) {
    TraceEntry entry{};
    entry.code = 5;
    entry.result = 1;
    entry.microseconds = 1797150000000000 + fill;
    entry.thread = 77;
    std::memset(entry.name, fill, kTraceNameLimit);
    entry.nameLength = kTraceNameLimit;
    entry.nameCut = true;
    for (size_t i = 0; i < kTraceRecordsLimit; ++i) {
        std::memset(entry.before[i].bytes, fill + 1, kTraceRecordBytesLimit);
        std::memset(entry.after[i].bytes, fill + 2, kTraceRecordBytesLimit);
    }
    entry.messagesTraced = true;
    entry.messagesMade = static_cast<int32_t>(kTraceMessagesLimit) + 2;
    for (auto& message : entry.messages) std::memset(message, fill + 3, kTraceMessageBytes - 1);
    entry.callsTraced = true;
    entry.callsMade = static_cast<int32_t>(kTraceCallsLimit) + 1;
    for (TapCall& call : entry.calls) {
        call.call.ordinal = 15;
        std::memset(call.call.name, fill + 4, sizeof call.call.name);
        call.call.numbers[3] = -fill;
        call.call.status = -2001;
        call.call.passed.bits = 0xFFFFFFFFu;
        call.call.passed.real = -0.0;
        std::memset(call.call.passed.text, fill + 5, sizeof call.call.passed.text);
        call.delivered.real = 1e300;
        std::memset(call.delivered.text, fill + 6, sizeof call.delivered.text);
        call.deliveredLength = 96;
    }
    return entry;
}

TEST_F(TraceWriterTest, RequestsOfEverySizeComeOutWholeAsTheQueueGoesRound) {
    settings.fileBytes = 1u << 20;
    settings.queueBytes = 2 * kTraceRoomBytes;  // the rooms go round many times, across the queue's end
    TraceWriter* writer = StartTraceWriter(settings);
    std::vector<TraceEntry> handed;
    for (char fill = 'a'; fill <= 'z'; ++fill) {
        TraceEntry small = ReadOfLevel();
        small.result = fill;
        const TraceEntry large = LargestRequest(fill);
        if (fill % 3 == 0) {
            // Two in flight: the first cannot give back what it did not fill.
            const TraceTicket first = TakeRoomWaiting(writer);
            const TraceTicket second = TakeRoomWaiting(writer);
            HandIfTaken(writer, second, large);
            HandIfTaken(writer, first, small);
            handed.push_back(small);
            handed.push_back(large);
        } else {
            for (const TraceEntry* entry : {&large, static_cast<const TraceEntry*>(&small)}) {
                HandIfTaken(writer, TakeRoomWaiting(writer), *entry);
                handed.push_back(*entry);
            }
        }
    }
    StopTraceWriter(writer);
    FreeTraceWriter(writer);
    // Each line is the very line of the request handed over, numbered in the order taken.
    const std::vector<std::string> written = RequestLines();
    ASSERT_EQ(written.size(), handed.size());
    for (size_t i = 0; i < handed.size(); ++i) {
        handed[i].sequence = i + 1;
        EXPECT_EQ(written[i], FormatTraceLine(handed[i])) << "request " << i + 1;
    }
}

// Threads taking rooms at once: each request comes out whole, with what its own thread gave
// it, numbered 1, 2, ... in the order of the file.
TEST_F(TraceWriterTest, RequestsOfThreadsAtOnceComeOutWholeAndInOrder) {
    settings.fileBytes = 4u << 20;
    settings.queueBytes = 64u << 10;
    TraceWriter* writer = StartTraceWriter(settings);
    constexpr int kThreads = 4;
    constexpr int kEach = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([writer, t] {
            TraceEntry entry = ReadOfLevel();
            entry.thread = static_cast<uint32_t>(100 + t);
            entry.callsMade = 1 + t;  // a size of its own for each thread
            for (int i = 0; i < kEach; ++i) {
                entry.result = i;
                for (int c = 0; c < entry.callsMade; ++c) entry.calls[c].call.numbers[0] = t * 1000 + i;
                HandIfTaken(writer, TakeRoomWaiting(writer), entry);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    StopTraceWriter(writer);
    FreeTraceWriter(writer);
    const std::vector<std::string> lines = RequestLines();
    ASSERT_EQ(lines.size(), size_t{kThreads * kEach});
    int next[kThreads] = {};
    for (size_t n = 0; n < lines.size(); ++n) {
        const TraceLine line = ParseTraceLine(lines[n]);
        ASSERT_EQ(line.kind, TraceLineKind::Request) << line.text;
        const TraceRequest& request = line.request;
        EXPECT_EQ(request.sequence, n + 1);
        const int t = static_cast<int>(request.thread) - 100;
        ASSERT_TRUE(t >= 0 && t < kThreads) << lines[n];
        EXPECT_EQ(request.result, next[t]++) << lines[n];  // each thread's requests in its own order
        ASSERT_EQ(request.calls.size(), static_cast<size_t>(1 + t)) << lines[n];
        for (const TapCall& call : request.calls) EXPECT_EQ(call.call.numbers[0], t * 1000 + request.result);
        EXPECT_EQ(request.name, "LEVEL");
    }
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
