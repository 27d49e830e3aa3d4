// The web-address opener: only web addresses, handed over as one argument without a shell.

#include "platform/WebAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace webaddresstest {

namespace {
// One argument list for each call of the hook, in call order. It is a global, so the test clears
// it first.
std::vector<std::vector<std::string>> gStarted;

// Takes the place of the real opener, so no browser starts; returning true makes openWebAddress
// report success.
bool record(const std::vector<std::string> &inArguments) {
    gStarted.push_back(inArguments);
    return true;
}

TEST(WebAddress, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    gStarted.clear();
    const AM_Platform::WebOpenerHook previous = AM_Platform::setWebOpenerHook(&record);
    EXPECT_TRUE(AM_Platform::openWebAddress("https://example.org/kestrel?a=1&b=2"));
    EXPECT_TRUE(AM_Platform::openWebAddress("http://example.org"));
    for (const char *refused : {"file:///etc/passwd", "https://a.org/ ; rm -rf ~", "javascript:alert(1)",
                                "https://", "xdg-open https://a.org", "ftp://a.org", "", "https://a.org/\nb"})
        EXPECT_FALSE(AM_Platform::openWebAddress(refused)) << refused;
    EXPECT_FALSE(AM_Platform::openWebAddress(nullptr));
    // Put back before the ASSERT below, which would leave the test early and keep the hook
    // installed.
    AM_Platform::setWebOpenerHook(previous);
    // Exactly two entries show that no refused address reached the opener.
    ASSERT_EQ(gStarted.size(), 2u);
    // The "&" stays inside a single argument, where a shell would have split the command.
    EXPECT_EQ(gStarted[0], (std::vector<std::string>{"xdg-open", "https://example.org/kestrel?a=1&b=2"}));
    EXPECT_EQ(gStarted[1], (std::vector<std::string>{"xdg-open", "http://example.org"}));
}
} // namespace

} // namespace webaddresstest
