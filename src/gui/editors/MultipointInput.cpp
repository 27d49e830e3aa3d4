// The wavetable editor's mouse (points in the curve modes, painting in table mode), its two
// context menus and their commands.
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/editors/AM_View_Multipoint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each value reaches a menu item through AM_Menu::ownCode and comes back as the command in
// ownCommand. One id serves an entry whose text changes with the selection, such as "all smooth"
// and "smooth selected".
enum MultipointInputCommand {
    kMultipointInputCopyWaveSet = 32,
    kMultipointInputPasteWaveSet = 33,
    kMultipointInputInsertPoint = 35,
    kMultipointInputRemovePoint = 36,
    kMultipointInputSmooth = 40,
    kMultipointInputLinear = 41,
    kMultipointInputPeaks = 42,
    kMultipointInputDistribute = 45,
    kMultipointInputClearOrLineUp = 46,
    kMultipointInputBlur = 50,
    kMultipointInputSharpen = 51,
    kMultipointInputMaximize = 52,
};

// Both menus end alike: a separator, copying the wave set and, once one was copied, pasting it;
// then the menu runs.
void runWithWaveSetItems(AM_ViewMan &ioViewMan, const char *inPasteName) {
    // The items are appended to the menu the caller has opened, so begin and the caller's own
    // entries must come first.
    ioViewMan.getMenus().addSeparator();
    ioViewMan.getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputCopyWaveSet), "copy waveset", 0, 0,
                                 nullptr);
    if (AM_View_Multipoint::hasCopiedWaveSet())
        ioViewMan.getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputPasteWaveSet), inPasteName, 0, 0,
                                     nullptr);
    ioViewMan.runPopupMenu(0);
}

} // namespace

// ---- Mouse -------------------------------------------------------------------------------------

bool AM_View_Multipoint::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // The press point starts the deltas that curveDrag takes. Drag kind and tracking are reset so
    // that nothing of the previous gesture carries over into this one.
    myLast[0] = inX;
    myLast[1] = inY;
    myDragKind = 0;
    myTracking = false;
    if (myMode == kTable) {
        // The menu press returns with myTracking still false, so a drag or release that follows it
        // changes nothing.
        if (inModifiers & AM_Modifier::kSecondary) {
            openTableMenu(inX, inY);
            return false;
        }
        // Tracking starts even when the press lies outside the plot: tablePress then paints
        // nothing, and painting begins once the drag enters the plot.
        tablePress(inX, inY, inModifiers);
        myTracking = true;
        return true;
    }
    myTracking = curvePress(inX, inY, inModifiers);
    return myTracking;
}

