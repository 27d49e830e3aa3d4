#pragma once
// The engine's vector types: four floats (and two doubles) in one SSE register, with the operators
// and the few functions the DSP loops use, so a loop reads like its formula. Each member wraps one
// intrinsic, or the very sequence the loops used to write out, so the compiler emits the same
// instructions in the same order and every render stays bit-identical. SSE2 only: the build sets
// no instruction-set flags. Where a lane shuffle has no plain name, the raw intrinsic takes a
// Float4 as it stands (the conversions both ways are implicit on purpose).

#include <cstdint>
#include <emmintrin.h>

namespace AM_simd {

// ---------------------------------------------------------------------------------------------
// Four floats.

struct Float4 {
    __m128 v;

    Float4() = default;
    constexpr Float4(__m128 inValue) : v(inValue) {}
    // Every lane inValue (what _mm_set1_ps writes, usable in constant tables).
    constexpr Float4(float inValue) : v{inValue, inValue, inValue, inValue} {}
    // Lanes 0 to 3 in reading order (_mm_setr_ps).
    constexpr Float4(float in0, float in1, float in2, float in3) : v{in0, in1, in2, in3} {}
    operator __m128() const { return v; }

    static Float4 zero() { return _mm_setzero_ps(); }
    // Every lane the float with these bits (masks, the exponent field).
    static Float4 fromBits(std::uint32_t inBits) { return _mm_castsi128_ps(_mm_set1_epi32(int(inBits))); }
    // Only lane 0 set, the others 0.
    static Float4 first(float inValue) { return _mm_set_ss(inValue); }
    static Float4 load(const float *inData) { return _mm_load_ps(inData); }
    static Float4 loadUnaligned(const float *inData) { return _mm_loadu_ps(inData); }
    void store(float *outData) const { _mm_store_ps(outData, v); }
    void storeUnaligned(float *outData) const { _mm_storeu_ps(outData, v); }
    float first() const { return _mm_cvtss_f32(v); }
    // Lane I alone.
    template <int I> float lane() const {
        static_assert(I >= 0 && I < 4);
        return _mm_cvtss_f32(_mm_shuffle_ps(v, v, I));
    }
    // Every lane repeats lane I.
    template <int I> Float4 broadcast() const {
        static_assert(I >= 0 && I < 4);
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I));
    }

    Float4 &operator+=(Float4 inOther) {
        v = _mm_add_ps(v, inOther.v);
        return *this;
    }
    Float4 &operator-=(Float4 inOther) {
        v = _mm_sub_ps(v, inOther.v);
        return *this;
    }
    Float4 &operator*=(Float4 inOther) {
        v = _mm_mul_ps(v, inOther.v);
        return *this;
    }
    Float4 &operator/=(Float4 inOther) {
        v = _mm_div_ps(v, inOther.v);
        return *this;
    }
    // Two floats (unaligned) into lanes 0 and 1, the others 0; lanes 0 and 1 stored the same way.
    static Float4 loadLow(const float *inData) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(inData));
    }
    void storeLow(float *outData) const { _mm_storel_pi(reinterpret_cast<__m64 *>(outData), v); }
    // Lane 0 alone.
    void storeFirst(float *outData) const { _mm_store_ss(outData, v); }
};

inline Float4 operator+(Float4 a, Float4 b) {
    return _mm_add_ps(a.v, b.v);
}
inline Float4 operator-(Float4 a, Float4 b) {
    return _mm_sub_ps(a.v, b.v);
}
inline Float4 operator*(Float4 a, Float4 b) {
    return _mm_mul_ps(a.v, b.v);
}
inline Float4 operator/(Float4 a, Float4 b) {
    return _mm_div_ps(a.v, b.v);
}

