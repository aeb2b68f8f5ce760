#pragma once

// Views of the host's records for the bench: one row per field, each naming its member, its
// place and width taken from the record's own declaration.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/qorhost/lexer.h"

// Parity and StopBits are 16-bit codes shown with their names ("2 (even)").
enum class FieldKind { Int32, Uint32, Uint16, Parity, StopBits, Options, Handle, Pointer, CharArray, TextPointer, Float, Double, Bytes };

struct FieldRow {
    std::string name;
    size_t offset;
    size_t width;
    FieldKind kind;
};
using RecordView = std::vector<FieldRow>;

// One field of a record as it stood at a moment.
struct FieldValue {
    std::string name;
    FieldKind kind = FieldKind::Bytes;
    std::vector<uint8_t> raw;  // the field's bytes, for text pointers followed by the text
    std::string shown;
};

const RecordView& ChannelView();
const RecordView& GateView();
const RecordView& CellView(int32_t gateType);  // the value cell in the view of a gate type
const RecordView& InfoView();

// The field the gate's value sits in for a gate type ("value16", "real", ...).
const std::string& CellValueField(int32_t gateType);
// The fields `expect field` knows, in record order.
const std::vector<std::string>& ExpectableFields();

void TakeFields(std::vector<FieldValue>& out, const void* record, const RecordView& view);
FieldValue TakeField(const void* record, const FieldRow& row);
// The same into a field value kept by the caller (its storage used again).
void TakeFieldInto(FieldValue& field, const void* record, const FieldRow& row);
// The row of the cell's field that holds a gate type's value.
const FieldRow& CellValueRow(int32_t gateType);
// A value of a kind that no record holds (a count, a store's element), as the bench shows it.
FieldValue Observed(FieldKind kind, const void* bytes, size_t width, const std::string& shown);
// Whether a literal names the value of a field; integers in their signed or unsigned reading.
bool Matches(const FieldValue& field, const scenario::Value& value);

// The DTR/RTS option word with what it means: "0x0002 (DTR off, RTS on)".
std::string ShowOptions(uint16_t word);
