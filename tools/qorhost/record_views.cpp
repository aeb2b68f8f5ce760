/*
 * Describes the host's records (channel state, gate record, value cell, driver info) as tables of
 * rows, each giving a member's name, offset, width and kind as taken from the record's declaration
 * via offsetof and sizeof. TakeField and TakeFieldInto copy one row's bytes out of a live record
 * into a FieldValue, together with the text the bench shows for it. Matches then compares that
 * copy with a scenario literal. Each view is a function-local static built on its first call and
 * returned by reference, so rows and their names stay valid for the whole run. CellValueRow picks
 * the row holding a gate's value by gate type and caches the choice per type code.
 */
#include "tools/qorhost/record_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "dataexchange/call_description.h"
#include "tools/qorhost/gate_types.h"

namespace {

// A row for a member of a record, and for a member of a record inside it.
#define QOR_FIELD(Record, member, kind) \
    FieldRow { #member, offsetof(Record, member), sizeof(Record::member), FieldKind::kind }
// The offset of a nested member is the outer member's offset plus the member's offset inside the
// inner type.
#define QOR_INNER(Record, outer, Inner, member, kind)                                                  \
    FieldRow {                                                                                         \
        #member, offsetof(Record, outer) + offsetof(Inner, member), sizeof(Inner::member), FieldKind::kind \
    }
// Bytes of a record from the end of a member to the end of the record.
#define QOR_REST(Record, member) (offsetof(Record, member) + sizeof(Record::member)), sizeof(Record)

// The bytes from `begin` to `end` of a record, named by their place ("cell[4..79]").
FieldRow Span(const char* record, size_t begin, size_t end) {
    // The end is exclusive but the name shows it inclusive: begin 4 and end 80 give "cell[4..79]"
    // with a width of 76.
    return {std::string(record) + "[" + std::to_string(begin) + ".." + std::to_string(end - 1) + "]", begin,
            end - begin, FieldKind::Bytes};
}

// Takes a half-open range, so it can be fed the two arguments QOR_REST expands to.
FieldRow Named(std::string name, size_t begin, size_t end) { return {std::move(name), begin, end - begin, FieldKind::Bytes}; }

template <typename T>
T Read(const uint8_t* bytes) {
    // memcpy lets a value be read at any byte offset, whatever the alignment of that offset.
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Sixteen characters hold "0x", up to eight digits and the NUL; widths used here are 8 for handles
// and pointers and 4 for the option word.
std::string Hex(uint32_t value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", width, value);
    return text;
}

// Shows at most the first eight bytes; a longer field adds a count of non-zero bytes over all of
// it, e.g. "... (3 of 12 bytes non-zero)".
std::string ShowBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    size_t shown = 0;
    for (; shown < bytes.size() && shown < 8; ++shown) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[shown]);
        out += (shown > 0 ? " " : "") + std::string(hex);
    }
    if (shown < bytes.size()) {
        size_t nonZero = 0;
        for (uint8_t b : bytes) nonZero += b != 0;
        out += " ... (" + std::to_string(nonZero) + " of " + std::to_string(bytes.size()) + " bytes non-zero)";
    }
    return out;
}

// An integer field's bits, and the same bits read as signed, whatever its width.
void IntegerBits(const std::vector<uint8_t>& raw, uint32_t& bits, int64_t& signedBits) {
    bits = 0;
    const size_t width = raw.size() < 4 ? raw.size() : 4;
    for (size_t i = 0; i < width; ++i) bits |= static_cast<uint32_t>(raw[i]) << (8 * i);
    const uint32_t sign = width == 0 ? 0 : 1u << (8 * width - 1);
    signedBits = (bits & sign) != 0 ? static_cast<int64_t>(bits) - 2 * static_cast<int64_t>(sign) : bits;
}

