// Drawing of the envelope editor: background and loop bar, grid, the other envelopes shaded, the
// shown envelope, its points, the phase pointer and the mode buttons.

#include "gui/AM_Colour.h"
#include "gui/AM_ControlFrame.h"
#include "gui/AM_Graphic.h"
#include "gui/draw/AM_Context.h"
#include "gui/editors/AM_View_MultiStage.h"

#include <algorithm>
#include <cstdio>

namespace {
// Paints the envelope editor in a single pass of draw(), back to front and clipped to the
// control's bounds, so a later layer covers an earlier one. Times and values reach the screen
// through timeToX and valueToY, which keeps curves, dots, loop marks and phase line aligned at
// whatever zoom is set. The envelopes are only read here; what the pass stores in the editor is
// the button rectangles. The enumerators below serve as slot numbers for getColour, and a layer
// whose colour is missing is left out or falls back to another colour.
enum MultiStageDrawColour : int {
    kMultiStageDrawBackground,
    kMultiStageDrawBorder,
    kMultiStageDrawDot,
    kMultiStageDrawLine,
    kMultiStageDrawText,
    kMultiStageDrawSelectDot,
    kMultiStageDrawGrid,
    kMultiStageDrawSelectLoop,
    kMultiStageDrawLoopRegion,
    kMultiStageDrawShadeEnv,
    kMultiStageDrawLoopPoint,
    kMultiStageDrawPhaseLine,
    kMultiStageDrawOffLine
};

// The size tests are negated so that a width or height that is not a number is refused too.
// drawBackground relies on empty rectangles being skipped here.
void fill(AM_Context *inContext, AM_Colour *inColour, const AM_Rect &inRect) {
    if (!inColour || !(inRect.w > 0.0f) || !(inRect.h > 0.0f))
        return;
    inContext->setPaint(inColour);
    inContext->fillRectBlended(inRect);
}
} // namespace

void AM_View_MultiStage::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    // Every path from here on has to reach popClip at the end, so do not return early in between.
    inContext->pushClip();
    inContext->intersectClip(myGeometry.getBounds());
    // The inactive buttons go down before the background and the active one after the frame, so
    // the active one ends up above both. drawModeButton uses the mode as an index into three
    // rectangles, so myEditMode must stay within 0..2.
    for (int mode = 0; mode < 3; ++mode)
        if (mode != myEditMode)
            drawModeButton(inContext, mode);
    if (getColour(kMultiStageDrawBackground))
        drawBackground(inContext);
    drawPointer(inContext);
    drawControlFrame(inContext, myGeometry.getBounds(), nullptr, getColour(kMultiStageDrawBorder));
    drawModeButton(inContext, myEditMode);
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds());
    drawGrid(inContext);
    // The other envelopes come before the shown one, so its line stays readable where they cross.
    for (int e = 0; e < kEnvelopes; ++e)
        if (e != myShown && portBound(e) && myUsed[e])
            drawEnvelope(inContext, e, getColour(kMultiStageDrawShadeEnv),
                         getColour(kMultiStageDrawShadeEnv));
    AM_Colour *line = getColour(kMultiStageDrawLine);
    // An unused shown envelope is still drawn, in the "off" colour if one is set and otherwise in
    // the normal line colour.
    AM_Colour *shownColour =
        myUsed[myShown] || !getColour(kMultiStageDrawOffLine) ? line : getColour(kMultiStageDrawOffLine);
    drawEnvelope(inContext, myShown, shownColour, getColour(kMultiStageDrawSelectDot));
    drawPoints(inContext);
    inContext->popClip();
}

void AM_View_MultiStage::drawModeButton(AM_Context *inContext, int inMode) {
    AM_Graphic *graphic = mySlots.getGraphic(1 + inMode);
    if (!graphic) {
        // Emptying the rectangle keeps no stale button area when the graphic is gone.
        myButtons[inMode] = {};
        return;
    }
    const float w = graphic->getWidth(), h = graphic->getHeight();
    // Each button is offset by its own width, so the three only sit side by side when their
    // graphics are equally wide: at 20 pixels wide, mode 2 starts 50 pixels from the left edge.
    myButtons[inMode] = {myGeometry.getBounds().x + 10.0f + float(inMode) * w,
                         myGeometry.getBounds().y + myGeometry.getBounds().h - h - 3.0f, w, h};
    graphic->drawDefault(inContext, myButtons[inMode]);
}

