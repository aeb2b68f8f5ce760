/*
 * Replaces the Windows comm functions for as long as a FakeComm exists: the constructor swaps
 * commOperations for the Fake table, and the destructor puts the old one back. Each Fake function
 * logs itself through Log, which fills a fixed array of CommCall entries and asks Fails whether a
 * configured fault hits. The state and time-out calls then read or write the FakeDevice behind the
 * handle. Devices are found by name regardless of case, and handles live in a fixed open table
 * that NewHandle fills and Close compacts; a device's openHandles count drives the refusal of a
 * second exclusive open.
 */
#include "tests/support/fake_comm.h"

#include <cctype>
#include <cstring>
#include <iterator>

FakeComm* FakeComm::current = nullptr;

namespace {

// Follows the macro's order with "Any" appended, so index kCommOps names CommOp::Any.
const char* const kCommOpNames[] = {
#define FAKE_COMM_NAME(name, result, parameters) #name,
    QOR_COMM_OPERATIONS(FAKE_COMM_NAME)
#undef FAKE_COMM_NAME
    "Any",
};

// Case-insensitive, so "com1" finds a device added as "COM1"; the lengths must match first.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The device behind a handle, for the state and time-out calls: none when the handle is not
// open, when the device is no serial port or when the call was made to fail.
FakeDevice* SerialDevice(const CommCall& call) {
    if (call.failed) return nullptr;
    FakeDevice* device = FakeComm::current->DeviceOf(call.handle);
    return device != nullptr && device->serial ? device : nullptr;
}

PortHandle QOR_WINAPI FakeCreateFileA(const char* fileName, uint32_t access, uint32_t shareMode,
                                      void* security, uint32_t disposition, uint32_t flags,
                                      PortHandle templateFile) {
    FakeComm& fake = *FakeComm::current;
    CommCall& call = fake.Log(CommOp::CreateFileA, INVALID_HANDLE_VALUE);
    const size_t length = std::strlen(fileName);
    // The name is cut to kCommNameBytes - 1 characters; the entry was zeroed by Log, so the copy
    // stays terminated.
    std::memcpy(call.name, fileName, length < kCommNameBytes ? length : kCommNameBytes - 1);
    call.access = access;
    call.shareMode = shareMode;
    call.disposition = disposition;
    call.flags = flags;
    call.securityGiven = security != nullptr;
    call.templateGiven = templateFile != nullptr;
    FakeDevice* device = fake.Find(fileName);
    // The open fails when the call was made to fail, the name is unknown, or an exclusive device
    // already has a handle; the entry is marked failed even when Fails said no.
    if (call.failed || device == nullptr || (device->exclusive && device->openHandles > 0)) {
        call.failed = true;
        return INVALID_HANDLE_VALUE;
    }
    call.handle = fake.NewHandle(device);
    // NewHandle returns null once kHandlesOpen handles are open, which counts as a failed open.
    if (call.handle == nullptr) {
        call.failed = true;
        return call.handle = INVALID_HANDLE_VALUE;
    }
    return call.handle;
}

int32_t QOR_WINAPI FakeGetCommState(PortHandle file, DCB* dcb) {
    CommCall& call = FakeComm::current->Log(CommOp::GetCommState, file);
    // The caller's DCB is logged before it is overwritten, so a test sees what was passed in.
    call.dcb = *dcb;
    FakeDevice* device = SerialDevice(call);
    // The comma expression marks the entry failed and returns 0, the failing result.
    if (device == nullptr) return call.failed = true, 0;
    *dcb = device->state;
    return FakeComm::current->True(CommOp::GetCommState);
}

int32_t QOR_WINAPI FakeSetCommState(PortHandle file, DCB* dcb) {
    CommCall& call = FakeComm::current->Log(CommOp::SetCommState, file);
    call.dcb = *dcb;
    FakeDevice* device = SerialDevice(call);
    if (device == nullptr) return call.failed = true, 0;
    device->state = *dcb;
    return FakeComm::current->True(CommOp::SetCommState);
}

int32_t QOR_WINAPI FakeGetCommTimeouts(PortHandle file, COMMTIMEOUTS* timeouts) {
    CommCall& call = FakeComm::current->Log(CommOp::GetCommTimeouts, file);
    call.timeouts = *timeouts;
    FakeDevice* device = SerialDevice(call);
    if (device == nullptr) return call.failed = true, 0;
    *timeouts = device->timeouts;
    return FakeComm::current->True(CommOp::GetCommTimeouts);
}

int32_t QOR_WINAPI FakeSetCommTimeouts(PortHandle file, COMMTIMEOUTS* timeouts) {
    CommCall& call = FakeComm::current->Log(CommOp::SetCommTimeouts, file);
    call.timeouts = *timeouts;
    FakeDevice* device = SerialDevice(call);
    if (device == nullptr) return call.failed = true, 0;
    device->timeouts = *timeouts;
    return FakeComm::current->True(CommOp::SetCommTimeouts);
}

int32_t QOR_WINAPI FakeSetupComm(PortHandle file, uint32_t inQueue, uint32_t outQueue) {
    CommCall& call = FakeComm::current->Log(CommOp::SetupComm, file);
    call.inQueue = inQueue;
    call.outQueue = outQueue;
    if (SerialDevice(call) == nullptr) return call.failed = true, 0;
    return FakeComm::current->True(CommOp::SetupComm);
}

int32_t QOR_WINAPI FakeCloseHandle(PortHandle object) {
    CommCall& call = FakeComm::current->Log(CommOp::CloseHandle, object);
    // A forced failure skips Close and leaves the handle open; an unknown or already closed handle
    // also fails.
    if (call.failed || !FakeComm::current->Close(object)) return call.failed = true, 0;
    return FakeComm::current->True(CommOp::CloseHandle);
}

// Fake##name pastes each operation's name, so each entry of the macro list needs a Fake function
// of that name.
const CommOperations kFakeComm = {
#define FAKE_COMM_FUNCTION(name, result, parameters) Fake##name,
    QOR_COMM_OPERATIONS(FAKE_COMM_FUNCTION)
#undef FAKE_COMM_FUNCTION
};

// Handles come in no order, so that nothing can lean on a later handle being higher (or lower).
constexpr uintptr_t kHandles[] = {0x500, 0x300, 0x700, 0x100, 0x600, 0x200, 0x400};

}  // namespace