// Integer kinds show the unsigned reading plus the signed one in parentheses when it is negative
// ("65535 (-1)"); other kinds read straight from the record at `at`.
std::string Shown(const FieldValue& field, const uint8_t* at, size_t width) {
    switch (field.kind) {
    case FieldKind::Int32:
        return std::to_string(Read<int32_t>(at));
    case FieldKind::Uint32:
    case FieldKind::Uint16: {
        uint32_t bits;
        int64_t signedBits;
        IntegerBits(field.raw, bits, signedBits);
        std::string shown = std::to_string(bits);
        if (signedBits < 0) shown.append(" (").append(std::to_string(signedBits)).append(")");
        return shown;
    }
    case FieldKind::Parity:
    case FieldKind::StopBits: {
        static const char* const kParities[] = {"none", "odd", "even", "mark", "space"};
        static const char* const kStopBits[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
        const uint16_t code = Read<uint16_t>(at);
        const bool parity = field.kind == FieldKind::Parity;
        // A code past the end of its table is shown as "no such code" rather than indexing out of
        // range.
        const char* name = parity ? (code < 5 ? kParities[code] : nullptr) : (code < 3 ? kStopBits[code] : nullptr);
        return std::to_string(code) + " (" + (name != nullptr ? name : "no such code") + ")";
    }
    case FieldKind::Options:
        return ShowOptions(Read<uint16_t>(at));
    case FieldKind::Handle:
    case FieldKind::Pointer: {
        const uint32_t value = Read<uint32_t>(at);
        return value == 0 ? "0" : Hex(value, 8);
    }
    case FieldKind::CharArray: {
        // strnlen stops at the array's width, so an array filled to the end without a NUL is
        // marked "(no NUL)".
        const size_t length = strnlen(reinterpret_cast<const char*>(at), width);
        return Quote(std::string(reinterpret_cast<const char*>(at), length)) + (length == width ? " (no NUL)" : "");
    }
    case FieldKind::TextPointer: {
        // The pointer read from the record is followed in this process; texts over 40 characters
        // are shown only by their length.
        const char* text = Read<const char*>(at);
        if (text == nullptr) return "null";
        const size_t length = std::strlen(text);
        return length > 40 ? "(" + std::to_string(length) + " characters)" : Quote(text);
    }
    case FieldKind::Float:
        return ShowFloat(Read<float>(at));
    case FieldKind::Double:
        return ShowDouble(Read<double>(at));
    case FieldKind::Bytes:
        return ShowBytes(field.raw);
    }
    return "";
}

// The text of a field: a char array up to its NUL, or what a text pointer points to.
std::string FieldText(const FieldValue& field) {
    // For a text pointer, raw starts with the pointer's own bytes, followed by the text
    // TakeFieldInto appended; those bytes are skipped. If no NUL is found, find gives npos and
    // substr keeps everything.
    const size_t skip = field.kind == FieldKind::TextPointer ? sizeof(const char*) : 0;
    if (field.raw.size() <= skip) return "";
    const std::string all(field.raw.begin() + static_cast<std::ptrdiff_t>(skip), field.raw.end());
    return all.substr(0, all.find('\0'));
}

}  // namespace

// Rows follow the record's order; the final padding row covers every byte from the end of
// portOptions to the end of the record.
const RecordView& ChannelView() {
    static const RecordView view = {
        QOR_FIELD(ChannelState, timeout, Int32),
        QOR_FIELD(ChannelState, portHandle, Handle),
        QOR_FIELD(ChannelState, active, Int32),
        QOR_FIELD(ChannelState, portName, CharArray),
        QOR_INNER(ChannelState, portSettings, PortSettings, baudRate, Uint16),
        QOR_INNER(ChannelState, portSettings, PortSettings, dataBits, Uint16),
        QOR_INNER(ChannelState, portSettings, PortSettings, stopBits, StopBits),
        QOR_INNER(ChannelState, portSettings, PortSettings, parity, Parity),
        QOR_FIELD(ChannelState, portOptions, Options),
        Named("padding", QOR_REST(ChannelState, portOptions)),
    };
    return view;
}

const RecordView& GateView() {
    static const RecordView view = {
        QOR_FIELD(GateRecord, name, TextPointer),
        QOR_FIELD(GateRecord, activationIn1, Int32),
        QOR_FIELD(GateRecord, activationIn2, Int32),
        QOR_FIELD(GateRecord, type, Int32),
        QOR_FIELD(GateRecord, activationOut1, Int32),
        QOR_FIELD(GateRecord, activationOut2, Int32),
        QOR_FIELD(GateRecord, activationOut3, Int32),
        QOR_FIELD(GateRecord, activationOut4, Int32),
        QOR_FIELD(GateRecord, activationOut5, Int32),
        QOR_FIELD(GateRecord, hostOwned, Bytes),
        QOR_FIELD(GateRecord, value, Pointer),
    };
    return view;
}

