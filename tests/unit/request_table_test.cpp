// The request table: fixed answers, empty slots and codes outside the table.
#include <gtest/gtest.h>

#include <climits>

#include "driver/driver_request.h"
#include "driver/request_outcomes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/record_bytes.h"

namespace {

// Checks the request codes QorMain answers without doing any work: 2 and 11 give 0, while 4, 6 and
// 10 give 1. Codes with an empty slot or outside the table give kRequestNotServed. For each code
// and each fill byte, every byte of the channel state, the parameter block and the request itself
// must be unchanged, and no message may be sent. A zeroed request with null pointers must give the
// same result. The last test checks the names and verdicts the table gives for each code and
// result.
struct FixedCase {
    int32_t code;
    int32_t result;
};

// Requests that do nothing, and codes that have no handler.
const FixedCase kFixedCases[] = {
    {2, 0}, {4, 1}, {6, 1}, {10, 1}, {11, 0},
    {0, kRequestNotServed}, {8, kRequestNotServed}, {9, kRequestNotServed},
    {16, kRequestNotServed}, {-1, kRequestNotServed}, {INT_MIN, kRequestNotServed},
    {INT_MAX, kRequestNotServed}, {0x10000002, kRequestNotServed},
};

TEST(RequestTable, FixedAnswersTouchNothing) {
    for (const FixedCase& c : kFixedCases) {
        for (uint8_t fill : kFillBytes) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " fill " << int(fill));
            MessageRecorder messages;
            ChannelState channel;
            uint8_t params[64];
            FillRecord(channel, fill);
            FillRecord(params, fill);
            const auto channelBefore = BytesOf(channel);
            const auto paramsBefore = BytesOf(params);
            DriverRequest request;
            FillRecord(request, fill);
            // The pointers and code are set after the fill, so every other field of the request
            // still holds the fill byte and must keep it.
            request.channel = &channel;
            request.code = c.code;
            request.params = params;
            const auto requestBefore = BytesOf(request);

            EXPECT_EQ(QorMain(&request), c.result);
            EXPECT_EQ(BytesOf(channel), channelBefore);
            EXPECT_EQ(BytesOf(params), paramsBefore);
            EXPECT_EQ(BytesOf(request), requestBefore);
            EXPECT_TRUE(messages.messages.empty());
        }
    }
}

// A zeroed request has null channel and parameter pointers, so these codes must answer without
// following either.
TEST(RequestTable, FixedAnswersNeedNoRecords) {
    for (const FixedCase& c : kFixedCases) {
        DriverRequest request{};
        request.code = c.code;
        EXPECT_EQ(QorMain(&request), c.result) << "code " << c.code;
    }
}

// The verdicts hosts and tests read from the request table.
TEST(RequestTable, NamesAndVerdicts) {
    struct VerdictCase {
        int32_t code;
        int32_t result;
        const char* name;
        bool succeeded, failed, known;
    };
    // A verdict follows the results the table lists for the code. Code 1 succeeds on 0, and its 1
    // is not a known result. Code 5 fails on 1. Codes with no handler are known with -1 but not
    // with 0 or INT_MIN.
    const VerdictCase cases[] = {
        {1, 0, "set channel active", true, false, true},
        {1, 1, "set channel active", false, false, false},
        {4, 1, "fixed answer", true, false, true},
        {4, 0, "fixed answer", false, false, false},
        {5, 0, "read gate", true, false, true},
        {5, 1, "read gate", false, true, true},
        {7, 2, "write gate", false, false, false},
        {12, 2, "close channel", false, true, true},
        {13, 1, "open channel", false, false, false},
        {14, 0, "identify driver", true, false, true},
        {15, 2, "configure channel", false, true, true},
        {0, -1, "no handler", false, false, true},
        {9, 0, "no handler", false, false, false},
        {16, -1, "no handler", false, false, true},
        {-1, INT_MIN, "no handler", false, false, false},
        {2, INT_MIN, "fixed answer", false, false, false},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " result " << c.result);
        EXPECT_STREQ(RequestName(c.code), c.name);
        EXPECT_EQ(RequestSucceeded(c.code, c.result), c.succeeded);
        EXPECT_EQ(RequestFailed(c.code, c.result), c.failed);
        EXPECT_EQ(RequestResultKnown(c.code, c.result), c.known);
    }
    // A code with no handler, such as 8, gives an empty string, not null, since EXPECT_STREQ would
    // fail on null.
    EXPECT_STREQ(RequestHandlerName(10), "AnswerOne");
    EXPECT_STREQ(RequestHandlerName(15), "ConfigureChannel");
    EXPECT_STREQ(RequestHandlerName(8), "");
}

}  // namespace
