#pragma once

// The gate types as qorhost knows them: one row per type, giving the scenario's word, the
// host's code, the cell view the driver fills, the values the view takes, and the library's
// tag types that serve it. The grammar, the record views, the bench and the guide's table
// all read this table.

#include <cstdint>
#include <string>

#include "gates/gate_record.h"

// The view of the value cell a gate type uses.
enum class CellShape { Value16, Long, Real, Dword, Text };

// What a value of a type takes: an integer from low to high, a number in single precision,
// or a text of at most `high` bytes.
enum class ValueRange { Integer, Single, Text };

struct GateTypeRow {
    const char* word;           // as a scenario spells it
    int32_t code;               // GateType
    CellShape shape;            // the cell view
    ValueRange range;
    int64_t low;
    int64_t high;
    const char* libraryTypes;   // the library's tag types that serve it
};

constexpr int64_t kCellTextCapacity = sizeof(ValueCell::text) - 1;

#define QOR_GATE_TYPES(X)                                                                               \
    X("word", GateWord, Value16, Integer, -32768, 65535, "word (byte when the library answers -2000)")  \
    X("short", GateShort, Value16, Integer, -32768, 65535, "short")                                     \
    X("wordalt", GateWordAlt, Value16, Integer, -32768, 65535,                                           \
      "word (byte when the library answers -2000); the host's second word type, served as word")       \
    X("real", GateReal, Real, Single, 0, 0, "double (held in single precision in the cell)")            \
    X("long", GateLong, Long, Integer, -2147483648LL, 4294967295LL, "long")                             \
    X("dword", GateDword, Dword, Integer, -2147483648LL, 4294967295LL, "dword")                         \
    X("flag", GateFlag, Value16, Integer, -32768, 65535, "flags (one flag byte; any non-zero value writes 1)") \
    X("text", GateText, Text, Text, 0, kCellTextCapacity, "text (at most 79 characters in the cell)")

// The row of a type code, or null for a code outside the table (the driver reads nothing).
const GateTypeRow* GateTypeOf(int32_t code);
// The row a scenario word names, or null.
const GateTypeRow* GateTypeNamed(const std::string& word);
// The rows, in code order.
const GateTypeRow* GateTypesBegin();
const GateTypeRow* GateTypesEnd();
// The word of a code, or the code in digits for one outside the table.
std::string GateTypeWord(int32_t code);
// The cell view of a code; codes outside the table use the 32-bit unsigned view.
CellShape CellShapeOf(int32_t code);
