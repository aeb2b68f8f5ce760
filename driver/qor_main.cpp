#include "driver/driver_request.h"
#include "driver/own_requests.h"
#include "driver/request_table.h"
#include "gates/gate_requests.h"
#include "serial/channel_requests.h"

namespace {

// One slot per code, filled from the request table when the library is built; codes without
// a line stay empty.
struct HandlerTable {
    RequestHandler slot[kRequestSlots];
};

constexpr HandlerTable BuildHandlerTable() {
    HandlerTable table{};
#define QOR_FILL_SLOT(code, handler, record, name, succeeded, failed) table.slot[code] = handler;
    QOR_REQUESTS(QOR_FILL_SLOT)
#undef QOR_FILL_SLOT
    return table;
}

// Every code within the slots, and none twice.
constexpr bool EachCodeOnce() {
    int lines[kRequestSlots] = {};
#define QOR_COUNT_LINE(code, handler, record, name, succeeded, failed) \
    if ((code) < 0 || (code) >= kRequestSlots || lines[code]++ != 0) return false;
    QOR_REQUESTS(QOR_COUNT_LINE)
#undef QOR_COUNT_LINE
    return true;
}
static_assert(EachCodeOnce(), "request table: a code outside 0..15 or given twice");

constexpr HandlerTable handlerTable = BuildHandlerTable();

}  // namespace

extern "C" QOR_EXPORT int32_t QOR_WINAPI QorMain(DriverRequest* request) {
    // Unsigned, so a negative code is out of range too.
    const uint32_t code = static_cast<uint32_t>(request->code);
    if (code >= static_cast<uint32_t>(kRequestSlots)) return kRequestNotServed;
    const RequestHandler handler = handlerTable.slot[code];
    if (handler == nullptr) return kRequestNotServed;
    return handler(request);
}
