// Compositing one context into another: resampling to the target rectangle (nearest pixel, 8-bit
// bilinear, exact cubic, 16-phase table cubic) and blending every destination pixel in one of
// the blend modes. Source samples outside the source read as transparent black; destination
// pixels outside the destination are left alone.
#include "gui/draw/AM_BlendModes.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

struct Kernel {
    float b, c;
};

Kernel kernelOf(int inAlgorithm) {
    switch (inAlgorithm) {
    case 2:
    case 5:
        return {1.0f, 0.0f};
    case 4:
    case 7:
        return {1.0f / 3.0f, 1.0f / 3.0f};
    default: // 3, 6 and anything else: Catmull–Rom
        return {0.0f, 0.5f};
    }
}

inline int truncated(float inValue) {
    return static_cast<int>(inValue);
}

// floor for the sample positions (0 up to the source size), without a library call per pixel.
inline float scalarFloor(float inValue) {
    const float t = static_cast<float>(static_cast<int>(inValue));
    return t > inValue ? t - 1.0f : t;
}

// Per destination column, computed once per call: the source column, the destination column and
// the bilinear fraction byte.
struct Column {
    int source, destination, fraction;
};

// Positions past these would not fit the int conversions; such targets are degenerate.
inline bool usableSteps(float inSx, float inSy) {
    return std::isfinite(inSx) && std::isfinite(inSy) && inSx < 1e6f && inSy < 1e6f;
}

// Source reads with getPixel's rule (four zero bytes outside), straight from the surface.
struct SourceView {
    const uint8_t *pixels;
    int width, height;
    explicit SourceView(const AM_Context &inContext)
        : pixels(inContext.getBuffer()), width(inContext.getWidth()), height(inContext.getHeight()) {}
    const uint8_t *at(int inX, int inY) const {
        static constexpr uint8_t kClear[4] = {0, 0, 0, 0};
        if (static_cast<unsigned>(inX) < static_cast<unsigned>(width) &&
            static_cast<unsigned>(inY) < static_cast<unsigned>(height))
            return pixels +
                   (static_cast<size_t>(inY) * static_cast<size_t>(width) + static_cast<size_t>(inX)) * 4;
        return kClear;
    }
};

// The destination row's bytes; the visible ranges keep every written pixel inside the surface.
inline uint8_t *destinationRow(AM_Context &ioDestination, int inY) {
    return ioDestination.getBuffer() +
           static_cast<size_t>(inY) * static_cast<size_t>(ioDestination.getWidth()) * 4;
}

// One blend mode as a type, so the pixel loops are built once per mode without a switch per pixel.
template <int Mode> inline void blendOne(uint8_t ioD[4], const uint8_t inSource[4]) {
    using namespace AM_BlendModes;
    uint8_t s[4]; // a copy: the source may be the destination's own surface
    s[0] = inSource[0], s[1] = inSource[1], s[2] = inSource[2], s[3] = inSource[3];
    constexpr BlendFunction kBlend = kBlendFunctions[Mode];
    kBlend(ioD, s);
}

// Calls inBody with the mode as std::integral_constant; mode 0 draws as 1, modes outside 0..10
// change nothing.
template <class Body, int... Modes>
void withModeOf(int inMode, Body &&inBody, std::integer_sequence<int, Modes...>) {
    (void)((inMode == Modes + 1 && (inBody(std::integral_constant<int, Modes + 1>{}), true)) || ...);
}

template <class Body> void withMode(int inMode, Body &&inBody) {
    withModeOf(inMode == 0 ? 1 : inMode, inBody, std::make_integer_sequence<int, 10>{});
}

// The loop indexes i of 0 <= i < count (count = ⌈limit⌉, or ⌊limit⌋ for the cubic paths) whose
// destination ⌊start + i⌋ (truncated toward zero) lies inside 0..size-1. The others would only be
// dropped by setPixel, so skipping them changes no byte and bounds the work to the destination.
struct Range {
    int begin = 0, end = 0;
};

