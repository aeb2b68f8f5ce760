// The recording tap: the 31 functions of Tembrix3, each forwarded to the real library with
// the caller's own arguments and logged as the simulated library logs its calls.
#include "tools/tembrix3_tap/tembrix3_tap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "dataexchange/tembrix3.h"
#include "tools/modules/modules.h"
#include "tools/modules/thread_slot.h"
#include "tools/tembrix3_tap/tap_os.h"
#include "tools/trace/trace_room.h"

namespace {

constexpr int32_t kOutOfRange = -2003;
constexpr uint32_t kLogLimit = 64;
constexpr size_t kTextLimit = sizeof(SimValue::text) - 1;  // 95

struct Function {
    int32_t ordinal;
    const char* name;
};
#define TAP_FUNCTION(ordinal, name, shape, type, bytes) {ordinal, #name},
constexpr Function kFunctions[] = {TEMBRIX3_FUNCTIONS(TAP_FUNCTION)};
#undef TAP_FUNCTION
constexpr size_t kFunctionCount = sizeof kFunctions / sizeof kFunctions[0];

// Each function's place in kFunctions and in the bound library's table.
enum Slot : size_t {
#define TAP_SLOT(ordinal, name, shape, type, bytes) kSlot##name,
    TEMBRIX3_FUNCTIONS(TAP_SLOT)
#undef TAP_SLOT
};

struct Binding {
    void* module = nullptr;
    void* functions[kFunctionCount] = {};
    std::string path;
};

struct State {
    Binding bound;
};

// Each thread's own log: a ring of its newest calls. Plain data, so that a thread ending
// after the tap was unloaded runs none of the tap's code.
struct ThreadLog {
    uint32_t count;  // calls since the last clear; the newest kLogLimit are kept
    TapCall calls[kLogLimit];
};

// Each function of the tap reaches it once, through the system's thread storage where it
// has been noted (MinGW's emulated C++ thread storage costs some 20 ns an access).
ThreadLog& ThisThreadLog() { return ThisThreads<ThreadLog>(); }

uint32_t KeptCalls(const ThreadLog& log) { return log.count < kLogLimit ? log.count : kLogLimit; }
const TapCall& KeptCall(const ThreadLog& log, uint32_t position) {
    return log.calls[(log.count - KeptCalls(log) + position) % kLogLimit];
}

State& TheState() {
    static State state;
    return state;
}

void* Real(Slot slot) { return TheState().bound.functions[slot]; }

// A value as the simulated library logs it: integers zero-extended from their own width,
// doubles in real. Noted into a value that Begin emptied.
template <typename T>
void NoteValue(SimValue& out, T value) {
    if constexpr (std::is_floating_point_v<T>) {
        out.real = value;
    } else {
        out.bits = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
    }
}

// Up to `limit` bytes of text (never more than 95), stopping at a NUL.
void CopyText(char (&out)[sizeof(SimValue::text)], const char* text, size_t limit) {
    if (text == nullptr) return;
    const size_t room = limit < kTextLimit ? limit : kTextLimit;
    const void* end = std::memchr(text, '\0', room);
    const size_t copied = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : room;
    std::memcpy(out, text, copied);
    out[copied] = '\0';
}

// A call's record is made in place, in the next place of the thread's log: the tap sits in
// front of every library call of the plant, so it copies as little as it can. Its texts end
// at their NUL; only what lies before is set.
void Empty(SimValue& value) {
    value.bits = 0;
    std::memset(&value.real, 0, sizeof value.real);  // two plain stores; a real 0 goes through the x87
    value.text[0] = '\0';
}
TapCall& Begin(ThreadLog& log, int32_t ordinal) {
    TapCall& record = log.calls[log.count % kLogLimit];
    record.call.ordinal = ordinal;
    record.call.name[0] = '\0';
    std::memset(record.call.numbers, 0, sizeof record.call.numbers);
    Empty(record.call.passed);
    Empty(record.delivered);
    record.deliveredLength = 0;
    return record;
}

int32_t Finish(ThreadLog& log, TapCall& record, int32_t status) {
    record.call.status = status;
    ++log.count;
    return status;
}

// What each shape records: its arguments before the call, what a read delivered after it.
enum class Moment { Before, After };

void NoteName(TapCall& record, Moment moment, const char* name) {
    if (moment != Moment::Before || name == nullptr) return;
    // Measured and copied in one pass: names are short, and a call of memchr costs more.
    size_t length = 0;
    while (length < sizeof record.call.name - 1 && name[length] != '\0') {
        record.call.name[length] = name[length];
        ++length;
    }
    record.call.name[length] = '\0';
}

template <typename T>
void NoteActivate(TapCall& record, Moment moment, const char* name) {
    NoteName(record, moment, name);
}
template <typename T>
void NoteDeactivate(TapCall& record, Moment moment, const char* name) {
    NoteName(record, moment, name);
}
template <typename T>
void NoteScan(TapCall&, Moment) {}

template <typename T>
void NoteFlags(TapCall& record, Moment moment, const char* name, int32_t first, const T* flags, int32_t count,
               bool write) {
    NoteName(record, moment, name);
    record.call.numbers[0] = first;
    record.call.numbers[1] = count;
    if (flags == nullptr) return;
    if (write && moment == Moment::Before) NoteValue(record.call.passed, *flags);
    if (!write && moment == Moment::After) NoteValue(record.delivered, *flags);
}
template <typename T>
void NoteReadFlags(TapCall& record, Moment moment, const char* name, int32_t first, T* flags, int32_t count) {
    NoteFlags(record, moment, name, first, flags, count, false);
}
template <typename T>
void NoteWriteFlags(TapCall& record, Moment moment, const char* name, int32_t first, T* flags, int32_t count) {
    NoteFlags(record, moment, name, first, flags, count, true);
}

template <typename T>
void NoteRead(TapCall& record, Moment moment, const char* name, T* value) {
    NoteName(record, moment, name);
    if (moment == Moment::After && value != nullptr) NoteValue(record.delivered, *value);
}
template <typename T>
void NoteWrite(TapCall& record, Moment moment, const char* name, T value) {
    NoteName(record, moment, name);
    if (moment == Moment::Before) NoteValue(record.call.passed, value);
}

template <typename T>
void NoteReadText(TapCall& record, Moment moment, const char* name, T* text, int32_t capacity, int32_t* length) {
    NoteName(record, moment, name);
    record.call.numbers[0] = capacity;
    if (moment != Moment::After) return;
    if (capacity > 0) CopyText(record.delivered.text, text, static_cast<size_t>(capacity));
    if (length != nullptr) record.deliveredLength = *length;
}
template <typename T>
void NoteWriteText(TapCall& record, Moment moment, const char* name, const T* text, int32_t length) {
    NoteName(record, moment, name);
    record.call.numbers[0] = length;
    // Never more than `length` bytes are read: the text need not end in a NUL.
    if (moment == Moment::Before && text != nullptr && length > 0) {
        const size_t copied = static_cast<size_t>(length) < kTextLimit ? static_cast<size_t>(length) : kTextLimit;
        std::memcpy(record.call.passed.text, text, copied);
        record.call.passed.text[copied] = '\0';
    }
}

template <typename T>
void NoteArray(TapCall& record, Moment moment, const char* base, const T* values, int32_t count, int32_t first,
               int32_t last, bool write) {
    NoteName(record, moment, base);
    record.call.numbers[0] = count;
    record.call.numbers[1] = first;
    record.call.numbers[2] = last;
    if (values == nullptr) return;
    if (write && moment == Moment::Before) NoteValue(record.call.passed, values[0]);
    if (!write && moment == Moment::After && count > 0) NoteValue(record.delivered, values[0]);
}
template <typename T>
void NoteReadArray(TapCall& record, Moment moment, const char* base, T* values, int32_t count, int32_t first,
                   int32_t last) {
    NoteArray(record, moment, base, values, count, first, last, false);
}
template <typename T>
void NoteWriteArray(TapCall& record, Moment moment, const char* base, T* values, int32_t count, int32_t first,
                    int32_t last) {
    NoteArray(record, moment, base, values, count, first, last, true);
}

template <typename Real, typename... Arguments>
int32_t Forward(Real real, Arguments... arguments) {
    return real(arguments...);
}

// Finds the 31 functions in a loaded library; the reason names the first one missing.
bool FindFunctions(const char* path, Binding& binding, std::string& reason) {
    for (size_t slot = 0; slot < kFunctionCount; ++slot) {
        const Function& function = kFunctions[slot];
        binding.functions[slot] = FindModuleFunction(binding.module, function.ordinal, function.name);
        if (binding.functions[slot] == nullptr) {
            // snprintf, not std::to_string: that would make the tap a library Linux never unloads.
            char ordinal[16];
            std::snprintf(ordinal, sizeof ordinal, "%d", static_cast<int>(function.ordinal));
            reason = std::string(path) + " is not a Tembrix3 data-exchange library: it has no function at ordinal " +
                     ordinal + " (" + function.name + ")";
            return false;
        }
    }
    if (binding.functions[kSlotActivateTag] == reinterpret_cast<void*>(&ActivateTag)) {
        reason = std::string(path) + " is this recording tap itself, not the real library";
        return false;
    }
    return true;
}

// A logged call for TapTakeCalls: its texts up to their NUL and no further. Most of a call's
// record is room for texts it did not use, and the copy is made for every request traced.
template <size_t N>
void CopyUpToNul(char (&out)[N], const char (&text)[N]) {
    size_t i = 0;
    while (i < N - 1 && text[i] != '\0') {
        out[i] = text[i];
        ++i;
    }
    out[i] = '\0';
}
void CopyValue(SimValue& out, const SimValue& value) {
    out.bits = value.bits;
    out.real = value.real;
    CopyUpToNul(out.text, value.text);
}
void CopyCall(TapCall& out, const TapCall& call) {
    out.call.ordinal = call.call.ordinal;
    CopyUpToNul(out.call.name, call.call.name);
    std::memcpy(out.call.numbers, call.call.numbers, sizeof out.call.numbers);
    CopyValue(out.call.passed, call.call.passed);
    out.call.status = call.call.status;
    CopyValue(out.delivered, call.delivered);
    out.deliveredLength = call.deliveredLength;
}

int32_t Bind(const char* path, std::string& reason) {
    const TapOs& os = ThisTapOs();
    if (path == nullptr || path[0] == '\0') {
        reason = "no library path given";
        return 1;
    }
    if (!os.exists(path)) {
        reason = std::string(path) + ": no such file";
        return 1;
    }
    Binding next;
    std::string why;
    // The real library's own folder first for the libraries it needs in turn.
    next.module = OpenModuleWithItsFolder(path, why);
    if (next.module == nullptr) {
        reason = std::string(path) + " does not load as a library: " + why;
        return 1;
    }
    if (!FindFunctions(path, next, reason)) {
        CloseModule(next.module);
        return 1;
    }
    next.path = path;
    Binding& bound = TheState().bound;
    if (bound.module != nullptr) CloseModule(bound.module);
    bound = next;
    return 0;
}

}  // namespace

