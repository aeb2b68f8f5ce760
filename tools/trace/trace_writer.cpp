#include "tools/trace/trace_writer.h"

#include <chrono>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/trace/trace_room.h"

namespace {

int64_t NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- The system's files, through stdio ----

void* Create(const char* path) { return std::fopen(path, "wb"); }
bool Append(void* file, const char* bytes, size_t size) {
    std::FILE* stream = static_cast<std::FILE*>(file);
    return std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
}
bool RewriteStart(void* file, const char* bytes, size_t size) {
    std::FILE* stream = static_cast<std::FILE*>(file);
    std::clearerr(stream);
    if (std::fseek(stream, 0, SEEK_SET) != 0) return false;
    const bool written = std::fwrite(bytes, 1, size, stream) == size && std::fflush(stream) == 0;
    std::fseek(stream, 0, SEEK_END);
    return written;
}
void Close(void* file) { std::fclose(static_cast<std::FILE*>(file)); }
bool Remove(const char* path) { return std::remove(path) == 0; }

const TraceFileOps kSystemOps{Create, Append, RewriteStart, Close, Remove};

// The numbers of the trace files already in the folder (an earlier run's).
std::vector<uint32_t> NumbersInFolder(const std::string& folder) {
    std::vector<uint32_t> numbers;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        unsigned number = 0;
        char end = 0;
        if (std::sscanf(name.c_str(), "trace-%6u.jsonl%c", &number, &end) == 1 && name == TraceFileName(number)) {
            numbers.push_back(number);
        }
    }
    return numbers;
}

}  // namespace

constexpr int kNobody = 0;
constexpr int kWriterThread = 1;
constexpr int kProcessEnd = 2;
// The end of the process waits for the writer's thread to let go of the files while it still
// writes (under Wine it runs on for a while); a thread that has written nothing for 100 ms
// was ended in the middle of a write (Windows ends it before the clean-up) and never lets go.
constexpr int kDrainIdleTries = 50;    // 2 ms apart
constexpr int kDrainMostTries = 5000;  // 10 s at the most

namespace {

// ---- A request packed into the queue (trace_room.h) ----

// Rooms begin on a cache line of their own; a flag for each unit says that a room handed
// over begins there.
struct alignas(64) Unit {
    uint8_t bytes[64];
};
constexpr uint32_t kUnitBytes = sizeof(Unit);

static_assert(kPackedRequestLimit <= kTraceRoomBytes, "the largest request does not fit its room");
static_assert(kTraceRoomBytes % kUnitBytes == 0, "rooms are whole units");

int32_t Kept(int32_t made, size_t limit) {
    return made < 0 ? 0 : made < static_cast<int32_t>(limit) ? made : static_cast<int32_t>(limit);
}

uint8_t* PutRecords(uint8_t* at, const TraceRecords& records, const TraceBytes* bytes) {
    for (uint8_t i = 0; i < records.count; ++i) at = PutBytes(at, bytes[i].bytes, TraceRecordSize(records.kinds[i]));
    return at;
}
const uint8_t* GetRecords(const uint8_t* at, const TraceRecords& records, TraceBytes* bytes) {
    for (uint8_t i = 0; i < records.count; ++i) at = GetBytes(at, bytes[i].bytes, TraceRecordSize(records.kinds[i]));
    return at;
}

// Packs a request noted whole into its room; answers where it ended.
uint8_t* PackRequest(const TraceEntry& entry, uint8_t* room) {
    const TraceRecords records = TraceRecordsOf(entry.code);
    const bool gate = records.count > 0 && records.kinds[0] == TraceRecordKind::Gate;
    RoomHead head{};
    head.nameLength = gate ? entry.nameLength : 0;
    head.flags = static_cast<uint32_t>((gate && entry.nameCut ? kRoomNameCut : 0) |
                                      (entry.messagesTraced ? kRoomMessagesTraced : 0) |
                                      (entry.callsTraced ? kRoomCallsTraced : 0));
    head.microseconds = entry.microseconds;
    head.thread = entry.thread;
    head.code = entry.code;
    head.result = entry.result;
    head.messagesMade = entry.messagesMade;
    head.callsMade = entry.callsMade;
    uint8_t* at = PutBytes(room, &head, sizeof head);
    at = PutBytes(at, entry.name, head.nameLength);
    at = PutRecords(at, records, entry.before);
    if (entry.messagesTraced) {
        for (int32_t i = 0; i < Kept(entry.messagesMade, kTraceMessagesLimit); ++i) {
            at = PutText<uint16_t>(at, entry.messages[i], kTraceMessageBytes);
        }
    }
    at = PutRecords(at, records, entry.after);
    for (int32_t i = 0; i < Kept(entry.callsMade, kTraceCallsLimit); ++i) at = PutCall(at, entry.calls[i]);
    return at;
}

void UnpackRequest(const uint8_t* room, TraceEntry& entry) {
    entry = TraceEntry{};
    RoomHead head{};
    const uint8_t* at = GetBytes(room, &head, sizeof head);
    entry.nameLength = static_cast<uint16_t>(head.nameLength);
    entry.nameCut = (head.flags & kRoomNameCut) != 0;
    entry.messagesTraced = (head.flags & kRoomMessagesTraced) != 0;
    entry.callsTraced = (head.flags & kRoomCallsTraced) != 0;
    entry.microseconds = head.microseconds;
    entry.thread = head.thread;
    entry.code = head.code;
    entry.result = head.result;
    entry.messagesMade = head.messagesMade;
    entry.callsMade = head.callsMade;
    at = GetBytes(at, entry.name, head.nameLength);
    const TraceRecords records = TraceRecordsOf(entry.code);
    at = GetRecords(at, records, entry.before);
    if (entry.messagesTraced) {
        for (int32_t i = 0; i < Kept(entry.messagesMade, kTraceMessagesLimit); ++i) {
            at = GetText<uint16_t>(at, entry.messages[i]);
        }
    }
    at = GetRecords(at, records, entry.after);
    for (int32_t i = 0; i < Kept(entry.callsMade, kTraceCallsLimit); ++i) at = GetCall(at, entry.calls[i]);
}

uint64_t HeadWord(uint32_t requests, uint32_t at) { return (uint64_t{requests} << 32) | at; }

}  // namespace