Range visibleRange(float inStart, float inLimit, bool inFloorLimit, int inSize) {
    Range range;
    if (!(inLimit > 0.0f) || inSize <= 0 || !std::isfinite(inStart))
        return range;
    const float capped = std::min(inLimit, 16777216.0f);
    const int count = static_cast<int>(inFloorLimit ? std::floor(capped) : std::ceil(capped));
    const auto inside = [&](int i) {
        const float p = inStart + static_cast<float>(i);
        return p > -1.0f && p < static_cast<float>(inSize);
    };
    if (count <= 0 || inStart >= static_cast<float>(inSize) || inStart + static_cast<float>(count) <= -1.0f)
        return range;
    int begin = static_cast<int>(std::clamp(std::floor(-1.0 - double(inStart)) - 1.0, 0.0, double(count)));
    while (begin > 0 && inside(begin - 1))
        --begin;
    while (begin < count && !inside(begin))
        ++begin;
    int end = static_cast<int>(
        std::clamp(std::ceil(double(inSize) - double(inStart)) + 1.0, double(begin), double(count)));
    while (end > begin && !inside(end - 1))
        --end;
    while (end < count && inside(end))
        ++end;
    range.begin = begin;
    range.end = end;
    return range;
}

// The four taps (k(f + 1), k(f), k(1 − f), k(2 − f)) of a phase f.
inline void taps(float outTaps[4], float inPhase, const Kernel &inKernel) {
    outTaps[0] = AM_BlendModes::mitchellNetravaliWeight(inPhase + 1.0f, inKernel.b, inKernel.c);
    outTaps[1] = AM_BlendModes::mitchellNetravaliWeight(inPhase, inKernel.b, inKernel.c);
    outTaps[2] = AM_BlendModes::mitchellNetravaliWeight(1.0f - inPhase, inKernel.b, inKernel.c);
    outTaps[3] = AM_BlendModes::mitchellNetravaliWeight(2.0f - inPhase, inKernel.b, inKernel.c);
}

// Taps whose sum exceeds 1 are scaled by 1 / (sum + margin).
inline void normaliseTaps(float ioTaps[4], float inMargin) {
    const float sum = ioTaps[0] + ioTaps[1] + ioTaps[2] + ioTaps[3];
    if (sum > 1.0f) {
        const float scale = 1.0f / (sum + inMargin);
        for (int k = 0; k < 4; ++k)
            ioTaps[k] *= scale;
    }
}

// The 4 × 4 weighted sum around (column ⌊u⌋, row ⌊v⌋), alpha clamped to 0..255 and each colour to
// 0..alpha, bytes by truncation.
inline void cubicSample(uint8_t outPixel[4], const SourceView &inSource, int inColumn, int inRow,
                        const float inRowTaps[4], const float inColumnTaps[4]) {
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const uint8_t *p = inSource.at(inColumn - 1 + c, inRow - 1 + r);
            for (int k = 0; k < 4; ++k)
                sum[k] += static_cast<float>(p[k]) * inRowTaps[r] * inColumnTaps[c];
        }
    const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
    for (int k = 0; k < 3; ++k)
        outPixel[k] = static_cast<uint8_t>(std::clamp(sum[k], 0.0f, alpha));
    outPixel[3] = static_cast<uint8_t>(alpha);
}

struct Placement {
    float x, y, w, h; // the destination's top left and the target size
};

// Source over along one row of equal length, pixel i onto pixel i, bytes exactly as blendNormal
// writes them: a clear source word (0) leaves the destination as it is, an opaque source (alpha
// 255) replaces it, so runs of either cost a scan or a copy. The two rows never overlap.
void blendNormalRun(uint8_t *ioDestination, const uint8_t *inSource, size_t inCount) {
    size_t i = 0;
    while (i < inCount) {
        uint32_t word;
        std::memcpy(&word, inSource + i * 4, 4);
        if (word == 0) {
            ++i;
            // Two pixels per step over a clear stretch.
            uint64_t pair;
            while (i + 2 <= inCount && (std::memcpy(&pair, inSource + i * 4, 8), pair == 0))
                i += 2;
            continue;
        }
        if ((word >> 24) == 0xFFu) {
            size_t end = i + 1;
            while (end < inCount && inSource[end * 4 + 3] == 0xFFu)
                ++end;
            std::memcpy(ioDestination + i * 4, inSource + i * 4, (end - i) * 4);
            i = end;
            continue;
        }
        AM_BlendModes::blendNormal(ioDestination + i * 4, inSource + i * 4);
        ++i;
    }
}

