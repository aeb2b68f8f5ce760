#include "tools/trace/trace_writer.h"

#include <chrono>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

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
constexpr int kDrainTries = 100;  // 2 ms apart

// The queue is a ring of slots without a lock: a host thread takes a slot by moving `taken`
// on (compare and swap), fills it and marks it ready; the writer's thread writes the slot at
// `written` once it is ready and moves `written` on. Nobody waits for anybody: the writer
// looks again every few milliseconds when it finds nothing, and nothing wakes it.
struct TraceWriter {
    TraceSettings settings;
    const TraceFileOps* ops = nullptr;

    std::vector<TraceEntry> slots;
    std::unique_ptr<std::atomic<uint8_t>[]> ready;
    std::atomic<uint64_t> taken{0};    // slots taken so far
    std::atomic<uint64_t> written{0};  // slots written so far
    std::atomic<uint64_t> lost{0};     // requests not traced: the queue was full
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
    // Who is writing: the writer's thread, or the end of the process draining the queue.
    // The files are touched only by the one that holds this.
    std::atomic<int> writing{kNobody};
    std::thread thread;

    // The writing thread only.
    std::vector<std::string> stillThere;  // files to delete that would not go yet (Wine lets go late)
    uint64_t lostNoted = 0;
    void* file = nullptr;
    uint32_t fileNumber = 0;
    uint64_t fileUsed = 0;
    std::string fileOpened;
};

namespace {

void Fail(TraceWriter& writer, const std::string& reason) {
    writer.failed = true;
    const uint64_t lost = writer.lost + (writer.taken - writer.written);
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

// Writes the slot at `written` when it is ready; false when there is none to write.
bool WriteNext(TraceWriter& writer) {
    if (writer.failed) return false;
    const uint64_t next = writer.written.load(std::memory_order_relaxed);
    const size_t index = static_cast<size_t>(next % writer.slots.size());
    if (next == writer.taken.load(std::memory_order_acquire) || !writer.ready[index].load(std::memory_order_acquire)) {
        return false;
    }
    const uint64_t lost = writer.lost.load(std::memory_order_relaxed);
    if (lost > writer.lostNoted) {
        WriteLine(writer, FormatTraceLostLine(lost - writer.lostNoted, FormatTraceTime(NowMicroseconds())));
        writer.lostNoted = lost;
    }
    WriteLine(writer, FormatTraceLine(writer.slots[index]));
    writer.ready[index].store(0, std::memory_order_relaxed);
    writer.written.store(next + 1, std::memory_order_release);
    return true;
}

void Run(TraceWriter* writer) {
    for (;;) {
        int nobody = kNobody;
        if (!writer->writing.compare_exchange_strong(nobody, kWriterThread)) break;  // the end drains
        while (WriteNext(*writer)) {
        }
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
    writer->slots.resize(settings.queueSlots);
    writer->ready.reset(new std::atomic<uint8_t>[settings.queueSlots]);
    for (uint32_t i = 0; i < settings.queueSlots; ++i) writer->ready[i] = 0;
    // Numbering goes on from an earlier run's files; those that would exceed the bound go.
    writer->fileNumber = KeepWithinBound(*writer, 1);
    writer->thread = std::thread(Run, writer);
    return writer;
}

TraceEntry* TakeTraceSlot(TraceWriter* writer) {
    if (writer->failed.load(std::memory_order_relaxed) || writer->stopping.load(std::memory_order_relaxed)) return nullptr;
    uint64_t taken = writer->taken.load(std::memory_order_relaxed);
    do {
        if (taken - writer->written.load(std::memory_order_acquire) >= writer->slots.size()) {
            writer->lost.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
    } while (!writer->taken.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel));
    TraceEntry* slot = &writer->slots[static_cast<size_t>(taken % writer->slots.size())];
    slot->sequence = taken + 1;
    return slot;
}

void HandTraceSlot(TraceWriter* writer, TraceEntry* slot) {
    const size_t index = static_cast<size_t>(slot - writer->slots.data());
    writer->ready[index].store(1, std::memory_order_release);
}

void StopTraceWriter(TraceWriter* writer) {
    writer->stopping = true;
    if (writer->thread.joinable()) writer->thread.join();  // its last round closes the file
}

void FreeTraceWriter(TraceWriter* writer) { delete writer; }

bool TraceWriterFailed(const TraceWriter* writer) { return writer->failed; }

void DrainTraceWriter(TraceWriter* writer) {
    // The system has ended the writer's thread, or is ending it (Wine lets it run on a little
    // while the process cleans up): the files are taken over only once the thread has let go.
    // A thread ended while writing never lets go; its file is left as it is.
    writer->stopping = true;
    writer->thread.detach();
    for (int tries = 0;; ++tries) {
        int nobody = kNobody;
        if (writer->writing.compare_exchange_strong(nobody, kProcessEnd)) break;
        if (tries == kDrainTries) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (WriteNext(*writer)) {
    }
    if (writer->file != nullptr) writer->ops->close(writer->file);
    writer->file = nullptr;
    // The thread may have been ended between beginning a file and deleting the oldest.
    if (writer->ops == &kSystemOps) KeepWithinBound(*writer, 0);
}
