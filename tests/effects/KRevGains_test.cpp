#include "effects/KRevGains.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace krevgainstest {

namespace {

// The comb gain as the reverb defines it, through the runtime's powf.
float referenceGain(float inFeedback, float inTime) {
    const float fb = inFeedback;
    return fb >= 0.1f ? powf(fb * fb * fb, inTime) : 10.0f * fb * powf(0.001f, inTime);
}

// Comb times as the modulation gives them: every float of a few stretches of the usual range, a
// spread over the whole range and well past its top (where the exponential must not serve), and
// the edges.
std::vector<float> times() {
    std::vector<float> t;
    for (float from : {1e-4f, 0.0204f, 0.0425f, 0.0999f}) {
        float x = from;
        for (int i = 0; i < 100000; ++i, x = std::nextafter(x, 1.0f))
            t.push_back(x);
    }
    // Past the top, long enough that an exponential serving there would meet a midpoint.
    float past = std::nextafter(0.1f, 1.0f);
    for (int i = 0; i < 1000000; ++i, past = std::nextafter(past, 1.0f))
        t.push_back(past);
    uint32_t state = 7;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        t.push_back(0.25f * float(state >> 8) / float(1 << 24));
    }
    for (float x : {0.0f, 1e-4f, 0.1f, std::nextafter(0.1f, 1.0f), 0.5f, 1.0f, 40.0f,
                    std::numeric_limits<float>::infinity()})
        t.push_back(x);
    return t;
}

} // namespace

TEST(KRevGains, EveryGainEqualsPowfToTheBit) {
    // Feedback below the switch to 0.001, at it, the presets' usual values, full, and values no
    // setting gives (past full, negative, not a number).
    const float feedbacks[] = {0.0f,
                               0.05f,
                               std::nextafter(0.1f, 0.0f),
                               0.1f,
                               0.43f,
                               0.7f,
                               0.95f,
                               1.0f,
                               1.2f,
                               -0.3f,
                               std::numeric_limits<float>::quiet_NaN()};
    const std::vector<float> t = times();
    for (float fb : feedbacks) {
        KRevGainBase base{};
        KRevGains::keepBase(base, fb);
        int mismatches = 0;
        for (size_t i = 0; i + 8 <= t.size(); i += 8) {
            float gain[8];
            KRevGains::gains(base, &t[i], 0xFFu, gain);
            for (int k = 0; k < 8; ++k)
                mismatches += std::bit_cast<uint32_t>(gain[k]) !=
                              std::bit_cast<uint32_t>(referenceGain(fb, t[i + size_t(k)]));
        }
        EXPECT_EQ(mismatches, 0) << "feedback " << fb;
    }
}

TEST(KRevGains, OnlyTheMovedLanesAreTakenAndTheBaseFollowsTheFeedback) {
    // Usual times, and times some of which lie past the exponential's range (those lanes through powf)
    // beside moved and standing lanes.
    const float usual[8] = {0.03f, 0.031f, 0.04f, 0.041f, 0.033f, 0.034f, 0.035f, 0.036f};
    const float mixed[8] = {0.03f, 0.15f, 0.04f, 0.041f, 0.2f, 0.034f, 0.035f, 0.5f};
    const struct {
        float firstFeedback, feedback;
        unsigned moved;
    } cases[] = {{0.43f, 0.43f, 0xA5u}, {0.43f, 0.9f, 0xFFu}, {0.9f, 0.05f, 0x01u}, {0.05f, 0.05f, 0x80u},
                 {0.43f, 0.43f, 0x5Au}, {0.05f, 0.05f, 0x32u}};
    for (const float *periods : {usual, mixed})
        for (const auto &c : cases) {
            KRevGainBase base{};
            KRevGains::keepBase(base, c.firstFeedback);
            KRevGains::keepBase(base, c.feedback);
            float gain[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
            KRevGains::gains(base, periods, c.moved, gain);
            for (int k = 0; k < 8; ++k) {
                const float expected =
                    (c.moved >> k & 1u) != 0 ? referenceGain(c.feedback, periods[k]) : float(-1 - k);
                EXPECT_EQ(std::bit_cast<uint32_t>(gain[k]), std::bit_cast<uint32_t>(expected))
                    << "lane " << k << ", feedback " << c.feedback << ", moved " << c.moved;
            }
        }
}

} // namespace krevgainstest
