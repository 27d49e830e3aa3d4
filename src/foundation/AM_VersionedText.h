#pragma once
// A short text that several threads write, the audio thread among them, and others read whole: a
// versioned copy. A write takes the version from even to odd with a compare-and-swap (writers take
// turns for the few nanoseconds a copy of N bytes lasts; nobody waits on a lock), copies the bytes
// and makes the version even again. A read copies the bytes and keeps them only when the version
// was even and unchanged around the copy. Every byte is read and written atomically, so a torn
// copy is retried, never a data race.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

template <size_t N> class AM_VersionedText {
    static_assert(N > 0 && N % sizeof(uint64_t) == 0, "whole words");

  public:
    explicit AM_VersionedText(const char *inText = "") { write(inText); }

    // At most inLimit - 1 characters of the text (and at most N - 1), then zeros.
    void write(const char *inText, size_t inLimit = N) {
        char bytes[N] = {};
        if (inText)
            std::strncpy(bytes, inText, std::min(inLimit, N) - 1);
        uint32_t version = myVersion.load(std::memory_order_relaxed);
        for (;;) {
            if ((version & 1) == 0 &&
                myVersion.compare_exchange_weak(version, version + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed))
                break;
            std::this_thread::yield();
            version = myVersion.load(std::memory_order_relaxed);
        }
        // Release stores: a reader that sees a new word also sees the odd version before it.
        for (size_t w = 0; w < kWords; ++w) {
            uint64_t word;
            std::memcpy(&word, bytes + w * sizeof word, sizeof word);
            myWords[w].store(word, std::memory_order_release);
        }
        myVersion.store(version + 2, std::memory_order_release);
    }

    // The text as one write left it.
    std::string read() const {
        char bytes[N];
        for (;;) {
            const uint32_t before = myVersion.load(std::memory_order_acquire);
            if (before & 1) {
                std::this_thread::yield();
                continue;
            }
            // Acquire loads (no fences, which the race detector does not follow): the version
            // read after them is at least as new as any word seen.
            for (size_t w = 0; w < kWords; ++w) {
                const uint64_t word = myWords[w].load(std::memory_order_acquire);
                std::memcpy(bytes + w * sizeof word, &word, sizeof word);
            }
            if (myVersion.load(std::memory_order_relaxed) == before)
                break;
        }
        return std::string(bytes, strnlen(bytes, N));
    }

  private:
    static constexpr size_t kWords = N / sizeof(uint64_t);
    std::atomic<uint32_t> myVersion{0};
    std::atomic<uint64_t> myWords[kWords] = {};
};
