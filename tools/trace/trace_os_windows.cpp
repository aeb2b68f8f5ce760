// The trace front's platform on Windows.
#include <windows.h>

#include <x86intrin.h>

#include <cstring>

#include "tools/trace/trace_os.h"

// The host's err as the driver imported it, and the step in front of it. The step sees the
// caller's arguments where they lie on the stack, hands a pointer to them to NoteDriverMessage
// and then jumps on to the host's err with the stack untouched: the host gets the very call
// the driver made.
extern "C" {
void* traceHostErr = nullptr;
void TraceMessageStep();
void NoteDriverMessage(const uint32_t* arguments);
}
__asm__(
    ".text\n"
    ".globl _TraceMessageStep\n"
    "_TraceMessageStep:\n"
    "    leal 4(%esp), %eax\n"
    "    pushl %eax\n"
    "    call _NoteDriverMessage\n"
    "    addl $4, %esp\n"
    "    jmp *_traceHostErr\n");

namespace {

MessageNote messageNote = nullptr;

HMODULE FrontModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&FrontModule), &module);
    return module;
}

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

}  // namespace

extern "C" void NoteDriverMessage(const uint32_t* arguments) {
    // cdecl on i386: level, format, then the format's arguments, each in 32-bit slots.
    va_list rest = reinterpret_cast<va_list>(const_cast<uint32_t*>(arguments + 2));
    if (messageNote != nullptr) {
        messageNote(static_cast<int>(arguments[0]), reinterpret_cast<const char*>(arguments[1]), rest);
    }
}

std::string FrontFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(FrontModule(), path, sizeof path);
    if (length == 0 || length >= sizeof path) return ".\\";
    return Folder(std::string(path, length));
}

void PinFront() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&FrontModule), &module);
}

uint32_t ThreadNumber() { return GetCurrentThreadId(); }

namespace {

// The system's precise clock where it has one (Windows 8 on), else its plain one, found once.
// One division to microseconds: the runtime's clock takes three on the way.
int64_t SystemMicroseconds() {
    using ReadClock = void(WINAPI*)(LPFILETIME);
    static const ReadClock readClock = [] {
        void* precise = reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime"));
        return precise != nullptr ? reinterpret_cast<ReadClock>(precise) : &GetSystemTimeAsFileTime;
    }();
    FILETIME now;
    readClock(&now);
    const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;  // 100 ns since 1601
    constexpr uint64_t k1970 = 116444736000000000ull;
    return static_cast<int64_t>((ticks - k1970) / 10);
}

constexpr uint64_t kReadAgainTicks = uint64_t{1} << 28;  // about 0.1 s at 2 to 3 GHz
// The counter's rate is measured over at least 50 ms (so within 20 millionths: 2 us over
// the 0.1 s till the next read) and at most 100 s (no overflow).
constexpr int64_t kMeasureLeast = 50000;
constexpr int64_t kMeasureMost = 100000000;
constexpr int64_t kBackStepHeld = 1000000;
constexpr uint64_t kPairedTicks = 1u << 12;  // a microsecond or two: a read takes a few hundred

// A time never before the last one given on the thread, unless the system's clock was set
// back by a second or more.
int64_t Held(TraceClock& clock, int64_t now) {
    if (now < clock.last && clock.last - now < kBackStepHeld) now = clock.last;
    clock.last = now;
    return now;
}

}  // namespace

int64_t MicrosecondsNow(TraceClock& clock) {
    const uint64_t stamp = __rdtsc();
    const uint64_t ticks = stamp - clock.stamp;
    int64_t now = 0;
    if (clock.scale != 0 && ticks < kReadAgainTicks) {
        now = clock.read + static_cast<int64_t>((ticks * clock.scale) >> 32);
    } else {
        now = SystemMicroseconds();
        // A thread put aside between the two reads would pair the counter with a later time:
        // such a read is used for this request only.
        if (__rdtsc() - stamp > kPairedTicks) return Held(clock, now);
        const int64_t elapsed = now - clock.read;
        const bool measurable = clock.stamp != 0 && ticks != 0 && ticks < (uint64_t{1} << 63);
        if (measurable && elapsed >= kMeasureLeast && elapsed <= kMeasureMost) {
            clock.scale = (static_cast<uint64_t>(elapsed) << 32) / ticks;
        }
        // Until the rate is measured the first read stays the base, so that it grows.
        if (clock.scale != 0 || !measurable || elapsed < 0 || elapsed > kMeasureMost) {
            clock.stamp = stamp;
            clock.read = now;
        }
    }
    return Held(clock, now);
}

std::string FindOnSearchPath(const std::string& file, const std::string& skipFolder) {
    char value[32768];
    const DWORD length = GetEnvironmentVariableA("PATH", value, sizeof value);
    if (length == 0 || length >= sizeof value) return "";
    const std::string path(value, length);
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        if (lstrcmpiA(folder.c_str(), skipFolder.c_str()) == 0) continue;
        const std::string candidate = folder + file;
        const DWORD attributes = GetFileAttributesA(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return candidate;
    }
    return "";
}

bool RouteDriverMessages(void* driverModule, MessageNote note) {
    uint8_t* base = static_cast<uint8_t*>(driverModule);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (const IMAGE_IMPORT_DESCRIPTOR* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (library->OriginalFirstThunk == 0) continue;
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "err") != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return false;
            messageNote = note;
            traceHostErr = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(&TraceMessageStep);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}