// True when the table maps consecutive source columns onto consecutive destination columns, all
// inside the source: the row can then be blended as one run.
bool contiguousColumns(const std::vector<Column> &inTable) {
    if (inTable.empty() || inTable.front().source < 0)
        return false;
    const Column &first = inTable.front();
    for (size_t k = 1; k < inTable.size(); ++k)
        if (inTable[k].source != first.source + static_cast<int>(k) ||
            inTable[k].destination != first.destination + static_cast<int>(k))
            return false;
    return true;
}

// The source steps per destination pixel and the destination rows and columns the placement
// covers (limits floored for the cubic paths); not usable for steps no loop can take.
struct PathGrid {
    bool usable;
    float sx, sy;
    Range rows, columns;
};

PathGrid pathGrid(const AM_Context &inSource, const AM_Context &inDestination, const Placement &inAt,
                  bool inFloorLimit) {
    const float sx = static_cast<float>(inSource.getWidth()) / inAt.w;
    const float sy = static_cast<float>(inSource.getHeight()) / inAt.h;
    return {usableSteps(sx, sy), sx, sy,
            visibleRange(inAt.y, inAt.h, inFloorLimit, inDestination.getHeight()),
            visibleRange(inAt.x, inAt.w, inFloorLimit, inDestination.getWidth())};
}

void nearestPath(const AM_Context &inSource, AM_Context &ioDestination, const Placement &inAt, int inMode) {
    const PathGrid grid = pathGrid(inSource, ioDestination, inAt, false);
    if (!grid.usable)
        return;
    // Source columns outside the source are marked -1 (they read as transparent black).
    const SourceView source(inSource);
    std::vector<Column> table;
    for (int i = grid.columns.begin; i < grid.columns.end; ++i) {
        const int sourceColumn = truncated(static_cast<float>(i) * grid.sx);
        table.push_back({sourceColumn >= 0 && sourceColumn < source.width ? sourceColumn : -1,
                         truncated(inAt.x + static_cast<float>(i)), 0});
    }
    // Source over pixel for pixel from another surface takes the run path; a context drawn onto
    // itself keeps the pixel order below, reading what earlier pixels wrote.
    const bool runs = &inSource != &ioDestination && contiguousColumns(table);
    withMode(inMode, [&](auto inModeConstant) {
        constexpr int kMode = decltype(inModeConstant)::value;
        for (int j = grid.rows.begin; j < grid.rows.end; ++j) {
            // The row is rounded: when enlarging, the last rows round to one past the source's
            // end, which is the last row, not a transparent one.
            int sourceRow = truncated(0.5f + static_cast<float>(j) * grid.sy);
            if (sourceRow >= source.height &&
                static_cast<float>(j) * grid.sy < static_cast<float>(source.height))
                sourceRow = source.height - 1;
            uint8_t *row = destinationRow(ioDestination, truncated(inAt.y + static_cast<float>(j)));
            const uint8_t *from = source.at(0, sourceRow);
            if (sourceRow < 0 || sourceRow >= source.height) {
                for (const Column &column : table)
                    blendOne<kMode>(row + static_cast<size_t>(column.destination) * 4, from);
                continue;
            }
            if constexpr (kMode == AM_BlendModes::kNormal) {
                if (runs) {
                    blendNormalRun(row + static_cast<size_t>(table.front().destination) * 4,
                                   from + static_cast<size_t>(table.front().source) * 4, table.size());
                    continue;
                }
            }
            for (const Column &column : table)
                blendOne<kMode>(row + static_cast<size_t>(column.destination) * 4,
                                column.source >= 0 ? from + static_cast<size_t>(column.source) * 4
                                                   : source.at(-1, 0));
        }
    });
}

