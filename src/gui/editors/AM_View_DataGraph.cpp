// The data graph: value curves, the oscilloscope, the logarithmic spectrum with its trail, and the
// background composed in offscreen contexts.
#include "gui/editors/AM_View_DataGraph.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KindName.h"
#include "gui/draw/AM_Geometry.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The graph reads its data through these five ports: the timer polls "DoUpdate" and renders a
// trace offscreen, while draw() composes background, border, curves and either the live
// oscilloscope or that stored trace. Blobs are fetched afresh from the view interface at each use,
// whereas the blur amount comes from the graph's own value fields. Rows stand in the order of the
// Port enum, since the code looks ports up by that index.
const PortDescriptor kDataGraphPorts[AM_View_DataGraph::kNumPorts] = {
    {0, "DataGraph Value", 1, AM_PortTypes::kArray},
    {1, "Oscilloscope", 1, AM_PortTypes::kArray},
    {2, "DoUpdate", 1, AM_PortTypes::kMeter},
    {3, "Plain Spectrum", 1, AM_PortTypes::kBlock},
    {4, "Blur", 1, AM_PortTypes::kFloat},
};
// Drawing code addresses these slots by position: 0 fills the background, 1 outlines it, 2 paints
// the first curve, the oscilloscope and the trace, and 3 the second curve.
const char kDataGraphColourSlots[4][32] = {"Background", "Border", "Value", "Value2"};
const char kDataGraphGraphicSlots[1][32] = {"DataGraphBackground"};

constexpr int kMaxCurves = 2; // two colour slots

// Copies the bytes instead of casting the pointer, because a blob gives no promise of alignment.
int32_t readInt(const uint8_t *inBytes) {
    int32_t value;
    std::memcpy(&value, inBytes, sizeof value);
    return value;
}
float readFloat(const uint8_t *inBytes) {
    float value;
    std::memcpy(&value, inBytes, sizeof value);
    return value;
}
// A curve value in its 0..1 range, NaN as 0: nothing a blob holds draws outside the graph.
float curveValue(float inValue) {
    return inValue >= 0.0f ? std::min(inValue, 1.0f) : 0.0f;
}

// Runs from inP1 at inT 0 to inP2 at inT 1; the outer two points only shape the slope, so
// neighbouring segments join smoothly.
float catmullRom(float inP0, float inP1, float inP2, float inP3, float inT) {
    return 0.5f * (2.0f * inP1 + (inP2 - inP0) * inT + (2.0f * inP0 - 5.0f * inP1 + 4.0f * inP2 - inP3) * inT * inT +
                   (3.0f * inP1 - inP0 - 3.0f * inP2 + inP3) * inT * inT * inT);
}

} // namespace

AM_View_DataGraph::AM_View_DataGraph(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    nameKind(*this, "DataGraph", myInstance, kDataGraphType);
    // The counts 4 and 1 must match the rows of the colour and graphic slot tables, which are
    // passed as a pointer to their first row.
    setup(AM_GuiType::kKeepsWheel, kNumPorts, kDataGraphPorts, 0, nullptr, 4, kDataGraphColourSlots[0], 1,
          kDataGraphGraphicSlots[0], true);
    rebuildLevelTable();
}

// Defined here, where AM_Context is a complete type; the header only forward-declares it, and the
// unique_ptr members need the full type to delete their contexts.
AM_View_DataGraph::~AM_View_DataGraph() = default;

// ---- Values ---------------------------------------------------------------------------------------

const void *AM_View_DataGraph::fetchParameterValue(int inPort) {
    return inPort >= 0 && inPort < kNumPorts ? &myPortValues[inPort] : nullptr;
}

// Keeps a local float copy for plain parameters, which is where composeBackground finds the blur
// amount. Complex values are not floats, so they skip the copy; the base class gets the call in
// either case.
void AM_View_DataGraph::setParameterValue(int inPort, const void *inValue) {
    const ControlPort *port = myPorts.getPort(inPort);
    if (port && port->parameter && inValue && paramValueType(*port->parameter) != k_complex)
        std::memcpy(&myPortValues[inPort], inValue, sizeof(float));
    AM_ViewControl::setParameterValue(inPort, inValue);
}

