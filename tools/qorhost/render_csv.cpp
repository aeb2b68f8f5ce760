// The CSV log (--csv): a row for every gate read (read, watch, a gate list), written and flushed
// as it happens, so that a run that is killed leaves every finished row.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/qorhost/csv.h"
#include "tools/qorhost/events.h"

namespace {

const EventValue* Field(const Event& event, const char* key) {
    for (const EventField& field : event.data) {
        // Keys are literals: the same literal is mostly the same address.
        if (field.key == key || std::strcmp(field.key, key) == 0) return &field.value;
    }
    return nullptr;
}

// A field's value as its cell's text, into storage kept from row to row.
void CellInto(std::string& cell, const EventValue* value) {
    cell.clear();
    if (value == nullptr) return;
    if (std::holds_alternative<int64_t>(*value)) {
        char digits[24];
        cell.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, std::get<int64_t>(*value)).ptr - digits));
    } else if (std::holds_alternative<bool>(*value)) {
        cell = std::get<bool>(*value) ? "true" : "false";
    } else if (std::holds_alternative<std::string>(*value)) {
        cell = std::get<std::string>(*value);
    } else if (std::holds_alternative<double>(*value)) {
        const double number = std::get<double>(*value);
        if (std::isnan(number)) cell = "nan";
        else if (std::isinf(number)) cell = number > 0 ? "inf" : "-inf";
        else {
            char text[40];
            cell.append(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%.9g", number)));
        }
    } else if (std::holds_alternative<std::vector<std::string>>(*value)) {
        for (const std::string& item : std::get<std::vector<std::string>>(*value)) cell.append(cell.empty() ? "" : "; ").append(item);
    }
}

}  // namespace

EventSink CsvRenderer(std::FILE* out) {
    // A row goes out whole, in one write: the buffer holds any row.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    std::fputs("time,gate,type,result,value,status,message\r\n", out);
    std::fflush(out);
    // The row and a cell's text, kept from row to row.
    struct Kept {
        std::string row;
        std::string cell;
    };
    auto kept = std::make_shared<Kept>();
    return [out, kept](const Event& event) {
        const EventValue* ok = Field(event, "ok");
        const EventValue* request = Field(event, "request");
        const bool read = request != nullptr && std::holds_alternative<int64_t>(*request) && std::get<int64_t>(*request) == 5;
        if (event.kind != EventKind::Gate && event.kind != EventKind::Watch && !(event.kind == EventKind::Value && read)) {
            return;
        }
        std::string& row = kept->row;
        std::string& cell = kept->cell;
        const auto put = [&row, &cell] {
            row += ',';
            scenario::AppendCsvField(row, cell);
        };
        row.clear();
        AppendIsoTime(row, event.millis);
        for (const char* key : {"gate", "type", "result", "value"}) {
            CellInto(cell, Field(event, key));
            put();
        }
        // A gate list's row has its status; a read says whether it succeeded.
        if (event.kind == EventKind::Gate) CellInto(cell, Field(event, "status"));
        else cell = ok != nullptr && std::holds_alternative<bool>(*ok) && std::get<bool>(*ok) ? "ok" : "read failed";
        put();
        CellInto(cell, Field(event, "messages"));
        put();
        row += "\r\n";
        std::fwrite(row.data(), 1, row.size(), out);
        std::fflush(out);
    };
}