void AM_View_MultiStage::drawBackground(AM_Context *inContext) {
    AM_Colour *background = getColour(kMultiStageDrawBackground);
    AM_Colour *grid = getColour(kMultiStageDrawGrid);
    const MultiStageEnv &env = myEnv[myShown];
    const float left = myGeometry.getBounds().x, top = myGeometry.getBounds().y,
                right = myGeometry.getBounds().x + myGeometry.getBounds().w;
    if (AM_Colour *region = getColour(kMultiStageDrawLoopRegion)) {
        const bool dragging = myDragItem == kDragLoopStart || myDragItem == kDragLoopEnd;
        AM_Colour *loop =
            dragging && getColour(kMultiStageDrawSelectLoop) ? getColour(kMultiStageDrawSelectLoop) : region;
        const float startX = timeToX(env.points[env.loopStart].time);
        // A loop on a single point has no width, so a downward triangle marks it. It reaches 8
        // pixels to either side, hence the same margin in the visibility test.
        if (env.loopStart == env.loopEnd) {
            fill(inContext, background, {left, top, myGeometry.getBounds().w, 12.0f});
            if (startX >= left - 8.0f && startX <= right + 8.0f) {
                const AM_Point marker[3] = {
                    {startX - 8.0f, top + 2.0f}, {startX, top + 11.0f}, {startX + 8.0f, top + 2.0f}};
                inContext->setPaint(loop);
                inContext->fillPolygon(marker, 3);
            }
        } else {
            const float endX = timeToX(env.points[env.loopEnd].time);
            // Clamping keeps a partly visible loop inside the bar. With the bar from 0 to 200 and
            // a loop from -30 to 90, the left fill is empty and skipped, the loop covers 0 to 90
            // and the background the remaining 110.
            const float from = std::clamp(startX, left, right), to = std::clamp(endX, left, right);
            fill(inContext, background, {left, top, from - left, 12.0f});
            fill(inContext, loop, {from, top, std::max(2.0f, to - from), 12.0f});
            fill(inContext, background, {to, top, right - to, 12.0f});
        }
    } else {
        fill(inContext, background, myGeometry.getBounds());
    }
    if (grid) {
        inContext->setPaint(grid);
        inContext->drawLine({left + 1.5f, top + 11.5f}, {right - 0.5f, top + 11.5f}, 0.5f);
    }
    fill(inContext, background,
         {left, top + 12.0f, myGeometry.getBounds().w, myGeometry.getBounds().h - 12.0f});
    if (grid) {
        inContext->setPaint(grid);
        const float y = top + myGeometry.getBounds().h - 15.5f;
        inContext->drawLine({left + 1.5f, y}, {right - 0.5f, y}, 0.5f);
    }
}

// The playing position while the envelope runs (the meter reads -1 while idle).
void AM_View_MultiStage::drawPointer(AM_Context *inContext) {
    AM_Colour *colour = getColour(kMultiStageDrawPhaseLine);
    // The negated comparison also rejects a phase that is not a number.
    if (myPointerMode == 0 || !colour || !(myLastPhase >= 0.0f))
        return;
    const AM_Rect plot = plotRect();
    // Truncating and adding a half centres the one-pixel line on a pixel column: 103.7 becomes
    // 103.5.
    const float x = float(int(timeToX(myLastPhase))) + 0.5f;
    inContext->setPaint(colour);
    inContext->drawLine({x, plot.y + 1.5f}, {x, plot.y + myGeometry.getBounds().h - 31.0f}, 1.0f);
}