// Decides what a press in a curve mode starts and returns true only if a drag follows. That drag
// is either a rubber band from an empty spot or a change of the selected points; the secondary
// button and Shift on a point finish at once.
bool AM_View_Multipoint::curvePress(float inX, float inY, uint32_t inModifiers) {
    const AM_Rect plot = plotRect();
    const int hit = hitTestPoint(inX, inY);
    const int count = getPointCount();
    if (inModifiers & AM_Modifier::kSecondary) {
        // Point 0 is fixed at x = 0 and cannot be removed, hence hit > 0; a wave also keeps at
        // least kMinPoints points.
        if ((inModifiers & AM_Modifier::kAlt) && hit > 0 && count > kMinPoints) {
            removePoint(hit);
            sendCurve();
        } else if ((inModifiers & AM_Modifier::kAlt) && hit < 0 && count < kCurvePoints) {
            // Converts to curve units: x runs 0 to 1 across the plot, y from -1 at the top to +1
            // at the bottom. A press a quarter of the way down gives 0.25 * 2 - 1 = -0.5.
            insertPoint((inX - plot.x) / plot.w, (inY - plot.y) / plot.h * 2.0f - 1.0f);
            sendCurve();
            tellClient(-1);
        } else {
            openCurveMenu(inX, inY, hit);
        }
        return false;
    }
    if (hit < 0) {
        // With Shift the old selection stays, and since mouseUp only adds the points inside the
        // band, the band extends it.
        if (!(inModifiers & AM_Modifier::kShift))
            clearSelection();
        myRubberBand = true;
        // myLimit has two uses: here it is the rubber band, and in a point drag it is the area the
        // mouse position is clamped to.
        myLimit = {inX, inY, 0, 0};
        invalidate();
        return true;
    }
    if (inModifiers & AM_Modifier::kShift) {
        selectPoint(hit, !isSelected(hit));
        invalidate();
        return false;
    }
    // A press on a point that is already selected leaves the selection alone, so a whole group can
    // be dragged by one of its members.
    if (!isSelected(hit)) {
        clearSelection();
        selectPoint(hit, true);
    }
    // Bit 0 (Control) drags the arriving shape, bit 1 (Alt) the leaving shape, both together drag
    // both; 0 moves the points.
    myDragKind =
        ((inModifiers & AM_Modifier::kControl) ? 1 : 0) | ((inModifiers & AM_Modifier::kAlt) ? 2 : 0);
    // The motion every selected point can take without leaving the field.
    float dxLo = -1.0f, dxHi = 1.0f, dyLo = -2.0f, dyHi = 2.0f;
    const CurveOscCurveSet &c = getCurve();
    for (int i = 0; i < count; ++i) {
        if (!isSelected(i))
            continue;
        const float x = i == 0 ? 0.0f : c.pointX[myWave][i];
        const float y = c.pointY[myWave][i];
        // Point 0 moves only vertically, so it must not restrict the group to the left; its limit
        // to the right is 1, which is the starting value anyway.
        if (i > 0)
            dxLo = std::max(dxLo, -x);
        // Each selected point narrows the range, so the tightest one wins. Points at x = 0.25 and
        // 0.75 leave dxLo = -0.25 and dxHi = 0.25.
        dxHi = std::min(dxHi, 1.0f - x);
        dyLo = std::max(dyLo, -(y + 1.0f));
        dyHi = std::min(dyHi, 1.0f - y);
    }
    // The allowed motion becomes a rectangle of mouse positions around the press. With a plot 200
    // wide and -0.25 to 0.25, it starts 50 left of the press and is 100 wide. Heights are halved
    // because y spans 2 units.
    myLimit = {inX + plot.w * dxLo, inY + dyLo * plot.h / 2.0f, (dxHi - dxLo) * plot.w,
               (dyHi - dyLo) * plot.h / 2.0f};
    invalidate();
    return true;
}

// The modifiers held during the drag are not looked at: the press has fixed the kind of drag in
// myDragKind or myPaintKind.
void AM_View_Multipoint::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (!myTracking)
        return;
    if (myMode == kTable) {
        tableDrag(inX, inY);
        return;
    }
    curveDrag(inX, inY);
}

