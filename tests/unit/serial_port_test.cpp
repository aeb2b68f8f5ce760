// The port primitives, through the recording, fault-injecting stand-in for the seven
// communications operations.
#include <gtest/gtest.h>

#include <cstring>

#include "serial/comm_operations.h"
#include "serial/serial_port.h"
#include "tests/support/fake_comm.h"
#include "tests/support/record_bytes.h"

namespace {

using Ops = std::vector<CommOp>;
// Tests OpenPort, ClosePort and SetReadTimeout against FakeComm, which logs each communications
// operation with its arguments and handle and can make a chosen operation fail once. OpenPort must
// call CreateFileA, GetCommState, SetCommTimeouts, SetCommState and SetupComm in that order on one
// handle. It must close the device after a later failure, skip configuration for the exact name
// "NUL", and turn option bits into DTR and RTS control modes. SetReadTimeout must change only the
// read total constant, to count × 10, and return the old constant divided by 10. The short names
// below are the operations as they appear in logged sequences.
constexpr CommOp kCreate = CommOp::CreateFileA, kGetState = CommOp::GetCommState,
                 kSetState = CommOp::SetCommState, kGetTimeouts = CommOp::GetCommTimeouts,
                 kSetTimeouts = CommOp::SetCommTimeouts, kSetup = CommOp::SetupComm,
                 kClose = CommOp::CloseHandle;

// Copies the 32-bit word at byte offset 8, after DCBlength and BaudRate, instead of reading the
// bit-fields, so the check sees the actual layout of the flag bits.
uint32_t FlagWord(const DCB& dcb) {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&dcb) + 8, sizeof word);
    return word;
}

