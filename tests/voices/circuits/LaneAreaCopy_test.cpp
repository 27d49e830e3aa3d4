// The copies that fill a voice group's private areas: each of one, two and three places holds the
// source word for word, as a plain copy into each place gives it, and nothing around a place moves;
// for every row and word count up to past the edition's (both compiled copies of the rows and the
// contexts).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/KernelWidths.h"
#include "voices/circuits/LaneAreaCopy.h"

namespace {

constexpr uint32_t kGuard = 0xdeadbeefu;
constexpr int kMargin = 8; // guard words either side of every place

// inPlaces places of inWords words each, with guard words around them, in one block.
struct Places {
    std::vector<uint32_t> block;
    int words;
    Places(int inPlaces, int inWords)
        : block(size_t(inPlaces) * size_t(inWords + 2 * kMargin), kGuard), words(inWords) {}
    uint32_t *place(int inK) { return block.data() + size_t(inK) * size_t(words + 2 * kMargin) + kMargin; }
};

// A source that differs word by word (and from the guard).
std::vector<uint32_t> source(int inWords) {
    std::vector<uint32_t> from(static_cast<size_t>(inWords));
    std::iota(from.begin(), from.end(), 0x3f000001u);
    return from;
}

// Every place holds inFrom, every guard word is untouched.
void expectCopied(Places &inPlaces, int inCount, const std::vector<uint32_t> &inFrom, const char *inWhat) {
    for (int k = 0; k < inCount; ++k) {
        uint32_t *at = inPlaces.place(k);
        for (int i = 0; i < inPlaces.words; ++i)
            ASSERT_EQ(at[i], inFrom[size_t(i)])
                << inWhat << ": place " << k << " of " << inCount << ", word " << i;
        for (int i = 1; i <= kMargin; ++i) {
            ASSERT_EQ(at[-i], kGuard) << inWhat << ": before place " << k << " of " << inCount;
            ASSERT_EQ(at[inPlaces.words - 1 + i], kGuard)
                << inWhat << ": after place " << k << " of " << inCount;
        }
    }
}

TEST(LaneAreaCopy, RowsReachEveryPlaceWhole) {
    for (bool wide : {false, true}) {
        if (wide && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        for (int count = 1; count <= LaneAreaCopy::kMaxPlaces; ++count)
            for (int rows = 0; rows <= 40; ++rows) {
                const int floats = rows * kControlValuesPerBlock;
                const std::vector<uint32_t> from = source(floats);
                Places places(count, floats);
                float *to[LaneAreaCopy::kMaxPlaces];
                for (int k = 0; k < count; ++k)
                    to[k] = reinterpret_cast<float *>(places.place(k));
                LaneAreaCopy::rowsToAll(to, count, reinterpret_cast<const float *>(from.data()), floats,
                                        wide);
                expectCopied(places, count, from, wide ? "rows, AVX2 copy" : "rows, baseline copy");
            }
    }
}

TEST(LaneAreaCopy, WordsReachEveryPlaceWhole) {
    for (int count = 1; count <= LaneAreaCopy::kMaxPlaces; ++count)
        for (int words = 0; words <= 40; ++words) {
            const std::vector<uint32_t> from = source(words);
            Places places(count, words);
            int32_t *to[LaneAreaCopy::kMaxPlaces];
            for (int k = 0; k < count; ++k)
                to[k] = reinterpret_cast<int32_t *>(places.place(k));
            LaneAreaCopy::wordsToAll(to, count, reinterpret_cast<const int32_t *>(from.data()), words);
            expectCopied(places, count, from, "marks");
        }
}

TEST(LaneAreaCopy, ContextsAreCopiesOfTheSource) {
    AM_RenderContext from{};
    std::vector<unsigned char> bytes(sizeof from);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memcpy(&from, bytes.data(), sizeof from);
    for (bool wide : {false, true}) {
        if (wide && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        for (int count = 1; count <= LaneAreaCopy::kMaxPlaces; ++count) {
            AM_RenderContext to[LaneAreaCopy::kMaxPlaces + 1] = {};
            AM_RenderContext *places[LaneAreaCopy::kMaxPlaces];
            for (int k = 0; k < count; ++k)
                places[k] = &to[k];
            LaneAreaCopy::contextToAll(places, count, from, wide);
            for (int k = 0; k <= LaneAreaCopy::kMaxPlaces; ++k) {
                const bool copied = k < count;
                for (size_t i = 0; i < sizeof from; ++i)
                    ASSERT_EQ(reinterpret_cast<const unsigned char *>(&to[k])[i], copied ? bytes[i] : 0)
                        << (wide ? "AVX2 copy" : "baseline copy") << ", context " << k << " of " << count
                        << ", byte " << i;
            }
        }
    }
}

} // namespace
