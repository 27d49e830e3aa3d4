// Drawing of the step editor: the three step styles with their dots, and the fading trace of the
// module's output while the module does not play its steps.

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/draw/AM_Context.h"
#include "gui/editors/AM_View_GenericStep.h"

#include <algorithm>
#include <cmath>

namespace {
// These are the positions of the names in kGenericStepColourSlots, so both lists must keep the
// same order.
enum GenericStepDrawColour : int {
    kGenericStepDrawBackground,
    kGenericStepDrawBorder,
    kGenericStepDrawDot,
    kGenericStepDrawLine,
    kGenericStepDrawText,
    kGenericStepDrawSelectDot,
    kGenericStepDrawMeter
};
}

void AM_View_GenericStep::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const float x = myGeometry.getBounds().x, y = myGeometry.getBounds().y, w = myGeometry.getBounds().w,
                h = myGeometry.getBounds().h;
    if (AM_Colour *background = getColour(kGenericStepDrawBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    if (AM_Colour *border = getColour(kGenericStepDrawBorder)) {
        inContext->setPaint(border);
        inContext->strokeRect({x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f});
    }
    if (AM_Graphic *graphic = mySlots.getGraphic(0))
        graphic->drawDefault(inContext, myGeometry.getBounds());
    if (AM_Colour *dot = getColour(kGenericStepDrawDot)) {
        // This comes to y + h / 2, the same height as the middle of plotRect, so the line lies
        // exactly where a step of value 0 is drawn.
        const float centre = y + 2.5f + (h - 5.0f) / 2.0f;
        inContext->setPaint(dot);
        inContext->drawLine({x + 2.5f, centre}, {x + w - 2.5f, centre}, 0.5f);
    }
    // A fresh editor shows its steps before any parameter is bound.
    if (myStepDisplay) {
        // Port values are not limited to these three styles. Another number leaves just the
        // background, frame and centre line, and logs on every paint.
        switch (myStyle) {
        case 0:
            drawStairStyle(inContext);
            break;
        case 1:
            drawLineStyle(inContext);
            break;
        case 2:
            drawBarStyle(inContext);
            break;
        default:
            AM_STD::debugLog("unknown step mode in generic Step view");
        }
    } else if (getColour(kGenericStepDrawDot)) {
        drawTrace(inContext);
    }
}

// Each step draws a riser from the level before it and then its own flat part. The outline starts
// at the centre line and returns to it after the last step, so the first and last levels get an
// edge too.
void AM_View_GenericStep::drawStairStyle(AM_Context *inContext) {
    if (AM_Colour *line = getColour(kGenericStepDrawLine)) {
        const AM_Rect plot = plotRect();
        const float centre = plot.y + plot.h / 2.0f, w = stepWidth();
        inContext->setPaint(line);
        float level = centre;
        for (int i = 0; i < myActive; ++i) {
            const AM_Point p = stepGeometry(i);
            inContext->drawLine({p.x + 0.5f, level}, {p.x + 0.5f, p.y}, 1.0f);
            inContext->drawLine({p.x + 0.5f, p.y}, {p.x + w + 0.5f, p.y}, 1.0f);
            level = p.y;
        }
        const float end = plot.x + float(myActive) * w + 0.5f;
        inContext->drawLine({end, level}, {end, centre}, 1.0f);
    }
    drawDots(inContext);
}

void AM_View_GenericStep::drawLineStyle(AM_Context *inContext) {
    if (AM_Colour *line = getColour(kGenericStepDrawLine)) {
        inContext->setPaint(line);
        AM_Point previous = stepGeometry(0);
        for (int i = 1; i < myActive; ++i) {
            const AM_Point p = stepGeometry(i);
            inContext->drawLine({previous.x + 0.5f, previous.y + 0.5f}, {p.x + 0.5f, p.y + 0.5f}, 1.0f);
            previous = p;
        }
        // The last segment runs to the first step's level at the right end of the last step, which
        // shows how the row joins up when it repeats. With a single active step the loop does not
        // run and this is one flat line.
        const AM_Point first = stepGeometry(0);
        inContext->drawLine({previous.x + 0.5f, previous.y + 0.5f},
                            {previous.x + stepWidth() + 0.5f, first.y + 0.5f}, 1.0f);
    }
    drawDots(inContext);
}

void AM_View_GenericStep::drawBarStyle(AM_Context *inContext) {
    AM_Colour *line = getColour(kGenericStepDrawLine);
    AM_Colour *meter = getColour(kMeter);
    const AM_Rect plot = plotRect();
    const float centre = plot.y + plot.h / 2.0f, w = stepWidth();
    for (int i = 0; i < myActive; ++i) {
        AM_Colour *colour = i == myPlaying && meter ? meter : line;
        if (!colour)
            continue;
        const AM_Point p = stepGeometry(i);
        // The half pixel on both sides keeps a step of value 0 visible as a bar one pixel high.
        const float top = std::min(centre, p.y) - 0.5f, bottom = std::max(centre, p.y) + 0.5f;
        inContext->setPaint(colour);
        // A width of 7 gives a bar of 6 and a gap of 1. Below 3 pixels there is no room for a gap,
        // so a line one pixel wide is drawn at the step's exact place.
        if (w >= 3.0f)
            inContext->fillRectBlended({std::floor(p.x + 0.5f), top, float(int(w - 1.0f)), bottom - top});
        else
            inContext->fillRectBlended({p.x, top, 1.0f, bottom - top});
    }
    drawDots(inContext);
}

// Called last by all three styles, so the dots lie on top of the lines or bars, and they appear
// even when the line colour is missing.
void AM_View_GenericStep::drawDots(AM_Context *inContext) {
    AM_Colour *dot = getColour(kGenericStepDrawDot);
    if (!dot)
        return;
    AM_Colour *meter = getColour(kMeter);
    for (int i = 0; i < myActive; ++i) {
        const AM_Point p = stepGeometry(i);
        inContext->setPaint(i == myPlaying && meter ? meter : dot);
        const AM_Rect square{float(int(p.x)) - 1.0f, float(int(p.y)) - 1.0f, 3.0f, 3.0f};
        // Repeating a blended fill builds up a translucent colour, so the small squares stand out
        // more than a single pass would allow.
        for (int pass = 0; pass < 4; ++pass)
            inContext->fillRectBlended(square);
    }
}

// Each paint moves the tail one place and adds the newest (position, level) pair.
void AM_View_GenericStep::drawTrace(AM_Context *inContext) {
    AM_Colour *dot = getColour(kGenericStepDrawDot);
    const AM_Rect box{myGeometry.getBounds().x + 2.5f, myGeometry.getBounds().y + 2.5f,
                      myGeometry.getBounds().w - 5.0f, myGeometry.getBounds().h - 5.0f};
    float low = -1.0f, high = 1.0f;
    // The parameter's range replaces -1..+1 only when it is not empty, because high - low is a
    // divisor below.
    if (const ParamInfo *wave = myPorts[kWaveVal].parameter)
        if (wave->maxValue > wave->minValue) {
            low = wave->minValue;
            high = wave->maxValue;
        }
    // The height at which output 0 lies. A range of -1..+1 puts it in the middle of the box, a
    // range of 0..1 on its bottom edge.
    const float zero = box.y + box.h * high / (high - low);
    // Runs from the oldest entry down; the other direction would copy the newest one over the
    // whole tail.
    for (int i = 7; i > 0; --i)
        myTrace[i] = myTrace[i - 1];
    myTrace[0] = {box.x + box.w * myMeterPosition, zero - box.h * myOutput / (high - low)};
    myTraceCount = std::min(myTraceCount + 1, 8);
    // A copy, so fading the tail does not change the colour held by the slot.
    ColourValue colour = dot->getValue();
    const float alpha = colour.a;
    float fade = 1.0f;
    for (int i = 1; i < 8; ++i) {
        // Each older line keeps 70 percent of the one before: 0.7, 0.49, 0.34 and so on, down to
        // about 0.08 for the last of the seven. The loop ends early while the history is still
        // filling, so unset points are not drawn.
        fade *= 0.7f;
        if (i >= myTraceCount)
            break;
        colour.a = alpha * fade;
        inContext->setColour(colour);
        inContext->drawLine({myTrace[i].x, zero}, {myTrace[i].x, myTrace[i].y}, 2.0f);
    }
    // The newest line comes last and at full strength, so it covers any tail lines at the same
    // place.
    inContext->setPaint(dot);
    inContext->drawLine({myTrace[0].x, zero}, {myTrace[0].x, myTrace[0].y}, 2.0f);
}
