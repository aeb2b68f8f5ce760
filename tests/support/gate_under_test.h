#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "tests/support/record_bytes.h"

// A text whose NUL is the last byte of a page that the next, unreadable page follows: a
// read past the NUL faults.
struct GuardedText {
    explicit GuardedText(const std::string& text) {
#if defined(_WIN32)
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page = system.dwPageSize;
        pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous;
        VirtualProtect(pages + page, page, PAGE_NOACCESS, &previous);
#else
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(pages + page, page, PROT_NONE);
#endif
        chars = pages + page - (text.size() + 1);
        std::memcpy(chars, text.c_str(), text.size() + 1);
    }
    ~GuardedText() {
#if defined(_WIN32)
        VirtualFree(pages, 0, MEM_RELEASE);
#else
        munmap(pages, 2 * page);
#endif
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    size_t page = 0;
    char* pages = nullptr;
    char* chars = nullptr;
};

// A gate as the host hands it over: record, cell and request block filled with one byte,
// the name text kept alive here, ending where memory ends.
struct GateUnderTest {
    GateUnderTest(const std::string& gateName, int32_t type, uint8_t fill) : name(gateName), guarded(gateName) {
        FillRecord(record, fill);
        FillRecord(cell, fill);
        FillRecord(afterCell, kAfterCell);
        FillRecord(request, fill);
        record.name = guarded.chars;
        record.type = type;
        record.value = &cell;
        request.channel = nullptr;
        request.params = &record;
    }
    GateUnderTest(const GateUnderTest&) = delete;
    GateUnderTest& operator=(const GateUnderTest&) = delete;

    DriverRequest* Request(int32_t code) {
        request.code = code;
        return &request;
    }

    std::string name;
    GuardedText guarded;
    GateRecord record;
    ValueCell cell;
    // The bytes right after the cell are not the gate's; never NUL, so that a text scan
    // that runs past the cell's 80 bytes shows.
    static constexpr uint8_t kAfterCell = 'G';
    uint8_t afterCell[8];
    DriverRequest request;
};
