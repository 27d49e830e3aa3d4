/*
 * Passes messages from posting threads to one registered callback, or holds them while there is
 * none. One mutex guards the callback, its user pointer and the pending list, and both paths copy
 * what they need under it and make the call after releasing it.
 */
#include "platform/MessageSink.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace AM_Platform {

namespace {

constexpr size_t kMaxPending = 4;

struct Sink {
    std::mutex lock;
    UserMessageCallback callback = nullptr;
    void *user = nullptr;
    std::vector<std::pair<std::string, std::string>> pending;
};

Sink &sink() {
    static Sink theSink;
    return theSink;
}

} // namespace

void setUserMessageCallback(UserMessageCallback inCallback, void *inUser) {
    std::vector<std::pair<std::string, std::string>> due;
    {
        std::lock_guard<std::mutex> guard(sink().lock);
        sink().callback = inCallback;
        sink().user = inUser;
        if (inCallback)
            due.swap(sink().pending);
    }
    // Called without the lock, because a callback that posts a message itself would otherwise
    // deadlock on the non-recursive mutex.
    for (const auto &message : due)
        inCallback(message.first.c_str(), message.second.c_str(), inUser);
}

void postUserMessage(const char *inTitle, const char *inText) {
    const std::string title = inTitle ? inTitle : "", text = inText ? inText : "";
    UserMessageCallback callback;
    void *user;
    {
        std::lock_guard<std::mutex> guard(sink().lock);
        callback = sink().callback;
        user = sink().user;
        if (!callback) {
            auto &pending = sink().pending;
            // A repeated title gets the new text but keeps its place in the queue.
            for (auto &message : pending)
                if (message.first == title) {
                    message.second = text;
                    return;
                }
            // With four titles waiting, a message with a fifth title is dropped.
            if (pending.size() < kMaxPending)
                pending.emplace_back(title, text);
            return;
        }
    }
    callback(title.c_str(), text.c_str(), user);
}

void clearPendingUserMessages() {
    std::lock_guard<std::mutex> guard(sink().lock);
    sink().pending.clear();
}

} // namespace AM_Platform
