#pragma once
// What a ring segment fill can take from the fills before it. A page of knobs fills the same
// rings over and over: every knob of one size has the same track and pointer disc, at another
// whole-pixel place. Two small stores per context, each of a few entries, the least recently used
// one given up first:
// - the cosines and sines of a pair of angles' steps, so the same turn is not computed again;
// - the coverage (AGG's swept scanlines) of a ring whose outline, in the rasterizer's own
//   fixed-point units, is the same as one filled before up to a move by whole pixels. Equal
//   fixed-point outlines make equal cells, so the coverage moved by those pixels is exactly what
//   the rasterizer would sweep; outlines the clip box cuts are never taken or stored.
// Neither holds a colour, a scale or a place in editor units: what they give depends only on what
// they are asked with, so no change of scale, theme or colour can leave them stale.

#include <agg_scanline_p.h>

#include <cstdint>
#include <list>
#include <vector>

namespace AggRendering {

// Cosine and sine of each angle a ring fill visits: the start, the steps between, the end.
struct RingTurn {
    uint32_t startBits = 0, endBits = 0; // the angles asked with (degrees, float bits)
    int steps = 0;
    double startCos = 0, startSin = 0, endCos = 0, endSin = 0;
    std::vector<double> stepCos, stepSin; // steps 1 .. steps - 1
};

// One swept row of stored coverage: spans from firstSpan, x relative to the outline's pixel.
struct StoredRow {
    int y = 0;
    int firstSpan = 0;
    int spanCount = 0;
};
struct StoredSpan {
    int x = 0;
    int len = 0; // as AGG's packed scanline: negative for a run of one cover
    int firstCover = 0;
};

struct RingCoverage {
    std::vector<int32_t> outline; // fixed-point corners moved to the first corner's pixel
    std::vector<StoredRow> rows;
    std::vector<StoredSpan> spans;
    std::vector<uint8_t> covers;
};

// A span handed back to the row renderer, at its place on the surface.
struct PlacedSpan {
    int x = 0;
    int len = 0;
    const uint8_t *covers = nullptr;
};

// A stored row, placed, with the interface of AGG's packed scanline that the row renderer reads.
struct PlacedRow {
    int row = 0;
    const PlacedSpan *first = nullptr;
    unsigned count = 0;
    int y() const { return row; }
    unsigned num_spans() const { return count; }
    const PlacedSpan *begin() const { return first; }
};

class RingCache {
  public:
    static constexpr size_t kTurns = 8;
    static constexpr size_t kCoverages = 8;
    // A coverage larger than this (bytes of covers) is not stored: rings that large are few.
    static constexpr size_t kLargestCovers = 64 * 1024;

    // The turn of the angles (degrees) in inSteps steps, computed on first use.
    const RingTurn &turn(float inStartAngle, float inEndAngle, int inSteps);

    // Looks the closed outline up (x, y of each corner in device pixels, in order); inside the
    // clip box only (x1 <= x <= x2, y1 <= y <= y2, as AGG's clipper passes a vertex untouched).
    // True with the stored coverage and the whole pixels it moves by; false when the outline must
    // be rasterized (then, when it may be stored, mayStore is true and beginStoring/storeRow keep
    // what the sweep gives).
    bool find(const std::vector<double> &inPoints, double inX1, double inY1, double inX2, double inY2,
              const RingCoverage *&outCoverage, int &outDx, int &outDy);
    bool mayStore() const { return myOutlineReady; }
    // The sweep of the outline looked up last, row by row.
    void beginStoring();
    void storeRow(const agg::scanline_p8 &inLine);
    void endStoring();

    // The rows of a coverage placed by (dx, dy) pixels, one at a time.
    template <class Render> void replay(const RingCoverage &inCoverage, int inDx, int inDy, Render &&inRender) {
        for (const StoredRow &row : inCoverage.rows) {
            myPlaced.resize(static_cast<size_t>(row.spanCount));
            for (int k = 0; k < row.spanCount; ++k) {
                const StoredSpan &span = inCoverage.spans[static_cast<size_t>(row.firstSpan + k)];
                myPlaced[static_cast<size_t>(k)] = {span.x + inDx, span.len,
                                                    inCoverage.covers.data() + span.firstCover};
            }
            inRender(PlacedRow{row.y + inDy, myPlaced.data(), static_cast<unsigned>(row.spanCount)});
        }
    }

  private:
    std::list<RingTurn> myTurns;         // most recent first
    std::list<RingCoverage> myCoverages; // most recent first
    // The outline looked up last, moved, and the whole pixels it was moved by.
    std::vector<int32_t> myOutline;
    bool myOutlineReady = false;
    int myDx = 0, myDy = 0;
    RingCoverage *myStoring = nullptr;
    std::vector<PlacedSpan> myPlaced;
};

} // namespace AggRendering
