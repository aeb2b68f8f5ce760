// The simulated data-exchange library: an in-memory tag store behind the functions of
// Tembrix3 (tembrix3_functions.h), with a control interface for tests and the bench.
// Statuses: tembrix3_statuses.h.
#include "standins/tembrix3/tembrix3_control.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "dataexchange/tembrix3.h"
#include "standins/tembrix3/tembrix3_statuses.h"

namespace {

using namespace sim_status;

// Largest element count SimDefineTag accepts; more answers kBadDefinition.
constexpr int32_t kMaxElements = 65536;
// Finish drops the oldest entries beyond this many, so SimGetCall position 0 is always the oldest
// call still kept.
constexpr size_t kLogLimit = 4096;
// Longest text a tag can hold, leaving the last byte of SimValue::text for the NUL; WriteText
// refuses longer lengths.
constexpr int32_t kTextLimit = static_cast<int32_t>(sizeof(SimValue::text)) - 1;  // 95

// Removed marks a tag taken away by SimRemoveTag while active: the entry stays so reads and writes
// answer kRemoved until a Deactivate of the name erases it. Deactivated comes from Deactivate or
// from SimSetTagActive with active 0.
enum class TagState { Inactive, Active, Deactivated, Removed };

// One store entry: values holds elementCount entries for an array, element i standing for index
// firstIndex + i, and exactly one for a scalar. A removed tag's values are empty, which is why
// every access path checks the state before indexing.
struct Tag {
    int32_t type = SimTagByte;
    bool array = false;
    int32_t firstIndex = 0;
    std::vector<SimValue> values;  // one for a scalar
    TagState state = TagState::Inactive;
};

// A queued answer: status for the next remaining calls of the function at ordinal; when delivers
// is set, value is also handed to a read.
struct Injection {
    int32_t ordinal;
    int32_t status;
    int32_t remaining;
    bool delivers;
    SimValue value;
};

// How a function sees the store: which value family it moves and in what shape.
enum class Family { Byte, Word, Short, Wide32, Double, Flags, Text, None };

// The family of values a function of the given value type moves.
template <typename T>
constexpr Family FamilyOf() {
    // A type not listed maps to None, which Serves matches to no tag type.
    if (std::is_same<T, uint8_t>::value) return Family::Byte;
    if (std::is_same<T, uint16_t>::value) return Family::Word;
    if (std::is_same<T, int16_t>::value) return Family::Short;
    if (std::is_same<T, uint32_t>::value || std::is_same<T, int32_t>::value) return Family::Wide32;
    if (std::is_same<T, double>::value) return Family::Double;
    return Family::None;
}

// The whole state of the simulated library, shared by every library and control function through
// TheStore. tags is keyed by exact name; injections keep the order they were queued in.
struct Store {
    std::map<std::string, Tag> tags;
    std::deque<Injection> injections;
    std::deque<SimCall> log;
    bool dataDirectory = true;
};

// A function-local static is built on first use, so the store exists even for calls made while
// other statics are still being initialised.
Store& TheStore() {
    static Store store;
    return store;
}

// The bits a tag of the type keeps: a Word tag stores 0x12345 as 0x2345, Byte and Flags tags keep
// 8 bits.
uint32_t MaskFor(int32_t type) {
    switch (type) {
        case SimTagByte:
        case SimTagFlags: return 0xFFu;
        case SimTagWord:
        case SimTagShort: return 0xFFFFu;
        default: return 0xFFFFFFFFu;
    }
}

// Word and Short functions each serve both 16-bit tag types, and Wide32 both 32-bit ones; Deliver
// and Taken move the same bytes either way.
bool Serves(Family family, int32_t type) {
    switch (family) {
        case Family::Byte: return type == SimTagByte;
        case Family::Word:
        case Family::Short: return type == SimTagWord || type == SimTagShort;
        case Family::Wide32: return type == SimTagDword || type == SimTagLong;
        case Family::Double: return type == SimTagDouble;
        case Family::Flags: return type == SimTagFlags;
        case Family::Text: return type == SimTagText;
        case Family::None: return false;
    }
    return false;
}

// One call in progress: filled as the function reads its arguments, logged when it returns.
struct Call {
    // Zero-initialised, so a name, numbers or passed value a routine does not fill are logged as
    // zeros.
    SimCall entry{};
    explicit Call(int32_t ordinal, const char* name) {
        entry.ordinal = ordinal;
        if (name != nullptr) {
            // The last byte is forced to NUL, so a name longer than the field is logged cut short
            // rather than unterminated.
            std::strncpy(entry.name, name, sizeof entry.name - 1);
            entry.name[sizeof entry.name - 1] = '\0';
        }
    }
    // Every routine returns through this, so each call, injected, refused or served, is logged
    // with the status it answered.
    int32_t Finish(int32_t status) {
        entry.status = status;
        Store& store = TheStore();
        store.log.push_back(entry);
        while (store.log.size() > kLogLimit) store.log.pop_front();
        return status;
    }
};

// The next injected answer for the function, if one is pending.
bool TakeInjection(int32_t ordinal, Injection& taken) {
    Store& store = TheStore();
    for (auto it = store.injections.begin(); it != store.injections.end(); ++it) {
        if (it->ordinal != ordinal) continue;
        // The search runs from the front, so the oldest injection for the ordinal answers first
        // and those of other ordinals are skipped, not consumed. taken is copied before the count
        // drops: an injection with count 2 answers two calls and is then erased, and the third
        // call reaches the store.
        taken = *it;
        if (--it->remaining <= 0) store.injections.erase(it);
        return true;
    }
    return false;
}

// Finds the tag a read or write addresses and checks everything but the arguments.
int32_t FindForAccess(const char* name, Family family, bool array, Tag*& found) {
    // found is cleared first, so on any failing status it names no tag.
    found = nullptr;
    if (name == nullptr) return kNoSuchTag;
    auto it = TheStore().tags.find(name);
    if (it == TheStore().tags.end()) return kNoSuchTag;
    Tag& tag = it->second;
    // Checks run name, state, shape, type; a removed tag answers kRemoved before its empty values
    // could be touched.
    switch (tag.state) {
        case TagState::Removed: return kRemoved;
        case TagState::Inactive: return kNotActive;
        case TagState::Deactivated: return kDeactivated;
        case TagState::Active: break;
    }
    if (tag.array != array) return kWrongShape;
    // A Word function on a Byte tag has its own status, tested before Serves, which would
    // otherwise answer kWrongType.
    if (family == Family::Word && tag.type == SimTagByte) return kWordOnByte;
    if (!Serves(family, tag.type)) return kWrongType;
    found = &tag;
    return kOk;
}

// The elements first .. last of an array tag, when count matches and they lie inside it.
int32_t ElementRange(const Tag& tag, int32_t count, int32_t first, int32_t last, size_t& start) {
    // Widened to 64 bits so last - first cannot overflow; first 10 and last 12 give span 3, which
    // count must equal exactly.
    const int64_t span = static_cast<int64_t>(last) - first + 1;
    if (count < 1 || span != count) return kOutOfRange;
    // For a tag starting at index 1 with 5 elements, first 2 and last 5 give offset 1 and span 4,
    // ending at 5, the size; last 6 would end at 6 and answer kOutOfRange.
    const int64_t offset = static_cast<int64_t>(first) - tag.firstIndex;
    if (offset < 0 || offset + span > static_cast<int64_t>(tag.values.size())) return kOutOfRange;
    start = static_cast<size_t>(offset);
    return kOk;
}

// Moves integer values of `bytes` width between caller storage and the store's bits.
void Deliver(const SimValue& value, Family family, void* destination) {
    // Writes exactly the family's width, 1, 2, 4 or 8 bytes, cutting bits for the narrow families;
    // Text and None write nothing, so texts go through DeliverText.
    switch (family) {
        case Family::Byte:
        case Family::Flags: {
            const uint8_t byte = static_cast<uint8_t>(value.bits);
            std::memcpy(destination, &byte, 1);
            break;
        }
        case Family::Word:
        case Family::Short: {
            const uint16_t half = static_cast<uint16_t>(value.bits);
            std::memcpy(destination, &half, 2);
            break;
        }
        case Family::Wide32: std::memcpy(destination, &value.bits, 4); break;
        case Family::Double: std::memcpy(destination, &value.real, 8); break;
        case Family::Text:
        case Family::None: break;
    }
}

// The reverse of Deliver: reads the family's width from caller storage into a zeroed value, so
// narrow values are zero-extended into bits; memcpy reads storage of any alignment.
SimValue Taken(Family family, const void* source) {
    SimValue value{};
    switch (family) {
        case Family::Byte:
        case Family::Flags: {
            uint8_t byte;
            std::memcpy(&byte, source, 1);
            value.bits = byte;
            break;
        }
        case Family::Word:
        case Family::Short: {
            uint16_t half;
            std::memcpy(&half, source, 2);
            value.bits = half;
            break;
        }
        case Family::Wide32: std::memcpy(&value.bits, source, 4); break;
        case Family::Double: std::memcpy(&value.real, source, 8); break;
        case Family::Text:
        case Family::None: break;
    }
    return value;
}

// A scalar read of one value into the caller's storage.
int32_t ReadScalar(int32_t ordinal, const char* name, Family family, void* destination) {
    Call call(ordinal, name);
    Injection injected;
    // An injected answer replaces the store entirely: no tag need exist, and a delivered value is
    // written even when the injected status is an error.
    if (TakeInjection(ordinal, injected)) {
        if (injected.delivers && destination != nullptr) Deliver(injected.value, family, destination);
        return call.Finish(injected.status);
    }
    Tag* tag;
    const int32_t status = FindForAccess(name, family, false, tag);
    if (status != kOk) return call.Finish(status);
    // The destination is checked only after the tag checks, so a bad name still answers its own
    // status.
    if (destination == nullptr) return call.Finish(kOutOfRange);
    Deliver(tag->values[0], family, destination);
    return call.Finish(kOk);
}

// A scalar write of a value the caller passed.
int32_t WriteScalar(int32_t ordinal, const char* name, Family family, const SimValue& passed) {
    Call call(ordinal, name);
    // The passed value is logged before any check, so a refused write still shows what was
    // offered.
    call.entry.passed = passed;
    Injection injected;
    if (TakeInjection(ordinal, injected)) return call.Finish(injected.status);
    Tag* tag;
    const int32_t status = FindForAccess(name, family, false, tag);
    if (status != kOk) return call.Finish(status);
    SimValue stored = passed;
    // Masked to the tag's width, as SimSetValue does.
    stored.bits &= MaskFor(tag->type);
    tag->values[0] = stored;
    return call.Finish(kOk);
}

int32_t ReadArray(int32_t ordinal, const char* base, Family family, void* values, size_t width,
                  int32_t count, int32_t first, int32_t last) {
    Call call(ordinal, base);
    // Logged as count, first, last, which DescribeCall prints as its three numbers in that order.
    call.entry.numbers[0] = count;
    call.entry.numbers[1] = first;
    call.entry.numbers[2] = last;
    Injection injected;
    if (TakeInjection(ordinal, injected)) {
        if (injected.delivers && values != nullptr) Deliver(injected.value, family, values);
        return call.Finish(injected.status);
    }
    Tag* tag;
    int32_t status = FindForAccess(base, family, true, tag);
    if (status != kOk) return call.Finish(status);
    size_t start = 0;
    status = ElementRange(*tag, count, first, last, start);
    if (status != kOk) return call.Finish(status);
    if (values == nullptr) return call.Finish(kOutOfRange);
    // Elements are spaced width bytes apart, width being sizeof the function's value type, and
    // Deliver fills each slot with the family's width.
    for (int32_t i = 0; i < count; ++i) {
        Deliver(tag->values[start + static_cast<size_t>(i)], family,
                static_cast<uint8_t*>(values) + static_cast<size_t>(i) * width);
    }
    return call.Finish(kOk);
}

int32_t WriteArray(int32_t ordinal, const char* base, Family family, const void* values, size_t width,
                   int32_t count, int32_t first, int32_t last) {
    Call call(ordinal, base);
    call.entry.numbers[0] = count;
    call.entry.numbers[1] = first;
    call.entry.numbers[2] = last;
    // Only the first element is logged as the passed value.
    if (values != nullptr) call.entry.passed = Taken(family, values);
    Injection injected;
    if (TakeInjection(ordinal, injected)) return call.Finish(injected.status);
    Tag* tag;
    int32_t status = FindForAccess(base, family, true, tag);
    if (status != kOk) return call.Finish(status);
    size_t start = 0;
    status = ElementRange(*tag, count, first, last, start);
    // Count and range are checked before the loop, so a refused write changes no element.
    if (status != kOk) return call.Finish(status);
    if (values == nullptr) return call.Finish(kOutOfRange);
    for (int32_t i = 0; i < count; ++i) {
        SimValue stored = Taken(family, static_cast<const uint8_t*>(values) + static_cast<size_t>(i) * width);
        stored.bits &= MaskFor(tag->type);
        tag->values[start + static_cast<size_t>(i)] = stored;
    }
    return call.Finish(kOk);
}

// Flag tags are single-byte scalars: after the tag checks, only first 1 with count 1 and a
// non-null buffer are accepted, anything else answers kOutOfRange.
int32_t Flags(int32_t ordinal, const char* name, int32_t first, uint8_t* flags, int32_t count, bool write) {
    Call call(ordinal, name);
    // Logged as first then count, the order DescribeCall prints them in.
    call.entry.numbers[0] = first;
    call.entry.numbers[1] = count;
    if (write && flags != nullptr) call.entry.passed.bits = *flags;
    Injection injected;
    if (TakeInjection(ordinal, injected)) {
        if (!write && injected.delivers && flags != nullptr) Deliver(injected.value, Family::Flags, flags);
        return call.Finish(injected.status);
    }
    Tag* tag;
    const int32_t status = FindForAccess(name, Family::Flags, false, tag);
    if (status != kOk) return call.Finish(status);
    if (first != 1 || count != 1 || flags == nullptr) return call.Finish(kOutOfRange);
    if (write) {
        tag->values[0].bits = *flags;
    } else {
        Deliver(tag->values[0], Family::Flags, flags);
    }
    return call.Finish(kOk);
}

// Copies text into a buffer of `capacity` bytes, cut to fit, NUL-terminated.
void DeliverText(const char* text, char* buffer, int32_t capacity, int32_t* length) {
    const size_t full = std::strlen(text);
    if (length != nullptr) *length = static_cast<int32_t>(full);
    if (buffer == nullptr || capacity < 1) return;
    const size_t room = static_cast<size_t>(capacity) - 1;
    const size_t copied = full < room ? full : room;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
}

// The value slot of a tag for the control interface.
int32_t FindValue(const char* name, int32_t index, Tag*& tag, SimValue*& slot) {
    if (name == nullptr) return kNoSuchTag;
    auto it = TheStore().tags.find(name);
    if (it == TheStore().tags.end() || it->second.state == TagState::Removed) return kNoSuchTag;
    tag = &it->second;
    size_t position = 0;
    if (tag->array) {
        const int64_t offset = static_cast<int64_t>(index) - tag->firstIndex;
        if (offset < 0 || offset >= static_cast<int64_t>(tag->values.size())) return kOutOfRange;
        position = static_cast<size_t>(offset);
    }
    slot = &tag->values[position];
    return kOk;
}

// An inactive or deactivated tag becomes active, and an active one answers 0 again; the
// data-directory check follows the injection check, so an injected status wins even when the
// directory is unset.
int32_t Activate(int32_t ordinal, const char* name) {
    Call call(ordinal, name);
    Injection injected;
    if (TakeInjection(ordinal, injected)) return call.Finish(injected.status);
    if (!TheStore().dataDirectory) return call.Finish(kNoDataDirectory);
    if (name == nullptr) return call.Finish(kNoSuchTag);
    auto it = TheStore().tags.find(name);
    if (it == TheStore().tags.end() || it->second.state == TagState::Removed) return call.Finish(kNoSuchTag);
    it->second.state = TagState::Active;
    return call.Finish(kOk);
}

// Deactivating a removed tag erases its entry, after which the name answers kNoSuchTag.
int32_t Deactivate(int32_t ordinal, const char* name) {
    Call call(ordinal, name);
    Injection injected;
    if (TakeInjection(ordinal, injected)) return call.Finish(injected.status);
    if (name == nullptr) return call.Finish(kNoSuchTag);
    auto it = TheStore().tags.find(name);
    if (it == TheStore().tags.end()) return call.Finish(kNoSuchTag);
    switch (it->second.state) {
        case TagState::Removed:
            TheStore().tags.erase(it);  // the loss is acknowledged: the name is gone
            return call.Finish(kRemoved);
        case TagState::Inactive: return call.Finish(kNotActive);
        case TagState::Deactivated: return call.Finish(kDeactivated);
        case TagState::Active: break;
    }
    it->second.state = TagState::Deactivated;
    return call.Finish(kOk);
}

// Reads no tag: without an injection it answers 0.
int32_t Scan(int32_t ordinal) {
    Call call(ordinal, nullptr);
    Injection injected;
    if (TakeInjection(ordinal, injected)) return call.Finish(injected.status);
    return call.Finish(kOk);
}

int32_t ReadText(int32_t ordinal, const char* name, char* text, int32_t capacity, int32_t* length) {
    Call call(ordinal, name);
    call.entry.numbers[0] = capacity;
    Injection injected;
    if (TakeInjection(ordinal, injected)) {
        if (injected.delivers) DeliverText(injected.value.text, text, capacity, length);
        return call.Finish(injected.status);
    }
    Tag* tag;
    const int32_t status = FindForAccess(name, Family::Text, false, tag);
    if (status != kOk) return call.Finish(status);
    if (text == nullptr || capacity < 1) return call.Finish(kOutOfRange);
    DeliverText(tag->values[0].text, text, capacity, length);
    // Text that does not fit is still delivered cut short, but the answer is kTextTooLong: PUMP01
    // into capacity 6 needs 7 bytes, so the caller gets PUMP0 and that status.
    const bool fits = std::strlen(tag->values[0].text) < static_cast<size_t>(capacity);
    return call.Finish(fits ? kOk : kTextTooLong);
}

int32_t WriteText(int32_t ordinal, const char* name, const char* text, int32_t length) {
    Call call(ordinal, name);
    call.entry.numbers[0] = length;
    // Never more than `length` bytes are read: the text need not end in a NUL.
    if (text != nullptr && length > 0) {
        // At most kTextLimit bytes are copied into the zeroed passed.text, so its last byte stays
        // NUL and the stored text is always terminated.
        const size_t copied = static_cast<size_t>(length < kTextLimit ? length : kTextLimit);
        std::memcpy(call.entry.passed.text, text, copied);
    }
    Injection injected;
    if (TakeInjection(ordinal, injected)) return call.Finish(injected.status);
    Tag* tag;
    const int32_t status = FindForAccess(name, Family::Text, false, tag);
    if (status != kOk) return call.Finish(status);
    // A null text with length 0 passes and stores the empty text.
    if (text == nullptr && length > 0) return call.Finish(kOutOfRange);
    // Lengths are checked after the tag checks; a length of 96 or more leaves the tag unchanged,
    // though the log keeps the first 95 bytes.
    if (length < 0 || length > kTextLimit) return call.Finish(kTextTooLong);
    // The logged copy is what gets stored, so the log shows exactly the value the tag now holds.
    tag->values[0] = call.entry.passed;
    return call.Finish(kOk);
}

}  // namespace

