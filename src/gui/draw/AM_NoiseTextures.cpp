// Perlin and Worley textures over a context's pixels. The coherent noise is the classic
// two-dimensional gradient noise on a 256-cell lattice; the lattice coordinate is floored in double
// and reduced modulo 256, so any zoom × beta^octave stays in the table (a large product no longer
// passes through int). Worley's cell hash is unsigned 32-bit arithmetic throughout.
#include "gui/draw/AM_NoiseTextures.h"

#include "foundation/AM_STD.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <emmintrin.h>
#include <random>
#include <vector>
#include <xmmintrin.h>

namespace AM_NoiseTextures {
namespace {

constexpr int kB = 256;
constexpr int kBMask = 255;
constexpr double kN = 4096.0;
constexpr int kTableSize = kB + kB + 2;

struct Tables {
    int32_t p[kTableSize];
    double g1[kTableSize];
    alignas(16) double g2[kTableSize][2];
    double g3[kTableSize][3];
};

Tables gTables;
bool gStart = true; // set until the tables are filled

void normalise(double *ioVector, int inCount) {
    double length = 0.0;
    for (int i = 0; i < inCount; ++i)
        length += ioVector[i] * ioVector[i];
    length = std::sqrt(length);
    if (length == 0.0)
        return; // a zero draw stays a zero gradient rather than NaN
    for (int i = 0; i < inCount; ++i)
        ioVector[i] /= length;
}

void fillTables() {
    // The standard fixes minstd_rand's sequence, so the tables are the same everywhere.
    std::minstd_rand random; // default seed 1
    const auto component = [&] {
        return static_cast<double>(static_cast<int>(random() % (2 * kB)) - kB) / kB;
    };
    Tables &t = gTables;
    for (int i = 0; i < kB; ++i) {
        t.p[i] = i;
        t.g1[i] = component();
        for (double &c : t.g2[i])
            c = component();
        normalise(t.g2[i], 2);
        for (double &c : t.g3[i])
            c = component();
        normalise(t.g3[i], 3);
    }
    for (int i = kB - 1; i > 0; --i)
        std::swap(t.p[i], t.p[random() % kB]);
    for (int i = 0; i < kB + 2; ++i) {
        t.p[kB + i] = t.p[i];
        t.g1[kB + i] = t.g1[i];
        std::copy(t.g2[i], t.g2[i] + 2, t.g2[kB + i]);
        std::copy(t.g3[i], t.g3[i] + 3, t.g3[kB + i]);
    }
    gStart = false;
}

// Lattice cell (mod 256) and the offset inside it; false for a coordinate that is not finite.
bool setup(double inValue, int &outB0, int &outB1, double &outR0, double &outR1) {
    const double t = inValue + kN;
    if (!std::isfinite(t))
        return false;
    const double cell = std::floor(t);
    if (std::fabs(cell) < 4.0e18) {
        outB0 = static_cast<int>(static_cast<int64_t>(cell) & kBMask); // two's complement: mod 256
    } else {
        double reduced = std::fmod(cell, static_cast<double>(kB));
        if (reduced < 0.0)
            reduced += kB;
        outB0 = static_cast<int>(reduced) & kBMask;
    }
    outB1 = (outB0 + 1) & kBMask;
    outR0 = t - cell;
    outR1 = outR0 - 1.0;
    return true;
}

double noise2(double inX, double inY) {
    int bx0, bx1, by0, by1;
    double rx0, rx1, ry0, ry1;
    if (!setup(inX, bx0, bx1, rx0, rx1) || !setup(inY, by0, by1, ry0, ry1))
        return 0.0;
    const Tables &t = gTables;
    const int i = t.p[bx0];
    const int j = t.p[bx1];
    const int b00 = t.p[i + by0];
    const int b10 = t.p[j + by0];
    const int b01 = t.p[i + by1];
    const int b11 = t.p[j + by1];
    const double sx = rx0 * rx0 * (3.0 - 2.0 * rx0);
    const double sy = ry0 * ry0 * (3.0 - 2.0 * ry0);
    const auto dot = [&](int inIndex, double inA, double inB) {
        return t.g2[inIndex][0] * inA + t.g2[inIndex][1] * inB;
    };
    double u = dot(b00, rx0, ry0);
    double v = dot(b10, rx1, ry0);
    const double a = u + sx * (v - u);
    u = dot(b01, rx0, ry1);
    v = dot(b11, rx1, ry1);
    const double b = u + sx * (v - u);
    return a + sy * (b - a);
}

// One lattice axis of the fill at one octave: noise2's set-up of that coordinate, done once per
// column or row instead of once per pixel. A coordinate that is not finite gives a pixel noise of
// 0, as noise2 does.
struct Axis {
    int32_t i, j; // p[bx0], p[bx1] for a column; by0, by1 for a row
    double r0, r1, s;
    bool finite;
};

void setAxis(double inValue, Axis &outAxis, bool inLookUp) {
    int b0 = 0, b1 = 0;
    double r0 = 0.0, r1 = 0.0;
    outAxis.finite = setup(inValue, b0, b1, r0, r1);
    if (!outAxis.finite)
        b0 = b1 = 0;
    outAxis.r0 = r0;
    outAxis.r1 = r1;
    outAxis.s = r0 * r0 * (3.0 - 2.0 * r0);
    if (inLookUp) {
        outAxis.i = gTables.p[b0];
        outAxis.j = gTables.p[b1];
    } else {
        outAxis.i = b0;
        outAxis.j = b1;
    }
}

// Adds noise2(x, y) / inScale to every column's sum of one row at one octave, two columns a step
// in SSE2 lanes: every product, sum and quotient is noise2's own, in its order, so each lane holds
// exactly the scalar value. inColumns and ioSums hold an even count (a padding column reads
// index 0 and is not finite).
void addOctaveRow(const Axis *inColumns, const Axis &inRow, double inScale, int inPairs, double *ioSums) {
    const Tables &t = gTables;
    const __m128d ry0 = _mm_set1_pd(inRow.r0), ry1 = _mm_set1_pd(inRow.r1), sy = _mm_set1_pd(inRow.s);
    const __m128d scale = _mm_set1_pd(inScale);
    const int32_t *p0 = t.p + inRow.i; // p[i + by0]
    const int32_t *p1 = t.p + inRow.j; // p[i + by1]
    const __m128d rowFinite = _mm_castsi128_pd(_mm_set1_epi32(inRow.finite ? -1 : 0));
    const auto gradients = [&](int32_t inFirst, int32_t inSecond, __m128d &outX, __m128d &outY) {
        const __m128d first = _mm_load_pd(t.g2[inFirst]), second = _mm_load_pd(t.g2[inSecond]);
        outX = _mm_unpacklo_pd(first, second);
        outY = _mm_unpackhi_pd(first, second);
    };
    const auto dot = [](__m128d inGx, __m128d inGy, __m128d inA, __m128d inB) {
        return _mm_add_pd(_mm_mul_pd(inGx, inA), _mm_mul_pd(inGy, inB));
    };
    const auto lerp = [](__m128d inS, __m128d inU, __m128d inV) {
        return _mm_add_pd(inU, _mm_mul_pd(inS, _mm_sub_pd(inV, inU)));
    };
    for (int k = 0; k < inPairs; ++k) {
        const Axis &c0 = inColumns[2 * k], &c1 = inColumns[2 * k + 1];
        const __m128d rx0 = _mm_set_pd(c1.r0, c0.r0), rx1 = _mm_set_pd(c1.r1, c0.r1);
        const __m128d sx = _mm_set_pd(c1.s, c0.s);
        __m128d gx, gy;
        gradients(p0[c0.i], p0[c1.i], gx, gy);
        __m128d u = dot(gx, gy, rx0, ry0);
        gradients(p0[c0.j], p0[c1.j], gx, gy);
        __m128d v = dot(gx, gy, rx1, ry0);
        const __m128d a = lerp(sx, u, v);
        gradients(p1[c0.i], p1[c1.i], gx, gy);
        u = dot(gx, gy, rx0, ry1);
        gradients(p1[c0.j], p1[c1.j], gx, gy);
        v = dot(gx, gy, rx1, ry1);
        const __m128d b = lerp(sx, u, v);
        const __m128d finite =
            _mm_and_pd(rowFinite, _mm_castsi128_pd(_mm_set_epi64x(c1.finite ? -1 : 0, c0.finite ? -1 : 0)));
        const __m128d noise = _mm_and_pd(lerp(sy, a, b), finite); // +0 where not finite
        _mm_storeu_pd(ioSums + 2 * k, _mm_add_pd(_mm_loadu_pd(ioSums + 2 * k), _mm_div_pd(noise, scale)));
    }
}

// The noise over the surface in row order, and its range: min from 1.0 down, max from 0.0 up.
// Each pixel's value is perlinNoise2D's to the bit: the same coordinates (x and y stepped as
// before, then zoomed and multiplied by beta per octave), the same octave sums in the same order.
// The lattice set-up of a coordinate depends on its column or row alone, so it is made once per
// column and row for a batch of octaves.
bool perlinValues(const AM_Context &inContext, double inZoomX, double inZoomY, double inAlpha, double inBeta,
                  int inOctaves, std::vector<double> &outValues, double &outMin, double &outMax) {
    const int width = inContext.getWidth();
    const int height = inContext.getHeight();
    if (!inContext.getBuffer() || width < 1 || height < 1)
        return false;
    if (gStart)
        fillTables();
    const float step = 1.0f / static_cast<float>(std::max(width, height));
    const size_t size = static_cast<size_t>(width) * height;
    outValues.assign(size, 0.0);
    const int pairs = (width + 1) / 2;
    const int padded = 2 * pairs;
    // Running coordinates per column and row, carried from one batch of octaves to the next.
    std::vector<double> xs(static_cast<size_t>(width)), ys(static_cast<size_t>(height));
    double x = 0.0;
    for (int column = 0; column < width; ++column, x += step)
        xs[static_cast<size_t>(column)] = x * inZoomX;
    double y = 0.0;
    for (int row = 0; row < height; ++row, y += step)
        ys[static_cast<size_t>(row)] = y * inZoomY;
    constexpr int kBatch = 16;
    std::vector<Axis> columns(static_cast<size_t>(padded) * std::clamp(inOctaves, 0, kBatch));
    std::vector<double> sums(static_cast<size_t>(padded));
    double scale = 1.0;
    for (int first = 0, count = 0; first < inOctaves; first += count) {
        count = std::min(kBatch, inOctaves - first);
        double scales[kBatch];
        for (int o = 0; o < count; ++o) {
            scales[o] = scale;
            scale *= inAlpha;
            Axis *axes = columns.data() + static_cast<size_t>(o) * padded;
            for (int column = 0; column < width; ++column) {
                setAxis(xs[static_cast<size_t>(column)], axes[column], true);
                xs[static_cast<size_t>(column)] *= inBeta;
            }
            if (padded > width)
                axes[width] = Axis{0, 0, 0.0, 0.0, 0.0, false};
        }
        for (int row = 0; row < height; ++row) {
            double *values = outValues.data() + static_cast<size_t>(row) * width;
            double *rowSums = sums.data();
            std::copy(values, values + width, rowSums);
            for (int o = 0; o < count; ++o) {
                Axis axis;
                setAxis(ys[static_cast<size_t>(row)], axis, false);
                ys[static_cast<size_t>(row)] *= inBeta;
                addOctaveRow(columns.data() + static_cast<size_t>(o) * padded, axis, scales[o], pairs,
                             rowSums);
            }
            std::copy(rowSums, rowSums + width, values);
        }
    }
    outMin = 1.0;
    outMax = 0.0;
    for (const double v : outValues) {
        outMin = std::min(outMin, v);
        outMax = std::max(outMax, v);
    }
    return true;
}

// (v − min) / (max − min) within 0..1; not a number counts as 0.
float position(double inValue, double inMin, double inMax) {
    const double t = (inValue - inMin) / (inMax - inMin);
    if (!(t > 0.0))
        return 0.0f;
    return t >= 1.0 ? 1.0f : static_cast<float>(t);
}

int truncByte(float inValue) {
    if (!(inValue > 0.0f))
        return 0;
    return inValue >= 255.0f ? 255 : static_cast<int>(inValue);
}

constexpr float kWorleyLimit = 1073741824.0f; // 2^30
constexpr float kWorleyFar = 6666.0f;         // the nearest distance before any point is seen
constexpr int kMaxCellPoints = 8;

// The feature points of one Worley cell (1 to 8, from its hash); returns the count.
int cellPoints(int inCellX, int inCellY, int32_t inSeed, float *outX, float *outY) {
    const auto next = [](uint32_t inState) { return inState * 1103515245u + 12345u; };
    const auto unit = [](uint32_t inState) {
        return std::bit_cast<float>((inState & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
    };
    const uint32_t hashX =
        ((static_cast<uint32_t>(inCellX) + static_cast<uint32_t>(inSeed)) ^ 2166136261u) * 16777619u;
    const uint32_t hash = (hashX ^ static_cast<uint32_t>(inCellY)) * 16777619u;
    uint32_t state = next(hash);
    const int points = static_cast<int>((state >> 16) & 7) + 1;
    for (int k = 0; k < points; ++k) {
        state = next(state);
        outX[k] = unit(state);
        state = next(state);
        outY[k] = unit(state);
        state = next(state); // drawn and not used
    }
    return points;
}

// worleyF1 along one row of the fill. The nearest squared distance is a minimum over a set, so
// the points may be visited in any order: the three cells above one another at each cell column
// are gathered once, with their squared y distances for the row, and a pixel takes four points a
// step in SSE2 lanes, each distance the same float operations as worleyF1's.
class WorleyRow {
  public:
    explicit WorleyRow(int32_t inSeed) : mySeed(inSeed) {}

    // outF1[k] = worleyF1(float(x_k), inY, seed) for x_k = 0, step, 2 step, … summed in double.
    void nearest(float inY, float inStep, float *outF1, int inWidth) {
        const bool rowFar = !(std::fabs(inY) < kWorleyLimit);
        const int cy = rowFar ? 0 : static_cast<int>(std::floor(inY));
        const Column *near[3] = {};
        double x = 0.0;
        for (int k = 0; k < inWidth; ++k, x += inStep) {
            const float fx = static_cast<float>(x);
            if (rowFar || !(std::fabs(fx) < kWorleyLimit)) {
                outF1[k] = 1.0f;
                continue;
            }
            const int cx = static_cast<int>(std::floor(fx));
            if (!near[1] || near[1]->cellX != cx)
                gather(cx, cy, inY, near);
            __m128 best = _mm_set1_ps(kWorleyFar);
            for (const Column *c : near) {
                const __m128 offset = _mm_set1_ps(fx - static_cast<float>(c->cellX));
                for (int i = 0; i < c->count; i += 4) {
                    const __m128 dx = _mm_sub_ps(offset, _mm_load_ps(c->x + i));
                    best = _mm_min_ps(best, _mm_add_ps(_mm_mul_ps(dx, dx), _mm_load_ps(c->dyy + i)));
                }
            }
            // No lane is NaN or −0, so the lanes' minimum is the set's minimum.
            best = _mm_min_ps(best, _mm_movehl_ps(best, best));
            best = _mm_min_ss(best, _mm_shuffle_ps(best, best, 1));
            outF1[k] = std::clamp(_mm_cvtss_f32(best), 0.0f, 1.0f);
        }
    }

  private:
    struct Column {
        int cellX = 0;
        int count = 0; // a whole number of blocks of four
        alignas(16) float x[3 * kMaxCellPoints];
        alignas(16) float dyy[3 * kMaxCellPoints];
    };

    // ioNear becomes the cell columns inCellX − 1 … inCellX + 1 of the row at inY; columns it
    // already holds are kept, the others gathered into free slots.
    void gather(int inCellX, int inCellY, float inY, const Column *ioNear[3]) {
        const Column *next[3] = {};
        bool used[4] = {};
        for (int c = 0; c < 3; ++c)
            for (const Column *old : {ioNear[0], ioNear[1], ioNear[2]})
                if (old && old->cellX == inCellX - 1 + c) {
                    next[c] = old;
                    used[old - myColumns] = true;
                }
        for (int c = 0; c < 3; ++c) {
            if (next[c])
                continue;
            const int slot = static_cast<int>(std::find(used, used + 4, false) - used);
            used[slot] = true;
            fill(myColumns[slot], inCellX - 1 + c, inCellY, inY);
            next[c] = &myColumns[slot];
        }
        std::copy(next, next + 3, ioNear);
    }

    // The points of the cells (inCellX, inCellY − 1 … inCellY + 1) with their squared y distances
    // from the row at inY.
    void fill(Column &outColumn, int inCellX, int inCellY, float inY) const {
        Column &c = outColumn;
        c.cellX = inCellX;
        c.count = 0;
        for (int cellY = inCellY - 1; cellY <= inCellY + 1; ++cellY) {
            float fx[kMaxCellPoints], fy[kMaxCellPoints];
            const int points = cellPoints(inCellX, cellY, mySeed, fx, fy);
            for (int k = 0; k < points; ++k) {
                const float dy = inY - static_cast<float>(cellY) - fy[k];
                c.x[c.count] = fx[k];
                c.dyy[c.count] = dy * dy;
                ++c.count;
            }
        }
        for (; c.count % 4 != 0; ++c.count) { // padding far beyond any real point
            c.x[c.count] = 0.0f;
            c.dyy[c.count] = kWorleyFar;
        }
    }

    int32_t mySeed;
    Column myColumns[4];
};

} // namespace

void refillTables() {
    fillTables();
}

double perlinNoise2D(double inX, double inY, double inAlpha, double inBeta, int inOctaves) {
    if (gStart)
        fillTables();
    double sum = 0.0;
    double scale = 1.0;
    for (int octave = 0; octave < inOctaves; ++octave) {
        sum += noise2(inX, inY) / scale;
        scale *= inAlpha;
        inX *= inBeta;
        inY *= inBeta;
    }
    return sum;
}

// Calls inShade(pixel, t) for each pixel with its noise value's place 0..1 between the lowest and
// the highest.
template <class Shade>
void eachPerlinPixel(AM_Context &ioContext, double inZoomX, double inZoomY, double inAlpha, double inBeta,
                     int inOctaves, Shade &&inShade) {
    std::vector<double> values;
    double low, high;
    if (!perlinValues(ioContext, inZoomX, inZoomY, inAlpha, inBeta, inOctaves, values, low, high))
        return;
    uint8_t *pixels = ioContext.getBuffer();
    for (size_t i = 0; i < values.size(); ++i)
        inShade(pixels + i * 4, position(values[i], low, high));
}

void perlinFill(AM_Context &ioContext, double inZoomX, double inZoomY, double inAlpha, double inBeta,
                int inOctaves) {
    eachPerlinPixel(ioContext, inZoomX, inZoomY, inAlpha, inBeta, inOctaves, [](uint8_t *p, float t) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>(truncByte(t * static_cast<float>(p[3])));
    });
}

void perlinGradientFill(AM_Context &ioContext, double inZoomX, double inZoomY, double inAlpha, double inBeta,
                        int inOctaves, const AM_Paint &inGradient) {
    eachPerlinPixel(ioContext, inZoomX, inZoomY, inAlpha, inBeta, inOctaves, [&](uint8_t *p, float t) {
        const ColourValue c = inGradient.colourAt(t);
        const uint32_t a = static_cast<uint32_t>(truncByte(c.a * 255.0f));
        const float fa = static_cast<float>(a);
        const uint32_t rgb[3] = {static_cast<uint32_t>(std::min(truncByte(c.r * fa), static_cast<int>(a))),
                                 static_cast<uint32_t>(std::min(truncByte(c.g * fa), static_cast<int>(a))),
                                 static_cast<uint32_t>(std::min(truncByte(c.b * fa), static_cast<int>(a)))};
        const uint32_t alpha = p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<uint8_t>((rgb[k] * alpha + 255) >> 8);
        p[3] = static_cast<uint8_t>((alpha * a + 255) >> 8);
    });
}

float worleyF1(float inX, float inY, int32_t inSeed) {
    // Beyond ±2^30 a float has no fraction left and the cell would not fit an int: far from all.
    if (!(std::fabs(inX) < kWorleyLimit) || !(std::fabs(inY) < kWorleyLimit))
        return 1.0f;
    const int cx = static_cast<int>(std::floor(inX));
    const int cy = static_cast<int>(std::floor(inY));
    float f1 = kWorleyFar;
    for (int cellX = cx - 1; cellX <= cx + 1; ++cellX) {
        for (int cellY = cy - 1; cellY <= cy + 1; ++cellY) {
            float fx[kMaxCellPoints], fy[kMaxCellPoints];
            const int points = cellPoints(cellX, cellY, inSeed, fx, fy);
            for (int k = 0; k < points; ++k) {
                const float dx = inX - static_cast<float>(cellX) - fx[k];
                const float dy = inY - static_cast<float>(cellY) - fy[k];
                f1 = std::min(f1, dx * dx + dy * dy);
            }
        }
    }
    return std::clamp(f1, 0.0f, 1.0f);
}

void worleyFill(AM_Context &ioContext, int32_t inSeed, float inZoom) {
    AM_STD::debugLog("seed %d\n", inSeed);
    const int width = ioContext.getWidth();
    const int height = ioContext.getHeight();
    uint8_t *pixels = ioContext.getBuffer();
    if (!pixels || width < 1 || height < 1)
        return;
    const float step = inZoom * inZoom / static_cast<float>(std::max(width, height));
    std::vector<float> row(static_cast<size_t>(width));
    WorleyRow points(inSeed);
    double y = 0.0;
    for (int line = 0; line < height; ++line, y += step) {
        points.nearest(static_cast<float>(y), step, row.data(), width);
        uint8_t *p = pixels + static_cast<size_t>(line) * width * 4;
        for (int column = 0; column < width; ++column, p += 4)
            p[0] = p[1] = p[2] = static_cast<uint8_t>(truncByte(static_cast<float>(p[3]) * row[column]));
    }
}

} // namespace AM_NoiseTextures
