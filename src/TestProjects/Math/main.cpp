/*
 * Checks the vector and note arithmetic that other code builds on: the SSE operations themselves,
 * the lane helpers shuffle, allEqual and VF_LOAD_CONSTANTS, the two note conversions, and the
 * splitting of a float into exponent and mantissa. The vector cases store a register into four
 * plain floats and look at each lane, with index 0 as the lowest lane.
 */
#include "foundation/AM_STD.h"
#include "foundation/AM_math.h"

#include <boost/test/unit_test.hpp>

#include <cstring>

// The four-float operations the engine's vector code is built from work lane by lane: loads and
// stores keep the order, set1 broadcasts, setr counts from lane 0 and set from lane 3, and the
// arithmetic, minimum and maximum act on each lane alone.
BOOST_AUTO_TEST_CASE(sse_enabled) {
    // The inputs and the expected results are exact in binary, so the results can be compared bit
    // for bit.
    const float a[4] = {1.f, -2.f, 3.5f, 8.f};
    const float b[4] = {0.5f, 4.f, -1.f, 8.f};
    float tmp[4];
    // The unaligned load and store are needed because plain float arrays aren't guaranteed the
    // 16-byte alignment of the aligned forms.
    const __m128 va = _mm_loadu_ps(a), vb = _mm_loadu_ps(b);
    _mm_storeu_ps(tmp, va);
    BOOST_CHECK(std::memcmp(tmp, a, sizeof tmp) == 0);
    _mm_storeu_ps(tmp, _mm_set1_ps(2.5f));
    BOOST_CHECK(tmp[0] == 2.5f && tmp[1] == 2.5f && tmp[2] == 2.5f && tmp[3] == 2.5f);
    BOOST_CHECK(allEqual(_mm_setr_ps(1.f, -2.f, 3.5f, 8.f), va));
    BOOST_CHECK(allEqual(_mm_set_ps(8.f, 3.5f, -2.f, 1.f), va));

    struct LaneCase {
        const char *what;
        __m128 result;
        float want[4];
    };
    // The operations run while the table is being built; the loop below only compares, and uses
    // the name for its message.
    const LaneCase cases[] = {
        {"add", _mm_add_ps(va, vb), {1.5f, 2.f, 2.5f, 16.f}},
        {"sub", _mm_sub_ps(va, vb), {0.5f, -6.f, 4.5f, 0.f}},
        {"mul", _mm_mul_ps(va, vb), {0.5f, -8.f, -3.5f, 64.f}},
        {"div", _mm_div_ps(va, vb), {2.f, -0.5f, -3.5f, 1.f}},
        {"min", _mm_min_ps(va, vb), {0.5f, -2.f, -1.f, 8.f}},
        {"max", _mm_max_ps(va, vb), {1.f, 4.f, 3.5f, 8.f}},
    };
    for (const LaneCase &c : cases) {
        _mm_storeu_ps(tmp, c.result);
        // memcmp also tells 0 from -0: 8 - 8 has to give a positive zero in the last lane of
        // "sub".
        BOOST_CHECK_MESSAGE(std::memcmp(tmp, c.want, sizeof tmp) == 0, c.what << " gives the wrong lanes");
    }
}

BOOST_AUTO_TEST_CASE(sse_shuffle) {
    float tmp[4];
    const __m128 v = _mm_setr_ps(1.f, 2.f, 3.f, 4.f);
    _mm_storeu_ps(tmp, v);
    BOOST_CHECK_EQUAL(tmp[0], 1.f);
    BOOST_CHECK_EQUAL(tmp[1], 2.f);
    BOOST_CHECK_EQUAL(tmp[2], 3.f);
    BOOST_CHECK_EQUAL(tmp[3], 4.f);
    // The template arguments name the source lane for result lanes 0 to 3 in that order, so <0, 0,
    // 1, 2> turns 1 2 3 4 into 1 1 2 3. _MM_SHUFFLE lists its lanes the other way round, highest
    // first.
    _mm_storeu_ps(tmp, AM_math::shuffle<0, 0, 1, 2>(v));
    BOOST_CHECK_EQUAL(tmp[0], 1.f);
    BOOST_CHECK_EQUAL(tmp[1], 1.f);
    BOOST_CHECK_EQUAL(tmp[2], 2.f);
    BOOST_CHECK_EQUAL(tmp[3], 3.f);
}

BOOST_AUTO_TEST_CASE(sse_reverse) {
    float tmp[4];
    // Tells the two argument orders apart: read highest lane first, <3, 2, 1, 0> would leave the
    // vector unchanged.
    _mm_storeu_ps(tmp, AM_math::shuffle<3, 2, 1, 0>(_mm_setr_ps(1.f, 2.f, 3.f, 4.f)));
    BOOST_CHECK_EQUAL(tmp[3], 1.f);
    BOOST_CHECK_EQUAL(tmp[2], 2.f);
    BOOST_CHECK_EQUAL(tmp[1], 3.f);
    BOOST_CHECK_EQUAL(tmp[0], 4.f);
}

BOOST_AUTO_TEST_CASE(sse_all_equal) {
    const __m128 v1111 = _mm_setr_ps(1.f, 1.f, 1.f, 1.f);
    // The zero moves through the four lanes, so a comparison that leaves out any one lane fails
    // one of the negative checks below.
    const __m128 v0111 = _mm_setr_ps(0.f, 1.f, 1.f, 1.f);
    const __m128 v1011 = _mm_setr_ps(1.f, 0.f, 1.f, 1.f);
    const __m128 v1101 = _mm_setr_ps(1.f, 1.f, 0.f, 1.f);
    const __m128 v1110 = _mm_setr_ps(1.f, 1.f, 1.f, 0.f);
    BOOST_CHECK(allEqual(v1111, v1111));
    BOOST_CHECK(allEqual(v0111, v0111));
    BOOST_CHECK(allEqual(v1011, v1011));
    BOOST_CHECK(allEqual(v1101, v1101));
    BOOST_CHECK(allEqual(v1110, v1110));
    BOOST_CHECK(!allEqual(v1111, v0111));
    BOOST_CHECK(!allEqual(v1111, v1011));
    BOOST_CHECK(!allEqual(v1111, v1101));
    BOOST_CHECK(!allEqual(v1111, v1110));
}