extern "C" {

// ---- The functions of the data-exchange library, each forwarded and logged ----

// The arguments of each shape, as TEMBRIX3_PARAMETERS_<shape> names them.
#define TAP_ARGUMENTS_Activate , name
#define TAP_ARGUMENTS_Deactivate , name
#define TAP_ARGUMENTS_Scan
#define TAP_ARGUMENTS_ReadFlags , name, first, flags, count
#define TAP_ARGUMENTS_WriteFlags , name, first, flags, count
#define TAP_ARGUMENTS_Read , name, value
#define TAP_ARGUMENTS_Write , name, value
#define TAP_ARGUMENTS_ReadText , name, text, capacity, length
#define TAP_ARGUMENTS_WriteText , name, text, length
#define TAP_ARGUMENTS_ReadArray , base, values, count, first, last
#define TAP_ARGUMENTS_WriteArray , base, values, count, first, last
#define TAP_ENTRY(ordinal, function, shape, type, bytes)                                               \
    int32_t QOR_WINAPI function TEMBRIX3_PARAMETERS_##shape(type) {                                    \
        ThreadLog& log = ThisThreadLog();                                                              \
        TapCall& record = Begin(log, ordinal);                                                         \
        Note##shape<type>(record, Moment::Before TAP_ARGUMENTS_##shape);                               \
        const auto real = reinterpret_cast<decltype(&function)>(Real(kSlot##function));                \
        if (real == nullptr) return Finish(log, record, TAP_STATUS_NOT_BOUND);                         \
        const int32_t status = Forward(real TAP_ARGUMENTS_##shape);                                    \
        Note##shape<type>(record, Moment::After TAP_ARGUMENTS_##shape);                                \
        return Finish(log, record, status);                                                            \
    }
TEMBRIX3_FUNCTIONS(TAP_ENTRY)
#undef TAP_ENTRY

// ---- Control interface ----

TAP_API int32_t TapBind(const char* path, char* reason, int32_t capacity) {
    std::string why;
    const int32_t status = Bind(path, why);
    if (reason != nullptr && capacity > 0) {
        const size_t copied = why.size() < static_cast<size_t>(capacity) ? why.size() : static_cast<size_t>(capacity) - 1;
        std::memcpy(reason, why.data(), copied);
        reason[copied] = '\0';
    }
    return status;
}

TAP_API void TapUnbind(void) {
    Binding& bound = TheState().bound;
    if (bound.module != nullptr) CloseModule(bound.module);
    bound = Binding{};
}

TAP_API const char* TapBoundPath(void) { return TheState().bound.path.c_str(); }

TAP_API int32_t TapCallCount(void) { return static_cast<int32_t>(KeptCalls(ThisThreadLog())); }

TAP_API int32_t TapGetCall(int32_t position, TapCall* call) {
    const ThreadLog& log = ThisThreadLog();
    if (call == nullptr || position < 0 || static_cast<uint32_t>(position) >= KeptCalls(log)) return kOutOfRange;
    *call = KeptCall(log, static_cast<uint32_t>(position));
    return 0;
}

TAP_API void TapClearLog(void) { ThisThreadLog().count = 0; }

TAP_API int32_t TapTakeCalls(TapCall* calls, int32_t capacity) {
    ThreadLog& log = ThisThreadLog();
    const int32_t made = static_cast<int32_t>(log.count);
    const uint32_t kept = KeptCalls(log);
    const uint32_t wanted = capacity <= 0 || calls == nullptr ? 0 : static_cast<uint32_t>(capacity);
    const uint32_t copied = kept < wanted ? kept : wanted;
    for (uint32_t i = 0; i < copied; ++i) CopyCall(calls[i], KeptCall(log, i));
    log.count = 0;
    return made;
}

TAP_API int32_t TapPackCalls(uint8_t* out, int32_t capacity, int32_t* packedBytes) {
    ThreadLog& log = ThisThreadLog();
    const int32_t made = static_cast<int32_t>(log.count);
    const uint32_t kept = KeptCalls(log);
    const uint32_t wanted = capacity <= 0 || out == nullptr ? 0 : static_cast<uint32_t>(capacity);
    const uint32_t packed = kept < wanted ? kept : wanted;
    uint8_t* at = out;
    for (uint32_t i = 0; i < packed; ++i) at = PutCall(at, KeptCall(log, i));
    if (packedBytes != nullptr) *packedBytes = static_cast<int32_t>(at - out);
    log.count = 0;
    return made;
}

}  // extern "C"
