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
#include <utility>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "tools/modules/modules.h"
#include "tools/modules/thread_slot.h"
#include "tools/tembrix3_tap/tembrix3_tap.h"
#include "tools/trace/trace_os.h"
#include "tools/trace/trace_room.h"
#include "tools/trace/trace_settings.h"
#include "tools/trace/trace_writer.h"

namespace {

struct Front {
    RequestHandler qorMain = nullptr;
    decltype(&TapClearLog) tapClear = nullptr;
    decltype(&TapPackCalls) tapPack = nullptr;
    bool messagesTraced = false;
    TraceWriter* writer = nullptr;
};

Front front;
std::once_flag started;
std::atomic<bool> ready{false};

// What each thread keeps from one request to the next. The request in flight is packed
// straight into its room in the queue as it goes: its messages go there as they come.
struct InFlight {
    bool open;
    uint8_t* messagesAt;  // where the next message goes
    int32_t messagesMade;
    TraceClock clock;
};

// Found once a request through the system's thread storage (see thread_slot.h).
InFlight& ThisFlight() { return ThisThreads<InFlight>(); }

void NoteMessage(int, const char* format, va_list arguments) {
    InFlight& flight = ThisFlight();
    if (!flight.open) return;
    if (flight.messagesMade < static_cast<int32_t>(kTraceMessagesLimit)) {
        // Formatted in place after its length, and kept up to its NUL.
        char* text = reinterpret_cast<char*>(flight.messagesAt + sizeof(uint16_t));
        std::vsnprintf(text, kTraceMessageBytes, format, arguments);
        uint16_t length = 0;
        while (length < kTraceMessageBytes - 1 && text[length] != '\0') ++length;
        flight.messagesAt = PutNumber(flight.messagesAt, length) + length;
    }
    ++flight.messagesMade;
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
        front.tapPack = reinterpret_cast<decltype(&TapPackCalls)>(FindModuleSymbol(tap, "TapPackCalls"));
        char why[512] = "";
        if (bind == nullptr || front.tapClear == nullptr || front.tapPack == nullptr) {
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
        front.tapPack = nullptr;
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

// A record at its own size; null: zeros. Copied a word at a time, unrolled: the compiler's
// own copy of a record (rep movs) costs more to start than the whole copy of a few words.
template <size_t... Word>
void CopyWords(uint8_t* to, const uint8_t* from, std::index_sequence<Word...>) {
    uint32_t words[sizeof...(Word)];
    ((std::memcpy(&words[Word], from + Word * sizeof(uint32_t), sizeof(uint32_t))), ...);
    ((std::memcpy(to + Word * sizeof(uint32_t), &words[Word], sizeof(uint32_t))), ...);
}
template <typename Record>
uint8_t* PutRecord(uint8_t* at, const void* record) {
    constexpr size_t kWords = sizeof(Record) / sizeof(uint32_t);
    constexpr size_t kRest = sizeof(Record) % sizeof(uint32_t);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    if (bytes == nullptr) {
        std::memset(at, 0, sizeof(Record));
    } else {
        CopyWords(at, bytes, std::make_index_sequence<kWords>());
        std::memcpy(at + kWords * sizeof(uint32_t), bytes + kWords * sizeof(uint32_t), kRest);
    }
    return at + sizeof(Record);
}

uint8_t* PutRecords(uint8_t* at, const DriverRequest* request, const TraceRecords& records) {
    for (uint8_t i = 0; i < records.count; ++i) {
        switch (records.kinds[i]) {
            case TraceRecordKind::Gate: at = PutRecord<GateRecord>(at, request->params); break;
            case TraceRecordKind::Cell:
                at = PutRecord<ValueCell>(
                    at, request->params != nullptr ? static_cast<const GateRecord*>(request->params)->value : nullptr);
                break;
            case TraceRecordKind::Channel: at = PutRecord<ChannelState>(at, request->channel); break;
            case TraceRecordKind::Activation: at = PutRecord<ChannelActivation>(at, request->params); break;
            case TraceRecordKind::Config: at = PutRecord<ChannelConfig>(at, request->params); break;
            case TraceRecordKind::Info: at = PutRecord<DriverInfo>(at, request->params); break;
        }
    }
    return at;
}

// The gate's name, measured and copied in one pass (names are short; a call of memchr costs
// more).
uint8_t* PutName(uint8_t* at, const DriverRequest* request, RoomHead& head) {
    const GateRecord* gate = static_cast<const GateRecord*>(request->params);
    if (gate == nullptr || gate->name == nullptr) return at;
    size_t length = 0;
    while (length < kTraceNameLimit && gate->name[length] != '\0') {
        at[length] = static_cast<uint8_t>(gate->name[length]);
        ++length;
    }
    head.nameLength = static_cast<uint32_t>(length);
    if (length == kTraceNameLimit && gate->name[length] != '\0') head.flags |= kRoomNameCut;
    return at + length;
}

}  // namespace

extern "C" QOR_EXPORT int32_t QOR_WINAPI QorMain(DriverRequest* request) {
    if (!ready.load(std::memory_order_acquire)) {
        std::call_once(started, Start);
        ready.store(true, std::memory_order_release);
    }
    if (front.qorMain == nullptr) return kRequestNotServed;
    InFlight& flight = ThisFlight();
    // A request made from within another on the same thread (from the host's message
    // handler) goes through untraced: the one in flight keeps its room and its calls.
    if (flight.open) return front.qorMain(request);
    const TraceTicket ticket = front.writer != nullptr ? TakeTraceRoom(front.writer) : TraceTicket{false, 0, 0};
    if (!ticket.taken) {
        const int32_t result = front.qorMain(request);
        if (front.tapClear != nullptr) front.tapClear();
        return result;
    }
    // Packed in place: the head last, once the request has ended.
    uint8_t* const room = TraceRoomBytes(front.writer, ticket);
    RoomHead head;  // each field set (zeroing it whole costs a rep stos)
    head.bytes = 0;
    head.nameLength = 0;
    head.callsMade = 0;
    head.microseconds = MicrosecondsNow(flight.clock);
    head.thread = ThreadNumber();
    head.code = request->code;
    head.flags = static_cast<uint32_t>((front.messagesTraced ? kRoomMessagesTraced : 0) |
                                      (front.tapPack != nullptr ? kRoomCallsTraced : 0));
    const TraceRecords records = TraceRecordsOf(request->code);
    uint8_t* at = room + sizeof head;
    if (records.count > 0 && records.kinds[0] == TraceRecordKind::Gate) at = PutName(at, request, head);
    at = PutRecords(at, request, records);
    flight.messagesAt = at;
    flight.messagesMade = 0;
    if (front.tapClear != nullptr) front.tapClear();

    flight.open = true;
    const int32_t result = front.qorMain(request);
    flight.open = false;

    head.result = result;
    head.messagesMade = flight.messagesMade;
    at = PutRecords(flight.messagesAt, request, records);
    if (front.tapPack != nullptr) {
        int32_t packed = 0;
        head.callsMade = front.tapPack(at, static_cast<int32_t>(kTraceCallsLimit), &packed);
        at += packed;
    }
    CopyWords(room, reinterpret_cast<const uint8_t*>(&head), std::make_index_sequence<sizeof head / sizeof(uint32_t)>());
    HandTraceRoom(front.writer, ticket, static_cast<uint32_t>(at - room));
    return result;
}
