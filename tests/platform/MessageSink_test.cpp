/*
 * Checks that a posted user message goes straight to a registered callback, and otherwise waits
 * until one is registered. The callback and the waiting messages are shared by the whole process,
 * so each test first clears what is pending and unregisters its callback afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MessageSink.h"

namespace messagesinktest {

using namespace AM_Platform;

namespace {
struct Seen {
    std::vector<std::string> titles, texts;
};
void record(const char *inTitle, const char *inText, void *inUser) {
    auto *seen = static_cast<Seen *>(inUser);
    seen->titles.push_back(inTitle);
    seen->texts.push_back(inText);
}
} // namespace

TEST(MessageSink, RegisteredCallbackGetsTheMessage) {
    clearPendingUserMessages();
    Seen seen;
    setUserMessageCallback(record, &seen);
    postUserMessage("t-ka Error 1", "file couldn't be created");
    // seen is a local variable, so the callback must be removed before the test ends and the
    // pointer dangles.
    setUserMessageCallback(nullptr, nullptr);
    ASSERT_EQ(seen.titles.size(), 1u);
    EXPECT_EQ(seen.titles[0], "t-ka Error 1");
    EXPECT_EQ(seen.texts[0], "file couldn't be created");
}

TEST(MessageSink, MessagesWithoutAnEditorWaitForOne) {
    clearPendingUserMessages();
    setUserMessageCallback(nullptr, nullptr);
    postUserMessage("t-ka Error 3", "first");
    postUserMessage("t-ka Error 3", "second");
    postUserMessage("t-ka Error 1", "other");
    Seen seen;
    // Registering delivers the waiting messages within the call. Three were posted under two
    // titles, so two arrive.
    setUserMessageCallback(record, &seen);
    setUserMessageCallback(nullptr, nullptr);
    ASSERT_EQ(seen.titles.size(), 2u);
    EXPECT_EQ(seen.texts[0], "second"); // the latest of a title replaces the earlier one
    EXPECT_EQ(seen.texts[1], "other");
    // Delivered messages are gone: a second callback gets nothing.
    Seen again;
    setUserMessageCallback(record, &again);
    setUserMessageCallback(nullptr, nullptr);
    EXPECT_TRUE(again.titles.empty());
}

} // namespace messagesinktest
