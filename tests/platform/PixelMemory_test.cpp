// Pixel stores: zero bytes of the size asked for, writable to the last one, whichever memory
// backs them (the heap for small stores, a mapping for large ones), and ownership that moves.

#include "platform/PixelMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

using AM_Platform::PixelMemory;

namespace {

TEST(PixelMemory, AStoreIsZeroAndWritableOverItsWholeSize) {
    // Empty, small, the first mapped size, an editor's surface at scale 2, and odd sizes around.
    for (const size_t bytes : {size_t(0), size_t(1), size_t(4000), size_t(1) << 20, (size_t(1) << 20) + 3,
                               size_t(2464) * 1920 * 4, (size_t(2) << 20) - 1, (size_t(6) << 20) + 1}) {
        SCOPED_TRACE(bytes);
        PixelMemory memory(bytes);
        EXPECT_EQ(memory.size(), bytes);
        EXPECT_EQ(bool(memory), bytes != 0);
        if (bytes == 0)
            continue;
        ASSERT_NE(memory.get(), nullptr);
        EXPECT_TRUE(std::all_of(memory.get(), memory.get() + bytes, [](uint8_t b) { return b == 0; }));
        std::memset(memory.get(), 0xA5, bytes);
        EXPECT_EQ(memory.get()[0], 0xA5);
        EXPECT_EQ(memory.get()[bytes - 1], 0xA5);
    }
}

TEST(PixelMemory, OwnershipMovesAndTheOldStoreIsReleased) {
    for (const size_t bytes : {size_t(64), size_t(3) << 20}) {
        SCOPED_TRACE(bytes);
        PixelMemory first(bytes);
        uint8_t *bytesOfFirst = first.get();
        first.get()[bytes - 1] = 7;
        PixelMemory second(std::move(first));
        EXPECT_EQ(second.get(), bytesOfFirst);
        EXPECT_EQ(second.size(), bytes);
        EXPECT_EQ(second.get()[bytes - 1], 7);
        EXPECT_FALSE(first);
        EXPECT_EQ(first.size(), 0u);

        PixelMemory third(bytes * 2);
        third = std::move(second); // the old store of third goes (sanitizer builds see a leak otherwise)
        EXPECT_EQ(third.get(), bytesOfFirst);
        EXPECT_EQ(third.size(), bytes);
        EXPECT_FALSE(second);
        third = PixelMemory();
        EXPECT_FALSE(third);
    }
}

} // namespace
