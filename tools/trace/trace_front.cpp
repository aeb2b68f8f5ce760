// The trace front: a QorBVN driver library that the host loads in place of the driver. It
// loads the real driver from its qortrace folder (where the recording tap stands in front of
// the plant's Tembrix3 library), hands every request to it unchanged on the caller's thread,
// and around each request notes for the trace the records the request may read and write,
// the result, the library calls the request made on its thread and its messages.
// Nothing here may fail the host: whatever goes wrong stops the trace, never a request.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "tools/modules/modules.h"
#include "tools/tembrix3_tap/tembrix3_tap.h"
#include "tools/trace/trace_os.h"
#include "tools/trace/trace_settings.h"
#include "tools/trace/trace_writer.h"

namespace {

struct Front {
    RequestHandler qorMain = nullptr;
    decltype(&TapClearLog) tapClear = nullptr;
    decltype(&TapTakeCalls) tapTake = nullptr;
    bool messagesTraced = false;
    TraceWriter* writer = nullptr;
};

Front front;
std::once_flag started;
std::atomic<bool> ready{false};
// The request in flight on each thread, noted here as it goes (where it stays in the cache
// from one request to the next; the host's stack is the host's to size) and packed into the
// queue once it has ended.
struct InFlight {
    bool open;
    TraceEntry entry;
};
thread_local InFlight inFlight;

void NoteMessage(int, const char* format, va_list arguments) {
    InFlight& flight = inFlight;
    if (!flight.open) return;
    TraceEntry& entry = flight.entry;
    if (entry.messagesMade < static_cast<int32_t>(kTraceMessagesLimit)) {
        std::vsnprintf(entry.messages[entry.messagesMade], kTraceMessageBytes, format, arguments);
    }
    ++entry.messagesMade;
}

// What the front found at start, for the installer: setup.txt in the trace's folder.
void WriteSetup(const std::string& folder, const std::string& text) {
    std::FILE* file = std::fopen((folder + "setup.txt").c_str(), "w");
    if (file == nullptr) return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

void Start() {
    const std::string home = FrontFolder() + kTraceFolderName + kPathSeparator;
    const TraceSettingsFile read = ReadTraceSettings(home);
    const TraceFrontSettings& settings = read.settings;
    std::string setup = "QorBVN trace front in " + FrontFolder() + "\nsettings: " + read.source + "\n";
    for (const std::string& problem : read.problems) setup += "settings: " + problem + "\n";

    // The tap first, bound to the plant's library, then the driver: its import of the library
    // finds the tap loaded already (by its file name on Windows, by its soname on Linux).
    std::string library = settings.library;
    if (library.empty()) library = FindOnSearchPath(ModuleFileName("Tembrix3"), home);
    std::string reason;
    void* tap = OpenModule(settings.tap, reason);
    bool bound = false;
    if (tap == nullptr) {
        setup += "tap: " + settings.tap + " does not load: " + reason + "\n";
    } else {
        const auto bind = reinterpret_cast<decltype(&TapBind)>(FindModuleSymbol(tap, "TapBind"));
        front.tapClear = reinterpret_cast<decltype(&TapClearLog)>(FindModuleSymbol(tap, "TapClearLog"));
        front.tapTake = reinterpret_cast<decltype(&TapTakeCalls)>(FindModuleSymbol(tap, "TapTakeCalls"));
        char why[512] = "";
        if (bind == nullptr || front.tapClear == nullptr || front.tapTake == nullptr) {
            setup += "tap: " + settings.tap + " is not the recording tap\n";
        } else if (library.empty()) {
            setup += "library: NOT FOUND on the search path; set library = in " + std::string(kTraceSettingsFile) + "\n";
        } else if (bind(library.c_str(), why, static_cast<int32_t>(sizeof why)) != 0) {
            setup += "library: NOT BOUND: " + std::string(why) + "\n";
        } else {
            setup += "library: " + library + " bound behind the tap " + settings.tap + "\n";
            bound = true;
        }
    }
    void* driver = nullptr;
    if (bound) {
        driver = OpenModuleWithItsFolder(settings.driver, reason);
    } else {
        // A tap bound to nothing would answer every call with a failure: it goes, and the
        // driver is loaded the plain way, after the plant's library where that is known.
        front.tapClear = nullptr;
        front.tapTake = nullptr;
        CloseModule(tap);
        std::string ignored;
        if (!library.empty()) OpenModule(library, ignored);
        driver = OpenModule(settings.driver, reason);
        setup += "library calls: NOT TRACED\n";
    }
    if (driver != nullptr) {
        front.qorMain = reinterpret_cast<RequestHandler>(FindModuleSymbol(driver, "QorMain"));
        if (front.qorMain == nullptr) reason = "it exports no QorMain";
    }
    setup += "driver: " + settings.driver + (front.qorMain != nullptr ? " loaded\n" : ": NOT LOADED: " + reason + "\n");

    if (driver != nullptr) front.messagesTraced = RouteDriverMessages(driver, NoteMessage);
    setup += std::string("messages: ") + (front.messagesTraced ? "traced\n" : "NOT TRACED: the driver's import of err was not found\n");

    std::error_code error;
    std::filesystem::create_directories(settings.output, error);
    TraceSettings writing;
    writing.folder = settings.output;
    writing.files = settings.files;
    writing.fileBytes = settings.fileBytes;
    if (front.qorMain != nullptr) {
        PinFront();
        front.writer = StartTraceWriter(writing);
    }
    setup += "trace: " + settings.output + ", " + std::to_string(settings.files) + " file(s) of at most " +
             std::to_string(settings.fileBytes) + " bytes\n";
    WriteSetup(settings.output, setup);
}

// The process ends: what is queued is written, unless the system ended the writer's thread
// in the middle of a write (see DrainTraceWriter).
struct AtEnd {
    ~AtEnd() {
        if (front.writer == nullptr) return;
        if (kThreadsEndBeforeCleanUp) {
            DrainTraceWriter(front.writer);
        } else {
            StopTraceWriter(front.writer);
        }
    }
} atEnd;

const void* RecordOf(TraceRecordKind kind, const DriverRequest* request) {
    switch (kind) {
        case TraceRecordKind::Channel: return request->channel;
        case TraceRecordKind::Cell:
            return request->params != nullptr ? static_cast<const GateRecord*>(request->params)->value : nullptr;
        default: return request->params;
    }
}

void CopyRecords(const DriverRequest* request, const TraceRecords& records, TraceBytes* out) {
    for (uint8_t i = 0; i < records.count; ++i) {
        const void* record = RecordOf(records.kinds[i], request);
        const size_t size = TraceRecordSize(records.kinds[i]);
        if (record != nullptr) {
            std::memcpy(out[i].bytes, record, size);
        } else {
            std::memset(out[i].bytes, 0, size);
        }
    }
}

void CopyName(const DriverRequest* request, TraceEntry& entry) {
    entry.nameLength = 0;
    entry.nameCut = false;
    const GateRecord* gate = static_cast<const GateRecord*>(request->params);
    if (gate == nullptr || gate->name == nullptr) return;
    // Measured and copied in one pass (names are short; a call of memchr costs more).
    size_t length = 0;
    while (length < kTraceNameLimit && gate->name[length] != '\0') {
        entry.name[length] = gate->name[length];
        ++length;
    }
    entry.nameLength = static_cast<uint16_t>(length);
    entry.nameCut = length == kTraceNameLimit && gate->name[length] != '\0';
}

}  // namespace

extern "C" QOR_EXPORT int32_t QOR_WINAPI QorMain(DriverRequest* request) {
    if (!ready.load(std::memory_order_acquire)) {
        std::call_once(started, Start);
        ready.store(true, std::memory_order_release);
    }
    if (front.qorMain == nullptr) return kRequestNotServed;
    InFlight& flight = inFlight;
    // A request made from within another on the same thread (from the host's message
    // handler) goes through untraced: the one in flight keeps its record and its calls.
    if (flight.open) return front.qorMain(request);
    const TraceTicket ticket = front.writer != nullptr ? TakeTraceRoom(front.writer) : TraceTicket{false, 0, 0};
    if (!ticket.taken) {
        const int32_t result = front.qorMain(request);
        if (front.tapClear != nullptr) front.tapClear();
        return result;
    }
    TraceEntry& entry = flight.entry;
    entry.microseconds = MicrosecondsNow();
    entry.thread = ThreadNumber();
    entry.code = request->code;
    const TraceRecords records = TraceRecordsOf(request->code);
    if (records.count > 0 && records.kinds[0] == TraceRecordKind::Gate) CopyName(request, entry);
    CopyRecords(request, records, entry.before);
    entry.messagesTraced = front.messagesTraced;
    entry.callsTraced = front.tapTake != nullptr;
    entry.messagesMade = 0;
    if (front.tapClear != nullptr) front.tapClear();

    flight.open = true;
    const int32_t result = front.qorMain(request);
    flight.open = false;

    entry.result = result;
    CopyRecords(request, records, entry.after);
    entry.callsMade =
        front.tapTake != nullptr ? front.tapTake(entry.calls, static_cast<int32_t>(kTraceCallsLimit)) : 0;
    HandTraceRequest(front.writer, ticket, entry);
    return result;
}
