// The context's surface, frame and scale, its shapes (rectangles, outlines, lines, ring segments)
// and the hand-over to the window. Text is in AggText.cpp, bitmaps in AggImages.cpp.
#include "gui/windows/AggRendering.h"

#include "foundation/AM_STD.h"
#include "gui/draw/AM_Geometry.h"
#include "platform/BlitTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using AggRendering::fillColour;
using AggRendering::kDeviceLimit;
using AggRendering::packedColour;
using AggRendering::PlacedRow;
using AggRendering::Rasterizer;
using AggRendering::RendererBase;
using AggRendering::RingCache;
using AggRendering::RingCoverage;
using AggRendering::RingTurn;

namespace {

bool finitePoint(AM_Point inPoint) {
    return std::isfinite(inPoint.x) && std::isfinite(inPoint.y);
}

// Truncation that stays defined: values past the device limit are pinned to it (no surface comes
// near it, so pinned corners still cut the surface the same way).
int deviceTruncated(double inValue) {
    if (!(inValue > -kDeviceLimit))
        return static_cast<int>(-kDeviceLimit);
    if (!(inValue < kDeviceLimit))
        return static_cast<int>(kDeviceLimit);
    return static_cast<int>(inValue);
}

// The same for the editor-unit steps of snapping, which may sum two pinned values.
double truncatedWide(double inValue) {
    return std::trunc(std::clamp(inValue, -kDeviceLimit * 4096.0, kDeviceLimit * 4096.0));
}

// One swept row of a fill. Fully covered runs of an opaque colour are written as whole pixels
// (AGG's own copy stores byte by byte, most of a fill's time); everything else AGG blends. The
// colour is a copy: a reference could alias the bytes written, so every pixel would reload it.
// The row is AGG's packed scanline or a stored ring row placed again (the same interface).
template <class Line> void renderRow(const Line &inLine, RendererBase &ioRenderer, const agg::rgba8 inColour) {
    const int y = inLine.y();
    uint32_t word = 0;
    std::memcpy(&word, &inColour, sizeof word);
    auto span = inLine.begin();
    for (unsigned n = inLine.num_spans(); n > 0; --n, ++span) {
        const int x = span->x, len = span->len;
        if (len > 0) {
            ioRenderer.blend_solid_hspan(x, y, len, inColour, span->covers);
            continue;
        }
        const int x1 = std::max(x, ioRenderer.xmin()), x2 = std::min(x - len - 1, ioRenderer.xmax());
        if (inColour.a != 255 || *span->covers != agg::cover_full || y < ioRenderer.ymin() ||
            y > ioRenderer.ymax() || x1 > x2) {
            ioRenderer.blend_hline(x, y, x - len - 1, inColour, *span->covers);
            continue;
        }
        agg::int8u *pixel = ioRenderer.ren().row_ptr(y) + static_cast<size_t>(x1) * 4;
        for (int k = x1; k <= x2; ++k, pixel += 4)
            std::memcpy(pixel, &word, sizeof word);
    }
}

// Every row of the rasterized shape in one colour.
void renderSolid(Rasterizer &ioRasterizer, agg::scanline_p8 &ioLine, RendererBase &ioRenderer,
                 const agg::rgba8 inColour) {
    if (!ioRasterizer.rewind_scanlines())
        return;
    ioLine.reset(ioRasterizer.min_x(), ioRasterizer.max_x());
    while (ioRasterizer.sweep_scanline(ioLine))
        renderRow(ioLine, ioRenderer, inColour);
}

// The same, each row also handed to the ring store.
void renderStoring(Rasterizer &ioRasterizer, agg::scanline_p8 &ioLine, RendererBase &ioRenderer,
                   const agg::rgba8 inColour, RingCache &ioRings) {
    if (!ioRasterizer.rewind_scanlines())
        return;
    ioRings.beginStoring();
    ioLine.reset(ioRasterizer.min_x(), ioRasterizer.max_x());
    while (ioRasterizer.sweep_scanline(ioLine)) {
        ioRings.storeRow(ioLine);
        renderRow(ioLine, ioRenderer, inColour);
    }
    ioRings.endStoring();
}

} // namespace

AM_AGG_Context::AM_AGG_Context() : myAgg(std::make_unique<Agg>()) {
    setFontFace("#l_10646.ttf");
}

AM_AGG_Context::AM_AGG_Context(int inWidth, int inHeight) : AM_AGG_Context() {
    setSize(inWidth, inHeight);
}

AM_AGG_Context::~AM_AGG_Context() = default;