void bilinearPath(const AM_Context &inSource, AM_Context &ioDestination, const Placement &inAt, int inMode) {
    const PathGrid grid = pathGrid(inSource, ioDestination, inAt, false);
    if (!grid.usable)
        return;
    std::vector<Column> table;
    for (int i = grid.columns.begin; i < grid.columns.end; ++i) {
        const float u = static_cast<float>(i) * grid.sx;
        const int iu = truncated(scalarFloor(u));
        table.push_back({iu, truncated(inAt.x + static_cast<float>(i)),
                         static_cast<uint8_t>(truncated((u - static_cast<float>(iu)) * 255.0f))});
    }
    const SourceView source(inSource);
    withMode(inMode, [&](auto inModeConstant) {
        constexpr int kMode = decltype(inModeConstant)::value;
        for (int j = grid.rows.begin; j < grid.rows.end; ++j) {
            const float v = static_cast<float>(j) * grid.sy;
            const int iv = truncated(scalarFloor(v));
            const int fy = static_cast<uint8_t>(truncated((v - static_cast<float>(iv)) * 255.0f));
            uint8_t *row = destinationRow(ioDestination, truncated(inAt.y + static_cast<float>(j)));
            for (const Column &column : table) {
                const int iu = column.source;
                const int fx = column.fraction;
                const int w[4] = {static_cast<uint8_t>(((255 - fx) * (255 - fy)) >> 8),
                                  static_cast<uint8_t>((fx * (255 - fy)) >> 8),
                                  static_cast<uint8_t>(((255 - fx) * fy) >> 8),
                                  static_cast<uint8_t>((fx * fy) >> 8)};
                const uint8_t *p[4] = {source.at(iu, iv), source.at(iu + 1, iv), source.at(iu, iv + 1),
                                       source.at(iu + 1, iv + 1)};
                uint8_t out[4];
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (int n = 0; n < 4; ++n)
                        sum += (p[n][k] * w[n] + 255) >> 8;
                    out[k] = AM_BlendModes::saturate(sum);
                }
                blendOne<kMode>(row + static_cast<size_t>(column.destination) * 4, out);
            }
        }
    });
}

// The cubic paths' blend of every grid pixel: inRowTaps(v, floor v) gives a row's four tap
// weights, inColumnTaps(column, u, floor u) a column's.
template <class RowTaps, class ColumnTaps>
void cubicGridPath(const AM_Context &inSource, AM_Context &ioDestination, const Placement &inAt, int inMode,
                   const PathGrid &inGrid, RowTaps &&inRowTaps, ColumnTaps &&inColumnTaps) {
    const SourceView source(inSource);
    withMode(inMode, [&](auto inModeConstant) {
        constexpr int kMode = decltype(inModeConstant)::value;
        for (int j = inGrid.rows.begin; j < inGrid.rows.end; ++j) {
            const float v = static_cast<float>(j) * inGrid.sy;
            const float fv = scalarFloor(v);
            const float *rw = inRowTaps(v, fv);
            uint8_t *row = destinationRow(ioDestination, truncated(inAt.y + static_cast<float>(j)));
            for (int i = inGrid.columns.begin; i < inGrid.columns.end; ++i) {
                const float u = static_cast<float>(i) * inGrid.sx;
                const float fu = scalarFloor(u);
                uint8_t out[4];
                cubicSample(out, source, truncated(fu), truncated(fv), rw, inColumnTaps(i, u, fu));
                blendOne<kMode>(row + static_cast<size_t>(truncated(inAt.x + static_cast<float>(i))) * 4,
                                out);
            }
        }
    });
}

// Exact cubic: column taps once per call (normalised when asked), row taps per row.
void exactCubicPath(const AM_Context &inSource, AM_Context &ioDestination, const Placement &inAt, int inMode,
                    const Kernel &inKernel, bool inNormaliseColumns, std::vector<float> &ioWeights) {
    const PathGrid grid = pathGrid(inSource, ioDestination, inAt, true);
    if (!grid.usable)
        return;
    if (grid.columns.end <= grid.columns.begin || grid.rows.end <= grid.rows.begin)
        return;
    const size_t columnCount = static_cast<size_t>(grid.columns.end - grid.columns.begin);
    if (ioWeights.size() < columnCount * 4)
        ioWeights.resize(columnCount * 4);
    for (int i = grid.columns.begin; i < grid.columns.end; ++i) {
        const float u = static_cast<float>(i) * grid.sx;
        float *cw = &ioWeights[static_cast<size_t>(i - grid.columns.begin) * 4];
        taps(cw, u - scalarFloor(u), inKernel);
        if (inNormaliseColumns)
            normaliseTaps(cw, 0.001f);
    }
    float rowTaps[4];
    cubicGridPath(
        inSource, ioDestination, inAt, inMode, grid,
        [&](float inV, float inFloorV) {
            taps(rowTaps, inV - inFloorV, inKernel);
            return rowTaps;
        },
        [&](int inColumn, float, float) {
            return &ioWeights[static_cast<size_t>(inColumn - grid.columns.begin) * 4];
        });
}