void AM_View_Multipoint::curveDrag(float inX, float inY) {
    if (myRubberBand) {
        // The band is built from the fixed press point, in whichever direction the mouse went, and
        // grown by 1 on every side. From (10, 10) to (4, 30) it is {3, 9, 8, 22}; without motion
        // it is still 2 by 2.
        myLimit = {std::min(inX, myInput.getMouseDownPoint()[0]) - 1,
                   std::min(inY, myInput.getMouseDownPoint()[1]) - 1,
                   std::fabs(inX - myInput.getMouseDownPoint()[0]) + 2,
                   std::fabs(inY - myInput.getMouseDownPoint()[1]) + 2};
        invalidate();
        return;
    }
    const AM_Rect plot = plotRect();
    const int count = getPointCount();
    CurveOscCurveSet &c = *myCurve;
    // Shape drags use the vertical motion alone: 50 units down add 0.5. They bypass myLimit, as
    // each shape is clamped to -1..1 by itself.
    if (myDragKind != 0) {
        const float dy = inY - myLast[1];
        myLast[0] = inX;
        myLast[1] = inY;
        for (int i = 0; i < count; ++i) {
            if (!isSelected(i))
                continue;
            if (myDragKind & 1)
                c.curveIn[myWave][i] = std::clamp(c.curveIn[myWave][i] + 0.01f * dy, -1.0f, 1.0f);
            if (myDragKind & 2)
                c.curveOut[myWave][i] = std::clamp(c.curveOut[myWave][i] + 0.01f * dy, -1.0f, 1.0f);
        }
        sendCurve();
        return;
    }
    // Clamping the mouse rather than the single points keeps their distances when the group meets
    // an edge. myLast takes the clamped position, so motion beyond the limit is not stored up and
    // the points follow again as soon as the mouse returns.
    const float mx = std::clamp(inX, myLimit.x, myLimit.x + myLimit.w);
    const float my = std::clamp(inY, myLimit.y, myLimit.y + myLimit.h);
    const float dx = mx - myLast[0];
    const float dy = my - myLast[1];
    myLast[0] = mx;
    myLast[1] = my;
    // Each selected point moves once, lowest first, even where a swap moved it past another.
    bool done[kCurvePoints] = {};
    // The search restarts at 0 after each move because swaps change the indices. Each round marks
    // one more point as done, which ends the loop.
    while (true) {
        int i = 0;
        while (i < count && !(isSelected(i) && !done[i]))
            ++i;
        if (i >= count)
            break;
        float x = c.pointX[myWave][i];
        if (i > 0)
            x += dx / plot.w;
        c.pointY[myWave][i] = std::clamp(c.pointY[myWave][i] + dy * 2.0f / plot.h, -1.0f, 1.0f);
        // Points must stay sorted by x, so a point that passes its neighbour is swapped upwards.
        // With points 1 and 2 selected at 0.2 and 0.3 and a step of 0.2, the first goes to 0.4 and
        // index 2; the other, now at index 1, goes to 0.5 and swaps back.
        if (i > 0 && dx > 0.0f) {
            x = std::min(x, 1.0f);
            c.pointX[myWave][i] = x;
            for (; i < count - 1 && x > c.pointX[myWave][i + 1]; ++i) {
                swapPoints(i, i + 1, myWave);
                // The flag travels with its point; otherwise a point would move twice or be left
                // out.
                std::swap(done[i], done[i + 1]);
            }
        } else if (i > 0 && dx < 0.0f) {
            x = std::max(x, 0.0f);
            c.pointX[myWave][i] = x;
            // The loop ends at index 1 so that nothing can take the place of point 0.
            for (; i > 1 && x < c.pointX[myWave][i - 1]; --i) {
                swapPoints(i, i - 1, myWave);
                std::swap(done[i], done[i - 1]);
            }
        }
        done[i] = true;
    }
    sendCurve();
}

void AM_View_Multipoint::mouseUp(float inX, float inY, uint32_t inModifiers) {
    if (!myTracking)
        return;
    myTracking = false;
    if (myMode == kTable) {
        // The painted values were already sent by each press and drag step, so the client is only
        // told that the gesture is over.
        tellClient(myWave);
        return;
    }
    // Applies the release position as a last step. It has to run before myRubberBand and
    // myDragKind are cleared, since both steer it.
    curveDrag(inX, inY);
    if (myRubberBand) {
        const int count = getPointCount();
        // The additional index count is the end point at the right edge, which repeats point 0: it
        // is tested at its own x with the height of point 0, and a hit selects point 0.
        for (int i = 0; i <= count; ++i) {
            const float x = pointScreenX(i);
            const float y = i == count ? pointScreenY(0) : pointScreenY(i);
            if (pointInRect(myLimit, x, y))
                selectPoint(i == count ? 0 : i, true);
        }
    } else {
        tellClient(myWave);
    }
    myRubberBand = false;
    myDragKind = 0;
    invalidate();
}