// Dword is also the view for any shape the switch does not list, because those cases break out to
// the final return.
const RecordView& CellView(int32_t gateType) {
    // Every byte of the cell belongs to some row.
    static const RecordView view16 = {
        Span("cell", offsetof(ValueCell, unused16), offsetof(ValueCell, unused16) + sizeof(ValueCell::unused16)),
        QOR_FIELD(ValueCell, value16, Uint16),
        Span("cell", QOR_REST(ValueCell, value16)),
    };
    static const RecordView viewLong = {
        QOR_FIELD(ValueCell, value32, Int32),
        Span("cell", QOR_REST(ValueCell, value32)),
    };
    static const RecordView viewReal = {
        QOR_FIELD(ValueCell, real, Float),
        Span("cell", QOR_REST(ValueCell, real)),
    };
    static const RecordView viewDword = {
        QOR_FIELD(ValueCell, value32, Uint32),
        Span("cell", QOR_REST(ValueCell, value32)),
    };
    // A text cell is one char array, so its only row is that array.
    static const RecordView viewText = {QOR_FIELD(ValueCell, text, CharArray)};
    switch (CellShapeOf(gateType)) {
    case CellShape::Value16: return view16;
    case CellShape::Long: return viewLong;
    case CellShape::Real: return viewReal;
    case CellShape::Text: return viewText;
    case CellShape::Dword: break;
    }
    return viewDword;
}

const RecordView& InfoView() {
    static const RecordView view = {
        QOR_FIELD(DriverInfo, info0, Int32),
        QOR_FIELD(DriverInfo, vendor, TextPointer),
        QOR_FIELD(DriverInfo, banner, TextPointer),
        QOR_FIELD(DriverInfo, info12, Int32),
        QOR_FIELD(DriverInfo, info16, Int32),
        QOR_FIELD(DriverInfo, hostOwned, Bytes),
        QOR_FIELD(DriverInfo, info28, Int32),
    };
    return view;
}

namespace {
// Returns the first row that is not raw bytes; a view with none falls back to the first row of the
// text view.
const FieldRow& FindCellValueRow(int32_t gateType) {
    for (const FieldRow& row : CellView(gateType)) {
        if (row.kind != FieldKind::Bytes) return row;
    }
    return CellView(GateText)[0];
}
}  // namespace

// Builds, on first call, a table indexed by the gate type table's codes; gaps stay null. A type
// outside that table is resolved again on every call.
const FieldRow& CellValueRow(int32_t gateType) {
    // Asked for every gate request: found once for each type of the table.
    static const std::vector<const FieldRow*> byCode = [] {
        std::vector<const FieldRow*> rows;
        for (const GateTypeRow* type = GateTypesBegin(); type != GateTypesEnd(); ++type) {
            rows.resize(std::max(rows.size(), static_cast<size_t>(type->code) + 1), nullptr);
            rows[static_cast<size_t>(type->code)] = &FindCellValueRow(type->code);
        }
        return rows;
    }();
    if (gateType >= 0 && static_cast<size_t>(gateType) < byCode.size() && byCode[static_cast<size_t>(gateType)] != nullptr) {
        return *byCode[static_cast<size_t>(gateType)];
    }
    return FindCellValueRow(gateType);
}

const std::string& CellValueField(int32_t gateType) { return CellValueRow(gateType).name; }

// Collects field names across all views in the order listed, skipping raw-byte and pointer rows
// and any name already present, so a shared name such as value32 appears once.
const std::vector<std::string>& ExpectableFields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        const RecordView* views[] = {&ChannelView(), &GateView(),           &CellView(GateWord),
                                     &CellView(GateLong), &CellView(GateReal), &CellView(GateText),
                                     &InfoView()};
        for (const RecordView* view : views) {
            for (const FieldRow& row : *view) {
                bool known = row.kind == FieldKind::Bytes || row.kind == FieldKind::Pointer;
                for (const std::string& name : out) known = known || name == row.name;
                if (!known) out.push_back(row.name);
            }
        }
        return out;
    }();
    return names;
}

