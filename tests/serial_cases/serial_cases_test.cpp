// The serial case table through the built driver library, loaded as a host loads it: requests
// 12, 13 and 15 through QorMain, the port's state read back by the back end beside the driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "driver/driver_request.h"
#include "serial/channel_config.h"
#include "tests/serial_cases/port_backend.h"
#include "tests/serial_cases/serial_cases.h"
#include "tests/support/driver_library.h"
#include "tests/support/record_bytes.h"

namespace {

// Indexed by Backend, so the order must follow the enum.
constexpr const char* kBackendNames[kBackends] = {"termios", "Wine"};

struct SerialCases : testing::Test {
    void SetUp() override {
        port = StartPort();
        // A back end without a port skips every case instead of failing.
        if (port.name.empty()) GTEST_SKIP() << port.why;
        // The name must fit the channel's port name field together with its terminating NUL.
        ASSERT_LT(port.name.size(), kPortNameBytes);
        driver = LoadDriverLibrary(QOR_DRIVER_PATH);
        ASSERT_NE(driver.qorMain, nullptr) << driver.error;
        RecordProperty("backend", kBackendNames[kThisBackend]);
    }
    void TearDown() override {
        // Also runs after a skip: UnloadDriverLibrary returns at once for a library that was never
        // loaded, and StopPort does the same for a port without a far end.
        UnloadDriverLibrary(driver);
        StopPort(port);
    }

    int32_t Request(ChannelState& channel, int32_t code, void* params = nullptr) {
        DriverRequest request{&channel, code, {}, params};
        // Only the request's result code is kept; the tables read 0 as success and 2 as a refusal.
        return CallChecked(driver.qorMain, &request).result;
    }
    // A channel record as the host might leave it, with no port open.
    static ChannelState Channel(uint8_t fill) {
        ChannelState channel;
        // The whole record is filled so the driver cannot lean on zeroed fields; only portHandle
        // is cleared, since the record stands for a channel with no port open.
        FillRecord(channel, fill);
        channel.portHandle = nullptr;
        return channel;
    }
    int32_t Configure(ChannelState& channel, uint8_t fill, const char* name, int32_t timeout,
                      PortSettings settings) {
        ChannelConfig config;
        FillRecord(config, fill);
        std::memcpy(config.portName, name, std::strlen(name) + 1);  // the fill stays after the NUL
        config.timeout = timeout;
        config.portSettings = settings;
        return Request(channel, 15, &config);
    }
    void Close(ChannelState& channel) {
        // Request 12 must succeed and clear portHandle; each case closes through here so the next
        // row finds the port free.
        EXPECT_EQ(Request(channel, 12), 0);
        EXPECT_EQ(channel.portHandle, nullptr);
    }

    TestPort port;
    DriverLibrary driver;
};

constexpr PortSettings k8N1 = {9600, 8, 0, 0};

// Each row of a table, with the host's records filled with 0x00 and again with 0xFF. A
// failed assertion ends the row, not the table.
template <typename Case, size_t N, typename Body>
void ForEachCase(const Case (&cases)[N], Body body) {
    // Every row runs once per fill byte, so each table runs as many times as kFillBytes has
    // entries.
    for (uint8_t fill : kFillBytes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", records filled with " << int{fill});
            body(c, fill);
        }
    }
}

std::string Lines(const PortSettings& s) {
    return std::to_string(s.baudRate) + " baud, " + std::to_string(s.dataBits) + " data bits, parity " +
           std::to_string(s.parity) + ", stop bits " + std::to_string(s.stopBits);
}

TEST_F(SerialCases, LineSettings) {
    ForEachCase(kLineCases, [this](const LineCase& c, uint8_t fill) {
        // Only this build's column of the row is checked.
        const LineVerdict verdict = c.verdict[kThisBackend];
        ChannelState channel = Channel(fill);
        const int32_t result = Configure(channel, fill, port.name.c_str(), 20, c.settings);
        if (verdict == kRefused) {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(channel.portHandle, nullptr);
            return;
        }
        // An ASSERT here ends only this row's lambda, and the later rows still run.
        ASSERT_EQ(result, 0);
        EXPECT_EQ(channel.active, 1);
        // The lines are read from the port itself by the back end, not taken from the driver.
        const LineReport report = ReportLines(channel.portHandle);
        ASSERT_TRUE(report.serial);
        if (verdict == kApplied) {
            // Formatted strings are compared so a failure shows all four fields.
            EXPECT_EQ(Lines(report.lines), Lines(c.settings));
        } else {
            EXPECT_NE(Lines(report.lines), Lines(c.settings)) << "the port took the lines after all";
        }
        Close(channel);
    });
}