extern "C" {

// ---- The functions of the data-exchange library, each served by its shape's routine ----

#define SIM_SERVE_Activate(ordinal, T) Activate(ordinal, name)
#define SIM_SERVE_Deactivate(ordinal, T) Deactivate(ordinal, name)
#define SIM_SERVE_Scan(ordinal, T) Scan(ordinal)
#define SIM_SERVE_ReadFlags(ordinal, T) Flags(ordinal, name, first, flags, count, false)
#define SIM_SERVE_WriteFlags(ordinal, T) Flags(ordinal, name, first, flags, count, true)
#define SIM_SERVE_Read(ordinal, T) ReadScalar(ordinal, name, FamilyOf<T>(), value)
// The write's value arrives by value; its address lets Taken read the family's width from it,
// which for each listed type is sizeof(T).
#define SIM_SERVE_Write(ordinal, T) WriteScalar(ordinal, name, FamilyOf<T>(), Taken(FamilyOf<T>(), &value))
#define SIM_SERVE_ReadText(ordinal, T) ReadText(ordinal, name, text, capacity, length)
#define SIM_SERVE_WriteText(ordinal, T) WriteText(ordinal, name, text, length)
#define SIM_SERVE_ReadArray(ordinal, T) ReadArray(ordinal, base, FamilyOf<T>(), values, sizeof(T), count, first, last)
#define SIM_SERVE_WriteArray(ordinal, T) WriteArray(ordinal, base, FamilyOf<T>(), values, sizeof(T), count, first, last)
// Each SIM_SERVE_ macro uses the parameter names TEMBRIX3_PARAMETERS_ declares for its shape, so
// both must keep the same names.
#define SIM_DEFINE(ordinal, function, shape, type, bytes) \
    int32_t QOR_WINAPI function TEMBRIX3_PARAMETERS_##shape(type) { return SIM_SERVE_##shape(ordinal, type); }
TEMBRIX3_FUNCTIONS(SIM_DEFINE)
#undef SIM_DEFINE

// ---- Control interface ----

SIM_API void SimReset(void) {
    // The data directory is set back to configured along with clearing tags, injections and log.
    Store& store = TheStore();
    store.tags.clear();
    store.injections.clear();
    store.log.clear();
    store.dataDirectory = true;
}

SIM_API void SimSetDataDirectory(int configured) { TheStore().dataDirectory = configured != 0; }

// The store keeps no tag with an empty name, so such a definition is refused.
SIM_API int32_t SimDefineTag(const char* name, int32_t type, int32_t firstIndex, int32_t elementCount) {
    if (name == nullptr || name[0] == '\0') return kBadDefinition;
    if (type < SimTagByte || type > SimTagText) return kBadDefinition;
    if (elementCount < 0 || elementCount > kMaxElements) return kBadDefinition;
    // Text and flag tags can only be scalars.
    if (elementCount > 0 && (type == SimTagText || type == SimTagFlags)) return kBadDefinition;
    // The last index must fit in int32_t: firstIndex INT32_MAX with 2 elements is refused.
    if (static_cast<int64_t>(firstIndex) + elementCount - 1 > INT32_MAX) return kBadDefinition;
    Tag tag;
    tag.type = type;
    tag.array = elementCount > 0;
    tag.firstIndex = firstIndex;
    tag.values.assign(static_cast<size_t>(elementCount > 0 ? elementCount : 1), SimValue{});
    // Defining an existing name replaces its entry, state and values included, so even an active
    // or removed tag comes back inactive and zeroed.
    TheStore().tags[name] = tag;
    return kOk;
}

// An inactive or deactivated tag is erased at once; an active one becomes Removed with its values
// dropped, so clients holding it see kRemoved until they deactivate it.
SIM_API int32_t SimRemoveTag(const char* name) {
    if (name == nullptr) return kNoSuchTag;
    auto it = TheStore().tags.find(name);
    if (it == TheStore().tags.end() || it->second.state == TagState::Removed) return kNoSuchTag;
    if (it->second.state == TagState::Active) {
        it->second.state = TagState::Removed;  // the name now answers -2007
        it->second.values.clear();
    } else {
        TheStore().tags.erase(it);
    }
    return kOk;
}

SIM_API int32_t SimSetValue(const char* name, int32_t index, const SimValue* value) {
    Tag* tag;
    SimValue* slot;
    const int32_t status = FindValue(name, index, tag, slot);
    if (status != kOk) return status;
    if (value == nullptr) return kOutOfRange;
    SimValue stored{};
    // Only the field matching the tag's type is copied: real for doubles, up to 95 bytes of text
    // with a forced NUL, masked bits otherwise; the rest stays zero.
    if (tag->type == SimTagDouble) {
        stored.real = value->real;
    } else if (tag->type == SimTagText) {
        std::memcpy(stored.text, value->text, sizeof stored.text - 1);
        stored.text[sizeof stored.text - 1] = '\0';
    } else {
        stored.bits = value->bits & MaskFor(tag->type);
    }
    *slot = stored;
    return kOk;
}

SIM_API int32_t SimGetValue(const char* name, int32_t index, SimValue* value) {
    Tag* tag;
    SimValue* slot;
    const int32_t status = FindValue(name, index, tag, slot);
    if (status != kOk) return status;
    if (value == nullptr) return kOutOfRange;
    *value = *slot;
    return kOk;
}

SIM_API void SimInjectStatus(int32_t ordinal, int32_t status, int32_t count, const SimValue* delivered) {
    Store& store = TheStore();
    // A count of 0 or less drops every pending injection of the ordinal, not just the newest;
    // erase returns the next position, so the loop goes on without a stale iterator.
    if (count <= 0) {
        for (auto it = store.injections.begin(); it != store.injections.end();) {
            it = it->ordinal == ordinal ? store.injections.erase(it) : it + 1;
        }
        return;
    }
    Injection injection{ordinal, status, count, delivered != nullptr, SimValue{}};
    if (delivered != nullptr) {
        injection.value = *delivered;
        // The delivered text is forced to end in a NUL so DeliverText's strlen stays inside the
        // field.
        injection.value.text[sizeof injection.value.text - 1] = '\0';
    }
    store.injections.push_back(injection);
}

SIM_API int32_t SimCallCount(void) { return static_cast<int32_t>(TheStore().log.size()); }

SIM_API int32_t SimGetCall(int32_t position, SimCall* call) {
    const std::deque<SimCall>& log = TheStore().log;
    // A null call pointer also answers kOutOfRange.
    if (call == nullptr || position < 0 || static_cast<size_t>(position) >= log.size()) return kOutOfRange;
    *call = log[static_cast<size_t>(position)];
    return kOk;
}

SIM_API void SimClearLog(void) { TheStore().log.clear(); }

// A nonzero active makes any tag but a removed one active, data directory or not; active 0 changes
// only an active tag. Nothing is logged, since no Call is made.
SIM_API int32_t SimSetTagActive(const char* name, int32_t active) {
    if (name == nullptr) return kNoSuchTag;
    auto it = TheStore().tags.find(name);
    if (it == TheStore().tags.end()) return kNoSuchTag;
    Tag& tag = it->second;
    if (tag.state == TagState::Removed) return kRemoved;
    if (active != 0) {
        tag.state = TagState::Active;
    } else if (tag.state == TagState::Active) {
        tag.state = TagState::Deactivated;
    }
    return kOk;
}

SIM_API const char* SimFunctionName(int32_t ordinal) {
    switch (ordinal) {
#define SIM_NAME(number, function, shape, type, bytes) \
    case number: return #function;
        // One case per listed function, named with the same stringised function name the
        // call-description table uses.
        TEMBRIX3_FUNCTIONS(SIM_NAME)
#undef SIM_NAME
    }
    return nullptr;
}

}  // extern "C"
