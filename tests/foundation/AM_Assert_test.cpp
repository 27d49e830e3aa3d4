/*
 * Checks that a failed assertion throws a standard exception whose text ends in file, line and
 * condition or message, and that the same text reaches the debug log.
 */
#include <exception>
#include <string>

#include <gtest/gtest.h>

#include "foundation/AM_Assert.h"
#include "support/LogCapture.h"

namespace {

// The offset 2 points at the assertion itself, so this constant, the function's head and the
// assertion have to stay on consecutive lines.
constexpr int kCheckLine = __LINE__ + 2;
int checkedIndex(int inIndex) {
    AM_ASSERT(inIndex >= 0 && inIndex < 4);
    return inIndex;
}

TEST(Assertions, PassingChecksDoNothing) {
    LogCapture log;
    EXPECT_EQ(checkedIndex(2), 2);
    EXPECT_TRUE(log.entries().empty());
}

TEST(Assertions, FailedCheckLogsTheExactTextThenThrowsIt) {
    LogCapture log;
    try {
        checkedIndex(7);
        FAIL() << "no exception";
    } catch (const std::exception &error) { // a standard exception, so hosts can catch it
        const std::string text = error.what();
        const std::string tail = "tests/foundation/AM_Assert_test.cpp line " + std::to_string(kCheckLine) +
                                 ": \"inIndex >= 0 && inIndex < 4\"";
        EXPECT_EQ(text.rfind("Assert failed at ", 0), 0u) << text;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(log.entries(), std::vector<std::string>{text});
    }
}

TEST(Assertions, MessageFormShowsTheMessage) {
    LogCapture log;
    try {
        AM_ASSERT_MSG(false, "parameter error");
        FAIL() << "no exception";
    } catch (const AM_AssertionError &error) {
        const std::string text = error.what();
        // The tail has 19 characters: colon, space, two quotes and the 15 of the message.
        EXPECT_EQ(text.substr(text.size() - 19), ": \"parameter error\"");
    }
}

} // namespace