// ---- Frame and surface ---------------------------------------------------------------------------

void AM_AGG_Context::beginDraw() {
    const float scale = getScale();
    const float s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    startFrameClip({-getOrigin().x, -getOrigin().y, static_cast<float>(getWidth()) / s,
                    static_cast<float>(getHeight()) / s});
}

void AM_AGG_Context::setSize(int inWidth, int inHeight) {
    startWhiteSurface(inWidth, inHeight);
}

void AM_AGG_Context::setScale(float inScale, int inWidth, int inHeight) {
    AM_Context::setScale(inScale, inWidth, inHeight);
    if (inWidth != 0 && inHeight != 0)
        setSize(inWidth, inHeight);
}

void AM_AGG_Context::setFrame(const AM_Rect &inFrame) {
    myFrame.x = std::isfinite(inFrame.x) ? inFrame.x : 0.0f;
    myFrame.y = std::isfinite(inFrame.y) ? inFrame.y : 0.0f;
    setOrigin(-myFrame.x, -myFrame.y);
    startWhiteSurface(std::isfinite(inFrame.w) ? deviceTruncated(inFrame.w) : 0,
                      std::isfinite(inFrame.h) ? deviceTruncated(inFrame.h) : 0);
}

void AM_AGG_Context::startWhiteSurface(int inWidth, int inHeight) {
    AM_Context::setSize(inWidth, inHeight);
    if (uint8_t *pixels = getBuffer())
        std::memset(pixels, 255, static_cast<size_t>(getWidth()) * static_cast<size_t>(getHeight()) * 4);
    myFrame.w = static_cast<float>(getWidth());
    myFrame.h = static_cast<float>(getHeight());
    beginDraw();
}

void AM_AGG_Context::blit(const AM_Rect &inRect) {
    if (!myWindow) {
        AM_STD::debugLog("Trying to blit an OffscreenContect");
        return;
    }
    if (!getBuffer() || !canDraw() || !rectIsFinite(inRect))
        return;
    const double s = getScale();
    const int left = std::max(deviceTruncated((inRect.x + getOrigin().x) * s), 0);
    const int top = std::max(deviceTruncated((inRect.y + getOrigin().y) * s), 0);
    const int right =
        std::min(deviceTruncated((inRect.x + getOrigin().x) * s) + deviceTruncated(inRect.w * s), getWidth());
    const int bottom = std::min(
        deviceTruncated((inRect.y + getOrigin().y) * s) + deviceTruncated(inRect.h * s), getHeight());
    if (left >= right || top >= bottom)
        return;
    myWindow->blit({getBuffer(), getWidth(), getHeight(), getWidth() * 4}, {left, top, right - left, bottom - top});
}

// ---- Device coordinates ----------------------------------------------------------------------------

bool AM_AGG_Context::canDraw() const {
    const float s = getScale();
    return getBuffer() && std::isfinite(s) && s > 0.0f && std::isfinite(getOrigin().x) &&
           std::isfinite(getOrigin().y);
}

double AM_AGG_Context::deviceX(float inX) const {
    return (static_cast<double>(inX) + getOrigin().x) * getScale();
}

double AM_AGG_Context::deviceY(float inY) const {
    return (static_cast<double>(inY) + getOrigin().y) * getScale();
}

AM_AGG_Context::DeviceBox AM_AGG_Context::deviceClip() const {
    const AM_Rect &c = getClip();
    if (!rectIsFinite(c))
        return {0, 0, 0, 0};
    const float s = getScale();
    const AM_Point o = getOrigin();
    // In float, as the software context computes it, so both contexts clip the same pixels.
    DeviceBox box{deviceTruncated((c.x + o.x) * s), deviceTruncated((c.y + o.y) * s),
                  deviceTruncated((c.x + o.x + c.w) * s), deviceTruncated((c.y + o.y + c.h) * s)};
    box.x1 = std::max(box.x1, 0);
    box.y1 = std::max(box.y1, 0);
    box.x2 = std::min(box.x2, getWidth());
    box.y2 = std::min(box.y2, getHeight());
    return box;
}

AM_AGG_Context::DeviceBox AM_AGG_Context::snap(const AM_Rect &inRect) const {
    // As the software context: corners truncated after the origin, then scaled (in float).
    const float s = getScale();
    const double left = truncatedWide(static_cast<double>(inRect.x + getOrigin().x));
    const double top = truncatedWide(static_cast<double>(inRect.y + getOrigin().y));
    const double right = truncatedWide(inRect.w) + left, bottom = truncatedWide(inRect.h) + top;
    return {deviceTruncated(static_cast<float>(left) * s), deviceTruncated(static_cast<float>(top) * s),
            deviceTruncated(static_cast<float>(right) * s), deviceTruncated(static_cast<float>(bottom) * s)};
}