// In the table +1 is the top edge and -1 the bottom, opposite to the curve's y. In a plot of
// height 100 starting at 0, inY = 25 gives (50 - 25) / 50 = 0.5. A plot without height gives 0.
float AM_View_Multipoint::tableValueAt(float inY) const {
    const AM_Rect plot = plotRect();
    const float half = plot.h / 2.0f;
    const float value = half > 0.0f ? ((plot.y + half) - inY) / half : 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

void AM_View_Multipoint::tablePress(float inX, float inY, uint32_t inModifiers) {
    const AM_Rect plot = plotRect();
    // 2 (Alt) writes zeros and wins over 1 (Control), which draws lines from the press point; 0
    // paints freely.
    myPaintKind = (inModifiers & AM_Modifier::kAlt) ? 2 : (inModifiers & AM_Modifier::kControl) ? 1 : 0;
    // -1 means that there is no earlier value to draw from. It stays when the press misses the
    // plot, so the first drag step inside sets a single value.
    myLastIndex = -1;
    if (inX < plot.x || inX > plot.x + plot.w || inY < plot.y || inY > plot.y + plot.h || plot.w <= 0.0f)
        return;
    const int index = std::clamp(static_cast<int>((inX - plot.x) * 127.0f / plot.w), 0, kWaveValues - 1);
    myTable->Wavevalues[myWave][index] = myPaintKind == 2 ? 0.0f : tableValueAt(inY);
    myLastIndex = index;
    sendTable();
}

void AM_View_Multipoint::tableDrag(float inX, float inY) {
    const AM_Rect plot = plotRect();
    // A plot without width yields -1, which the range test below turns away.
    const float place = plot.w > 0.0f ? (inX - plot.x) * 128.0f / plot.w : -1.0f;
    // A drag maps with 128 (a press with 127): the right edge lies past the last value.
    if (!(place >= 0.0f && place < static_cast<float>(kWaveValues)))
        return;
    const int index = static_cast<int>(place);
    float *row = myTable->Wavevalues[myWave];
    const float value = myPaintKind == 2 ? 0.0f : tableValueAt(inY);
    row[index] = value;
    // Fast mouse motion skips indices, so the values between are interpolated. From index 10 with
    // value 0 to index 14 with value 1, indices 11 to 13 get 0.25, 0.5 and 0.75.
    if (myLastIndex >= 0 && std::abs(index - myLastIndex) > 1) {
        const float from = row[myLastIndex];
        const int step = index > myLastIndex ? 1 : -1;
        const auto span = static_cast<float>(index - myLastIndex);
        for (int k = myLastIndex + step; k != index; k += step)
            row[k] = from + (value - from) * static_cast<float>(k - myLastIndex) / span;
    }
    // With Control every step draws from the press point.
    if (myPaintKind != 1)
        myLastIndex = index;
    sendTable();
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_Multipoint::openCurveMenu(float inX, float inY, int inHit) {
    if (!myViewMan)
        return;
    const AM_Rect plot = plotRect();
    const float point[2] = {inX, inY};
    const int count = getPointCount();
    myViewMan->getMenus().begin(this, point, AM_Menu::kOwnMenu);
    bool first = false;
    if (inHit < 0 && count < kCurvePoints) {
        // The place is kept in curve units until the command runs, converted just as for an Alt
        // press in curvePress.
        myMenuPosition[0] = (inX - plot.x) / plot.w;
        myMenuPosition[1] = (inY - plot.y) / plot.h * 2.0f - 1.0f;
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputInsertPoint), "insert point", 0, 0,
                                      nullptr);
        first = true;
    } else if (inHit > 0 && count > kMinPoints) {
        // Point 0 (the end point hits it too) is never offered for removal.
        myMenuPoint = inHit;
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputRemovePoint), "remove point", 0, 0,
                                      nullptr);
        first = true;
    }
    if (first)
        myViewMan->getMenus().addSeparator();
    // setShapes makes the same test when the command runs, so the text and the effect agree.
    const bool none = getSelectedCount() == 0;
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputSmooth),
                                  none ? "all smooth" : "smooth selected", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputLinear),
                                  none ? "all linear" : "linear selected", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputPeaks),
                                  none ? "all peaks" : "peaks selected", 0, 0, nullptr);
    myViewMan->getMenus().addSeparator();
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputDistribute), "distribute all", 0, 0,
                                  nullptr);
    // The limit of 3 matches clearOrLineUp: with two points there is nothing between them to line
    // up.
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputClearOrLineUp),
                                  getSelectedCount() < 3 ? "clear" : "line up selected", 0, 0, nullptr);
    runWithWaveSetItems(*myViewMan, "paste waveset");
}