TEST_F(SerialCases, ReadTimeoutSetAndMeasured) {
    ForEachCase(kTimeoutCases, [this](const TimeoutCase& c, uint8_t fill) {
        ChannelState channel = Channel(fill);
        ASSERT_EQ(Configure(channel, fill, port.name.c_str(), c.timeout, k8N1), 0);
        // Request 13 reopens after a close without a new configuration; the table then expects
        // 1000 ms whatever timeout was configured.
        if (c.request == 13) {
            Close(channel);
            ASSERT_EQ(Request(channel, 13), 0);
        }
        const int32_t inForce = c.inForceMs[kThisBackend];
        EXPECT_EQ(ReadTimeoutInForce(channel.portHandle), inForce);

        char byte;
        const auto start = std::chrono::steady_clock::now();
        // Nothing was sent, so the read returns 0 bytes once the time-out runs out.
        EXPECT_EQ(ReadBytes(channel.portHandle, &byte, 1), 0);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start).count();
        // Example: with 300 ms in force the wait passes from 290 ms up to 899 ms.
        EXPECT_GE(waited, inForce - 10);  // clocks' granularity
        EXPECT_LT(waited, 3 * inForce);
        Close(channel);
    });
}

TEST_F(SerialCases, ExclusiveOpen) {
    ForEachCase(kExclusiveCases, [this](const ExclusiveCase& c, uint8_t fill) {
        ChannelState holder = Channel(fill);
        ASSERT_EQ(Configure(holder, fill, port.name.c_str(), 20, k8N1), 0);
        // Kept to check that a refused request 13 leaves the holder's handle in place.
        const PortHandle held = holder.portHandle;
        ChannelState other = Channel(fill);
        // second names whichever channel made the second open, so the checks below serve both
        // kinds of row.
        ChannelState& second = c.secondChannel ? other : holder;
        const int32_t result = c.secondChannel ? Configure(other, fill, port.name.c_str(), 20, k8N1)
                                               : Request(holder, 13);
        EXPECT_EQ(result, c.result[kThisBackend]);
        if (result == 0) {
            EXPECT_NE(second.portHandle, nullptr);
            Close(second);
        } else {
            // A refused second channel gets no handle, and a refused request 13 keeps the earlier
            // handle.
            EXPECT_EQ(second.portHandle, c.secondChannel ? nullptr : held);
        }
        // When second is the holder it was already closed above, so this closes only a holder
        // still open.
        if (holder.portHandle != nullptr) Close(holder);
        // Free again once closed.
        ChannelState after = Channel(fill);
        // A fresh channel must open the port again, which shows that both closes released it.
        EXPECT_EQ(Configure(after, fill, port.name.c_str(), 20, k8N1), 0);
        Close(after);
    });
}

TEST_F(SerialCases, NullDevice) {
    for (uint8_t fill : kFillBytes) {
        SCOPED_TRACE(testing::Message() << "channel filled with " << int{fill});
        ChannelState channel = Channel(fill);
        // The cases expect this name to open and take writes while reporting neither line settings
        // nor a read time-out.
        ASSERT_EQ(Configure(channel, fill, "NUL", 5, k8N1), 0);
        EXPECT_EQ(channel.active, 1);
        EXPECT_FALSE(ReportLines(channel.portHandle).serial);  // opened, not configured
        EXPECT_EQ(ReadTimeoutInForce(channel.portHandle), -1);
        EXPECT_EQ(WriteBytes(channel.portHandle, "hello", 5), 5);
        char got[5];
        // A read on the null device returns 0 bytes.
        EXPECT_EQ(ReadBytes(channel.portHandle, got, sizeof got), 0);
        Close(channel);
    }
}

TEST_F(SerialCases, SendAndReceive) {
    ForEachCase(kTransferCases, [this](const TransferCase& c, uint8_t fill) {
        ChannelState channel = Channel(fill);
        ASSERT_EQ(Configure(channel, fill, port.name.c_str(), 20, k8N1), 0);
        ASSERT_EQ(WriteBytes(channel.portHandle, c.bytes, c.count), c.count);
        // Prefilled with '?' so any byte that never arrived shows in the failure message.
        std::string got(static_cast<size_t>(c.count), '?');
        int32_t have = 0;
        // The echo may come back in pieces, so reads repeat until all bytes are in; a zero or an
        // error ends the loop, and the comparison below catches the shortfall.
        while (have < c.count) {
            const int32_t n = ReadBytes(channel.portHandle, &got[static_cast<size_t>(have)], c.count - have);
            if (n <= 0) break;
            have += n;
        }
        EXPECT_EQ(got, std::string(c.bytes, static_cast<size_t>(c.count)));
        Close(channel);
    });
}

}  // namespace
