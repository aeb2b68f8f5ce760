// Requests from several threads at once, each on records of its own, end exactly as the same
// requests made one thread after another: the driver keeps no state of its own that requests
// could share. Run under a thread checker (helgrind) this also shows that no request touches
// memory another request's thread touches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "tests/concurrency/concurrency_environment.h"
#include "tests/support/record_bytes.h"

namespace {

constexpr int kGateThreads = 4;
constexpr int kSerialThreads = 3;
constexpr int kGateRounds = 150;
constexpr int kSerialRounds = 15;

struct Gate {
    std::string name;
    GateRecord record;
    ValueCell cell;
};

// Everything one thread works on, and what its requests answered.
struct ThreadRecords {
    Gate gates[5];  // L<k>, B<k>, A<k>[i], T<k>, M<k>
    ChannelState channel;
    ChannelConfig config;
    std::vector<int32_t> results;
    int messages = 0;

    std::vector<uint8_t> Snapshot() const {
        std::vector<uint8_t> bytes;
        for (const Gate& gate : gates) {
            const auto record = BytesOf(gate.record);
            const auto cell = BytesOf(gate.cell);
            bytes.insert(bytes.end(), record.begin(), record.end());
            bytes.insert(bytes.end(), cell.begin(), cell.end());
        }
        const auto channelBytes = BytesOf(channel);
        bytes.insert(bytes.end(), channelBytes.begin(), channelBytes.end());
        for (int32_t result : results) bytes.push_back(static_cast<uint8_t>(result));
        bytes.push_back(static_cast<uint8_t>(messages));
        return bytes;
    }
};

void Reset(ThreadRecords& records, int k, uint8_t fill) {
    const char* prefixes[] = {"L", "B", "A", "T", "M"};
    for (int g = 0; g < 5; ++g) {
        Gate& gate = records.gates[g];
        gate.name = prefixes[g] + std::to_string(k);
        FillRecord(gate.record, fill);
        FillRecord(gate.cell, fill);
        gate.record.name = gate.name.c_str();
        gate.record.value = &gate.cell;
    }
    records.gates[0].record.type = GateLong;
    records.gates[1].record.type = GateWord;
    records.gates[2].record.type = GateReal;
    records.gates[3].record.type = GateText;
    records.gates[4].record.type = GateDword;
    FillRecord(records.channel, fill);
    records.channel.portHandle = nullptr;
    records.channel.portOptions = kDtrEnable;
    FillRecord(records.config, fill);
    records.results.clear();
    records.messages = 0;
}

int32_t Request(DriverRequest request, bool gate) {
    std::mutex* lock = gate ? LibraryLock() : nullptr;
    if (lock == nullptr) return DriverEntry()(&request);
    std::lock_guard<std::mutex> hold(*lock);
    return DriverEntry()(&request);
}

void GateRequest(ThreadRecords& records, Gate& gate, int32_t code) {
    records.results.push_back(Request(DriverRequest{nullptr, code, {}, &gate.record}, true));
}

// Writes and reads back a long, a word on a byte tag (the byte retry), an array element and
// a text; activates one gate and reads one that does not exist (a message).
void RunGates(ThreadRecords& records, int k) {
    TakeMessagesOfThisThread();
    Gate& wide = records.gates[0];
    Gate& narrow = records.gates[1];
    Gate& element = records.gates[2];
    Gate& text = records.gates[3];
    Gate& missing = records.gates[4];
    for (int i = 0; i < kGateRounds; ++i) {
        wide.cell.value32 = static_cast<uint32_t>(k * 100000 + i);
        GateRequest(records, wide, 7);
        wide.cell.value32 = 0;
        GateRequest(records, wide, 5);
        narrow.cell.value16 = static_cast<uint16_t>(i * 7);
        GateRequest(records, narrow, 7);
        GateRequest(records, narrow, 5);
        element.name = "A" + std::to_string(k) + "[" + std::to_string(i % 4) + "]";
        element.record.name = element.name.c_str();
        element.cell.real = static_cast<float>(i) + 0.5f;
        GateRequest(records, element, 7);
        element.cell.real = 0;
        GateRequest(records, element, 5);
        std::snprintf(text.cell.text, sizeof text.cell.text, "thread %d round %d", k, i);
        GateRequest(records, text, 7);
        std::memset(text.cell.text, 0, sizeof text.cell.text);
        GateRequest(records, text, 5);
        GateRequest(records, wide, 3);
        GateRequest(records, missing, 5);
    }
    records.messages = TakeMessagesOfThisThread();
}

int32_t ChannelRequest(ThreadRecords& records, int32_t code) {
    const int32_t result = Request(DriverRequest{&records.channel, code, {}, &records.config}, false);
    records.results.push_back(result);
    return result;
}

// Configures and opens the port, tries a second open of the held device, closes, opens
// again and closes.
void RunSerial(ThreadRecords& records, int k) {
    const std::string port = PortFor(k);
    for (int i = 0; i < kSerialRounds; ++i) {
        std::memcpy(records.config.portName, port.c_str(), port.size() + 1);
        records.config.timeout = k + i + 1;
        records.config.portSettings = PortSettings{static_cast<uint16_t>(i % 2 ? 9600 : 19200), 8, 0, 0};
        ChannelRequest(records, 15);
        ChannelRequest(records, 13);
        ChannelRequest(records, 12);
        ChannelRequest(records, 13);
        ChannelRequest(records, 12);
    }
}

TEST(ConcurrentRequests, EndAsWhenMadeOneAfterAnother) {
    PrepareLibrary(kGateThreads);
    PreparePorts(kSerialThreads);
    CountMessages();
    std::vector<ThreadRecords> records(kGateThreads + kSerialThreads);
    for (uint8_t fill : kFillBytes) {
        SCOPED_TRACE(testing::Message() << "fill " << int(fill));
        // One thread after another, on the test's own thread.
        std::vector<std::vector<uint8_t>> expected;
        for (int t = 0; t < kGateThreads + kSerialThreads; ++t) {
            const bool gates = t < kGateThreads;
            const int k = gates ? t : t - kGateThreads;
            Reset(records[t], k, fill);
            std::thread([&records, t, k, gates] {
                gates ? RunGates(records[t], k) : RunSerial(records[t], k);
            }).join();
            expected.push_back(records[t].Snapshot());
        }
        // All at once.
        std::vector<std::thread> threads;
        for (int t = 0; t < kGateThreads + kSerialThreads; ++t) {
            const bool gates = t < kGateThreads;
            const int k = gates ? t : t - kGateThreads;
            Reset(records[t], k, fill);
            threads.emplace_back([&records, t, k, gates] {
                gates ? RunGates(records[t], k) : RunSerial(records[t], k);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kGateThreads + kSerialThreads; ++t) {
            SCOPED_TRACE(testing::Message() << "thread " << t);
            EXPECT_EQ(records[t].Snapshot(), expected[t]);
        }
        // The runs did what they should: every gate round's missing tag was reported, and
        // the channels ended closed after their last open.
        EXPECT_EQ(records[0].messages, kGateRounds);
        EXPECT_EQ(records[0].gates[0].cell.value32, static_cast<uint32_t>(kGateRounds - 1));
        EXPECT_EQ(records[kGateThreads].channel.portHandle, nullptr);
        EXPECT_EQ(records[kGateThreads].channel.active, 1);
    }
}

}  // namespace