// The flag bits sit where the published masks put them, on both compilers' bit-field rules.
TEST(CommRecords, DcbFlagBitsMatchThePublishedMasks) {
    struct BitCase {
        const char* field;
        void (*set)(DCB&);
        uint32_t mask;
    };
    const BitCase cases[] = {
        {"fBinary", [](DCB& d) { d.fBinary = 1; }, 0x00000001},
        {"fParity", [](DCB& d) { d.fParity = 1; }, 0x00000002},
        {"fOutxCtsFlow", [](DCB& d) { d.fOutxCtsFlow = 1; }, 0x00000004},
        {"fOutxDsrFlow", [](DCB& d) { d.fOutxDsrFlow = 1; }, 0x00000008},
        {"fDtrControl", [](DCB& d) { d.fDtrControl = 3; }, 0x00000030},
        {"fDsrSensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, 0x00000040},
        {"fTXContinueOnXoff", [](DCB& d) { d.fTXContinueOnXoff = 1; }, 0x00000080},
        {"fOutX", [](DCB& d) { d.fOutX = 1; }, 0x00000100},
        {"fInX", [](DCB& d) { d.fInX = 1; }, 0x00000200},
        {"fErrorChar", [](DCB& d) { d.fErrorChar = 1; }, 0x00000400},
        {"fNull", [](DCB& d) { d.fNull = 1; }, 0x00000800},
        {"fRtsControl", [](DCB& d) { d.fRtsControl = 3; }, 0x00003000},
        {"fAbortOnError", [](DCB& d) { d.fAbortOnError = 1; }, 0x00004000},
        {"fDummy2", [](DCB& d) { d.fDummy2 = 0x1FFFF; }, 0xFFFF8000},
    };
    // Each field is set to all ones in an otherwise zero record, so the word must equal that
    // field's mask alone. fDtrControl's two bits give 0x30, and fDummy2's seventeen bits give
    // 0xFFFF8000.
    for (const BitCase& c : cases) {
        DCB dcb;
        FillRecord(dcb, 0);
        c.set(dcb);
        EXPECT_EQ(FlagWord(dcb), c.mask) << c.field;
    }
}

// With the high bytes dropped, the last three values become ByteSize 8, Parity 2 and StopBits 2,
// as the expected record below shows.
const PortSettings kSettings = {9600, 0x0108, 0x0102, 0x0302};  // high bytes must be dropped

// Leaves the stack below the caller's frame full of 0xA5 bytes, so that a record the port
// code hands on without clearing it shows them.
__attribute__((noinline)) void DirtyStack() {
    // volatile keeps the stores from being dropped, and noinline gives the array its own frame in
    // the stack space the next call's frame will use.
    volatile uint8_t junk[8192];
    for (volatile uint8_t& byte : junk) byte = 0xA5;
}

// port is a reference into fake, so fake must be declared first. handle starts null so that a call
// which never writes it is visible.
struct OpenFixture : testing::Test {
    FakeComm fake;
    FakeDevice& port = fake.AddDevice("COM3");
    PortHandle handle = nullptr;

    int32_t Open(const char* name = "COM3", PortOptions options = 0,
                 const PortSettings& settings = kSettings) {
        return OpenPort(name, settings, options, &handle);
    }
};

TEST_F(OpenFixture, CallsInOrderWithTheFixedValues) {
    for (uint8_t fill : kFillBytes) {
        SCOPED_TRACE(testing::Message() << "device block filled with " << int(fill));
        // The device's reported state is filled, so fields OpenPort does not set keep the fill
        // byte in the record it applies.
        FillRecord(port.state, fill);
        const DCB reported = port.state;
        fake.ClearCalls();

        // Run just before OpenPort so that its local records would start out holding 0xA5 bytes if
        // they were not cleared.
        DirtyStack();
        ASSERT_EQ(Open("COM3", kDtrEnable | kRtsHandshake), kPortOpened);
        EXPECT_EQ(fake.Sequence(), (Ops{kCreate, kGetState, kSetTimeouts, kSetState, kSetup}));

        // The device is opened with fixed arguments and no security attributes or template. The
        // handle it returns goes to the caller's place and is used by every later call.
        const CommCall& create = fake.Call(0);
        EXPECT_STREQ(create.name, "COM3");
        EXPECT_EQ(create.access, 0xC0000000u);
        EXPECT_EQ(create.shareMode, 0u);
        EXPECT_FALSE(create.securityGiven);
        EXPECT_EQ(create.disposition, 3u);
        EXPECT_EQ(create.flags, 0x80u);
        EXPECT_FALSE(create.templateGiven);
        EXPECT_EQ(handle, create.handle);
        for (size_t i = 1; i < fake.CallsKept(); ++i) EXPECT_EQ(fake.Call(i).handle, handle);

        // The state is read into a clear record: a device that reports only some fields
        // leaves zeros in the rest, never what the stack held.
        DCB handedIn;
        // Only DCBlength, set to 28, may be non-zero in the record handed to GetCommState.
        FillRecord(handedIn, 0);
        handedIn.DCBlength = 28;
        EXPECT_EQ(BytesOf(fake.Call(1).dcb), BytesOf(handedIn));

        // The time-outs are written from fixed values without first reading the device's: a read
        // total constant of 1000 and zeros elsewhere.
        const COMMTIMEOUTS& timeouts = fake.Call(2).timeouts;
        EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 1000u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

        // Every field the table names is written; all else stays as the device reported it.
        DCB expected = reported;
        // Starting from the reported state, these are the fields OpenPort writes: binary mode,
        // parity checking with Parity 2, no hardware or software flow control, no error
        // replacement even though ErrorChar is set to 0xFC, and DTR and RTS taken from the
        // options.
        expected.BaudRate = 9600;
        expected.fBinary = 1;
        expected.fParity = 1;
        expected.fOutxCtsFlow = 0;
        expected.fOutxDsrFlow = 0;
        expected.fDtrControl = DTR_CONTROL_ENABLE;
        expected.fDsrSensitivity = 0;
        expected.fOutX = 0;
        expected.fInX = 0;
        expected.fErrorChar = 0;
        expected.fNull = 0;
        expected.fRtsControl = RTS_CONTROL_HANDSHAKE;
        expected.fAbortOnError = 0;
        expected.ByteSize = 8;
        expected.Parity = 2;
        expected.StopBits = 2;
        expected.ErrorChar = static_cast<char>(0xFC);
        EXPECT_EQ(BytesOf(fake.Call(3).dcb), BytesOf(expected));

        EXPECT_EQ(fake.Call(4).inQueue, 1200u);
        EXPECT_EQ(fake.Call(4).outQueue, 1200u);
        EXPECT_TRUE(fake.IsOpen(handle));
        // Closed here so the next fill finds the device free, since a held device refuses the next
        // open.
        EXPECT_EQ(ClosePort(handle), kPortClosed);
    }
}

// A speed at the top of 16 bits reaches BaudRate as 65535, not sign-extended into a larger 32-bit
// value.
TEST_F(OpenFixture, HighSpeedsAreZeroExtended) {
    ASSERT_EQ(Open("COM3", 0, PortSettings{65535, 8, 0, 0}), kPortOpened);
    EXPECT_EQ(fake.CallsOf(kSetState).at(0).dcb.BaudRate, 65535u);
}

// Each failure, its result, and the close of a device that did open.
TEST(OpenPortFailures, CloseWhatWasOpened) {
    struct FailureCase {
        CommOp failing;
        bool closeRefused;  // the clean-up close fails too
        int32_t result;
        Ops sequence;
    };
    // Every failure after CreateFileA closes the handle. A failing GetCommState gives
    // kPortStateUnreadable, SetCommTimeouts gives kPortNotOpened and SetCommState gives
    // kPortSettingsRefused, while a failing SetupComm is ignored. A refused close changes neither
    // the result nor the sequence.
    const FailureCase cases[] = {
        {kCreate, false, kPortNotOpened, {kCreate}},
        {kGetState, false, kPortStateUnreadable, {kCreate, kGetState, kClose}},
        {kSetTimeouts, false, kPortNotOpened, {kCreate, kGetState, kSetTimeouts, kClose}},
        {kSetState, false, kPortSettingsRefused, {kCreate, kGetState, kSetTimeouts, kSetState, kClose}},
        {kSetState, true, kPortSettingsRefused, {kCreate, kGetState, kSetTimeouts, kSetState, kClose}},
        {kSetup, false, kPortOpened, {kCreate, kGetState, kSetTimeouts, kSetState, kSetup}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << CommOpName(c.failing) << " fails, close refused "
                                        << c.closeRefused);
        FakeComm local;
        local.AddDevice("COM3");
        local.FailOnce(c.failing, 1);
        if (c.closeRefused) local.FailOnce(kClose, 1);
        PortHandle place = nullptr;
        EXPECT_EQ(OpenPort("COM3", kSettings, 0, &place), c.result);
        EXPECT_EQ(local.Sequence(), c.sequence);
        // Only a failed CreateFileA leaves INVALID_HANDLE_VALUE. After later failures the caller
        // still holds the created handle, although it has been closed.
        if (c.failing == kCreate) {
            EXPECT_EQ(place, INVALID_HANDLE_VALUE);
        } else {
            EXPECT_EQ(place, local.Call(0).handle);
        }
        // Only a success, or a close the platform refused, leaves the device open.
        EXPECT_EQ(local.OpenCount(), c.result == kPortOpened || c.closeRefused ? 1u : 0u);
    }
}

TEST_F(OpenFixture, MissingAndHeldDevicesDoNotOpen) {
    // An unknown device and a second open of a held one both fail at CreateFileA and leave
    // INVALID_HANDLE_VALUE. Nothing is closed, and the first handle stays open.
    EXPECT_EQ(Open("COM9"), kPortNotOpened);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Open("COM3"), kPortOpened);
    const PortHandle first = handle;
    EXPECT_EQ(Open("COM3"), kPortNotOpened);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fake.IsOpen(first));
    EXPECT_TRUE(fake.CallsOf(kClose).empty());
}