void AM_View_Multipoint::openTableMenu(float inX, float inY) {
    if (!myViewMan)
        return;
    const float point[2] = {inX, inY};
    myViewMan->getMenus().begin(this, point, AM_Menu::kOwnMenu);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputBlur), "blur", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputSharpen), "sharpen", 0, 0, nullptr);
    myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultipointInputMaximize), "maximize", 0, 0, nullptr);
    runWithWaveSetItems(*myViewMan, "Paste waveset");
}

// Returns false only for unknown commands. A known one that finds nothing to do, such as a failed
// paste, still leaves the switch, redraws and counts as handled.
bool AM_View_Multipoint::ownCommand(int inCommand, const AM_PopupMenuItem &) {
    switch (inCommand) {
    case kMultipointInputCopyWaveSet:
        copyToClipboard();
        break;
    case kMultipointInputPasteWaveSet:
        if (!pasteFromClipboard())
            break;
        sendCurve();
        sendTable();
        // The selection referred to points of the replaced curve, so it must not carry over to the
        // pasted one.
        clearSelection();
        tellClient(-1);
        break;
    case kMultipointInputInsertPoint:
        if (getPointCount() >= kCurvePoints)
            break;
        insertPoint(myMenuPosition[0], myMenuPosition[1]);
        sendCurve();
        tellClient(-1);
        break;
    case kMultipointInputRemovePoint:
        if (removePoint(myMenuPoint))
            sendCurve();
        break;
    case kMultipointInputSmooth:
        // segmentCubic multiplies the shape by 3, so 1/3 cancels the straight-line term and leaves
        // the outer neighbour, while 0 keeps just the straight-line term.
        setShapes(0.33333334f);
        break;
    case kMultipointInputLinear:
        setShapes(0.0f);
        break;
    case kMultipointInputPeaks:
        setShapes(-1.0f);
        break;
    case kMultipointInputDistribute: {
        const int count = getPointCount();
        // Point 0 stays at 0 and the end point at 1, so the rest divide the range evenly: 4 points
        // lie at 0, 0.25, 0.5 and 0.75. The selection plays no part.
        for (int i = 1; i < count; ++i)
            myCurve->pointX[myWave][i] = static_cast<float>(i) / static_cast<float>(count);
        sendCurve();
        tellClient(myWave);
        break;
    }
    case kMultipointInputClearOrLineUp:
        clearOrLineUp();
        break;
    case kMultipointInputBlur:
        filterTable(0.25f, 0.5f);
        break;
    case kMultipointInputSharpen:
        filterTable(-0.1f, 0.8f);
        break;
    case kMultipointInputMaximize:
        maximizeTable();
        break;
    default:
        return false;
    }
    invalidate();
    return true;
}

void AM_View_Multipoint::setShapes(float inShape) {
    const bool all = getSelectedCount() == 0;
    for (int i = 0; i < kCurvePoints; ++i)
        if (all || isSelected(i)) {
            myCurve->curveIn[myWave][i] = inShape;
            myCurve->curveOut[myWave][i] = inShape;
        }
    sendCurve();
    tellClient(myWave);
}

