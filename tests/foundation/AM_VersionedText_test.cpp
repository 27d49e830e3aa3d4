// The versioned text: what one write left is what a read returns, cut to the limits, and readers
// beside two writers only ever see whole texts (under ThreadSanitizer: without a race).

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "foundation/AM_VersionedText.h"

namespace versionedtext {

struct CutCase {
    const char *text;
    size_t limit;
    const char *want;
};

class VersionedTextCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(VersionedTextCut, AWriteKeepsAtMostTheLimitLessOne) {
    const CutCase c = GetParam();
    AM_VersionedText<16> text("before");
    text.write(c.text, c.limit);
    EXPECT_EQ(text.read(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionedTextCut,
                         ::testing::Values(CutCase{"Warm Pad", 16, "Warm Pad"}, CutCase{"abcdefgh", 4, "abc"},
                                           CutCase{"0123456789abcdefXYZ", 16, "0123456789abcde"},
                                           CutCase{"0123456789abcdefXYZ", 99, "0123456789abcde"},
                                           CutCase{"", 16, ""}, CutCase{nullptr, 16, ""}));

TEST(VersionedText, AShorterTextLeavesNothingOfTheLongerOneBefore) {
    AM_VersionedText<64> text;
    EXPECT_EQ(text.read(), "");
    text.write(std::string(63, 'n').c_str());
    text.write("short");
    EXPECT_EQ(text.read(), "short");
}

TEST(VersionedText, ReadersBesideTwoWritersSeeOnlyWholeTexts) {
    AM_VersionedText<64> text("initialize");
    const std::string a(40, 'a'), b(7, 'b'), c(63, 'c'), d = "0:1 p1.kpr";
    const std::set<std::string> whole = {"initialize", a, b, c, d};
    std::atomic<bool> done{false}, reading{false};
    // The writers start once the reader reads: on a busy machine they could otherwise finish first.
    auto writer = [&](const std::string &inFirst, const std::string &inSecond) {
        while (!reading.load())
            std::this_thread::yield();
        for (int k = 0; k < 20000; ++k)
            text.write((k % 2 ? inFirst : inSecond).c_str());
    };
    std::thread first(writer, a, b), second(writer, c, d);
    int reads = 0, torn = 0;
    std::thread reader([&] {
        do {
            torn += whole.count(text.read()) ? 0 : 1;
            ++reads;
            reading.store(true);
        } while (!done.load());
    });
    first.join();
    second.join();
    done.store(true);
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(whole.count(text.read()));
}

} // namespace versionedtext
