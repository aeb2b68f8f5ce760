// The guide's reference tables against what qorhost enforces: each limit the table names is
// the one the grammar and the channel commands hold to, and every gate type the grammar
// takes has its row with its code.
#include <gtest/gtest.h>

#include <climits>

#include "dataexchange/call_description.h"
#include "tools/qorhost/channel_limits.h"
#include "tools/qorhost/guide_tables.h"
#include "tools/qorhost/scenario.h"

namespace {

bool Parses(const std::string& line) {
    scenario::ParserContext context;
    context.lookupFunction = FunctionOrdinal;
    return scenario::ParseLine(line, "t.qsc", 1, context).kind == scenario::LineResult::Parsed;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(GuideTables, TheLimitsAreTheOnesEnforced) {
    const std::string limits = scenario::GuideTable("limits");
    EXPECT_TRUE(Has(limits, "port name        11 characters")) << limits;
    EXPECT_TRUE(Parses("channel configure ABCDEFGHIJK"));
    EXPECT_FALSE(Parses("channel configure ABCDEFGHIJKL"));

    EXPECT_TRUE(Has(limits, "line speed       0 to 65535")) << limits;
    EXPECT_TRUE(Parses("channel configure COM1 speed 65535"));
    EXPECT_FALSE(Parses("channel configure COM1 speed 65536"));

    EXPECT_TRUE(Has(limits, "bytes a command  4096")) << limits;
    EXPECT_TRUE(Parses("channel receive 4096"));
    EXPECT_FALSE(Parses("channel receive 4097"));
    EXPECT_FALSE(Parses("channel loopback 4097"));

    // A time-out: no warning from 1 to a day in units of 10 ms; past it, negative, or wrapped to 0.
    EXPECT_TRUE(Has(limits, "time-out         1 to 8640000 units of 10 ms")) << limits;
    EXPECT_EQ(scenario::TimeoutWarning(1), "");
    EXPECT_EQ(scenario::TimeoutWarning(8640000), "");
    EXPECT_EQ(scenario::TimeoutWarning(0), "");  // keeps the stored one
    EXPECT_TRUE(Has(scenario::TimeoutWarning(8640001), "more than a day"));
    EXPECT_TRUE(Has(scenario::TimeoutWarning(-1), "4294967286 ms"));
    EXPECT_TRUE(Has(scenario::TimeoutWarning(INT32_MIN), "no time-out at all"));
    EXPECT_TRUE(Has(scenario::TimeoutWarning(429496730), "wrapped"));  // 4294967300 ms wraps to 4
}

TEST(GuideTables, EveryGateTypeHasItsRowAndCode) {
    const std::string types = scenario::GuideTable("gate-types");
    const char* const kTypes[] = {"word", "short", "wordalt", "real", "long", "dword", "flag", "text"};
    int code = 0;
    for (const char* type : kTypes) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(Parses(std::string("read GATE ") + type));
        const std::string row = "    " + std::string(type) + std::string(9 - std::string(type).size(), ' ') +
                                std::to_string(code++) + "  ";
        EXPECT_TRUE(Has(types, row)) << types;
    }
}

TEST(GuideTables, TheSimulatedStatusesAreTheSixSeenInMessages) {
    const std::string statuses = scenario::GuideTable("library-statuses");
    for (const char* status : {"-2001", "-2002", "-2003", "-2004", "-2005", "-2006"}) {
        EXPECT_TRUE(Has(statuses, std::string("\n    ") + status + "   ")) << status;
    }
    EXPECT_TRUE(Has(statuses, "never activated"));
    EXPECT_FALSE(Has(statuses, "-2000"));
    EXPECT_FALSE(Has(statuses, "-2007"));
    EXPECT_EQ(scenario::GuideTable("nothing"), "");
}

}  // namespace
