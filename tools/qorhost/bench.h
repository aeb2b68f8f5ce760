#pragma once

// The host bench: owns the host's records, sends the driver its requests, serves err, seeds
// the simulated data-exchange library and checks a scenario's expectations.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_request.h"
#include "gates/gate_record.h"
#include "serial/channel_config.h"
#include "tools/qorhost/data_library.h"
#include "tools/qorhost/recording.h"
#include "tools/qorhost/record_views.h"
#include "tools/qorhost/scenario.h"

typedef int32_t(QOR_WINAPI* QorMainEntry)(DriverRequest* request);

struct BenchSettings {
    bool quiet = false;          // print only what failed, and the summary
    bool echoCommands = true;    // print each command's file:line and text before it runs
    std::FILE* out = stdout;
    std::FILE* log = nullptr;    // every err message also goes here
    bool prompt = false;         // commands come from the prompt: Ctrl-C ends a watch
    bool allowWrites = false;    // writes reach a live library
    // At the prompt: asks the user a yes/no question (live writes without allowWrites).
    std::function<bool(const std::string& question)> confirm;
    Recording* recording = nullptr;  // live mode: the session, for a replay on the simulator
};

// Why a command may not run against a live library ("" when it may): simulator-only
// commands always, writes without --allow-writes.
std::string LiveRefusal(const scenario::Command& command, bool allowWrites);

class Bench {
public:
    Bench(QorMainEntry qorMain, const DataLibrary& library, const BenchSettings& settings);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Runs a scenario to its end, a quit, or a stop on failure.
    void RunScript(const std::vector<scenario::Command>& commands);
    // Runs one command. False when the run is to end here.
    bool RunCommand(const scenario::Command& command);

    // The tag definitions of a tag list loaded at the prompt, then a line naming those defined.
    void DefineTags(const std::string& file, const std::vector<scenario::Command>& commands);

    void EchoCommands(bool echo) { settings_.echoCommands = echo; }
    bool Live() const { return live_; }
    void PrintSummary(const std::string& title);
    // Every expectation held and nothing stopped the run.
    bool Passed() const { return failedExpectations_ == 0 && !stopped_; }

    // The err message service: called by the host runtime for every message.
    void OnMessage(int level, const std::string& text);

private:
    struct Message {
        int level;
        std::string text;
    };
    struct Gate {
        std::string name;  // the text the record's name points to
        GateRecord record{};
        ValueCell cell{};
    };
    // The last request and what came of it: what the expectations look at.
    struct Outcome {
        bool any = false;
        int32_t code = 0;
        int32_t result = 0;
        bool failed = false;
        bool gate = false;
        int32_t gateType = 0;
        std::vector<Message> messages;
        std::vector<TapCall> calls;  // the library calls it made
        std::vector<FieldValue> fields;  // its record's fields afterwards
        std::string where;
    };

    int32_t Send(int32_t code, void* params, std::vector<FieldValue> (Bench::*fields)(void*) const, void* record,
                 const scenario::Command& command);
    void ShowLibraryCalls();
    void Record(const std::string& text, bool request);
    bool Perform(const scenario::Command& command);
    bool MayRun(const scenario::Command& command);
    void Watch(const scenario::Command& command);
    void Poll(const scenario::WatchedGate& watched, const scenario::Command& command);
    std::vector<FieldValue> ChannelFields(void*) const;
    std::vector<FieldValue> GateFields(void* gate) const;
    std::vector<FieldValue> InfoFields(void* info) const;
    Gate& GateNamed(const std::string& name, int32_t type);

    // What an expectation finds: it holds when its value matches one of the candidates.
    struct Observation {
        std::vector<FieldValue> candidates;
        std::string shown;
    };
    typedef Observation (Bench::*Observer)(const scenario::Command&) const;
    struct SubjectCheck {
        scenario::Subject subject;
        bool needsRequest;        // looks at the last request
        bool anticipatesFailure;  // lets a failed request go on under stop-on-failure
        Observer observe;
    };
    static const SubjectCheck& CheckOf(scenario::Subject subject);
    Observation ObserveResult(const scenario::Command& command) const;
    Observation ObserveValue(const scenario::Command& command) const;
    Observation ObserveMessage(const scenario::Command& command) const;
    Observation ObserveMessages(const scenario::Command& command) const;
    Observation ObserveCall(const scenario::Command& command) const;
    Observation ObserveField(const scenario::Command& command) const;
    Observation ObserveTag(const scenario::Command& command) const;
    Observation ObserveChannel(const scenario::Command& command) const;
    Observation ObserveReceived(const scenario::Command& command) const;
    Observation ObserveLoopback(const scenario::Command& command) const;
    Observation FieldNamed(const std::string& name) const;

    // The channel's port, as the host talks to it through the handle in the channel record.
    struct Transfer {
        std::string bytes;
        long long milliseconds = 0;
        bool failed = false;
        std::string reason;
    };
    void TalkToPort(const scenario::Command& command);
    bool SendBytes(void* port, const std::string& bytes, const scenario::Command& command);
    Transfer Receive(void* port, size_t count);
    std::string ReadTimeoutText(void* port);
    void ShowBytes(const std::string& label, const std::string& bytes);
    void ChannelReceive(void* port, const scenario::Command& command);
    void ChannelLoopback(void* port, const scenario::Command& command);
    void ChannelLines(void* port);
    void ShowOpenFailure(const std::string& name, const std::string& reason);

    bool Expect(const scenario::Command& command);
    void Setup(const scenario::Command& command);
    void Failure(const scenario::Command& command, const std::string& what);

    void Line(const std::string& label, const std::string& text);
    void Raw(const std::string& text);
    void EndBlock();

    QorMainEntry qorMain_;
    const DataLibrary& library_;
    bool live_;
    BenchSettings settings_;
    bool muted_ = false;  // a watch shows its own lines, not each request's
    ChannelState channel_{};
    std::map<std::string, std::unique_ptr<Gate>> gates_;
    std::map<std::string, int32_t> tagTypes_;  // the tags this run defined
    Outcome last_;
    bool anyReceive_ = false;
    std::string received_;  // what the last channel receive got
    int loopback_ = -1;     // the last loopback's verdict: 1 PASS, 0 FAIL, -1 none yet
    std::string current_;  // file:line of the command running
    bool stopOnFailure_ = false;
    bool stopped_ = false;
    bool blockFailed_ = false;
    std::string block_;

    int requests_ = 0;
    int failedRequests_ = 0;
    int messages_ = 0;
    int passedExpectations_ = 0;
    int failedExpectations_ = 0;
    std::vector<std::string> failures_;
};