// The blob carries no length of its own: the bound parameter's maxValue is taken as its size in
// bytes. On failure the result is null and the size 0, so callers can test either one before
// reading.
const uint8_t *AM_View_DataGraph::blobOf(int inPort, int *outSize) const {
    *outSize = 0;
    const ControlPort *port = const_cast<AM_View_DataGraph *>(this)->ports().getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return nullptr;
    const float size = port->parameter->maxValue;
    const auto *bytes = static_cast<const uint8_t *>(vi->getParameterValue(port->parameter->id));
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones. The cap that follows keeps the conversion to int in range.
    if (!bytes || !(size > 0.0f))
        return nullptr;
    *outSize = static_cast<int>(std::min(size, 1.0e9f));
    return bytes;
}

// Reads the current value from the view interface, not from myPortValues. An unbound port or a
// missing value counts as 0, which for "DoUpdate" means no new data.
float AM_View_DataGraph::boundValue(int inPort) const {
    const ControlPort *port = const_cast<AM_View_DataGraph *>(this)->ports().getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return 0.0f;
    const void *value = vi->getParameterValue(port->parameter->id);
    return value ? readFloat(static_cast<const uint8_t *>(value)) : 0.0f;
}

// ---- Timer, mouse, menu -----------------------------------------------------------------------------

void AM_View_DataGraph::timerTick() {
    // The test sees the count before it is lowered, so a period of 1 gives a cycle of three ticks:
    // 1, 0, -1, then redraw and reload. Starting from 0, the redraws fall on ticks 2, 5, 8 and so
    // on.
    if (myCountdown-- < 0) {
        myCountdown = myPeriod;
        invalidate();
    }
    const ControlPort *update = myPorts.getPort(kUpdatePort);
    // The trail fades by one step per rendered trace, so it stands still while the meter reads 0.
    if (update && update->parameter && boundValue(kUpdatePort) != 0.0f) {
        renderTrace();
        invalidate();
    }
}

bool AM_View_DataGraph::mouseDown(float inX, float inY, uint32_t inModifiers) {
    invalidate();
    return false;
}

// Reports an entry of the edit menu as handled when the low 16 bits of its id equal kOwnKind; the
// upper bits are ignored and nothing in the graph changes.
bool AM_View_DataGraph::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    return inMenuId == AM_Menu::kEditMenuId &&
           (static_cast<uint32_t>(inEntry.id) & 0xffff) == AM_Menu::kOwnKind;
}

// ---- Level table and levels ---------------------------------------------------------------------------

void AM_View_DataGraph::rebuildLevelTable() {
    for (int k = 0; k < 256; ++k)
        myLevelTable[k] = myGeometry.getBounds().y + myGeometry.getBounds().h -
                          static_cast<float>(k) * myGeometry.getBounds().h / 255.0f;
}

// Splits the float into exponent and mantissa t in 1..2 and approximates log2(t) + 1 by a
// parabola, which is why 128 rather than the bias 127 is subtracted. For 8 the exponent field is
// 130 and t is 1, giving 2 + 1 = 3. Powers of two come out exact apart from rounding; zero,
// negative and non-finite input must be kept out by the caller.
float AM_View_DataGraph::fastLog2(float inValue) {
    const auto bits = std::bit_cast<uint32_t>(inValue);
    const auto exponent = static_cast<int>((bits >> 23) & 0xff);
    const float t = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u);
    return static_cast<float>(exponent - 128) + ((2.0f - t / 3.0f) * t - 2.0f / 3.0f);
}

float AM_View_DataGraph::levelOf(float inAmplitude) {
    // The negated comparison also catches NaN and negative amplitudes, and infinity is sent to the
    // floor as well, so fastLog2 sees positive normal floats here. An amplitude of 0.5 gives -1 *
    // 6.0377, about -6.04 dB.
    if (!(inAmplitude >= 1e-5f) || !std::isfinite(inAmplitude))
        return -120.0f;
    return fastLog2(inAmplitude) * 6.0377364f;
}

// ---- Traces ---------------------------------------------------------------------------------------------

void AM_View_DataGraph::computeTrace() {
    const ControlPort *scope = myPorts.getPort(kScopePort);
    if (scope && scope->parameter) {
        myMode = 0;
        computeScope();
        return;
    }
    myMode = 1;
    computeSpectrum();
}