// With fewer than three points selected, all points take the value of point 0 and the curve
// becomes flat. Otherwise the selected points are put on the line from the first to the last of
// them.
void AM_View_Multipoint::clearOrLineUp() {
    const int count = getPointCount();
    float *x = myCurve->pointX[myWave];
    float *y = myCurve->pointY[myWave];
    if (getSelectedCount() < 3) {
        for (int i = 1; i < count; ++i)
            y[i] = y[0];
    } else {
        int s = -1, e = -1;
        for (int i = 0; i < count; ++i)
            if (isSelected(i)) {
                if (s < 0)
                    s = i;
                e = i;
            }
        if (s < 0) {
            AM_STD::debugLog("damn, havn't found selected start...\n");
            return;
        }
        if (e < 0) {
            AM_STD::debugLog("damn, havn't found selected end...\n");
            return;
        }
        const float xs = s == 0 ? 0.0f : x[s];
        float span = x[e] - xs;
        // Two ends at the same x would divide by zero; the tiny span avoids this and the clamp
        // below bounds the result.
        if (span == 0.0f)
            span = 1e-9f;
        // If point 0 is selected, the others take its value, a level line. Otherwise, from (0.2,
        // 0) to (0.6, 0.8), a point at x = 0.3 gets 0.2. The last selected point is written last,
        // so y[e] is still unchanged for those before it.
        for (int j = s + 1; j < count; ++j)
            if (isSelected(j))
                y[j] = s == 0 ? y[0] : std::clamp(y[s] + (x[j] - xs) * (y[e] - y[s]) / span, -1.0f, 1.0f);
    }
    sendCurve();
    tellClient(myWave);
}

// Weights each value with its two neighbours, wrapping round the ends because the row is one
// cycle, then restores the old peak. The result goes to a separate array since every value needs
// unfiltered neighbours. Blurring a lone 1 among zeros gives 0.25, 0.5, 0.25, and the gain of 2
// makes it 0.5, 1, 0.5.
void AM_View_Multipoint::filterTable(float inSide, float inSelf) {
    float *row = myTable->Wavevalues[myWave];
    float filtered[kWaveValues];
    float oldPeak = 0.0f, newPeak = 0.0f;
    for (int k = 0; k < kWaveValues; ++k) {
        const float prev = row[(k + kWaveValues - 1) % kWaveValues];
        const float next = row[(k + 1) % kWaveValues];
        filtered[k] = inSide * prev + inSelf * row[k] + inSide * next;
        oldPeak = std::max(oldPeak, std::fabs(row[k]));
        newPeak = std::max(newPeak, std::fabs(filtered[k]));
    }
    const float gain = newPeak > 0.0f ? oldPeak / newPeak : 1.0f;
    for (int k = 0; k < kWaveValues; ++k)
        row[k] = newPeak > 0.0f ? filtered[k] * gain : filtered[k];
    sendTable();
    tellClient(myWave);
}

// Shifts and scales the row to fill -1..1. Both extremes start at 0, so zero counts as part of the
// range: values from 0.2 to 0.6 are treated as 0 to 0.6, and 0.6 becomes 1 while 0.2 becomes about
// -0.33. An all-zero row stays as it is, without a division by zero.
void AM_View_Multipoint::maximizeTable() {
    float *row = myTable->Wavevalues[myWave];
    float hi = 0.0f, lo = 0.0f;
    for (int k = 0; k < kWaveValues; ++k) {
        hi = std::max(hi, row[k]);
        lo = std::min(lo, row[k]);
    }
    if (hi > lo)
        for (int k = 0; k < kWaveValues; ++k)
            row[k] = (row[k] - (hi + lo) / 2.0f) * 2.0f / (hi - lo);
    sendTable();
    tellClient(myWave);
}
