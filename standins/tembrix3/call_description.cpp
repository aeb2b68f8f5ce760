/*
 * Turns a logged call of the simulated data-exchange library into one line of text, and maps
 * function ordinals to names and back. One table, built from the same function list the library is
 * defined by, holds each function's ordinal, name, argument shape and value width; Find and
 * FunctionOrdinal search it from the front. DescribeCall picks the argument layout by shape,
 * quotes names and texts with escapes, shows read destinations as '*', and cuts written values to
 * the function's width.
 */
#include "standins/tembrix3/call_description.h"

#include <cstdio>
#include <cstdlib>

#include "dataexchange/tembrix3_functions.h"

namespace {

// Each enumerator must be spelled as a shape in the function list, because the table row forms
// Shape::shape from it.
enum class Shape { Activate, Deactivate, Scan, ReadFlags, WriteFlags, Read, Write, ReadText, WriteText, ReadArray, WriteArray };

// Width of a function's value in bits; 64: a double; 0: none.
template <typename T>
struct ValueBits {
    static constexpr int value = static_cast<int>(sizeof(T) * 8);
};
template <>
struct ValueBits<void> {
    static constexpr int value = 0;
};

struct Function {
    int32_t ordinal;
    const char* name;
    Shape shape;
    int bits;
};

#define CALL_FUNCTION(ordinal, name, shape, type, bytes) {ordinal, #name, Shape::shape, ValueBits<type>::value},
const Function kFunctions[] = {TEMBRIX3_FUNCTIONS(CALL_FUNCTION)};
#undef CALL_FUNCTION

const Function* Find(int32_t ordinal) {
    for (const Function& function : kFunctions) {
        if (function.ordinal == ordinal) return &function;
    }
    return nullptr;
}

// The value a write handed over, cut to the function's width.
std::string Passed(const SimValue& passed, int bits) {
    if (bits == 64) return ShowDouble(passed.real);
    // Width 8 gives mask 0xFF, so a passed 0x1234 shows as 52; widths of 32 or more keep all 32
    // bits without shifting by 32.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    return std::to_string(passed.bits & mask);
}

}  // namespace

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ShowDouble(double value) {
    char text[48];
    // Finds the shortest precision that reads back as the same double: 0.1 stops at 1 digit, 1/3
    // needs 16. A NaN never compares equal, so the loop runs to 17 and text keeps that last try.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

const char* FunctionName(int32_t ordinal) {
    const Function* function = Find(ordinal);
    return function != nullptr ? function->name : nullptr;
}

int32_t FunctionOrdinal(const std::string& name) {
    for (const Function& function : kFunctions) {
        if (name == function.name) return function.ordinal;
    }
    return 0;
}

std::string DescribeCall(const SimCall& call) {
    const Function* function = Find(call.ordinal);
    // An ordinal outside the table still gets a line, such as ordinal 99(...).
    if (function == nullptr) return "ordinal " + std::to_string(call.ordinal) + "(...)";
    const std::string out = function->name;
    const std::string name = Quote(call.name);
    const std::string n0 = std::to_string(call.numbers[0]);
    const std::string n1 = std::to_string(call.numbers[1]);
    const std::string n2 = std::to_string(call.numbers[2]);
    switch (function->shape) {
    case Shape::Scan:
        return out + "()";
    case Shape::Activate:
    case Shape::Deactivate:
    case Shape::Read:
        return out + "(" + name + ")";
    case Shape::Write:
        return out + "(" + name + ", " + Passed(call.passed, function->bits) + ")";
    case Shape::ReadFlags:
        return out + "(" + name + ", " + n0 + ", *, " + n1 + ")";
    case Shape::WriteFlags:
        return out + "(" + name + ", " + n0 + ", " + Passed(call.passed, function->bits) + ", " + n1 + ")";
    case Shape::ReadText:
        return out + "(" + name + ", *, " + n0 + ")";
    case Shape::WriteText:
        return out + "(" + name + ", " + Quote(call.passed.text) + ", " + n0 + ")";
    case Shape::ReadArray:
        return out + "(" + name + ", *, " + n0 + ", " + n1 + ", " + n2 + ")";
    case Shape::WriteArray:
        // Only the first element of the written array is shown, after '&', since that is all the
        // log records of it.
        return out + "(" + name + ", &" + Passed(call.passed, function->bits) + ", " + n0 + ", " + n1 + ", " + n2 + ")";
    }
    return out;
}