// The queue is a ring of bytes without a lock. A host thread takes room for the largest
// request by a compare and swap on `head` (requests taken and where the next room begins,
// in one word), packs the request into it, gives back what it did not fill when no room was
// taken since its own, and raises the flag of the room's first unit. The writer's thread
// writes the room at `written` once its flag is up, lowers it, moves on, and tells the host's
// threads how far it has come (`tail`) at the end of each round and every kTellEvery bytes;
// it only reads the rooms, so that they stay in the host's thread's cache. Nobody waits for
// anybody: the writer looks again every few milliseconds when it finds nothing, and nothing
// wakes it.
constexpr uint32_t kTellEvery = 64u << 10;

struct TraceWriter {
    TraceSettings settings;
    const TraceFileOps* ops = nullptr;
    uint32_t queueBytes = 0;     // a power of two
    std::unique_ptr<Unit[]> ring;  // queueBytes, and past them room for a request that begins near the end
    std::unique_ptr<std::atomic<uint8_t>[]> handed;  // a flag for each unit of the queueBytes

    // The host's threads take rooms here (the writer's thread reads it only on a failure).
    alignas(64) std::atomic<uint64_t> head{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
    // The writer's thread tells how far it has written here; the host's threads count lost requests.
    alignas(64) std::atomic<uint32_t> tail{0};
    std::atomic<uint64_t> lost{0};  // requests not traced: the queue was full
    // Who is writing: the writer's thread, or the end of the process draining the queue.
    // The files are touched only by the one that holds this.
    std::atomic<int> writing{kNobody};
    std::atomic<uint32_t> linesWritten{0};  // for the end of the process: the thread is still at work
    std::thread thread;

    // The writing thread only.
    alignas(64) uint32_t written = 0;  // bytes of the queue written (wraps as `head` does)
    uint32_t requestsWritten = 0;      // counted as in `head`
    uint64_t sequence = 0;
    TraceEntry entry;
    std::vector<std::string> stillThere;  // files to delete that would not go yet (Wine lets go late)
    uint64_t lostNoted = 0;
    void* file = nullptr;
    uint32_t fileNumber = 0;
    uint64_t fileUsed = 0;
    std::string fileOpened;
};

namespace {

uint8_t* RoomAt(TraceWriter& writer, uint32_t at) {
    return writer.ring[0].bytes + (at & (writer.queueBytes - 1));
}

void Fail(TraceWriter& writer, const std::string& reason) {
    writer.failed = true;
    const uint32_t requestsTaken = static_cast<uint32_t>(writer.head.load() >> 32);
    const uint64_t lost = writer.lost + static_cast<uint32_t>(requestsTaken - writer.requestsWritten);
    if (writer.file != nullptr) {
        const std::string header = FormatTraceHeader(writer.fileNumber, writer.fileOpened, reason,
                                                     FormatTraceTime(NowMicroseconds()), lost);
        writer.ops->rewriteStart(writer.file, header.data(), header.size());
        writer.ops->close(writer.file);
        writer.file = nullptr;
    }
}

void RemoveOldest(TraceWriter& writer) {
    std::vector<std::string> left;
    for (const std::string& path : writer.stillThere) {
        if (!writer.ops->remove(path.c_str())) left.push_back(path);
    }
    writer.stillThere.swap(left);
}

bool NextFile(TraceWriter& writer) {
    if (writer.file != nullptr) writer.ops->close(writer.file);
    writer.file = nullptr;
    ++writer.fileNumber;
    if (writer.fileNumber > writer.settings.files) {
        writer.stillThere.push_back(writer.settings.folder + TraceFileName(writer.fileNumber - writer.settings.files));
    }
    RemoveOldest(writer);
    const std::string path = writer.settings.folder + TraceFileName(writer.fileNumber);
    writer.file = writer.ops->create(path.c_str());
    if (writer.file == nullptr) {
        Fail(writer, "cannot create " + path);
        return false;
    }
    writer.fileOpened = FormatTraceTime(NowMicroseconds());
    const std::string header = FormatTraceHeader(writer.fileNumber, writer.fileOpened, "", "", 0);
    writer.fileUsed = header.size();
    if (!writer.ops->append(writer.file, header.data(), header.size())) {
        Fail(writer, "write failed (disk full?)");
        return false;
    }
    return true;
}

void WriteLine(TraceWriter& writer, std::string line) {
    if (line.size() + kTraceHeaderBytes > writer.settings.fileBytes) {
        line = FormatTraceLostLine(1, FormatTraceTime(NowMicroseconds()));  // a line that cannot fit any file
    }
    if (writer.file == nullptr || writer.fileUsed + line.size() > writer.settings.fileBytes) {
        if (!NextFile(writer)) return;
    }
    if (!writer.ops->append(writer.file, line.data(), line.size())) {
        Fail(writer, "write failed (disk full?)");
        return;
    }
    writer.fileUsed += line.size();
}

// Writes the room at `written` once its request has been handed over; false when there is
// none to write.
bool WriteNext(TraceWriter& writer) {
    if (writer.failed) return false;
    uint8_t* room = RoomAt(writer, writer.written);
    std::atomic<uint8_t>& handed = writer.handed[static_cast<size_t>(room - writer.ring[0].bytes) / kUnitBytes];
    if (handed.load(std::memory_order_acquire) == 0) return false;
    uint32_t bytes = 0;
    std::memcpy(&bytes, room, sizeof bytes);
    const uint64_t lost = writer.lost.load(std::memory_order_relaxed);
    if (lost > writer.lostNoted) {
        WriteLine(writer, FormatTraceLostLine(lost - writer.lostNoted, FormatTraceTime(NowMicroseconds())));
        writer.lostNoted = lost;
    }
    UnpackRequest(room, writer.entry);
    writer.entry.sequence = ++writer.sequence;
    WriteLine(writer, FormatTraceLine(writer.entry));
    handed.store(0, std::memory_order_relaxed);
    const uint32_t told = writer.tail.load(std::memory_order_relaxed);
    writer.written += bytes;
    ++writer.requestsWritten;
    writer.linesWritten.fetch_add(1, std::memory_order_relaxed);
    if (static_cast<uint32_t>(writer.written - told) >= kTellEvery) writer.tail.store(writer.written, std::memory_order_release);
    return true;
}

// Tells the host's threads the room written so far.
void TellWritten(TraceWriter& writer) { writer.tail.store(writer.written, std::memory_order_release); }

void Run(TraceWriter* writer) {
    for (;;) {
        int nobody = kNobody;
        if (!writer->writing.compare_exchange_strong(nobody, kWriterThread)) break;  // the end drains
        while (WriteNext(*writer)) {
        }
        TellWritten(*writer);
        const bool ending = writer->stopping || writer->failed;
        if (ending && writer->file != nullptr) {
            writer->ops->close(writer->file);
            writer->file = nullptr;
        }
        writer->writing.store(kNobody);
        if (ending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Deletes the oldest files in the folder until, with `coming` files more, there are no more
// than the bound; answers the highest number there.
uint32_t KeepWithinBound(TraceWriter& writer, uint32_t coming) {
    uint32_t last = 0;
    const std::vector<uint32_t> numbers = NumbersInFolder(writer.settings.folder);
    for (uint32_t number : numbers) last = number > last ? number : last;
    for (uint32_t number : numbers) {
        if (number + writer.settings.files <= last + coming) {
            writer.stillThere.push_back(writer.settings.folder + TraceFileName(number));
        }
    }
    RemoveOldest(writer);
    return last;
}

}  // namespace

const TraceFileOps& SystemTraceFileOps() { return kSystemOps; }

TraceWriter* StartTraceWriter(const TraceSettings& settings) {
    TraceWriter* writer = new TraceWriter;
    writer->settings = settings;
    writer->ops = settings.ops != nullptr ? settings.ops : &kSystemOps;
    writer->queueBytes = kTraceRoomBytes;
    while (writer->queueBytes < settings.queueBytes && writer->queueBytes < (1u << 30)) writer->queueBytes *= 2;
    writer->ring.reset(new Unit[(writer->queueBytes + kTraceRoomBytes) / kUnitBytes]());
    writer->handed.reset(new std::atomic<uint8_t>[writer->queueBytes / kUnitBytes]);
    for (uint32_t unit = 0; unit < writer->queueBytes / kUnitBytes; ++unit) writer->handed[unit] = 0;
    // Numbering goes on from an earlier run's files; those that would exceed the bound go.
    writer->fileNumber = KeepWithinBound(*writer, 1);
    writer->thread = std::thread(Run, writer);
    return writer;
}

TraceTicket TakeTraceRoom(TraceWriter* writer) {
    TraceTicket ticket{false, 0, 0};
    if (writer->failed.load(std::memory_order_relaxed) || writer->stopping.load(std::memory_order_relaxed)) return ticket;
    uint64_t head = writer->head.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        ticket.at = static_cast<uint32_t>(head);
        ticket.requests = static_cast<uint32_t>(head >> 32) + 1;
        const uint32_t end = ticket.at + kTraceRoomBytes;
        if (static_cast<uint32_t>(end - writer->tail.load(std::memory_order_acquire)) > writer->queueBytes) {
            writer->lost.fetch_add(1, std::memory_order_relaxed);
            return ticket;
        }
        next = HeadWord(ticket.requests, end);
    } while (!writer->head.compare_exchange_weak(head, next, std::memory_order_acq_rel));
    ticket.taken = true;
    return ticket;
}

uint8_t* TraceRoomBytes(TraceWriter* writer, TraceTicket ticket) { return RoomAt(*writer, ticket.at); }

void HandTraceRoom(TraceWriter* writer, TraceTicket ticket, uint32_t packed) {
    uint8_t* room = RoomAt(*writer, ticket.at);
    uint32_t bytes = (packed + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
    uint64_t taken = HeadWord(ticket.requests, ticket.at + kTraceRoomBytes);
    if (!writer->head.compare_exchange_strong(taken, HeadWord(ticket.requests, ticket.at + bytes),
                                              std::memory_order_relaxed)) {
        bytes = kTraceRoomBytes;  // another room was taken since: this one keeps all of its room
    }
    std::memcpy(room, &bytes, sizeof bytes);
    writer->handed[static_cast<size_t>(room - writer->ring[0].bytes) / kUnitBytes].store(1, std::memory_order_release);
}

void HandTraceRequest(TraceWriter* writer, TraceTicket ticket, const TraceEntry& entry) {
    uint8_t* room = TraceRoomBytes(writer, ticket);
    HandTraceRoom(writer, ticket, static_cast<uint32_t>(PackRequest(entry, room) - room));
}

void StopTraceWriter(TraceWriter* writer) {
    writer->stopping = true;
    if (writer->thread.joinable()) writer->thread.join();  // its last round closes the file
}

void FreeTraceWriter(TraceWriter* writer) { delete writer; }

bool TraceWriterFailed(const TraceWriter* writer) { return writer->failed; }

void DrainTraceWriter(TraceWriter* writer) {
    // The system has ended the writer's thread, or is ending it (Wine lets it run on while the
    // process cleans up): the files are taken over only once the thread has let go. A thread
    // ended while writing never lets go; its file is left as it is.
    writer->stopping = true;
    writer->thread.detach();
    uint32_t seen = writer->linesWritten.load(std::memory_order_relaxed);
    for (int tries = 0, idle = 0;; ++tries) {
        int nobody = kNobody;
        if (writer->writing.compare_exchange_strong(nobody, kProcessEnd)) break;
        const uint32_t now = writer->linesWritten.load(std::memory_order_relaxed);
        idle = now != seen ? 0 : idle + 1;
        seen = now;
        if (idle == kDrainIdleTries || tries == kDrainMostTries) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (WriteNext(*writer)) {
    }
    TellWritten(*writer);
    if (writer->file != nullptr) writer->ops->close(writer->file);
    writer->file = nullptr;
    // The thread may have been ended between beginning a file and deleting the oldest.
    if (writer->ops == &kSystemOps) KeepWithinBound(*writer, 0);
}