// "NUL" exactly is opened and left alone; any other spelling is configured like a port, and
// the null device refuses to report a state.
TEST(OpenPortNullDevice, OnlyTheExactNameSkipsConfiguration) {
    struct NullCase {
        const char* name;
        int32_t result;
        Ops sequence;
    };
    // The name match is case-sensitive. "nul" and "Nul" go on to GetCommState, which the null
    // device refuses, so they are closed with kPortStateUnreadable.
    const NullCase cases[] = {
        {"NUL", kPortOpened, {kCreate}},
        {"nul", kPortStateUnreadable, {kCreate, kGetState, kClose}},
        {"Nul", kPortStateUnreadable, {kCreate, kGetState, kClose}},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeComm fake;
        fake.AddDevice("NUL", false);
        PortHandle handle = nullptr;
        EXPECT_EQ(OpenPort(c.name, kSettings, 0, &handle), c.result);
        EXPECT_EQ(fake.Sequence(), c.sequence);
        EXPECT_EQ(fake.IsOpen(handle), c.result == kPortOpened);
    }
}

TEST(OpenPortOptions, EnableBeatsHandshakeBeatsToggle) {
    struct OptionCase {
        PortOptions options;
        uint32_t dtr;
        uint32_t rts;
    };
    // An enable bit wins on each line. 0x0001 or 0x0100 gives DTR enable, otherwise 0x8000 gives
    // DTR handshake. 0x0002 or 0x0200 gives RTS enable, otherwise 0x1000 gives handshake,
    // otherwise 0x2000 gives toggle. For 0xB0FC, 0x8000 gives DTR handshake, 0x1000 beats 0x2000
    // for RTS, and the 0xFC bits do nothing.
    const OptionCase cases[] = {
        {0x0000, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {0x0001, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {0x0100, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {0x8000, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE},
        {0x8100, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {0x8001, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE},
        {0x0002, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {0x0200, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {0x1000, DTR_CONTROL_DISABLE, RTS_CONTROL_HANDSHAKE},
        {0x2000, DTR_CONTROL_DISABLE, RTS_CONTROL_TOGGLE},
        {0x3000, DTR_CONTROL_DISABLE, RTS_CONTROL_HANDSHAKE},
        {0x2200, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {0x1002, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE},
        {0x4000, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},
        {0x4CFC, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE},  // every bit without an effect
        {0xB0FC, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE},
        {0xFFFF, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE},
    };
    for (const OptionCase& c : cases) {
        for (uint8_t fill : kFillBytes) {
            SCOPED_TRACE(testing::Message() << std::hex << "options 0x" << c.options << " fill "
                                            << int(fill));
            FakeComm fake;
            FillRecord(fake.AddDevice("COM1").state, fill);
            PortHandle handle = nullptr;
            ASSERT_EQ(OpenPort("COM1", kSettings, c.options, &handle), kPortOpened);
            const DCB applied = fake.CallsOf(CommOp::SetCommState).at(0).dcb;
            EXPECT_EQ(applied.fDtrControl, c.dtr);
            EXPECT_EQ(applied.fRtsControl, c.rts);
        }
    }
}

TEST(ClosePort, ClosesOrReportsTheRefusal) {
    FakeComm fake;
    fake.AddDevice("COM1");
    const PortHandle handle = fake.OpenDirect("COM1");
    fake.FailOnce(CommOp::CloseHandle, 1);
    // A refused close returns kPortCloseRefused and leaves the handle open, so the same handle can
    // be closed again.
    EXPECT_EQ(ClosePort(handle), kPortCloseRefused);
    EXPECT_TRUE(fake.IsOpen(handle));
    EXPECT_EQ(ClosePort(handle), kPortClosed);
    EXPECT_FALSE(fake.IsOpen(handle));
    EXPECT_EQ(fake.Sequence(), (Ops{kClose, kClose}));
}

TEST(SetReadTimeout, ReplacesOnlyTheReadTotalConstant) {
    struct TimeoutCase {
        uint32_t before;  // ReadTotalTimeoutConstant in force
        int32_t count;
        int32_t result;
        bool writes;
        uint32_t after;
    };
    // The result is the old constant read as a signed 32-bit value and divided by 10. The new
    // constant is count × 10 in 32 bits, and nothing is written when it equals the old one. For
    // example, 0x80000005 as signed is -2147483643, which gives -214748364, and 0x1999999A × 10
    // wraps to 4.
    const TimeoutCase cases[] = {
        {1000, 5, 100, true, 50},
        {50, 5, 5, false, 50},          // already in force: nothing written
        {1005, 7, 100, true, 70},       // truncating division
        {1000, 0, 100, true, 0},
        {0, -1, 0, true, 0xFFFFFFF6u},  // count × 10 wraps in 32 bits
        {0xFFFFFFF6u, -1, -1, false, 0xFFFFFFF6u},
        {9, INT32_MAX, 0, true, 0xFFFFFFF6u},
        {0xFFFFFFFFu, 0x1999999A, 0, true, 4},
        {0x80000005u, 3, -214748364, true, 30},  // signed division, toward zero
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.before << " count " << c.count);
        FakeComm fake;
        FakeDevice& device = fake.AddDevice("COM1");
        // The other four fields get distinct values, so a change to any of them shows.
        device.timeouts = {11, 22, c.before, 33, 44};
        const PortHandle handle = fake.OpenDirect("COM1");
        EXPECT_EQ(SetReadTimeout(handle, c.count), c.result);
        EXPECT_EQ(fake.Sequence(), (c.writes ? Ops{kGetTimeouts, kSetTimeouts} : Ops{kGetTimeouts}));
        EXPECT_EQ(device.timeouts.ReadIntervalTimeout, 11u);
        EXPECT_EQ(device.timeouts.ReadTotalTimeoutMultiplier, 22u);
        EXPECT_EQ(device.timeouts.ReadTotalTimeoutConstant, c.after);
        EXPECT_EQ(device.timeouts.WriteTotalTimeoutMultiplier, 33u);
        EXPECT_EQ(device.timeouts.WriteTotalTimeoutConstant, 44u);
    }

    // The time-outs are read into a clear record, and any non-zero answer is success, as
    // Windows has it: the fake's second answer of each operation is -1.
    FakeComm fake;
    FakeDevice& device = fake.AddDevice("COM1");
    device.timeouts = {0, 0, 1000, 0, 0};
    const PortHandle handle = fake.OpenDirect("COM1");
    DirtyStack();
    EXPECT_EQ(SetReadTimeout(handle, 5), 100);
    // The record handed to GetCommTimeouts is all zero, although DirtyStack left 0xA5 bytes
    // beneath it.
    EXPECT_EQ(BytesOf(fake.Calls().at(0).timeouts), BytesOf(COMMTIMEOUTS{}));
    // The second call takes the -1 answers as success: it returns the 50 written before divided by
    // 10, that is 5, and stores 70.
    EXPECT_EQ(SetReadTimeout(handle, 7), 5);
    EXPECT_EQ(device.timeouts.ReadTotalTimeoutConstant, 70u);
}

TEST(SetReadTimeout, PlatformFailuresGiveZeroAndChangeNothing) {
    const CommOp failing[] = {kGetTimeouts, kSetTimeouts};
    // Whichever call fails, the result is 0 and the device keeps 1000. A failing write stops the
    // sequence after two calls.
    for (CommOp op : failing) {
        SCOPED_TRACE(CommOpName(op));
        FakeComm fake;
        FakeDevice& device = fake.AddDevice("COM1");
        device.timeouts = {0, 0, 1000, 0, 0};
        const PortHandle handle = fake.OpenDirect("COM1");
        fake.FailOnce(op, 1);
        EXPECT_EQ(SetReadTimeout(handle, 5), 0);
        EXPECT_EQ(device.timeouts.ReadTotalTimeoutConstant, 1000u);
        EXPECT_EQ(fake.Sequence().size(), op == kGetTimeouts ? 1u : 2u);
    }
    // The null device reports no time-outs at all.
    FakeComm fake;
    fake.AddDevice("NUL", false);
    // GetCommTimeouts fails on the null device, so SetReadTimeout returns 0 without trying to
    // write.
    EXPECT_EQ(SetReadTimeout(fake.OpenDirect("NUL"), 5), 0);
    EXPECT_EQ(fake.Sequence(), Ops{kGetTimeouts});
}

}  // namespace