BOOST_AUTO_TEST_CASE(VF_LOAD_CONSTANTSTest) {
    float tmp[4];
    __m128 v0, v1, v2, v3;
    // Spreads one vector over four: lane i of the source fills all lanes of the i-th output, which
    // saves a separate load for each constant.
    VF_LOAD_CONSTANTS(_mm_setr_ps(1.f, 2.f, 3.f, 4.f), v0, v1, v2, v3);
    _mm_storeu_ps(tmp, v0);
    BOOST_CHECK_EQUAL(tmp[0], 1.f);
    BOOST_CHECK_EQUAL(tmp[1], 1.f);
    BOOST_CHECK_EQUAL(tmp[2], 1.f);
    BOOST_CHECK_EQUAL(tmp[3], 1.f);
    _mm_storeu_ps(tmp, v1);
    BOOST_CHECK_EQUAL(tmp[0], 2.f);
    BOOST_CHECK_EQUAL(tmp[1], 2.f);
    BOOST_CHECK_EQUAL(tmp[2], 2.f);
    BOOST_CHECK_EQUAL(tmp[3], 2.f);
    _mm_storeu_ps(tmp, v2);
    BOOST_CHECK_EQUAL(tmp[0], 3.f);
    BOOST_CHECK_EQUAL(tmp[1], 3.f);
    BOOST_CHECK_EQUAL(tmp[2], 3.f);
    BOOST_CHECK_EQUAL(tmp[3], 3.f);
    _mm_storeu_ps(tmp, v3);
    BOOST_CHECK_EQUAL(tmp[0], 4.f);
    BOOST_CHECK_EQUAL(tmp[1], 4.f);
    BOOST_CHECK_EQUAL(tmp[2], 4.f);
    BOOST_CHECK_EQUAL(tmp[3], 4.f);
}

// The engine's note scale puts 110 Hz at note 69, two octaves below MIDI's: the equal-tempered
// C2, D#2, C3 and D#3 (65.41, 77.78, 130.81 and 155.56 Hz) are notes 60, 63, 72 and 75 here.
BOOST_AUTO_TEST_CASE(testNoteToFrequency) {
    // Worked through: 110 * 2^((60 - 69) / 12) = 65.41 Hz, and note 72, twelve higher, gives twice
    // that. The tolerance of 0.01 is a percentage, about 0.0065 Hz here.
    const float freq1 = 60;
    const float freq2 = 72;
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency(freq1), 65.40639132f, 0.01f);
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency(freq2), 130.8127826f, 0.01f);
    float freq = 63;
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency(freq), 77.78174593f, 0.01f);
    freq = 75;
    BOOST_CHECK_CLOSE(AM_math::NoteToFrequency(freq), 155.5634918f, 0.01f);
}

BOOST_AUTO_TEST_CASE(AM_STD_getNote) {
    // The number is 24 + 12 * octave + semitone: "B-1" gives 24 - 12 + 11 = 23. H and B both mean
    // semitone 11, and a sharp may carry into the next octave, so "h#1" is 48. Octaves are counted
    // differently from the frequency test above: C2 is 48 here and 60 there.
    BOOST_CHECK_EQUAL(AM_STD::getNote("C0"), 24.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("C2"), 48.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("h1"), 47.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("B-1"), 23.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("h#1"), 48.f);
    BOOST_CHECK_EQUAL(AM_STD::getNote("Db0"), 25.f);
}

BOOST_AUTO_TEST_CASE(AM_STD_getFloatExponent) {
    // The exponent is that of the largest power of two not above the magnitude, whatever the sign:
    // 7 = 1.75 * 2^2 gives 2.
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(0.5f), -1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-0.5f), -1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(1.f), 0);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-1.f), 0);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(2.f), 1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-2.f), 1);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(7.f), 2);
    BOOST_CHECK_EQUAL(AM_math::getFloatExponent(-7.f), 2);
}

BOOST_AUTO_TEST_CASE(AM_STD_getFloatMantissa) {
    // The mantissa has a magnitude from 1 up to but not including 2 and keeps the sign. Scaling by
    // a power of two loses no bits, so 0.6f gives exactly 1.2f.
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(0.6f), 1.2f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-0.7f), -1.4f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(1.f), 1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-1.f), -1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(2.f), 1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-2.f), -1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(7.f), 1.75f);
    BOOST_CHECK_EQUAL(AM_math::getFloatMantissa(-7.f), -1.75f);
}

BOOST_AUTO_TEST_CASE(AM_STD_getFloat) {
    // The way back, mantissa * 2^exponent, using the pairs of the two tests above: 1.75 * 2^2 = 7.
    BOOST_CHECK_EQUAL(AM_math::getFloat(-1, 1.2f), 0.6f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(-1, -1.4f), -0.7f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(0, 1.f), 1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(0, -1.f), -1.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(1, 1.f), 2.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(1, -1.f), -2.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(2, 1.75f), 7.f);
    BOOST_CHECK_EQUAL(AM_math::getFloat(2, -1.75f), -7.f);
}