// The processor's min and max: where a lane holds a NaN, the lane of b is taken.
inline Float4 min(Float4 a, Float4 b) {
    return _mm_min_ps(a.v, b.v);
}
inline Float4 max(Float4 a, Float4 b) {
    return _mm_max_ps(a.v, b.v);
}
// The magnitude of each lane: the sign bit cleared.
inline Float4 abs(Float4 a) {
    return _mm_and_ps(a.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}
inline Float4 sqrt(Float4 a) {
    return _mm_sqrt_ps(a.v);
}
// The processor's 12-bit reciprocal estimate: its last bits depend on the processor.
inline Float4 reciprocalEstimate(Float4 a) {
    return _mm_rcp_ps(a.v);
}

// Comparisons give a mask: all bits set in the lanes where they hold, 0 elsewhere (a NaN compares
// false but for !=).
inline Float4 operator<(Float4 a, Float4 b) {
    return _mm_cmplt_ps(a.v, b.v);
}
inline Float4 operator<=(Float4 a, Float4 b) {
    return _mm_cmple_ps(a.v, b.v);
}
inline Float4 operator>(Float4 a, Float4 b) {
    return _mm_cmpgt_ps(a.v, b.v);
}
inline Float4 operator>=(Float4 a, Float4 b) {
    return _mm_cmpge_ps(a.v, b.v);
}
inline Float4 operator==(Float4 a, Float4 b) {
    return _mm_cmpeq_ps(a.v, b.v);
}
inline Float4 operator!=(Float4 a, Float4 b) {
    return _mm_cmpneq_ps(a.v, b.v);
}

// Bitwise work on masks and float bits.
inline Float4 operator&(Float4 a, Float4 b) {
    return _mm_and_ps(a.v, b.v);
}
inline Float4 operator|(Float4 a, Float4 b) {
    return _mm_or_ps(a.v, b.v);
}
inline Float4 operator^(Float4 a, Float4 b) {
    return _mm_xor_ps(a.v, b.v);
}
// A raw __m128 on either side: the same operations. Clang, unlike GCC, also offers its built-in
// vector operators for such a pair, which would make the call ambiguous without these.
#define AM_SIMD_MIXED_OPERATOR(op)                                                                       \
    inline Float4 operator op(Float4 a, __m128 b) { return a op Float4(b); }                             \
    inline Float4 operator op(__m128 a, Float4 b) { return Float4(a) op b; }
AM_SIMD_MIXED_OPERATOR(+)
AM_SIMD_MIXED_OPERATOR(-)
AM_SIMD_MIXED_OPERATOR(*)
AM_SIMD_MIXED_OPERATOR(/)
AM_SIMD_MIXED_OPERATOR(<)
AM_SIMD_MIXED_OPERATOR(<=)
AM_SIMD_MIXED_OPERATOR(>)
AM_SIMD_MIXED_OPERATOR(>=)
AM_SIMD_MIXED_OPERATOR(&)
AM_SIMD_MIXED_OPERATOR(|)
AM_SIMD_MIXED_OPERATOR(^)
#undef AM_SIMD_MIXED_OPERATOR

// The bits of b where inMask is clear.
inline Float4 andNot(Float4 inMask, Float4 b) {
    return _mm_andnot_ps(inMask.v, b.v);
}
// ifTrue in the lanes where inMask is set, ifFalse elsewhere.
inline Float4 select(Float4 inMask, Float4 ifTrue, Float4 ifFalse) {
    return _mm_or_ps(_mm_and_ps(inMask.v, ifTrue.v), _mm_andnot_ps(inMask.v, ifFalse.v));
}
// Bit i is the sign bit of lane i.
inline int signBits(Float4 a) {
    return _mm_movemask_ps(a.v);
}
// True only when all four lanes compare equal.
inline bool allEqual(Float4 a, Float4 b) {
    return _mm_movemask_ps(_mm_cmpeq_ps(a.v, b.v)) == 0xF;
}
// Lanes I0 and I1 of a, then lanes I2 and I3 of b.
template <int I0, int I1, int I2, int I3> [[gnu::always_inline]] inline Float4 shuffle(Float4 a, Float4 b) {
    static_assert(I0 >= 0 && I0 < 4 && I1 >= 0 && I1 < 4 && I2 >= 0 && I2 < 4 && I3 >= 0 && I3 < 4);
    return _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(I3, I2, I1, I0));
}
// Lanes 0 and 1 (2 and 3) of a and b interleaved: a0 b0 a1 b1 (a2 b2 a3 b3).
[[gnu::always_inline]] inline Float4 interleaveLow(Float4 a, Float4 b) {
    return _mm_unpacklo_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Float4 interleaveHigh(Float4 a, Float4 b) {
    return _mm_unpackhi_ps(a.v, b.v);
}
// Lanes 0 and 1 of a, then of b; lanes 2 and 3 of a, then of b.
[[gnu::always_inline]] inline Float4 lowHalves(Float4 a, Float4 b) {
    return _mm_movelh_ps(a.v, b.v);
}
[[gnu::always_inline]] inline Float4 highHalves(Float4 a, Float4 b) {
    return _mm_movehl_ps(b.v, a.v);
}
// Two floats from each place (8-byte loads): in01's in lanes 0 and 1.
[[gnu::always_inline]] inline Float4 loadPairs(const float *in01, const float *in23) {
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(in01)),
                        reinterpret_cast<const __m64 *>(in23));
}
// Lane 0 of b, then lanes 1 to 3 of a.
inline Float4 withFirstOf(Float4 a, Float4 b) {
    return _mm_move_ss(a.v, b.v);
}