// Appends to myPoints, so renderTrace must have reset myPointCount first. One sample is used per
// pixel column, up to 512: a graph 128 pixels wide shows the first 128 samples. In this mode
// myColumns holds y positions, not levels.
void AM_View_DataGraph::computeScope() {
    int size = 0;
    const uint8_t *bytes = blobOf(kScopePort, &size);
    const int n = std::min({pixelSide(myGeometry.getBounds().w), kColumns, kScopeSamples});
    if (!bytes || size < kScopeSamples || n < 2)
        return;
    const float step = myGeometry.getBounds().w / static_cast<float>(n - 1);
    for (int i = 0; i < n; ++i) {
        myColumns[i] = myGeometry.getBounds().y + myGeometry.getBounds().h -
                       static_cast<float>(bytes[i]) * myGeometry.getBounds().h / 255.0f;
        const AM_Point point{myGeometry.getBounds().x + static_cast<float>(i) * step, myColumns[i]};
        // A point on the line through the two before it (within float rounding) replaces the last one.
        if (myPointCount >= 2) {
            const AM_Point &a = myPoints[myPointCount - 2], &b = myPoints[myPointCount - 1];
            // The cross product is twice the area of the triangle the three points form, and it is
            // near zero when they lie on one line. A blob of 512 equal samples thus shrinks to two
            // points.
            if (std::abs((b.x - a.x) * (point.y - a.y) - (b.y - a.y) * (point.x - a.x)) <= 1e-3f) {
                myPoints[myPointCount - 1] = point;
                continue;
            }
        }
        myPoints[myPointCount++] = point;
    }
}

void AM_View_DataGraph::computeSpectrum() {
    int size = 0;
    const uint8_t *bytes = blobOf(kSpectrumPort, &size);
    const ControlPort *spectrum = myPorts.getPort(kSpectrumPort);
    // With neither an oscilloscope nor a spectrum bound, the mode falls back to 0 and no points
    // are produced.
    if (!spectrum || !spectrum->parameter) {
        myMode = 0;
        return;
    }
    if (!bytes || size < kSpectrumBytes)
        return;
    const int32_t transform = readInt(bytes);
    const float rate = readFloat(bytes + 4);
    if (transform <= 0 || !(rate > 0.0f) || !std::isfinite(rate))
        return;
    const int columns = std::min(pixelSide(myGeometry.getBounds().w), kColumns);
    if (columns < 1)
        return;
    // The blob holds the transform size, the sample rate, 1024 real parts and then 1024 imaginary
    // parts, all four bytes wide. The imaginary parts therefore start at byte 8 + 4096 = 4104.
    const uint8_t *re = bytes + 8, *im = bytes + 8 + 4 * kBins;
    // Bins above half the transform size are left out, so a transform of 512 uses bins 0 to 256
    // although the blob has room for 1024.
    const int lastBin = std::min(kBins - 1, transform / 2);
    // Clamps the bin itself, so callers may ask for neighbours beyond either end. The imaginary
    // part of bin 0 is ignored, and a non-finite result counts as silence so that one bad value
    // cannot spread into the curve.
    auto power = [&](int inBin) {
        const int k = std::clamp(inBin, 0, lastBin);
        const float r = readFloat(re + 4 * k) / 1024.0f;
        const float i = k == 0 ? 0.0f : readFloat(im + 4 * k) / 1024.0f;
        const float p = r * r + i * i;
        return std::isfinite(p) ? p : 0.0f;
    };
    auto level = [&](int inBin) { return levelOf(std::sqrt(power(inBin))); };

    // h is the fractional bin of the current column and grows by the factor r per column, which
    // spaces the frequencies logarithmically. With a transform of 2048 at 48000 Hz, h starts at 40
    // * 0.04267 = 1.71; over 128 columns r is 500^(1/128), about 1.05.
    const float binsPerHertz = static_cast<float>(transform) / rate;
    float h = 40.0f * binsPerHertz;
    const float r = std::pow(20000.0f * binsPerHertz / h, 1.0f / static_cast<float>(columns));
    // Extreme sizes or rates can overflow or turn the ratio into 0/0; leaving here keeps such
    // values out of the loops and integer conversions below.
    if (!std::isfinite(h) || !std::isfinite(r))
        return;
    int column = 0;
    // Columns closer together than the bins: Catmull-Rom between the four bins around h.
    float near[4] = {};
    int nearBin = -1;
    // Holds while the next column is less than one bin away. In the example of 2048 at 48000 Hz
    // and 128 columns, that lasts until h reaches about 20, which is roughly the first 51 columns.
    while (column < columns && h * r - h < 1.0f) {
        const float floorH = std::floor(h);
        const int bin = static_cast<int>(std::clamp(floorH, -1.0f, static_cast<float>(kBins)));
        // Several columns often fall between the same two bins, so the four levels are computed
        // again only when the bin changes. The start value -1 cannot match, because h is positive
        // here.
        if (bin != nearBin) {
            for (int j = 0; j < 4; ++j)
                near[j] = level(bin - 1 + j);
            nearBin = bin;
        }
        myColumns[column++] = catmullRom(near[0], near[1], near[2], near[3], h - floorH);
        h *= r;
    }
    // Wider apart: the largest power of the bins each column covers.
    int previous = static_cast<int>(std::clamp(std::floor(h / r), 0.0f, static_cast<float>(lastBin)));
    // The range begins at the previous column's bin, so no bin between two columns is skipped and
    // a narrow peak stays visible. If h goes from 500 to 524.9, the second column takes the
    // largest power of bins 500 to 524.
    for (; column < columns; ++column, h *= r) {
        const int bin = static_cast<int>(std::clamp(std::floor(h), 0.0f, static_cast<float>(lastBin)));
        float largest = 0.0f;
        for (int k = std::min(previous, bin); k <= bin; ++k)
            largest = std::max(largest, power(k));
        myColumns[column] = levelOf(std::sqrt(largest));
        previous = bin;
    }
    // A graph wider than the columns stretches them over its width.
    const float xScale = myGeometry.getBounds().w > static_cast<float>(columns)
                             ? myGeometry.getBounds().w / static_cast<float>(columns)
                             : 1.0f;
    // Points are relative to the trace context's own corner, not to the editor. The factor -0.02
    // puts 0 dB at the top and -50 dB at the bottom: in a graph 100 pixels high, -25 dB lands at y
    // = 50. Lower levels fall below the bottom edge. Stretching applies only once all 1024 columns
    // are in use; before that a column is one pixel.
    for (int j = 0; j < columns; ++j)
        myPoints[j] = {static_cast<float>(j) * (columns == kColumns ? xScale : 1.0f),
                       -0.02f * myGeometry.getBounds().h * myColumns[j]};
    myPointCount = columns;
}