// Table cubic: 16 phases, each normalised, for rows and columns alike.
void tableCubicPath(const AM_Context &inSource, AM_Context &ioDestination, const Placement &inAt, int inMode,
                    const Kernel &inKernel) {
    float table[16][4];
    for (int phase = 0; phase < 16; ++phase) {
        taps(table[phase], static_cast<float>(phase) / 16.0f, inKernel);
        normaliseTaps(table[phase], 0.0001f);
    }
    const auto phaseOf = [](float inPosition, float inFloor) {
        return std::min(truncated(16.0f * (inPosition - inFloor)), 15);
    };
    const PathGrid grid = pathGrid(inSource, ioDestination, inAt, true);
    if (!grid.usable)
        return;
    const auto phaseTaps = [&](float inPosition, float inFloor) -> const float * {
        return table[phaseOf(inPosition, inFloor)];
    };
    cubicGridPath(inSource, ioDestination, inAt, inMode, grid, phaseTaps,
                  [&](int, float inU, float inFloorU) { return phaseTaps(inU, inFloorU); });
}

// Both contexts have pixels; mode 0 becomes the destination's own mode.
bool canBlend(const AM_Context &inSource, const AM_Context *inDestination, int &ioMode) {
    if (!inDestination)
        return false;
    if (ioMode == 0)
        ioMode = inDestination->getBlendMode();
    return inSource.getBuffer() && inDestination->getBuffer();
}

} // namespace

void AM_Context::blendPixel(uint8_t ioPixel[4], uint32_t inSource, int inMode) {
    AM_BlendModes::blendPixel(ioPixel, inSource, inMode);
}

float AM_Context::mitchellNetravaliWeight(float inX, float inB, float inC) {
    return AM_BlendModes::mitchellNetravaliWeight(inX, inB, inC);
}

void AM_Context::drawContext(AM_Context *inDestination, const AM_Rect &inRect, int inMode) {
    if (canBlend(*this, inDestination, inMode))
        blendContext(inDestination, inRect, inMode);
}

void AM_Context::blendContext(AM_Context *inDestination, const AM_Rect &inRect, int inMode) {
    if (!canBlend(*this, inDestination, inMode))
        return;
    const Placement at{inRect.x + inDestination->getOrigin().x, inRect.y + inDestination->getOrigin().y,
                       inRect.w, inRect.h};
    const int algorithm = inDestination->getScaleAlgorithm();
    if ((inRect.w == static_cast<float>(getWidth()) && inRect.h == static_cast<float>(getHeight())) ||
        algorithm == 0)
        nearestPath(*this, *inDestination, at, inMode);
    else if (algorithm == 1)
        bilinearPath(*this, *inDestination, at, inMode);
    else if (algorithm >= 2 && algorithm <= 4)
        exactCubicPath(*this, *inDestination, at, inMode, kernelOf(algorithm), true, myCubicWeights);
    else
        tableCubicPath(*this, *inDestination, at, inMode, kernelOf(algorithm));
}

void AM_Context::blendContextScaled(AM_Context *inDestination, const AM_Rect &inRect, int inMode) {
    if (!canBlend(*this, inDestination, inMode))
        return;
    const Placement at{inRect.x, inRect.y, inRect.w, inRect.h};
    const int algorithm = getScaleAlgorithm();
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    if ((inRect.w != width || inRect.h != height) && algorithm != 0) {
        exactCubicPath(*this, *inDestination, at, inMode, kernelOf(algorithm), false, myCubicWeights);
        return;
    }
    // Pixel for pixel (or nearest), always source over.
    if (!usableSteps(width / at.w, height / at.h))
        return;
    const Range rows = visibleRange(at.y, at.h, false, inDestination->getHeight());
    const Range columns = visibleRange(at.x, at.w, false, inDestination->getWidth());
    const SourceView source(*this);
    for (int j = rows.begin; j < rows.end; ++j) {
        const int sourceRow = truncated(static_cast<float>(j) * height / at.h);
        uint8_t *row = destinationRow(*inDestination, truncated(at.y + static_cast<float>(j)));
        for (int i = columns.begin; i < columns.end; ++i) {
            const uint8_t *s = source.at(truncated(static_cast<float>(i) * width / at.w), sourceRow);
            blendOne<AM_BlendModes::kNormal>(
                row + static_cast<size_t>(truncated(at.x + static_cast<float>(i))) * 4, s);
        }
    }
}