// ---------------------------------------------------------------------------------------------
// One float in lane 0 of a register, computed with the single-lane instructions: a serial loop that
// mixes float arithmetic with bit work on the same value keeps it in the vector unit. Lanes 1-3
// carry whatever the instructions leave there.

struct Float1 {
    __m128 v;

    Float1() = default;
    Float1(__m128 inValue) : v(inValue) {}
    // inValue in lane 0, the other lanes 0.
    explicit Float1(float inValue) : v(_mm_set_ss(inValue)) {}
    operator __m128() const { return v; }

    static Float1 load(const float *inData) { return _mm_load_ss(inData); }
    void store(float *outData) const { _mm_store_ss(outData, v); }
    float value() const { return _mm_cvtss_f32(v); }
    // Truncated toward zero (0x80000000 where it does not fit).
    int truncated() const { return _mm_cvttss_si32(v); }
};

inline Float1 operator+(Float1 a, Float1 b) {
    return _mm_add_ss(a.v, b.v);
}
inline Float1 operator-(Float1 a, Float1 b) {
    return _mm_sub_ss(a.v, b.v);
}
inline Float1 operator*(Float1 a, Float1 b) {
    return _mm_mul_ss(a.v, b.v);
}
inline Float1 sqrt(Float1 a) {
    return _mm_sqrt_ss(a.v);
}
// All bits of lane 0 set where a < b holds.
inline Float1 operator<(Float1 a, Float1 b) {
    return _mm_cmplt_ss(a.v, b.v);
}
// ifTrue where inMask is set, ifFalse elsewhere.
inline Float1 select(Float1 inMask, Float1 ifTrue, Float1 ifFalse) {
    return _mm_or_ps(_mm_and_ps(inMask.v, ifTrue.v), _mm_andnot_ps(inMask.v, ifFalse.v));
}
inline Float1 operator&(Float1 a, Float1 b) {
    return _mm_and_ps(a.v, b.v);
}
inline Float1 operator|(Float1 a, Float1 b) {
    return _mm_or_ps(a.v, b.v);
}

// ---------------------------------------------------------------------------------------------
// Two doubles, for the filter designs that compute in double precision.

struct Double2 {
    __m128d v;

    Double2() = default;
    Double2(__m128d inValue) : v(inValue) {}
    Double2(double inValue) : v(_mm_set1_pd(inValue)) {}
    // Lane 0, lane 1.
    Double2(double in0, double in1) : v(_mm_set_pd(in1, in0)) {}
    operator __m128d() const { return v; }

    static Double2 zero() { return _mm_setzero_pd(); }
    static Double2 load(const double *inData) { return _mm_load_pd(inData); }
    void store(double *outData) const { _mm_store_pd(outData, v); }
    // Two floats widened, and the way back.
    static Double2 loadFloats(const float *inData) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(inData))));
    }
    void storeFloats(float *outData) const {
        _mm_storel_pi(reinterpret_cast<__m64 *>(outData), _mm_cvtpd_ps(v));
    }
    double first() const { return _mm_cvtsd_f64(v); }
    double second() const { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    [[gnu::always_inline]] static Double2 loadUnaligned(const double *inData) { return _mm_loadu_pd(inData); }
    [[gnu::always_inline]] void storeUnaligned(double *outData) const { _mm_storeu_pd(outData, v); }
    // One double into lane 0, lane 1 0; lane 0 (lane 1) stored alone.
    static Double2 loadFirst(const double *inData) { return _mm_load_sd(inData); }
    void storeFirst(double *outData) const { _mm_storel_pd(outData, v); }
    void storeSecond(double *outData) const { _mm_storeh_pd(outData, v); }
};

