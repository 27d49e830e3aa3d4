/*
 * Keeps two lists for ring fills, most recently used first: the sines and cosines of a turn, and
 * the coverage spans of a rasterized outline. After a miss in find, beginStoring, storeRow for the
 * scanlines and endStoring record the result for later outlines of the same shape. The outline and
 * its pixel offset pass from find to the storing calls through members, so another find must not
 * come between them.
 */
#include "gui/windows/AggRingCache.h"

#include <agg_basics.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace AggRendering {

namespace {

constexpr double kSubpixel = static_cast<double>(agg::poly_subpixel_scale);

// Comparing bits lets a NaN angle match itself, while 0 and -0 get separate entries.
uint32_t bitsOf(float inValue) {
    uint32_t bits = 0;
    std::memcpy(&bits, &inValue, sizeof bits);
    return bits;
}

// Moves the entry to the front of its list, the most recently used.
template <class T> T &toFront(std::list<T> &ioList, typename std::list<T>::iterator inAt) {
    ioList.splice(ioList.begin(), ioList, inAt);
    return ioList.front();
}

// A fresh entry at the front: the least recently used one given up (its stores kept) when full.
template <class T> T &freshFront(std::list<T> &ioList, size_t inCapacity) {
    // A recycled entry still holds its old contents, so the caller must overwrite them all.
    if (ioList.size() < inCapacity)
        ioList.emplace_front();
    else
        ioList.splice(ioList.begin(), ioList, std::prev(ioList.end()));
    return ioList.front();
}

} // namespace

const RingTurn &RingCache::turn(float inStartAngle, float inEndAngle, int inSteps) {
    const uint32_t start = bitsOf(inStartAngle), end = bitsOf(inEndAngle);
    for (auto it = myTurns.begin(); it != myTurns.end(); ++it)
        if (it->startBits == start && it->endBits == end && it->steps == inSteps)
            return toFront(myTurns, it);
    RingTurn &turn = freshFront(myTurns, kTurns);
    turn.startBits = start;
    turn.endBits = end;
    turn.steps = inSteps;
    // The angles exactly as the fill computes them, so a stored turn gives the same vertices.
    const double a0 = inStartAngle * std::numbers::pi / 180.0, a1 = inEndAngle * std::numbers::pi / 180.0;
    const double step = inSteps > 0 ? (a1 - a0) / inSteps : 0.0;
    turn.startCos = std::cos(a0);
    turn.startSin = std::sin(a0);
    turn.endCos = std::cos(a1);
    turn.endSin = std::sin(a1);
    turn.stepCos.clear();
    turn.stepSin.clear();
    // Inner vertices only, as both ends are stored apart: 0 to 90 degrees in 3 steps keeps 30 and
    // 60 here.
    for (int k = 1; k < inSteps; ++k) {
        const double angle = a0 + step * k;
        turn.stepCos.push_back(std::cos(angle));
        turn.stepSin.push_back(std::sin(angle));
    }
    return turn;
}

bool RingCache::find(const std::vector<double> &inPoints, double inX1, double inY1, double inX2, double inY2,
                     const RingCoverage *&outCoverage, int &outDx, int &outDy) {
    myOutlineReady = false;
    const size_t count = inPoints.size() & ~size_t(1);
    if (count == 0)
        return false;
    // Coverage cut by the clip box would be wrong elsewhere, so only outlines wholly inside
    // qualify; the negated test also turns away NaN.
    for (size_t k = 0; k < count; k += 2) {
        const double x = inPoints[k], y = inPoints[k + 1];
        if (!(x >= inX1 && x <= inX2 && y >= inY1 && y <= inY2))
            return false;
    }
    // The fixed-point units the rasterizer takes (its double-clipping conversion), moved to the
    // first corner's whole pixel.
    myOutline.resize(count);
    const int x0 = agg::iround(inPoints[0] * kSubpixel), y0 = agg::iround(inPoints[1] * kSubpixel);
    // The shift rounds down, so the remainder is never negative: x = -0.5 is -128 units, giving
    // pixel -1 and remainder 128.
    myDx = x0 >> agg::poly_subpixel_shift;
    myDy = y0 >> agg::poly_subpixel_shift;
    const int moveX = myDx * agg::poly_subpixel_scale, moveY = myDy * agg::poly_subpixel_scale;
    for (size_t k = 0; k < count; k += 2) {
        myOutline[k] = agg::iround(inPoints[k] * kSubpixel) - moveX;
        myOutline[k + 1] = agg::iround(inPoints[k + 1] * kSubpixel) - moveY;
    }
    for (auto it = myCoverages.begin(); it != myCoverages.end(); ++it)
        if (it->outline == myOutline) {
            outCoverage = &toFront(myCoverages, it);
            outDx = myDx;
            outDy = myDy;
            return true;
        }
    myOutlineReady = true;
    return false;
}

void RingCache::beginStoring() {
    myStoring = nullptr;
    if (!myOutlineReady)
        return;
    RingCoverage &coverage = freshFront(myCoverages, kCoverages);
    // The swap hands over the outline without copying and leaves the recycled entry's storage for
    // the next find.
    coverage.outline.swap(myOutline);
    coverage.rows.clear();
    coverage.spans.clear();
    coverage.covers.clear();
    myStoring = &coverage;
}

void RingCache::storeRow(const agg::scanline_p8 &inLine) {
    if (!myStoring)
        return;
    RingCoverage &coverage = *myStoring;
    StoredRow row;
    row.y = inLine.y() - myDy;
    row.firstSpan = static_cast<int>(coverage.spans.size());
    row.spanCount = static_cast<int>(inLine.num_spans());
    auto span = inLine.begin();
    for (unsigned n = inLine.num_spans(); n > 0; --n, ++span) {
        // A negative length marks a solid run with one shared cover: -12 stores one cover, 12
        // stores twelve.
        const int count = span->len > 0 ? span->len : 1;
        coverage.spans.push_back({span->x - myDx, span->len, static_cast<int>(coverage.covers.size())});
        coverage.covers.insert(coverage.covers.end(), span->covers, span->covers + count);
    }
    coverage.rows.push_back(row);
    // The entry being filled is still at the front, so popping drops it, and clearing the pointer
    // makes later rows no-ops.
    if (coverage.covers.size() > kLargestCovers) {
        myCoverages.pop_front(); // too large to keep
        myStoring = nullptr;
    }
}

void RingCache::endStoring() {
    myStoring = nullptr;
    myOutlineReady = false;
}

} // namespace AggRendering