// The name is left empty; only kind, bytes and shown text are set.
FieldValue Observed(FieldKind kind, const void* bytes, size_t width, const std::string& shown) {
    FieldValue field;
    field.kind = kind;
    field.raw.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + width);
    field.shown = shown;
    return field;
}

FieldValue TakeField(const void* record, const FieldRow& row) {
    FieldValue field;
    TakeFieldInto(field, record, row);
    return field;
}

// assign reuses the vector's storage, and the name is reassigned only when it differs, so a field
// taken repeatedly avoids new allocations.
void TakeFieldInto(FieldValue& field, const void* record, const FieldRow& row) {
    const uint8_t* at = static_cast<const uint8_t*>(record) + row.offset;
    field.kind = row.kind;
    field.raw.assign(at, at + row.width);
    if (field.name != row.name) field.name = row.name;  // a field taken again keeps its name
    // The text is appended without its NUL, after the pointer bytes; FieldText skips those bytes
    // to recover it.
    if (row.kind == FieldKind::TextPointer && Read<const char*>(at) != nullptr) {
        const char* text = Read<const char*>(at);
        field.raw.insert(field.raw.end(), text, text + std::strlen(text));
    }
    // Must come after raw is filled, because integer and byte kinds are shown from raw while the
    // others read the record at `at`.
    field.shown = Shown(field, at, row.width);
}

// Appends to `out` without clearing it first.
void TakeFields(std::vector<FieldValue>& out, const void* record, const RecordView& view) {
    for (const FieldRow& row : view) out.push_back(TakeField(record, row));
}

// Integer kinds accept either reading: a two-byte field FF FF matches 65535 and -1. Float and
// double fields accept an integer or a real literal, text kinds only a text. A pointer row never
// matches.
bool Matches(const FieldValue& field, const scenario::Value& value) {
    using scenario::Value;
    const bool number = value.kind == Value::Integer || value.kind == Value::Real;
    switch (field.kind) {
    case FieldKind::Int32:
    case FieldKind::Uint32:
    case FieldKind::Uint16:
    case FieldKind::Parity:
    case FieldKind::StopBits:
    case FieldKind::Options:
    case FieldKind::Handle: {
        uint32_t bits;
        int64_t signedBits;
        IntegerBits(field.raw, bits, signedBits);
        return value.kind == Value::Integer && (value.integer == bits || value.integer == signedBits);
    }
    case FieldKind::Float: {
        // A NaN a recording saw matches a NaN: the replay holds what the session held.
        const float held = Read<float>(field.raw.data());
        return number && (held == static_cast<float>(value.real) || (std::isnan(held) && std::isnan(value.real)));
    }
    case FieldKind::Double: {
        // A real gate writes its single-precision value widened: that matches too.
        const double held = Read<double>(field.raw.data());
        return number && (held == value.real || held == static_cast<double>(static_cast<float>(value.real)) ||
                          (std::isnan(held) && std::isnan(value.real)));
    }
    case FieldKind::CharArray:
    case FieldKind::TextPointer:
        return value.kind == Value::Text && FieldText(field) == value.text;
    case FieldKind::Bytes:
        // Bytes as received, NULs and all, against a text or hex bytes.
        return value.kind == Value::Text && std::string(field.raw.begin(), field.raw.end()) == value.text;
    case FieldKind::Pointer:
        return false;
    }
    return false;
}

// For each line, an enable bit wins over handshake; for RTS, handshake wins over toggle. A word
// with only kDtrHandshake set shows "DTR handshake, RTS off".
std::string ShowOptions(uint16_t word) {
    const char* dtr = (word & (kDtrEnable | kDtrEnableToo)) != 0 ? "on" : (word & kDtrHandshake) != 0 ? "handshake" : "off";
    const char* rts = (word & (kRtsEnable | kRtsEnableToo)) != 0   ? "on"
                      : (word & kRtsHandshake) != 0                 ? "handshake"
                      : (word & kRtsToggle) != 0                    ? "toggle"
                                                                    : "off";
    return Hex(word, 4) + " (DTR " + dtr + ", RTS " + rts + ")";
}