inline Double2 operator+(Double2 a, Double2 b) {
    return _mm_add_pd(a.v, b.v);
}
inline Double2 operator-(Double2 a, Double2 b) {
    return _mm_sub_pd(a.v, b.v);
}
inline Double2 operator*(Double2 a, Double2 b) {
    return _mm_mul_pd(a.v, b.v);
}
inline Double2 operator/(Double2 a, Double2 b) {
    return _mm_div_pd(a.v, b.v);
}
// A raw __m128d on either side, for clang's built-in vector operators as with Float4.
#define AM_SIMD_MIXED_OPERATOR(op)                                                                       \
    inline Double2 operator op(Double2 a, __m128d b) { return a op Double2(b); }                         \
    inline Double2 operator op(__m128d a, Double2 b) { return Double2(a) op b; }
AM_SIMD_MIXED_OPERATOR(+)
AM_SIMD_MIXED_OPERATOR(-)
AM_SIMD_MIXED_OPERATOR(*)
AM_SIMD_MIXED_OPERATOR(/)
#undef AM_SIMD_MIXED_OPERATOR
// The magnitude of each lane: the sign bit cleared.
inline Double2 abs(Double2 a) {
    return _mm_and_pd(a.v, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
}
// Comparisons give a mask as Float4's do.
[[gnu::always_inline]] inline Double2 operator<(Double2 a, Double2 b) {
    return _mm_cmplt_pd(a.v, b.v);
}
[[gnu::always_inline]] inline Double2 operator>(Double2 a, Double2 b) {
    return _mm_cmpgt_pd(a.v, b.v);
}
[[gnu::always_inline]] inline Double2 operator>=(Double2 a, Double2 b) {
    return _mm_cmpge_pd(a.v, b.v);
}
[[gnu::always_inline]] inline Double2 operator&(Double2 a, Double2 b) {
    return _mm_and_pd(a.v, b.v);
}
// Bit i is the sign bit of lane i.
[[gnu::always_inline]] inline int signBits(Double2 a) {
    return _mm_movemask_pd(a.v);
}
// Each lane rounded toward zero through a 32-bit integer: only for lanes within its range.
[[gnu::always_inline]] inline Double2 truncated32(Double2 a) {
    return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a.v));
}
inline Double2 operator^(Double2 a, Double2 b) {
    return _mm_xor_pd(a.v, b.v);
}
// Lanes 0 of a and b; lanes 1 of a and b.
inline Double2 lowLanes(Double2 a, Double2 b) {
    return _mm_unpacklo_pd(a.v, b.v);
}
inline Double2 highLanes(Double2 a, Double2 b) {
    return _mm_unpackhi_pd(a.v, b.v);
}

// ---------------------------------------------------------------------------------------------
// The shared approximations, for float, double, Float4 and Double2 alike: one formula, the same
// roundings in every width.

// The sine's Taylor polynomial to the ninth power, good for |t| <= pi / 2 (it turns negative a
// little above 3.6). The coefficients are floats, widened as they are for double precision.
template <class T> inline T sinPoly(T t) {
    const T t2 = t * t;
    return t * ((((t2 * T(2.75573188e-06f) - T(0.000198412701f)) * t2 + T(0.00833333377f)) * t2 -
                 T(0.166666672f)) *
                    t2 +
                T(1.0f));
}

// The cosine's polynomial to the tenth power, fitted in double precision for |t| <= pi / 2.
template <class T> inline T cosPoly(T t) {
    const T t2 = t * t;
    return ((((t2 * T(-2.605e-07) + T(2.47609e-05)) * t2 - T(0.0013888397)) * t2 + T(0.0416666418)) * t2 -
            T(0.4999999963)) *
               t2 +
           T(1.0);
}

// Approximately 2^x per lane, relative error at most 1.5e-4: n = round(x - 0.5) read from the bits
// of (x - 0.5) + 1.5 * 2^23, a cubic in the fraction, n added to the exponent field. No clamping:
// callers keep x within [-126, 128).
inline Float4 fastExp2(Float4 x) {
    const __m128i magic = _mm_set1_epi32(0x4B400000); // the bits of 12582912.0f
    const Float4 shifted = (x - 0.5f) + Float4(_mm_castsi128_ps(magic));
    const __m128i n = _mm_sub_epi32(_mm_castps_si128(shifted), magic);
    const Float4 f = x - Float4(_mm_cvtepi32_ps(n));
    const Float4 p = ((Float4(0.0794402361f) * f + 0.224494338f) * f + 0.696065664f) * f + 1.0f;
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(p), _mm_slli_epi32(n, 23)));
}

