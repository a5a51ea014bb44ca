// Times as the commands take and print them.
#include <gtest/gtest.h>

#include "tools/time_text.h"

namespace {

TEST(TimeText, ParsesTheTimesFfmpegTakes) {
    // Values count 100 ns units, so "01:30.25" is 90.25 s, or 902500000. Only the leading field
    // may pass 59: "90:00" is taken, "1:60" and "1:60:00" are refused.
    const struct {
        const char* text;
        LONGLONG value;  // -1: refused
    } cases[] = {
        {"90", 900000000},
        {"1:30", 900000000},
        {"00:01:30", 900000000},
        {"01:30.25", 902500000},
        {"0.5", 5000000},
        {"2:00:00", 72000000000},
        {"0", 0},
        {"90:00", 54000000000},
        {"1:60", -1},
        {"1:02:60", -1},
        {"1:60:00", -1},
        {"", -1},
        {":30", -1},
        {"1::30", -1},
        {"1:2:3:4", -1},
        {"-1", -1},
        {"1e3", -1},
        {"30.", -1},
        {".5", -1},
        {"1:30 ", -1},
        {"abc", -1},
        {"1000000001", -1},
    };
    for (const auto& c : cases) {
        LONGLONG value = -1;
        const bool parsed = ParseTime(c.text, &value);
        // The sign of the expected value doubles as the expected result, so "0" counts as a time
        // that parses.
        EXPECT_EQ(parsed, c.value >= 0) << c.text;
        if (parsed) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(TimeText, PrintsClockTimesAndKeepsJsonExact) {
    EXPECT_EQ(TimeText(0), "00:00:00.000");
    EXPECT_EQ(TimeText(902500000), "00:01:30.250");
    // One hour is 36000000000 units; at 101 of them the hours neither wrap into days nor lose
    // their third digit.
    EXPECT_EQ(TimeText(36000000000LL * 101), "101:00:00.000");
    EXPECT_EQ(JsonTime(9007199254740992LL), "9007199254740992");  // 2^53
    // 2^53 + 1 is the first integer a double cannot hold, so a reader would round it.
    EXPECT_EQ(JsonTime(9007199254740993LL), "null");
    EXPECT_EQ(JsonTime(576460752303423487LL), "null");  // a segment without a stop
    EXPECT_EQ(JsonTime(-5), "-5");
}

}  // namespace
