#pragma once

// The one stand-in for the seven communications operations, for the unit, allocation and fuzz
// tests. While a FakeComm lives, the port code calls it instead of the platform: the devices
// are simulated, every call is logged, and any operation, by name, can be made to fail once or
// from its Nth call on. Its operations never allocate, so the allocation test can use it; set
// it up (devices, faults) before the code under test runs.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "serial/comm_operations.h"

// The operations by name, from the list of the table's operations; Any stands for all.
enum class CommOp {
#define FAKE_COMM_OP(name, result, parameters) name,
    QOR_COMM_OPERATIONS(FAKE_COMM_OP)
#undef FAKE_COMM_OP
    Any
};
constexpr int kCommOps = static_cast<int>(CommOp::Any);

const char* CommOpName(CommOp op);
// The operation of that name; CommOp::Any for a name that is none.
CommOp CommOpNamed(const char* name);
inline std::ostream& operator<<(std::ostream& out, CommOp op) { return out << CommOpName(op); }

constexpr size_t kCommNameBytes = 64;

struct CommCall {
    CommOp op;
    PortHandle handle = nullptr;  // the handle passed; for CreateFileA the one returned
    bool handleOpen = false;      // the handle passed was open in the fake when called
    bool failed = false;
    // CreateFileA (a longer name is kept cut short)
    char name[kCommNameBytes] = {};
    uint32_t access = 0, shareMode = 0, disposition = 0, flags = 0;
    bool securityGiven = false, templateGiven = false;
    // GetCommState: the block as passed in; SetCommState: the block applied
    DCB dcb{};
    // GetCommTimeouts: the block as passed in; SetCommTimeouts: the time-outs applied
    COMMTIMEOUTS timeouts{};
    // SetupComm
    uint32_t inQueue = 0, outQueue = 0;
};

struct FakeDevice {
    std::string name;            // found by CreateFileA whatever the letter case, as Windows does
    bool serial = true;          // false: the state and time-out calls fail, as on the null device
    bool exclusive = true;       // false: a second open while it is held succeeds
    DCB state{};                 // what GetCommState reports; SetCommState replaces it
    COMMTIMEOUTS timeouts{};     // what GetCommTimeouts reports; SetCommTimeouts replaces it
    int openHandles = 0;
};

struct FakeComm {
    FakeComm();   // installs itself as the table the port code calls through
    ~FakeComm();  // and puts back what was there
    FakeComm(const FakeComm&) = delete;
    FakeComm& operator=(const FakeComm&) = delete;

    FakeDevice& AddDevice(const std::string& name, bool serial = true);
    FakeDevice* Find(const char* name);

    // Makes calls number first to last (counted from 1, per operation; for CommOp::Any over
    // all calls) fail.
    void Fail(CommOp op, int first, int last);
    void FailOnce(CommOp op, int nth) { Fail(op, nth, nth); }
    void FailFrom(CommOp op, int first) { Fail(op, first, INT32_MAX); }

    // Opens a device directly, as if the port code had, without logging a call. Handles are
    // handed out unordered: the second is below the first, the third above the second.
    PortHandle OpenDirect(const std::string& name);
    bool IsOpen(PortHandle handle) const;
    FakeDevice* DeviceOf(PortHandle handle) const;
    size_t OpenCount() const { return openCount; }
    std::vector<PortHandle> OpenHandles() const;
    // Drops a handle as if it had been closed behind the port code's back.
    void Forget(PortHandle handle);

    // The log: the first kCallsKept calls since the last ClearCalls or Reset are kept; all
    // are counted.
    static constexpr size_t kCallsKept = 256;
    std::vector<CommCall> Calls() const { return std::vector<CommCall>(calls, calls + CallsKept()); }
    const CommCall& Call(size_t index) const { return calls[index]; }
    size_t CallsKept() const { return callCount < kCallsKept ? callCount : kCallsKept; }
    size_t CallCount() const { return callCount; }
    std::vector<CommOp> Sequence() const;
    std::vector<CommCall> CallsOf(CommOp op) const;
    void ClearCalls() { callCount = 0; }
    // Forgets the faults, the counts, the log and every open handle; the devices stay.
    void Reset();

    // For the operations themselves.
    static FakeComm* current;
    CommCall& Log(CommOp op, PortHandle handle);
    // A BOOL success is any non-zero: the calls of an operation answer 2 and -1 by turns, so
    // that nothing leans on TRUE being 1 or positive.
    int32_t True(CommOp op) const { return counts[static_cast<int>(op)] % 2 != 0 ? 2 : -1; }
    PortHandle NewHandle(FakeDevice* device);
    bool Close(PortHandle handle);

private:
    struct Fault {
        CommOp op;
        int first, last;
    };
    struct OpenHandle {
        PortHandle handle;
        FakeDevice* device;
    };
    static constexpr size_t kHandlesOpen = 32;

    bool Fails(CommOp op);

    std::deque<FakeDevice> devices;
    std::vector<Fault> faults;
    int counts[kCommOps + 1] = {};
    CommCall calls[kCallsKept];
    size_t callCount = 0;
    OpenHandle open[kHandlesOpen] = {};
    size_t openCount = 0;
    size_t handlesGiven = 0;
    const CommOperations* previous;
};