// ---------------------------------------------------------------------------------------------
// Four 32-bit integers (phases, counters, float bits): additions wrap as unsigned ones do,
// comparisons are signed. Beside them the lane picks and width changes the voice lanes need.

struct Int4 {
    __m128i v;

    Int4() = default;
    [[gnu::always_inline]] Int4(__m128i inValue) : v(inValue) {}
    // Every lane inValue.
    [[gnu::always_inline]] explicit Int4(std::int32_t inValue) : v(_mm_set1_epi32(inValue)) {}
    // Lanes 0 to 3 in reading order.
    [[gnu::always_inline]] Int4(std::int32_t in0, std::int32_t in1, std::int32_t in2, std::int32_t in3)
        : v(_mm_setr_epi32(in0, in1, in2, in3)) {}
    [[gnu::always_inline]] operator __m128i() const { return v; }

    [[gnu::always_inline]] static Int4 zero() { return _mm_setzero_si128(); }
    // A Float4's bits as they are.
    [[gnu::always_inline]] static Int4 bitsOf(Float4 a) { return _mm_castps_si128(a.v); }
    // 16-byte aligned.
    [[gnu::always_inline]] static Int4 load(const void *inData) {
        return _mm_load_si128(static_cast<const __m128i *>(inData));
    }
    [[gnu::always_inline]] void store(void *outData) const {
        _mm_store_si128(static_cast<__m128i *>(outData), v);
    }
    // Lane I into the four bytes at outData (unaligned).
    template <int I> [[gnu::always_inline]] void storeLane(void *outData) const {
        static_assert(I >= 0 && I < 4);
        if constexpr (I == 0)
            _mm_storeu_si32(outData, v);
        else
            _mm_storeu_si32(outData, _mm_shuffle_epi32(v, I));
    }
    // Lanes 0 and 1 (lanes 2 and 3) as one little-endian 64-bit word.
    [[gnu::always_inline]] std::uint64_t lowWord() const {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
    }
    [[gnu::always_inline]] std::uint64_t highWord() const {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    }
    // The lanes' bits as floats.
    [[gnu::always_inline]] Float4 asFloat() const { return _mm_castsi128_ps(v); }
    // Each lane converted to float (rounded to nearest).
    [[gnu::always_inline]] Float4 toFloat() const { return _mm_cvtepi32_ps(v); }
    [[gnu::always_inline]] static Int4 loadUnaligned(const void *inData) {
        return _mm_loadu_si128(static_cast<const __m128i *>(inData));
    }
    [[gnu::always_inline]] void storeUnaligned(void *outData) const {
        _mm_storeu_si128(static_cast<__m128i *>(outData), v);
    }
    // Each lane of a rounded toward zero: only for lanes within the integers' range.
    [[gnu::always_inline]] static Int4 truncated(Float4 a) { return _mm_cvttps_epi32(a.v); }
    // Two 64-bit lanes: inLow in lanes 0 and 1, inHigh in lanes 2 and 3.
    [[gnu::always_inline]] static Int4 fromWords(std::int64_t inLow, std::int64_t inHigh) {
        return _mm_set_epi64x(inHigh, inLow);
    }
    // Every lane repeats lane I.
    template <int I> [[gnu::always_inline]] Int4 broadcast() const {
        static_assert(I >= 0 && I < 4);
        return _mm_shuffle_epi32(v, _MM_SHUFFLE(I, I, I, I));
    }
    // The eight bytes at inData (unaligned) in lanes 0 and 1, the others 0.
    [[gnu::always_inline]] static Int4 loadLowWord(const void *inData) {
        return _mm_loadl_epi64(static_cast<const __m128i *>(inData));
    }
    // Only lane 0 set, the others 0.
    [[gnu::always_inline]] static Int4 first(std::int32_t inValue) { return _mm_cvtsi32_si128(inValue); }
    // A Double2's bits as they are.
    [[gnu::always_inline]] static Int4 bitsOf(Double2 a) { return _mm_castpd_si128(a.v); }
};