const char* CommOpName(CommOp op) {
    const int index = static_cast<int>(op);
    // Index kCommOps is allowed because the name table has the extra "Any" entry.
    return index >= 0 && index <= kCommOps ? kCommOpNames[index] : "?";
}

CommOp CommOpNamed(const char* name) {
    for (int index = 0; index < kCommOps; ++index) {
        if (std::strcmp(kCommOpNames[index], name) == 0) return static_cast<CommOp>(index);
    }
    // Unknown names and "Any" both give CommOp::Any, since the loop stops short of the Any entry.
    return CommOp::Any;
}

FakeComm::FakeComm() : previous(commOperations) {
    current = this;
    commOperations = &kFakeComm;
}

FakeComm::~FakeComm() {
    commOperations = previous;
    current = nullptr;
}

FakeDevice& FakeComm::AddDevice(const std::string& name, bool serial) {
    FakeDevice device;
    device.name = name;
    device.serial = serial;
    devices.push_back(device);
    return devices.back();
}

FakeDevice* FakeComm::Find(const char* name) {
    for (FakeDevice& device : devices) {
        if (SameName(device.name, name)) return &device;
    }
    return nullptr;
}

void FakeComm::Fail(CommOp op, int first, int last) { faults.push_back({op, first, last}); }

bool FakeComm::Fails(CommOp op) {
    const int count = ++counts[static_cast<int>(op)];
    // counts[kCommOps] counts all operations; both counters advance before the faults are checked,
    // so numbering includes failed calls. Example: Fail(CommOp::Any, 1, 1) fails the first call of
    // any kind.
    const int any = ++counts[kCommOps];
    for (const Fault& fault : faults) {
        const int n = fault.op == CommOp::Any ? any : fault.op == op ? count : 0;
        if (n >= fault.first && n <= fault.last) return true;
    }
    return false;
}

CommCall& FakeComm::Log(CommOp op, PortHandle handle) {
    // Past the kept calls the last entry is reused, so a call always has somewhere to go.
    CommCall& call = calls[callCount < kCallsKept ? callCount : kCallsKept - 1];
    callCount += 1;
    // Cleared first so no field of an earlier call, or of a reused last slot, carries over.
    call = CommCall{};
    call.op = op;
    call.handle = handle;
    // Records whether the handle was open when the call came, before the Fake function acts on it.
    call.handleOpen = IsOpen(handle);
    call.failed = Fails(op);
    return call;
}

PortHandle FakeComm::NewHandle(FakeDevice* device) {
    if (openCount == kHandlesOpen) return nullptr;
    // After each full pass over kHandles the next round adds 4, so handles stay distinct: the
    // eighth handle is the first table entry plus 4.
    const uintptr_t round = handlesGiven / std::size(kHandles);
    const PortHandle handle =
        reinterpret_cast<PortHandle>(kHandles[handlesGiven % std::size(kHandles)] + 4 * round);
    handlesGiven += 1;
    device->openHandles += 1;
    open[openCount++] = {handle, device};
    return handle;
}

bool FakeComm::Close(PortHandle handle) {
    for (size_t i = 0; i < openCount; ++i) {
        if (open[i].handle != handle) continue;
        open[i].device->openHandles -= 1;
        // The last open entry moves into the freed slot, so the table does not keep open order.
        open[i] = open[--openCount];
        return true;
    }
    return false;
}

// Releases the handle as Close does, without logging a call.
void FakeComm::Forget(PortHandle handle) { Close(handle); }

PortHandle FakeComm::OpenDirect(const std::string& name) {
    FakeDevice* device = Find(name.c_str());
    // Opens without a logged call and without the exclusive check.
    return device == nullptr ? nullptr : NewHandle(device);
}

bool FakeComm::IsOpen(PortHandle handle) const { return DeviceOf(handle) != nullptr; }

FakeDevice* FakeComm::DeviceOf(PortHandle handle) const {
    for (size_t i = 0; i < openCount; ++i) {
        if (open[i].handle == handle) return open[i].device;
    }
    return nullptr;
}

std::vector<PortHandle> FakeComm::OpenHandles() const {
    std::vector<PortHandle> handles;
    for (size_t i = 0; i < openCount; ++i) handles.push_back(open[i].handle);
    return handles;
}

void FakeComm::Reset() {
    faults.clear();
    std::memset(counts, 0, sizeof counts);
    callCount = 0;
    while (openCount > 0) Close(open[0].handle);
    // After a reset, handles start again from the first table entry.
    handlesGiven = 0;
}

std::vector<CommOp> FakeComm::Sequence() const {
    std::vector<CommOp> sequence;
    for (size_t i = 0; i < CallsKept(); ++i) sequence.push_back(calls[i].op);
    return sequence;
}

std::vector<CommCall> FakeComm::CallsOf(CommOp op) const {
    std::vector<CommCall> found;
    for (size_t i = 0; i < CallsKept(); ++i) {
        if (calls[i].op == op) found.push_back(calls[i]);
    }
    return found;
}
