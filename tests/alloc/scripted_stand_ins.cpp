/*
 * Defines, as extern "C" functions, every data-exchange function that TEMBRIX3_FUNCTIONS lists,
 * each answering from a per-ordinal script kept in one static struct, so a call never allocates.
 * ResetLibraryScript zeroes the script. ScriptLibrary or ScriptEveryFunction then set up to two
 * answers per function. Each call returns them in order and counts itself for LibraryCalls.
 * Read-shaped functions first fill their output with a fixed pattern.
 */
#include "tests/alloc/scripted_stand_ins.h"

#include <cstring>

#include "dataexchange/tembrix3.h"

namespace {

// ---- The data-exchange library ----

#define ALLOC_ORDINAL(ordinal, name, shape, type, bytes) ordinal,
constexpr int32_t kFunctionOrdinals[] = {TEMBRIX3_FUNCTIONS(ALLOC_ORDINAL)};
#undef ALLOC_ORDINAL

constexpr int HighestOrdinal() {
    int32_t highest = 0;
    for (int32_t ordinal : kFunctionOrdinals) highest = ordinal > highest ? ordinal : highest;
    return highest;
}
// Answers and counters are indexed by ordinal directly, so the arrays span 0 through the highest
// listed ordinal, and gaps between ordinals stay unused.
constexpr int kOrdinals = HighestOrdinal() + 1;

struct Script {
    int32_t answers[kOrdinals][2];
    int used[kOrdinals];
    int32_t calls;
} script;

int32_t Next(int ordinal) {
    ++script.calls;
    const int position = script.used[ordinal]++;
    return position < 2 ? script.answers[ordinal][position] : 0;
}

// Whatever a read delivers: a fixed pattern, whether it succeeds or not.
template <typename T>
void Deliver(T* destination) {
    if (destination != nullptr) std::memset(static_cast<void*>(destination), 0x5A, sizeof *destination);
}

void DeliverText(char* text, int32_t capacity, int32_t* length) {
    // Copies at most capacity bytes of "text" and its terminator, so capacity 3 leaves "tex"
    // unterminated while length still reports 4.
    if (text != nullptr && capacity > 0) std::memcpy(text, "text", capacity < 5 ? capacity : 5);
    if (length != nullptr) *length = 4;
}

}  // namespace

void ScriptLibrary(int32_t ordinal, int32_t first, int32_t second) {
    script.answers[ordinal][0] = first;
    script.answers[ordinal][1] = second;
}

void ScriptEveryFunction(int32_t first, int32_t second) {
    for (int32_t ordinal : kFunctionOrdinals) ScriptLibrary(ordinal, first, second);
}

void ResetLibraryScript() { std::memset(&script, 0, sizeof script); }
int32_t LibraryCalls() { return script.calls; }

// Each function answers its script; a read delivers a fixed pattern first.
#define ALLOC_DELIVER_Activate
#define ALLOC_DELIVER_Deactivate
#define ALLOC_DELIVER_Scan
#define ALLOC_DELIVER_ReadFlags Deliver(flags);
#define ALLOC_DELIVER_WriteFlags
#define ALLOC_DELIVER_Read Deliver(value);
#define ALLOC_DELIVER_Write
#define ALLOC_DELIVER_ReadText DeliverText(text, capacity, length);
#define ALLOC_DELIVER_WriteText
#define ALLOC_DELIVER_ReadArray Deliver(values);
#define ALLOC_DELIVER_WriteArray
#define ALLOC_DEFINE(ordinal, function, shape, type, bytes)         \
    int32_t QOR_WINAPI function TEMBRIX3_PARAMETERS_##shape(type) { \
        ALLOC_DELIVER_##shape return Next(ordinal);                 \
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
TEMBRIX3_FUNCTIONS(ALLOC_DEFINE)
}
#pragma GCC diagnostic pop
