#pragma once
// Zero-filled arrays of plain records from calloc. A large block comes from fresh pages, which the
// system hands out zeroed: its pages are touched only when used, and no fill loop runs at set-up
// (an instance is built and rebuilt many times while a host scans or a player changes voices).

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

struct AM_FreeDeleter {
    void operator()(void *inBlock) const { std::free(inBlock); }
};

template <class T> using AM_ZeroedArray = std::unique_ptr<T[], AM_FreeDeleter>;

// Null when the memory is not there.
template <class T> AM_ZeroedArray<T> AM_allocateZeroed(std::size_t inCount) {
    static_assert(std::is_trivial_v<T>, "calloc's zero bytes are a valid value of plain records only");
    return AM_ZeroedArray<T>(static_cast<T *>(std::calloc(inCount > 0 ? inCount : 1, sizeof(T))));
}
