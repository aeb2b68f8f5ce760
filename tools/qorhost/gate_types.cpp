/*
 * Expands the QOR_GATE_TYPES list into one static table and answers lookups on it: by code through
 * direct indexing, by scenario word through a linear scan. Direct indexing holds because a
 * compile-time check proves each row's code equals its position, so reordering the list breaks the
 * build rather than the lookups.
 */
#include "tools/qorhost/gate_types.h"

namespace {

#define QOR_GATE_TYPE_ROW(word, code, shape, range, low, high, library) \
    {word, code, CellShape::shape, ValueRange::range, low, high, library},
const GateTypeRow kGateTypes[] = {QOR_GATE_TYPES(QOR_GATE_TYPE_ROW)};
#undef QOR_GATE_TYPE_ROW

// Rows in code order, so that a code is its row's position.
constexpr bool InCodeOrder() {
    int32_t code = 0;
#define QOR_GATE_TYPE_CODE(word, c, shape, range, low, high, library) \
    if (c != code++) return false;
    QOR_GATE_TYPES(QOR_GATE_TYPE_CODE)
#undef QOR_GATE_TYPE_CODE
    return true;
}
static_assert(InCodeOrder(), "gate types listed in code order");

}  // namespace

const GateTypeRow* GateTypesBegin() { return kGateTypes; }
const GateTypeRow* GateTypesEnd() { return kGateTypes + sizeof kGateTypes / sizeof kGateTypes[0]; }

const GateTypeRow* GateTypeOf(int32_t code) {
    // A negative code, or one at or past the row count, gives null instead of reading outside the
    // table.
    return code >= 0 && code < GateTypesEnd() - GateTypesBegin() ? &kGateTypes[code] : nullptr;
}

const GateTypeRow* GateTypeNamed(const std::string& word) {
    for (const GateTypeRow* row = GateTypesBegin(); row != GateTypesEnd(); ++row) {
        if (word == row->word) return row;
    }
    return nullptr;
}

std::string GateTypeWord(int32_t code) {
    const GateTypeRow* row = GateTypeOf(code);
    // A code outside the table comes back as its digits, so 99 gives "99".
    return row != nullptr ? row->word : std::to_string(code);
}

CellShape CellShapeOf(int32_t code) {
    const GateTypeRow* row = GateTypeOf(code);
    return row != nullptr ? row->shape : CellShape::Dword;
}