bool AM_AGG_Context::beginDrawing(DeviceBox &outClip) {
    outClip = deviceClip();
    return myAgg->begin(*this, outClip.x1, outClip.y1, outClip.x2, outClip.y2);
}

// ---- Rectangles ------------------------------------------------------------------------------------

void AM_AGG_Context::strokeRect(const AM_Rect &inRect) {
    DeviceBox clip;
    if (!canDraw() || !rectIsFinite(inRect) || !beginDrawing(clip))
        return;
    // AGG's primitive rectangle, with each side drawn only when it has pixels (AGG would swap the
    // ends of an empty one).
    const DeviceBox r = snap(inRect);
    const agg::rgba8 colour = packedColour(*this);
    RendererBase &ren = myAgg->renderer;
    if (r.x1 <= r.x2 - 1)
        ren.blend_hline(r.x1, r.y1, r.x2 - 1, colour, agg::cover_full);
    if (r.y1 <= r.y2 - 1)
        ren.blend_vline(r.x2, r.y1, r.y2 - 1, colour, agg::cover_full);
    if (r.x1 + 1 <= r.x2)
        ren.blend_hline(r.x1 + 1, r.y2, r.x2, colour, agg::cover_full);
    if (r.y1 + 1 <= r.y2)
        ren.blend_vline(r.x1, r.y1 + 1, r.y2, colour, agg::cover_full);
}

void AM_AGG_Context::fillRectBlended(const AM_Rect &inRect) {
    DeviceBox clip;
    if (!canDraw() || !rectIsFinite(inRect) || !beginDrawing(clip))
        return;
    const DeviceBox r = snap(inRect);
    const agg::rgba8 colour = packedColour(*this);
    if (colour.a != 255) {
        if (!r.empty())
            myAgg->renderer.blend_bar(r.x1, r.y1, r.x2 - 1, r.y2 - 1, colour, agg::cover_full);
        return;
    }
    // Opaque: the same pixels set, one row built and copied into every row.
    const int x1 = std::max(r.x1, clip.x1), x2 = std::min(r.x2, clip.x2);
    const int y1 = std::max(r.y1, clip.y1), y2 = std::min(r.y2, clip.y2);
    if (x1 >= x2 || y1 >= y2)
        return;
    std::vector<agg::rgba8> &row = myAgg->rowScratch;
    row.assign(static_cast<size_t>(x2 - x1), colour);
    static_assert(sizeof(agg::rgba8) == 4);
    for (int y = y1; y < y2; ++y)
        std::memcpy(getBuffer() + (static_cast<size_t>(y) * getWidth() + x1) * 4, row.data(), row.size() * 4);
}

// ---- Polygons, lines, ring segments ----------------------------------------------------------------

bool AM_AGG_Context::addPolygon(const AM_Point *inPoints, int inCount, bool inClosed) {
    if (!canDraw() || !inPoints || inCount < 2)
        return false;
    for (int k = 0; k < inCount; ++k)
        if (!finitePoint(inPoints[k]))
            return false;
    DeviceBox clip;
    if (!beginDrawing(clip))
        return false;
    agg::path_storage &path = myAgg->path;
    path.move_to(deviceX(inPoints[0].x), deviceY(inPoints[0].y));
    for (int k = 1; k < inCount; ++k)
        path.line_to(deviceX(inPoints[k].x), deviceY(inPoints[k].y));
    if (inClosed)
        path.close_polygon();
    return true;
}

void AM_AGG_Context::fillScaled(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint) {
    if (!inPaint || !addPolygon(inPoints, inCount, true))
        return;
    Rasterizer &ras = myAgg->rasterizer;
    // Even-odd, as fills always were; the paint is taken once per device row, at the row's place
    // in the polygon's device height.
    ras.filling_rule(agg::fill_even_odd);
    ras.add_path(myAgg->path);
    if (!ras.rewind_scanlines())
        return;
    double top = deviceY(inPoints[0].y), bottom = top;
    for (int k = 1; k < inCount; ++k) {
        const double y = deviceY(inPoints[k].y);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    const auto *solid = dynamic_cast<const AM_SolidPaint *>(inPaint);
    const agg::rgba8 solidColour = solid ? fillColour(solid->colour) : agg::rgba8();
    agg::scanline_p8 &line = myAgg->packedScanline;
    line.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(line)) {
        const float t = bottom > top ? static_cast<float>((line.y() - top) / (bottom - top)) : 0.0f;
        renderRow(line, myAgg->renderer, solid ? solidColour : fillColour(inPaint->colourAt(t)));
    }
}

