// Linux: the driver linked in, a pseudo-terminal per serial thread, and a data-exchange
// library stand-in that keeps each thread's tags apart (defined here, so the driver's calls
// bind to it and not to the simulated library, which serves one caller at a time).
#include <pty.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dataexchange/tembrix3.h"
#include "driver/driver_request.h"
#include "standins/hostrt/hostrt.h"
#include "tests/concurrency/concurrency_environment.h"

namespace {

// The status Fetch returns when this thread has never stored the key asked for, so a read of a tag
// before any write of it fails and copies no bytes.
constexpr int32_t kNoSuchTag = -2001;

// Each thread's tags: the value bytes by "name#index" (-1 for a plain tag).
thread_local std::map<std::string, std::vector<uint8_t>> tags;
// Each thread has its own copy: CountMessage raises the copy of the thread that runs it, and
// TakeMessagesOfThisThread reads and clears that same copy.
thread_local int messages = 0;

// Key("PUMP", -1) gives "PUMP#-1" and Key("TANK", 2) gives "TANK#2", so a plain tag and each array
// element or flag word are stored apart.
std::string Key(const char* name, int32_t index) { return std::string(name) + "#" + std::to_string(index); }

// Names starting with B are byte tags: the Word functions answer -2000 for them.
bool WordOnByteTag(const char* function, const char* name) {
    // Only the first letter of the tag and a search of the function's name decide: "ReadTagWord"
    // on "B0" is refused, while "ReadTagByte" on "B0" or "ReadTagWord" on "L0" are not.
    return name[0] == 'B' && std::strstr(function, "Word") != nullptr;
}

// Refuses before storing anything; otherwise replaces the key's bytes with exactly `size` bytes,
// so a shorter later write also shortens the stored value.
int32_t Store(const char* function, const char* name, int32_t index, const void* bytes, size_t size) {
    if (WordOnByteTag(function, name)) return kStatusWordOnByteTag;
    const uint8_t* first = static_cast<const uint8_t*>(bytes);
    tags[Key(name, index)].assign(first, first + size);
    return 0;
}

int32_t Fetch(const char* function, const char* name, int32_t index, void* bytes, size_t size) {
    if (WordOnByteTag(function, name)) return kStatusWordOnByteTag;
    auto found = tags.find(Key(name, index));
    if (found == tags.end()) return kNoSuchTag;
    // Copies the smaller of the two sizes: with 2 bytes stored and 4 asked for, the caller's last
    // 2 bytes keep what they held.
    std::memcpy(bytes, found->second.data(), std::min(size, found->second.size()));
    return 0;
}

// Ignores the message itself and only counts it.
void CountMessage(void*, int, const char*, va_list) { ++messages; }

// One pseudo-terminal pair per serial thread; `name` is the slave's device path without "/dev/",
// which PortFor hands out.
struct Peer {
    int master = -1, slave = -1;
    std::string name;
};
// Only ever grows, in PreparePorts, so pairs opened for an earlier run are reused when a later run
// asks for no more threads.
std::vector<Peer> peers;

}  // namespace

// STANDIN_DEFINE pastes each function's shape onto STANDIN_BODY_ to pick one of these bodies and
// passes the function's name as a string, which WordOnByteTag searches for "Word". Activate,
// Deactivate and Scan accept any tag.
#define STANDIN_BODY_Activate(function, T) return 0;
#define STANDIN_BODY_Deactivate(function, T) return 0;
#define STANDIN_BODY_Scan(function, T) return 0;
// The flag functions key the tag by the `first` argument, so each flag word of one tag is kept
// apart.
#define STANDIN_BODY_ReadFlags(function, T) return Fetch(function, name, first, flags, sizeof(T));
#define STANDIN_BODY_WriteFlags(function, T) return Store(function, name, first, flags, sizeof(T));
#define STANDIN_BODY_Read(function, T) return Fetch(function, name, -1, value, sizeof(T));
#define STANDIN_BODY_Write(function, T) return Store(function, name, -1, &value, sizeof(T));
// Fetches into a zeroed buffer of the caller's capacity and measures up to the first zero byte:
// "valve" stored, capacity 16, gives 16 bytes copied and length 5. On failure the text is
// untouched but *length is still set, to 0.
#define STANDIN_BODY_ReadText(function, T)                                          \
    std::vector<char> stored(static_cast<size_t>(capacity), '\0');                  \
    const int32_t status = Fetch(function, name, -1, stored.data(), stored.size()); \
    if (status == 0) std::memcpy(text, stored.data(), stored.size());               \
    *length = static_cast<int32_t>(strnlen(stored.data(), stored.size()));          \
    return status;
// Stores exactly `length` bytes; no terminator is added.
#define STANDIN_BODY_WriteText(function, T) \
    return Store(function, name, -1, text, static_cast<size_t>(length));
#define STANDIN_BODY_ReadArray(function, T) return Fetch(function, base, first, values, sizeof(T));
#define STANDIN_BODY_WriteArray(function, T) return Store(function, base, first, values, sizeof(T));
#define STANDIN_DEFINE(ordinal, function, shape, type, bytes)       \
    int32_t QOR_WINAPI function TEMBRIX3_PARAMETERS_##shape(type) { \
        STANDIN_BODY_##shape(#function, type)                       \
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
// Expands to one C-linkage definition for each function in the library's list, so the driver
// linked into this program binds to these.
TEMBRIX3_FUNCTIONS(STANDIN_DEFINE)
}
#pragma GCC diagnostic pop

// The driver is linked into this program, so its entry point is taken directly.
QorMainFunction DriverEntry() { return QorMain; }

// Nothing to define ahead: a thread's tag comes into being with its first write.
void PrepareLibrary(int) {}

// No lock: each thread's tags are its own, so requests need not take turns.
std::mutex* LibraryLock() { return nullptr; }

void PreparePorts(int threads) {
    while (static_cast<int>(peers.size()) < threads) {
        Peer peer;
        // A failed openpty stops early with fewer pairs than threads; PortFor then throws for the
        // missing ones.
        if (openpty(&peer.master, &peer.slave, nullptr, nullptr, nullptr) != 0) return;
        peer.name = ttyname(peer.slave);
        // For example "/dev/pts/3" becomes "pts/3".
        peer.name = peer.name.substr(5);  // inside /dev, as the channel's 11 characters allow
        peers.push_back(peer);
    }
}

// at() throws std::out_of_range for a k with no prepared pair.
std::string PortFor(int k) { return peers.at(static_cast<size_t>(k)).name; }

void CountMessages() { HostRtSetSink(CountMessage, nullptr); }

// Read and clear, so each call counts only the messages this thread got since its previous call.
int TakeMessagesOfThisThread() {
    const int count = messages;
    messages = 0;
    return count;
}
