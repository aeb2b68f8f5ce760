/*
 * Turns logged calls of the simulated library into readable text. A table built from the function
 * list gives each ordinal its name, argument shape and value width; DescribeCall finds the call's
 * entry and lays out the arguments by shape, with names and text through Quote and written values
 * cut to the function's width by Passed. ShowDouble and ShowFloat take the shortest scientific
 * form that reads back as the same value, and Plain rewrites it without an exponent. FunctionName
 * and FunctionOrdinal search the same table in each direction.
 */
#include "dataexchange/call_description.h"

#include <cstdio>
#include <cstdlib>

#include "dataexchange/tembrix3_functions.h"

namespace {

enum class Shape { Activate, Deactivate, Scan, ReadFlags, WriteFlags, Read, Write, ReadText, WriteText, ReadArray, WriteArray };

// Width of a function's value in bits; 64: a double; 0: none.
template <typename T>
struct ValueBits {
    // uint16_t gives 16 and double gives 64, which is how Passed tells a double from an integer.
    static constexpr int value = static_cast<int>(sizeof(T) * 8);
};
template <>
struct ValueBits<void> {
    // Functions with void as value type carry no value, so their width is 0.
    static constexpr int value = 0;
};

struct Function {
    int32_t ordinal;
    const char* name;
    Shape shape;
    int bits;
};

#define CALL_FUNCTION(ordinal, name, shape, type, bytes) {ordinal, #name, Shape::shape, ValueBits<type>::value},
// One entry per line of TEMBRIX3_FUNCTIONS, in table order; lookups scan it linearly and the first
// match wins.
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
    // The 32 case avoids shifting by 32, which is undefined; for 16 bits the mask is 0xFFFF, so
    // bits 0x12345 shows as 9029.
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

namespace {

// Scientific notation ("1.45e+03") laid out the way a person writes the number ("1450"),
// without an exponent from 1e-7 up to 1e21; beyond that, and inf and nan, left as they are.
std::string Plain(const std::string& scientific) {
    const size_t e = scientific.find('e');
    if (e == std::string::npos) return scientific;
    // atoi reads the exponent with its sign: "e+03" gives 3, "e-03" gives -3.
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (exponent < -7 || exponent > 20) return scientific;
    std::string sign;
    std::string digits;
    for (size_t i = 0; i < e; ++i) {
        const char c = scientific[i];
        if (c == '-') sign = "-";
        else if (c >= '0' && c <= '9') digits += c;
    }
    // "1.45e+03": digits "145", point 4, so "1450"; "1.275e+01": point 2, so "12.75"; "1e-03":
    // point -2, so "0.001".
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    if (point >= count) return sign + digits + std::string(static_cast<size_t>(point - count), '0');
    return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

// The fewest significant digits that read back as the same value, in scientific notation.
template <typename Real>
std::string Shortest(Real value, int mostDigits, Real (*read)(const char*, char**)) {
    char text[48];
    // Digits grow from 1 until the text reads back exactly; if none does, text keeps the last,
    // longest attempt.
    for (int digits = 1; digits <= mostDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, static_cast<double>(value));
        if (read(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace

// 30.0 first prints as "3e+01", which reads back exactly, and Plain turns it into "30".
std::string ShowDouble(double value) { return Plain(Shortest<double>(value, 17, std::strtod)); }

std::string ShowFloat(float value) { return Plain(Shortest<float>(value, 9, std::strtof)); }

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
    // An ordinal not in the table still gets a line, with its arguments elided.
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
        // The flags buffer is the library's to fill, so it shows as *.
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
        // Only the first element, the one Passed holds, is shown after &.
        return out + "(" + name + ", &" + Passed(call.passed, function->bits) + ", " + n0 + ", " + n1 + ", " + n2 + ")";
    }
    // Reached only for a shape value outside the enum's cases.
    return out;
}
