#include "tools/trace/trace_writer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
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
void Remove(const char* path) { std::remove(path); }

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

struct TraceWriter {
    TraceSettings settings;
    const TraceFileOps* ops = nullptr;

    std::mutex lock;
    std::condition_variable wake;
    std::vector<TraceEntry> slots;
    std::vector<uint8_t> ready;
    uint64_t taken = 0;    // slots taken so far
    uint64_t written = 0;  // slots written (or skipped) so far
    uint64_t lost = 0;     // requests not traced
    bool stopping = false;
    bool failed = false;
    std::thread thread;

    // The writer's thread only.
    uint64_t lostNoted = 0;
    void* file = nullptr;
    uint32_t fileNumber = 0;
    uint64_t fileUsed = 0;
    std::string fileOpened;
};

namespace {

void Fail(TraceWriter& writer, const std::string& reason) {
    uint64_t lost;
    {
        std::lock_guard<std::mutex> hold(writer.lock);
        writer.failed = true;
        lost = writer.lost + (writer.taken - writer.written);
    }
    if (writer.file != nullptr) {
        const std::string header = FormatTraceHeader(writer.fileNumber, writer.fileOpened, reason,
                                                     FormatTraceTime(NowMicroseconds()), lost);
        writer.ops->rewriteStart(writer.file, header.data(), header.size());
        writer.ops->close(writer.file);
        writer.file = nullptr;
    }
}

bool NextFile(TraceWriter& writer) {
    if (writer.file != nullptr) writer.ops->close(writer.file);
    writer.file = nullptr;
    ++writer.fileNumber;
    if (writer.fileNumber > writer.settings.files) {
        writer.ops->remove((writer.settings.folder + TraceFileName(writer.fileNumber - writer.settings.files)).c_str());
    }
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
bool WriteNext(TraceWriter& writer, std::unique_lock<std::mutex>& hold) {
    const uint64_t lost = writer.lost;
    if (writer.failed || writer.written == writer.taken) return false;
    const size_t index = static_cast<size_t>(writer.written % writer.slots.size());
    if (!writer.ready[index]) return false;
    hold.unlock();
    if (lost > writer.lostNoted) {
        WriteLine(writer, FormatTraceLostLine(lost - writer.lostNoted, FormatTraceTime(NowMicroseconds())));
        writer.lostNoted = lost;
    }
    std::string line = FormatTraceLine(writer.slots[index]);
    WriteLine(writer, std::move(line));
    hold.lock();
    writer.ready[index] = 0;
    ++writer.written;
    return true;
}

void Run(TraceWriter* writer) {
    std::unique_lock<std::mutex> hold(writer->lock);
    for (;;) {
        while (WriteNext(*writer, hold)) {
        }
        if (writer->stopping || writer->failed) break;
        writer->wake.wait_for(hold, std::chrono::milliseconds(100));
    }
}

}  // namespace

const TraceFileOps& SystemTraceFileOps() { return kSystemOps; }

TraceWriter* StartTraceWriter(const TraceSettings& settings) {
    TraceWriter* writer = new TraceWriter;
    writer->settings = settings;
    writer->ops = settings.ops != nullptr ? settings.ops : &kSystemOps;
    writer->slots.resize(settings.queueSlots);
    writer->ready.assign(settings.queueSlots, 0);
    // Numbering goes on from an earlier run's files; those that would exceed the bound go.
    uint32_t last = 0;
    const std::vector<uint32_t> numbers = NumbersInFolder(settings.folder);
    for (uint32_t number : numbers) last = number > last ? number : last;
    for (uint32_t number : numbers) {
        if (number + settings.files <= last + 1) writer->ops->remove((settings.folder + TraceFileName(number)).c_str());
    }
    writer->fileNumber = last;
    writer->thread = std::thread(Run, writer);
    return writer;
}

TraceEntry* TakeTraceSlot(TraceWriter* writer) {
    std::lock_guard<std::mutex> hold(writer->lock);
    if (writer->failed || writer->stopping) return nullptr;
    if (writer->taken - writer->written >= writer->slots.size()) {
        ++writer->lost;
        return nullptr;
    }
    TraceEntry* slot = &writer->slots[static_cast<size_t>(writer->taken % writer->slots.size())];
    ++writer->taken;
    slot->sequence = writer->taken;
    return slot;
}

void HandTraceSlot(TraceWriter* writer, TraceEntry* slot) {
    std::lock_guard<std::mutex> hold(writer->lock);
    const size_t index = static_cast<size_t>(slot - writer->slots.data());
    writer->ready[index] = 1;
    if (index == writer->written % writer->slots.size()) writer->wake.notify_one();
}

void StopTraceWriter(TraceWriter* writer) {
    {
        std::lock_guard<std::mutex> hold(writer->lock);
        writer->stopping = true;
    }
    writer->wake.notify_one();
    if (writer->thread.joinable()) writer->thread.join();
    if (writer->file != nullptr) writer->ops->close(writer->file);
    writer->file = nullptr;
}

bool TraceWriterFailed(const TraceWriter* writer) {
    std::lock_guard<std::mutex> hold(const_cast<TraceWriter*>(writer)->lock);
    return writer->failed;
}

void DrainTraceWriter(TraceWriter* writer) {
    std::unique_lock<std::mutex> hold(writer->lock, std::try_to_lock);
    if (!hold.owns_lock()) return;
    writer->stopping = true;
    while (WriteNext(*writer, hold)) {
    }
    if (writer->file != nullptr) writer->ops->close(writer->file);
    writer->file = nullptr;
    writer->thread.detach();
}