void AM_AGG_Context::fillPolygon(const AM_Point *inPoints, int inCount) {
    if (!getPaint()) {
        AM_STD::debugLog("PaintColour is NULL\n");
        return;
    }
    fillScaled(inPoints, inCount, getPaint());
}

void AM_AGG_Context::fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint) {
    fillScaled(inPoints, inCount, inPaint);
}

void AM_AGG_Context::strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) {
    if (!std::isfinite(inWidth) || !(inWidth > 0.0f) || !addPolygon(inPoints, inCount, inClosed))
        return;
    // The stroke generator is the context's own, so its vertex stores are reused.
    myAgg->stroke.width(static_cast<double>(inWidth) * getScale());
    myAgg->rasterizer.add_path(myAgg->stroke);
    renderSolid(myAgg->rasterizer, myAgg->packedScanline, myAgg->renderer, packedColour(*this));
}

void AM_AGG_Context::drawLine(AM_Point inFrom, AM_Point inTo, float inWidth) {
    const AM_Point points[2] = {inFrom, inTo};
    strokePolygon(points, 2, inWidth, false);
}

void AM_AGG_Context::fillRingSegment(AM_Point inCentre, float inInnerRadius, float inOuterRadius,
                                     float inStartAngle, float inEndAngle) {
    if (!canDraw() || !finitePoint(inCentre) || !std::isfinite(inInnerRadius) || !std::isfinite(inOuterRadius) ||
        !std::isfinite(inStartAngle) || !std::isfinite(inEndAngle))
        return;
    // One step per 2 degrees, from the start towards the end; under 2 degrees the quadrilateral.
    const double span = std::fabs(static_cast<double>(inStartAngle) - inEndAngle);
    if (span > 36000.0)
        return; // a hundred turns: no ring the editor draws
    const int steps = static_cast<int>(span * 0.5);
    const double s = getScale();
    const double cx = deviceX(inCentre.x), cy = deviceY(inCentre.y);
    const double r1 = inInnerRadius * s, r2 = inOuterRadius * s;
    DeviceBox clip;
    if (!beginDrawing(clip))
        return;
    // The cosines and sines of the same angles come from the ring store (knobs repeat them).
    RingCache &rings = myAgg->rings;
    const RingTurn &turn = rings.turn(inStartAngle, inEndAngle, steps);
    // The outline's corners, first the inner start, out, along the outer arc, in, back along the
    // inner arc; closed.
    std::vector<double> &points = myAgg->ringPoints;
    // Four corners, and two between for each step after the first.
    points.resize(static_cast<size_t>(8 + 4 * std::max(steps - 1, 0)));
    double *point = points.data();
    auto at = [&](double inCos, double inSin, double inRadius) {
        *point++ = cx + inCos * inRadius;
        *point++ = cy - inSin * inRadius;
    };
    at(turn.startCos, turn.startSin, r1);
    at(turn.startCos, turn.startSin, r2);
    for (int k = 1; k < steps; ++k)
        at(turn.stepCos[k - 1], turn.stepSin[k - 1], r2);
    at(turn.endCos, turn.endSin, r2);
    at(turn.endCos, turn.endSin, r1);
    for (int k = steps - 1; k >= 1; --k)
        at(turn.stepCos[k - 1], turn.stepSin[k - 1], r1);
    // The same outline filled before, whole pixels away: its coverage again.
    const RingCoverage *stored = nullptr;
    int dx = 0, dy = 0;
    const agg::rgba8 colour = packedColour(*this);
    if (rings.find(points, clip.x1, clip.y1, clip.x2, clip.y2, stored, dx, dy)) {
        rings.replay(*stored, dx, dy, [&](const PlacedRow &inRow) { renderRow(inRow, myAgg->renderer, colour); });
        return;
    }
    agg::path_storage &path = myAgg->path;
    path.move_to(points[0], points[1]);
    for (size_t k = 2; k < points.size(); k += 2)
        path.line_to(points[k], points[k + 1]);
    path.close_polygon();
    myAgg->rasterizer.add_path(path);
    if (rings.mayStore())
        renderStoring(myAgg->rasterizer, myAgg->packedScanline, myAgg->renderer, colour, rings);
    else
        renderSolid(myAgg->rasterizer, myAgg->packedScanline, myAgg->renderer, colour);
}