// Creates and clears the context on first use and takes ownership of it. An existing context is
// returned at its present size, whatever size is asked for, so resizing is left to the callers and
// boundsChanged. The result is null without a view manager or when creation fails.
AM_Context *AM_View_DataGraph::ensureContext(std::unique_ptr<AM_Context> &ioContext, int inWidth, int inHeight) {
    if (!ioContext && myViewMan) {
        ioContext.reset(myViewMan->createOffscreenContext(inWidth, inHeight));
        if (ioContext)
            ioContext->clear();
    }
    return ioContext.get();
}

// Ages the picture already in the trace context and then strokes the new trace over it. The order
// matters: fading or blurring after the stroke would soften the newest line too. Without points it
// returns before the ageing, so unusable data leave the old trail as it is.
void AM_View_DataGraph::renderTrace() {
    myPointCount = 0;
    computeTrace();
    if (myPointCount == 0)
        return;
    AM_Context *trace = ensureContext(myTraceContext, pixelSide(myGeometry.getBounds().w),
                                      pixelSide(myGeometry.getBounds().h));
    if (!trace)
        return;
    // The trail: red and blue fall a little faster than the fade takes everything.
    if (uint8_t *pixels = trace->getBuffer()) {
        const int width = trace->getWidth(), height = trace->getHeight();
        for (int x = width - 1; x >= 1; --x)
            for (int y = height - 1; y >= 2; --y) {
                uint8_t *p = pixels + (static_cast<size_t>(y) * width + x) * 4;
                // The test above 2 keeps the unsigned byte from wrapping round to a bright value.
                if (p[0] > 2)
                    p[0] -= 2;
                if (p[2] > 2)
                    p[2] -= 2;
            }
    }
    trace->fade(0.95f);
    trace->blurWeighted(0.5f, 0.5f, 0.5f, 0.3f, 0.2f, 0.2f, 0.2f, 0.1f);
    trace->setOrigin(0, 0);
    trace->beginDraw();
    if (AM_Colour *value = getColour(2))
        trace->setPaint(value);
    trace->strokePolygon(myPoints, myPointCount, 1.0f, false);
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void AM_View_DataGraph::composeBackground(AM_Context *inTarget) {
    const int width = pixelSide(myGeometry.getBounds().w), height = pixelSide(myGeometry.getBounds().h);
    AM_Context *background = ensureContext(myBackgroundContext, width, height);
    if (!background)
        return;
    AM_Colour *colour = getColour(0);
    AM_Graphic *graphic = mySlots.getGraphic(0);
    const ControlPort *blur = myPorts.getPort(kBlurPort);
    // A blur value of 50 gives a radius of 5; an unbound port gives 0, which leaves the graphic
    // sharp.
    const float radius = blur && blur->parameter ? myPortValues[kBlurPort] * 0.1f : 0.0f;
    // Whatever influences the composed pixels has to be part of this key, otherwise a change to it
    // would leave the old background on screen.
    BackgroundKey key;
    key.graphic = graphic;
    key.graphicWidth = graphic ? graphic->getWidth() : 0;
    key.graphicHeight = graphic ? graphic->getHeight() : 0;
    key.radius = radius;
    key.width = width;
    key.height = height;
    // Without a colour these fields keep their -1 defaults, which lets the key tell a missing
    // background colour from black.
    if (colour)
        key.r = colour->getRed(), key.g = colour->getGreen(), key.b = colour->getBlue(), key.a = colour->getAlpha();
    if (!myBackgroundValid || !(key == myBackgroundKey)) {
        background->setOrigin(0, 0);
        background->beginDraw();
        background->clear();
        if (colour) {
            background->setPaint(colour);
            background->fillRectBlended({0, 0, myGeometry.getBounds().w, myGeometry.getBounds().h});
        }
        // The graphic is drawn and blurred at its own size and only then scaled to the graph, so
        // the radius is measured in the graphic's pixels.
        if (graphic) {
            const int imageWidth = pixelSide(key.graphicWidth), imageHeight = pixelSide(key.graphicHeight);
            AM_Context *image = ensureContext(myBlurContext, imageWidth, imageHeight);
            if (image) {
                if (image->getWidth() != imageWidth || image->getHeight() != imageHeight)
                    image->setSize(imageWidth, imageHeight); // another graphic took the slot
                image->setOrigin(0, 0);
                image->beginDraw();
                image->clear();
                graphic->draw(image, {0, 0, key.graphicWidth, key.graphicHeight}, 0.0f, 0.0f, 1.0f);
                if (radius > 0.0f)
                    image->gaussianBlur(radius);
                image->drawContext(background, {0, 0, myGeometry.getBounds().w, myGeometry.getBounds().h}, 1);
                // Counts every render of the graphic into the background, including those with a
                // radius of 0.
                ++myBlurRenders;
            }
        }
        myBackgroundKey = key;
        myBackgroundValid = true;
    }
    if (inTarget)
        background->drawContext(inTarget, myGeometry.getBounds(), background->getBlendMode());
}

// The blob starts with the curve count and the points per curve, followed by the floats of one
// curve after the other.
void AM_View_DataGraph::drawCurves(AM_Context *inContext) {
    int size = 0;
    const uint8_t *bytes = blobOf(kCurvesPort, &size);
    if (!bytes || size < 8)
        return;
    const int32_t curves = std::min(readInt(bytes), kMaxCurves);
    const int32_t points = readInt(bytes + 4);
    // At least two points are needed for a line and for the division by points - 1. The length is
    // computed in 64 bits so that a huge point count cannot wrap past the check; two curves of 100
    // points need 8 + 800 = 808 bytes.
    if (curves <= 0 || points < 2 || 8 + 4 * static_cast<int64_t>(curves) * points > size)
        return;
    const AM_Rect inset{myGeometry.getBounds().x + 2, myGeometry.getBounds().y + 2,
                        myGeometry.getBounds().w - 4, myGeometry.getBounds().h - 4};
    const float step = inset.w / static_cast<float>(points - 1);
    for (int curve = 0; curve < curves; ++curve) {
        AM_Colour *colour = getColour(2 + curve);
        if (!colour)
            continue;
        inContext->setPaint(colour);
        // The offset follows from the curve's index, so skipping a curve that has no colour does
        // not shift the next one.
        const uint8_t *values = bytes + 8 + 4 * static_cast<size_t>(curve) * static_cast<size_t>(points);
        AM_Point last{inset.x, inset.y + (1.0f - curveValue(readFloat(values))) * inset.h};
        for (int j = 1; j < points; ++j) {
            const AM_Point next{inset.x + static_cast<float>(j) * step,
                                inset.y + (1.0f - curveValue(readFloat(values + 4 * j))) * inset.h};
            inContext->drawLine(last, next, 1.0f);
            last = next;
        }
    }
}

// Draws all 512 samples across the graph whatever its width, straight into the target. It returns
// false, with nothing drawn, when blob or colour is missing, and draw() then goes on to the stored
// trace.
bool AM_View_DataGraph::drawScope(AM_Context *inContext) {
    int size = 0;
    const uint8_t *bytes = blobOf(kScopePort, &size);
    AM_Colour *colour = getColour(2);
    if (!bytes || !colour || size < kScopeSamples)
        return false;
    const AM_Rect inset{myGeometry.getBounds().x + 4, myGeometry.getBounds().y + 4,
                        myGeometry.getBounds().w - 8, myGeometry.getBounds().h - 8};
    // 512 samples make 511 segments, so the last one ends on the right edge of the inset. Only the
    // sides are inset; heights use the full bounds, as in the level table.
    const float step = inset.w / 511.0f;
    inContext->setPaint(colour);
    AM_Point last{inset.x, myLevelTable[bytes[0]]};
    for (int i = 0; i < kScopeSamples - 1; ++i) {
        const AM_Point next{last.x + step,
                            myGeometry.getBounds().y + myGeometry.getBounds().h -
                                static_cast<float>(bytes[i + 1]) * myGeometry.getBounds().h / 255.0f};
        inContext->drawLine(last, next, 1.0f);
        last = next;
    }
    return true;
}

void AM_View_DataGraph::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const ControlPort *scope = myPorts.getPort(kScopePort);
    const bool scopeBound = scope && scope->parameter;
    // With a trace context and no oscilloscope bound, the border goes into the trace picture and
    // reaches the screen when that is copied at the end.
    AM_Context *overlay = myTraceContext && !scopeBound ? myTraceContext.get() : inContext;
    AM_Colour *background = getColour(0);
    AM_Graphic *graphic = mySlots.getGraphic(0);
    if (background || graphic) {
        // The stored composition is used once a trace context exists. Until then colour and
        // graphic are painted directly, without the blur.
        if (myTraceContext) {
            composeBackground(inContext);
        } else {
            if (background) {
                inContext->setPaint(background);
                inContext->fillRectBlended(myGeometry.getBounds());
            }
            if (graphic)
                graphic->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);
        }
    }
    if (AM_Colour *border = getColour(1)) {
        // On the trace context the outline is placed in the trace's own pixels, so it shows
        // wherever the graph stands in the editor.
        const float x = overlay == inContext ? myGeometry.getBounds().x : 0.0f,
                    y = overlay == inContext ? myGeometry.getBounds().y : 0.0f;
        if (overlay != inContext)
            overlay->beginDraw();
        overlay->setPaint(border);
        // The half-pixel shift centres the one-pixel line on pixels: in a graph 100 wide the sides
        // run at 0.5 and 99.5, inside the bounds.
        overlay->strokeRect(
            {x + 0.5f, y + 0.5f, myGeometry.getBounds().w - 1.0f, myGeometry.getBounds().h - 1.0f});
    }
    const ControlPort *curves = myPorts.getPort(kCurvesPort);
    if (getColour(2) && curves && curves->parameter)
        drawCurves(inContext);
    // A drawn oscilloscope ends the job here, so the stored trace is not laid over it.
    if (scopeBound && drawScope(inContext))
        return;
    if (myTraceContext)
        myTraceContext->drawContext(inContext, myGeometry.getBounds(), myTraceContext->getBlendMode());
}

// Everything derived from the bounds is renewed here, since ensureContext does not resize what
// exists. Contexts that were not yet created stay that way until they are needed.
void AM_View_DataGraph::boundsChanged() {
    rebuildLevelTable();
    const int width = pixelSide(myGeometry.getBounds().w), height = pixelSide(myGeometry.getBounds().h);
    if (myTraceContext) {
        myTraceContext->setSize(width, height);
        myTraceContext->clear();
        // Clearing has wiped the trail, so the trace is rendered at once instead of waiting for
        // the next "DoUpdate".
        renderTrace();
        invalidate();
    }
    if (myBackgroundContext)
        myBackgroundContext->setSize(width, height);
    // Forces a new composition even when the key still matches, as after a move that keeps the
    // size.
    myBackgroundValid = false;
    AM_Graphic *graphic = mySlots.getGraphic(0);
    // This context follows the size of the graphic, not that of the graph.
    if (myBlurContext && graphic) {
        myBlurContext->setSize(pixelSide(graphic->getWidth()), pixelSide(graphic->getHeight()));
        AM_STD::debugLog("resize scalescreen");
    }
}
