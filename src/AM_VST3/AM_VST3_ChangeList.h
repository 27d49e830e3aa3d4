#pragma once
// The processor's list of engine-side parameter changes: a fixed ring of N entries that any
// thread adds to and one thread (the one that runs process) takes from, without a lock or an
// allocation. Each cell carries a sequence number that tells producers and the consumer whose
// turn it is (the bounded queue of Vyukov's kind), so each value is written before its cell is
// published and read before the cell is handed back, which ThreadSanitizer can follow.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

template <size_t N> class AM_VST3_ChangeList {
    static_assert(N > 0 && (N & (N - 1)) == 0, "the ring is indexed by masking");

  public:
    struct Change {
        int32_t index;
        float plain;
    };

    AM_VST3_ChangeList() {
        for (size_t i = 0; i < N; ++i)
            myCells[i].sequence.store(i, std::memory_order_relaxed);
    }

    // Any thread. False, dropping the change, when N changes wait already.
    bool push(Change inChange) {
        size_t position = myTail.load(std::memory_order_relaxed);
        for (;;) {
            Cell &cell = myCells[position & (N - 1)];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
            if (difference == 0) {
                if (myTail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.change = inChange;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false; // full
            } else {
                position = myTail.load(std::memory_order_relaxed);
            }
        }
    }

    // The consuming thread only. False when nothing waits.
    bool pop(Change &outChange) {
        const size_t position = myHead.load(std::memory_order_relaxed);
        Cell &cell = myCells[position & (N - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != position + 1)
            return false;
        outChange = cell.change;
        cell.sequence.store(position + N, std::memory_order_release);
        myHead.store(position + 1, std::memory_order_relaxed);
        return true;
    }

  private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        Change change{};
    };
    std::array<Cell, N> myCells;
    alignas(64) std::atomic<size_t> myTail{0}; // next cell to fill
    alignas(64) std::atomic<size_t> myHead{0}; // next cell to take
};
