/*
 * Checks what a password buffer reports after each Set: the bytes with a terminator beyond
 * Length(), or no data at all.
 */
#include <gtest/gtest.h>

#include <vector>

#include "crypto/password_buffer.h"

TEST(PasswordBuffer, HoldsACopyFollowedByTwoZeroBytes) {
    PasswordBuffer buffer;
    const BYTE bytes[] = {'k', 0, 'y', 0};
    buffer.Set(bytes, 4);
    ASSERT_EQ(buffer.Length(), 4);
    // Length() is 4, yet 6 bytes are read, because the two terminating zeros are stored but not
    // counted.
    EXPECT_EQ(std::vector<BYTE>(buffer.Data(), buffer.Data() + 6),
              (std::vector<BYTE>{'k', 0, 'y', 0, 0, 0}));

    buffer.Set(u"\u00e9t\u00e9");  // code units only, low byte first
    EXPECT_EQ(std::vector<BYTE>(buffer.Data(), buffer.Data() + buffer.Length()),
              (std::vector<BYTE>{0xE9, 0, 't', 0, 0xE9, 0}));
}

TEST(PasswordBuffer, NothingToHoldLeavesItEmpty) {
    const BYTE bytes[] = {'k', 0};
    struct Case {
        const BYTE* bytes;
        LONG length;
    };
    for (const Case& c : {Case{nullptr, 2}, Case{bytes, 0}, Case{bytes, -2}}) {
        PasswordBuffer buffer;
        // Filled first, so the next Set has to discard earlier bytes, not merely leave a new
        // buffer empty.
        buffer.Set(bytes, 2);
        buffer.Set(c.bytes, c.length);
        EXPECT_EQ(buffer.Length(), 0);
        EXPECT_EQ(buffer.Data(), nullptr);
    }
    PasswordBuffer buffer;
    buffer.Set(bytes, 2);
    buffer.Set(static_cast<LPCWSTR>(u""));
    EXPECT_EQ(buffer.Length(), 0);
}
