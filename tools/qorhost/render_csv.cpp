// The CSV log (--csv): a row for every gate read (read, watch, a gate list), written and flushed
// as it happens, so that a run that is killed leaves every finished row.
#include <cmath>
#include <cstring>
#include <memory>

#include "tools/qorhost/csv.h"
#include "tools/qorhost/events.h"

namespace {

const EventValue* Field(const Event& event, const char* key) {
    for (const EventField& field : event.data) {
        if (std::strcmp(field.key, key) == 0) return &field.value;
    }
    return nullptr;
}

std::string Cell(const EventValue* value) {
    if (value == nullptr) return "";
    if (std::holds_alternative<int64_t>(*value)) return std::to_string(std::get<int64_t>(*value));
    if (std::holds_alternative<bool>(*value)) return std::get<bool>(*value) ? "true" : "false";
    if (std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
    if (std::holds_alternative<double>(*value)) {
        const double number = std::get<double>(*value);
        if (std::isnan(number)) return "nan";
        if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
        char text[40];
        std::snprintf(text, sizeof text, "%.9g", number);
        return text;
    }
    if (std::holds_alternative<std::vector<std::string>>(*value)) {
        std::string joined;
        for (const std::string& item : std::get<std::vector<std::string>>(*value)) joined += (joined.empty() ? "" : "; ") + item;
        return joined;
    }
    return "";
}

}  // namespace

EventSink CsvRenderer(std::FILE* out) {
    // A row goes out whole, in one write: the buffer holds any row.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    std::fputs("time,gate,type,result,value,status,message\r\n", out);
    std::fflush(out);
    auto kept = std::make_shared<std::string>();  // the row's storage, kept from row to row
    return [out, kept](const Event& event) {
        const EventValue* ok = Field(event, "ok");
        std::string status;
        if (event.kind == EventKind::Gate) {
            status = Cell(Field(event, "status"));
        } else if (event.kind == EventKind::Watch ||
                   (event.kind == EventKind::Value && Cell(Field(event, "request")) == "5")) {
            status = ok != nullptr && std::get<bool>(*ok) ? "ok" : "read failed";
        } else {
            return;
        }
        std::string& row = *kept;
        row.clear();
        AppendIsoTime(row, event.millis);
        for (const std::string& cell : {Cell(Field(event, "gate")), Cell(Field(event, "type")), Cell(Field(event, "result")),
                                        Cell(Field(event, "value")), status, Cell(Field(event, "messages"))}) {
            row += ',';
            row += scenario::CsvFieldText(cell);
        }
        row += "\r\n";
        std::fwrite(row.data(), 1, row.size(), out);
        std::fflush(out);
    };
}