void AM_View_MultiStage::drawGrid(AM_Context *inContext) {
    AM_Colour *grid = getColour(kMultiStageDrawGrid);
    AM_Colour *text = getColour(kMultiStageDrawText);
    const AM_Rect plot = plotRect();
    inContext->setFontSize(9.0f);
    const int first = int(myStart), last = int(myStart + mySpan);
    // The step doubles until at most 24 label intervals remain. A span of 100 from time 0 tries 1,
    // 2 and 4 (25 intervals, still too many) and settles on 8, which labels times 0, 8, 16 as 1,
    // 9, 17.
    int labelStep = 1;
    while ((last - first) / labelStep > 24)
        labelStep *= 2;
    for (int i = first; i <= last; ++i) {
        const float x = timeToX(float(i));
        const bool labelled = i % labelStep == 0;
        if (grid) {
            inContext->setPaint(grid);
            inContext->drawLine({x + 0.5f, plot.y + plot.h}, {x + 0.5f, labelled ? plot.y - 12.0f : plot.y},
                                0.5f);
        }
        if (labelled && text && x <= plot.x + plot.w - 16.0f) {
            char label[16];
            std::snprintf(label, sizeof label, "%d", i + 1);
            inContext->setPaint(text);
            inContext->drawText(label, {x + 3.5f, plot.y - 12.0f, 32.0f, 12.0f}, 0, 1);
        }
    }
}

void AM_View_MultiStage::drawEnvelope(AM_Context *inContext, int inIndex, AM_Colour *inColour,
                                      AM_Colour *inBentColour) {
    if (!inColour)
        return;
    const MultiStageEnv &env = myEnv[inIndex];
    // Segment i joins points i and i + 1, so the loop stops before endPoint; an envelope with
    // endPoint 0 draws no line.
    for (int i = 0; i < env.endPoint; ++i) {
        inContext->setPaint(inIndex == myShown && i == myBent && inBentColour ? inBentColour : inColour);
        drawSegment(inContext, env, i);
    }
}

// Twenty straight pieces of the segment's curve, computed on screen (the corners map onto each
// other, so it is the curve the envelope module plays), stroked as one path: a back end sets up
// its rasterizer once per segment instead of once per piece.
void AM_View_MultiStage::drawSegment(AM_Context *inContext, const MultiStageEnv &inEnv, int inSegment) {
    const AM_Rect plot = plotRect();
    const StagePoint &from = inEnv.points[inSegment];
    const StagePoint &to = inEnv.points[inSegment + 1];
    const float x0 = timeToX(from.time), x1 = timeToX(to.time);
    if (x1 < plot.x || x0 > plot.x + plot.w)
        return;
    // The bend values come from the segment's starting point; the end point only supplies a
    // position.
    const StagePoint a{x0, valueToY(from.value), from.sCurve, from.curve};
    const StagePoint b{x1, valueToY(to.value), 0.0f, 0.0f};
    SegmentCurve c;
    computeSegmentCurve(&a, &b, &c);
    AM_Point path[21];
    path[0] = {c.x0 + 0.5f, c.y0 + 0.5f};
    for (int k = 1; k <= 20; ++k) {
        const float t = 0.05f * float(k);
        path[k] = {((c.ax * t + c.bx) * t + c.cx) * t + c.x0 + 0.5f,
                   ((c.ay * t + c.by) * t + c.cy) * t + c.y0 + 0.5f};
    }
    inContext->strokePolygon(path, 21, 1.0f, false);
}

// Unlike the segments, the points include endPoint itself. The 5-pixel margin keeps dots that are
// only partly outside the plot, and selection takes precedence over the loop colour.
void AM_View_MultiStage::drawPoints(AM_Context *inContext) {
    const AM_Rect plot = plotRect();
    const MultiStageEnv &env = myEnv[myShown];
    for (int k = 0; k <= env.endPoint; ++k) {
        const float x = timeToX(env.points[k].time), y = valueToY(env.points[k].value);
        if (x < plot.x - 5.0f || x > plot.x + plot.w + 5.0f || y < plot.y - 5.0f ||
            y > plot.y + plot.h + 5.0f)
            continue;
        AM_Colour *colour = k == mySelected                          ? getColour(kMultiStageDrawSelectDot)
                            : k == env.loopStart || k == env.loopEnd ? getColour(kMultiStageDrawLoopPoint)
                                                                     : getColour(kMultiStageDrawDot);
        fill(inContext, colour, {x - 2.0f, y - 2.0f, 5.0f, 5.0f});
    }
}