[[gnu::always_inline]] inline Int4 operator+(Int4 a, Int4 b) {
    return _mm_add_epi32(a.v, b.v);
}
[[gnu::always_inline]] inline Int4 operator-(Int4 a, Int4 b) {
    return _mm_sub_epi32(a.v, b.v);
}
[[gnu::always_inline]] inline Int4 operator&(Int4 a, Int4 b) {
    return _mm_and_si128(a.v, b.v);
}
[[gnu::always_inline]] inline Int4 operator|(Int4 a, Int4 b) {
    return _mm_or_si128(a.v, b.v);
}
// Each lane shifted by S bits, zeros shifted in.
template <int S> [[gnu::always_inline]] inline Int4 shiftLeft(Int4 a) {
    return _mm_slli_epi32(a.v, S);
}
template <int S> [[gnu::always_inline]] inline Int4 shiftRight(Int4 a) {
    return _mm_srli_epi32(a.v, S);
}
// Masks as Float4's comparisons give them.
[[gnu::always_inline]] inline Int4 operator<(Int4 a, Int4 b) {
    return _mm_cmplt_epi32(a.v, b.v);
}
[[gnu::always_inline]] inline Int4 andNot(Int4 inMask, Int4 b) {
    return _mm_andnot_si128(inMask.v, b.v);
}
[[gnu::always_inline]] inline Int4 select(Int4 inMask, Int4 ifTrue, Int4 ifFalse) {
    return _mm_or_si128(_mm_and_si128(inMask.v, ifTrue.v), _mm_andnot_si128(inMask.v, ifFalse.v));
}
// Bit i is the sign bit of lane i.
[[gnu::always_inline]] inline int signBits(Int4 a) {
    return _mm_movemask_ps(_mm_castsi128_ps(a.v));
}
[[gnu::always_inline]] inline Int4 operator==(Int4 a, Int4 b) {
    return _mm_cmpeq_epi32(a.v, b.v);
}
[[gnu::always_inline]] inline Int4 operator>(Int4 a, Int4 b) {
    return _mm_cmpgt_epi32(a.v, b.v);
}
// True when every bit of a mask is set (byte by byte, as one compare of all 16 bytes).
[[gnu::always_inline]] inline bool allBytesSet(Int4 inMask) {
    return _mm_movemask_epi8(inMask.v) == 0xFFFF;
}
// The two 64-bit halves added as 64-bit integers.
[[gnu::always_inline]] inline Int4 addWords(Int4 a, Int4 b) {
    return _mm_add_epi64(a.v, b.v);
}
// Whether every byte of a is 0.
[[gnu::always_inline]] inline bool allBytesClear(Int4 a) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(a.v, _mm_setzero_si128())) == 0xFFFF;
}
// Lanes 0 and 1 of a, then of b.
[[gnu::always_inline]] inline Int4 lowWords(Int4 a, Int4 b) {
    return _mm_unpacklo_epi64(a.v, b.v);
}
[[gnu::always_inline]] inline Int4 operator^(Int4 a, Int4 b) {
    return _mm_xor_si128(a.v, b.v);
}
// Every lane moved N lanes up, zeros in the lanes below.
template <int N> [[gnu::always_inline]] inline Int4 lanesUp(Int4 a) {
    static_assert(N >= 0 && N < 4);
    return _mm_slli_si128(a.v, 4 * N);
}

// Lanes 0 and 2 of a, then of b; lanes 1 and 3 of a, then of b.
inline Float4 evenLanes(Float4 a, Float4 b) {
    return _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0));
}
inline Float4 oddLanes(Float4 a, Float4 b) {
    return _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1));
}
// Lanes 2, 3, 0, 1.
inline Float4 halvesSwapped(Float4 a) {
    return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2));
}
// Lanes 0 and 1 (2 and 3) widened to double; four doubles narrowed to float, lanes in order.
inline Double2 lowToDouble(Float4 a) {
    return _mm_cvtps_pd(a.v);
}
inline Double2 highToDouble(Float4 a) {
    return _mm_cvtps_pd(_mm_movehl_ps(a.v, a.v));
}
inline Float4 toFloat4(Double2 inLow, Double2 inHigh) {
    return _mm_movelh_ps(_mm_cvtpd_ps(inLow.v), _mm_cvtpd_ps(inHigh.v));
}
// A 4 x 4 transpose: afterwards vector t holds lane t of the four vectors. Also for arrays of the
// raw registers, which the compiler keeps in registers where it would not always keep Float4s.
inline void transpose4(__m128 &a, __m128 &b, __m128 &c, __m128 &d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
}
inline void transpose4(Float4 &a, Float4 &b, Float4 &c, Float4 &d) {
    transpose4(a.v, b.v, c.v, d.v);
}

// The processor's hint inside a spin-wait loop: it eases the loop's pace and power while the word
// it polls has not changed.
inline void spinPause() {
    _mm_pause();
}

} // namespace AM_simd
