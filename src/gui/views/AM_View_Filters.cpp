// The filter views: paint conditions, the working context and each filter's pixel work. Every
// amount comes from a GUI script as read; values that would drive a loop or a byte out of its
// range are kept inside it where they are used, so a saved script writes them back unchanged.
#include "gui/views/AM_View_Filters.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_KindName.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_BlendModes.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_NoiseTextures.h"
#include "gui/views/AM_ViewGraphicControl.h"
#include "gui/views/AM_ViewLight.h"
#include "gui/views/AM_ViewPrimitive.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

struct ModeNameTable {
    char names[12][kGuiNameSize] = {};
    ModeNameTable() {
        for (int i = 0; i < 11; ++i)
            AM_STD::copyCut(names[i], kGuiNameSize, AM_BlendModes::kModeNames[i]);
    }
};

// The dirty rectangle touches the area; shared edges count.
bool touches(const AM_Rect &inDirty, const AM_Rect &inArea) {
    return !(inDirty.x > inArea.x + inArea.w || inDirty.x + inDirty.w < inArea.x ||
             inDirty.y > inArea.y + inArea.h || inDirty.y + inDirty.h < inArea.y);
}

// Filters act only on visible controls outside edit mode, over a dirty rectangle meeting their area.
bool filterRuns(const AM_ViewControl &inControl, const AM_Rect &inDirty, const AM_Rect &inArea) {
    return inControl.isVisible(true) && !(inControl.getEditState() & AM_ViewControl::kEditMode) &&
           touches(inDirty, inArea);
}

// The target itself when it is the parent's buffer (a surface of exactly the parent's size),
// else the parent's offscreen context (with inTargetFirst false, always the latter).
AM_Context *workingContext(const AM_ViewControl &inControl, AM_Context *inTarget, bool inTargetFirst) {
    AM_ViewControl *parent = inControl.parentControl();
    if (!parent)
        return nullptr;
    const AM_Rect p = parent->geometry().getBounds();
    if (inTargetFirst && inTarget && inTarget->getBuffer() &&
        static_cast<float>(inTarget->getWidth()) == p.w && static_cast<float>(inTarget->getHeight()) == p.h)
        return inTarget;
    return parent->getOffScreenContext();
}

// Runs inApply on the working buffer where the filter runs; logs "<Title> on NULL" without one, else
// "start <word>" and "finish <word>" around it.
template <class Apply>
void runOnWorkingBuffer(const AM_ViewControl &inControl, AM_Context *inTarget, const AM_Rect &inClip,
                        bool inTargetFirst, const char *inTitle, const char *inWord, Apply &&inApply) {
    if (!filterRuns(inControl, inClip, inControl.getPaintBounds()))
        return;
    AM_Context *work = workingContext(inControl, inTarget, inTargetFirst);
    if (!work || !work->getBuffer()) {
        AM_STD::debugLog("%s on NULL", inTitle);
        return;
    }
    AM_STD::debugLog("start %s", inWord);
    inApply(*work);
    AM_STD::debugLog("finish %s", inWord);
}

// A float as an int for seeds and offsets: truncated, NaN as 0, saturated to the int range.
int saturatedInt(double inValue) {
    if (std::isnan(inValue))
        return 0;
    return static_cast<int>(std::clamp(inValue, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// A running sum stored as a mask byte: truncated, NaN as 0, kept to 0..255.
uint8_t maskByte(float inValue) {
    return static_cast<uint8_t>(inValue > 0.0f ? (inValue < 255.0f ? inValue : 255.0f) : 0.0f);
}

} // namespace

const char *blendModeNameTable() {
    static const ModeNameTable table;
    return table.names[0];
}

// ---- What the filters share ----------------------------------------------------------------------------

AM_FilterView::AM_FilterView(AM_ViewMan *inViewMan, const AM_Rect &inBounds, const char *inPrefix,
                             const AM_ControlTypeRow &inType, const char *inColourSlot)
    : AM_ViewControl(inViewMan, inBounds) {
    nameKind(*this, inPrefix, getInstanceNumber(), inType);
    setup(AM_GuiType::kViewFilter, 0, nullptr, 0, nullptr, inColourSlot ? 1 : 0, inColourSlot, 0, nullptr,
          false);
}

AM_Rect AM_FilterView::getPaintBounds() const {
    return parentBounds ? AM_parentOrOwnBounds(*this) : myGeometry.getBounds();
}

void AM_FilterView::paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent,
                          bool inDrawDecorations, bool inWithSiblings) {
    paintFilter(inContext, inClip);
    AM_ViewControl::paint(inContext, inClip, inDrawContent, inDrawDecorations, inWithSiblings);
}

// ---- Standard filter ---------------------------------------------------------------------------------

AM_View_StandardFilter::AM_View_StandardFilter(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_FilterView(inViewMan, inBounds, "Standard Filter", kStandardFilterType, "Overlay") {}

int AM_View_StandardFilter::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter w{outRecords, AM_ViewControl::getProperties(outRecords)};
    w.addFloat("alpha", &alpha, 0, 1, 1, 0.01f);
    w.addFloat("brightness", &brightness, -1, 1, 0, 0.01f);
    w.addFloat("contrast", &contrast, -1, 1, 0, 0.01f);
    w.addFloat("gamma", &gamma, 0, 2, 1, 0.01f);
    w.addFloat("noise", &noise, 0, 1, 0, 0.01f);
    w.addFloat("gauss", &gauss, 1, 10, 1, 0.05f);
    w.addFloat("hue", &hue, -1, 1, 0, 0.01f);
    w.addFloat("saturation", &saturation, -1, 1, 0, 0.01f);
    w.addFloat("value", &value, -1, 1, 0, 0.01f);
    w.add(kPropertyInt, "Colour BlendMode", &colourBlendMode, 0, 10, 0, 1, blendModeNameTable());
    return w.count;
}

void AM_View_StandardFilter::paintFilter(AM_Context *inTarget, const AM_Rect &inClip) {
    runOnWorkingBuffer(*this, inTarget, inClip, true, "Standard", "standard",
                       [&](AM_Context &ioWork) { applyFilter(ioWork); });
}

void AM_View_StandardFilter::applyFilter(AM_Context &ioContext) {
    if (contrast != 0.0f || brightness != 0.0f)
        ioContext.adjustBrightnessContrast(brightness, contrast);
    if (gamma != 1.0f)
        ioContext.adjustGamma(gamma);
    if (gauss > 1.0f)
        ioContext.gaussianBlur(gauss); // the context keeps the radius inside its kernel
    if (noise > 0.0f)
        ioContext.addNoise(noise, saturatedInt(static_cast<double>(myGeometry.getBounds().y) * 1000.0 +
                                               myGeometry.getBounds().x));
    if (hue != 0.0f || saturation != 0.0f || value != 0.0f)
        ioContext.adjustHSV(hue * 360.0f, saturation + 1.0f, value + 1.0f);
    if (AM_Colour *overlay = getColour(0)) {
        const int saved = ioContext.getBlendMode();
        ioContext.setBlendMode(colourBlendMode);
        AM_STD::debugLog("useContext->originX %f", static_cast<double>(ioContext.getOrigin().x));
        const AM_Rect p = AM_parentOrOwnBounds(*this);
        const AM_Point corners[4] = {{p.x, p.y}, {p.x + p.w, p.y}, {p.x + p.w, p.y + p.h}, {p.x, p.y + p.h}};
        ioContext.fillPolygonGradient(corners, 4, overlay);
        ioContext.setBlendMode(saved);
    }
    if (alpha < 1.0f)
        ioContext.fade(alpha);
}

// ---- Bump filter -------------------------------------------------------------------------------------

AM_View_BumpFilter::AM_View_BumpFilter(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_FilterView(inViewMan, inBounds, "Bump", kBumpFilterType, nullptr) {}

int AM_View_BumpFilter::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter w{outRecords, AM_ViewControl::getProperties(outRecords)};
    w.addFloat("highLight", &highLight, 0, 10, 0.5f, 0.01f);
    w.addFloat("shade", &shade, 0, 10, 0.5f, 0.01f);
    return w.count;
}

void AM_View_BumpFilter::paintFilter(AM_Context *inTarget, const AM_Rect &inClip) {
    runOnWorkingBuffer(*this, inTarget, inClip, false, "Bump", "bump",
                       [&](AM_Context &ioWork) { applyBump(&ioWork); });
}

namespace {

// The eight triangles (A, B, C) of the 3 × 3 neighbourhood (k = row × 3 + column); their points
// are (column − 1, row − 1, alpha / 255). Per triangle the x and y parts of u = A − B and
// v = B − C are constants, so n = u × v needs only the two alpha differences.
constexpr int kBumpA[8] = {0, 0, 1, 1, 3, 3, 4, 4};
constexpr int kBumpB[8] = {3, 4, 4, 5, 6, 7, 7, 8};
constexpr int kBumpC[8] = {4, 1, 5, 2, 7, 4, 8, 5};
constexpr float pointX(int inK) {
    return static_cast<float>(inK % 3 - 1);
}
constexpr float pointY(int inK) {
    return static_cast<float>(inK / 3 - 1);
}
struct BumpConstants {
    alignas(16) float ux[8], uy[8], vx[8], vy[8], nz[8];
};
constexpr BumpConstants makeBumpConstants() {
    BumpConstants k{};
    for (int t = 0; t < 8; ++t) {
        k.ux[t] = pointX(kBumpA[t]) - pointX(kBumpB[t]);
        k.uy[t] = pointY(kBumpA[t]) - pointY(kBumpB[t]);
        k.vx[t] = pointX(kBumpB[t]) - pointX(kBumpC[t]);
        k.vy[t] = pointY(kBumpB[t]) - pointY(kBumpC[t]);
        k.nz[t] = k.ux[t] * k.vy[t] - k.uy[t] * k.vx[t];
    }
    return k;
}
constexpr BumpConstants kBump = makeBumpConstants();

// The light falling on the neighbourhood: the sum of the eight unit normals, normalised, taken
// along (1, 1) / √2. Four triangles at a time; square roots and quotients are IEEE-exact per lane,
// and the sum runs in triangle order, so the result is that of the scalar formula.
inline float bumpLight(const float inZ[9]) {
    alignas(16) float uz[8], vz[8], nx[8], ny[8], nz[8];
    for (int t = 0; t < 8; ++t) {
        uz[t] = inZ[kBumpA[t]] - inZ[kBumpB[t]];
        vz[t] = inZ[kBumpB[t]] - inZ[kBumpC[t]];
    }
    for (int h = 0; h < 8; h += 4) {
        const __m128 u = _mm_load_ps(uz + h), v = _mm_load_ps(vz + h);
        const __m128 x =
            _mm_sub_ps(_mm_mul_ps(_mm_load_ps(kBump.uy + h), v), _mm_mul_ps(u, _mm_load_ps(kBump.vy + h)));
        const __m128 y =
            _mm_sub_ps(_mm_mul_ps(u, _mm_load_ps(kBump.vx + h)), _mm_mul_ps(_mm_load_ps(kBump.ux + h), v));
        const __m128 z = _mm_load_ps(kBump.nz + h);
        const __m128 l =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
        _mm_store_ps(nx + h, _mm_div_ps(x, l));
        _mm_store_ps(ny + h, _mm_div_ps(y, l));
        _mm_store_ps(nz + h, _mm_div_ps(z, l));
    }
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int t = 0; t < 8; ++t)
        sx += nx[t], sy += ny[t], sz += nz[t];
    const float ls = std::sqrt(sx * sx + sy * sy + sz * sz);
    return ls > 0.0f ? (sx / ls + sy / ls) * (1.0f / std::sqrt(2.0f)) : 0.0f;
}

} // namespace

void AM_View_BumpFilter::applyBump(AM_Context *ioContext) {
    uint8_t *pixels = ioContext ? ioContext->getBuffer() : nullptr;
    if (!pixels)
        return;
    const int width = ioContext->getWidth(), height = ioContext->getHeight();
    const size_t stride = static_cast<size_t>(width) * 4;
    auto strength = [](float inValue) {
        const float c = std::min(1.0f, inValue) * 255.0f;
        return static_cast<int>(c > 0.0f ? c : 0.0f); // NaN and negative amounts as none
    };
    // alpha / 255 for every byte, divided once.
    static const struct Heights {
        float of[256];
        Heights() {
            for (int a = 0; a < 256; ++a)
                of[a] = static_cast<float>(a) / 255.0f;
        }
    } kHeights;
    // A flat neighbourhood gives no light (I = 0, c = 0), which leaves every byte as it is; with a
    // NaN highLight c would be 255, so then every pixel takes the whole formula.
    const bool skipFlat = !std::isnan(highLight);
    const float high = highLight, low = shade;
    const auto bumpPixel = [&](int x, int y) {
        // The alphas around (x, y) as they are now (earlier pixels already written); 0 outside.
        uint8_t alpha[9];
        if (x > 0 && y > 0 && x + 1 < width && y + 1 < height) {
            const uint8_t *above = pixels + (static_cast<size_t>(y - 1) * width + (x - 1)) * 4 + 3;
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    alpha[row * 3 + col] = above[row * stride + static_cast<size_t>(col) * 4];
        } else {
            for (int k = 0; k < 9; ++k) {
                const int nx = x + k % 3 - 1, ny = y + k / 3 - 1;
                const bool in = nx >= 0 && ny >= 0 && nx < width && ny < height;
                alpha[k] = in ? pixels[(static_cast<size_t>(ny) * width + nx) * 4 + 3] : 0;
            }
        }
        if (skipFlat && std::all_of(alpha + 1, alpha + 9, [&](uint8_t inA) { return inA == alpha[0]; }))
            return;
        float z[9];
        for (int k = 0; k < 9; ++k)
            z[k] = kHeights.of[alpha[k]];
        const float light = bumpLight(z);
        uint8_t *p = pixels + (static_cast<size_t>(y) * width + x) * 4;
        if (light >= 0.0f) {
            const int c = strength(light * high);
            for (int i = 0; i < 4; ++i)
                p[i] = static_cast<uint8_t>(c + ((p[i] * (255 - c) + 255) >> 8));
        } else {
            const int c = strength(-light * low);
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>((p[i] * (255 - c) + 255) >> 8);
            p[3] = static_cast<uint8_t>(c + ((p[3] * (255 - c) + 255) >> 8));
        }
    };
    // A pixel reads its 3 × 3 alphas after every pixel before it in row order is written; of
    // those it sees only its left neighbour and the row above up to its right diagonal. So a band
    // of rows runs as a wavefront, each row two pixels behind the one above: every pixel still
    // reads exactly what it read in row order, and the rows' dependent chains overlap.
    constexpr int kBand = 4;
    for (int top = 0; top < height; top += kBand) {
        const int rows = std::min(kBand, height - top);
        for (int step = 0; step < width + 2 * (rows - 1); ++step)
            for (int r = 0; r < rows; ++r)
                if (const int x = step - 2 * r; x >= 0 && x < width)
                    bumpPixel(x, top + r);
    }
}

// ---- Shadow ------------------------------------------------------------------------------------------

AM_View_Shadow::AM_View_Shadow(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_FilterView(inViewMan, inBounds, "Shadow", kShadowType, "Highlight") {}

int AM_View_Shadow::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter w{outRecords, AM_ViewControl::getProperties(outRecords)};
    w.addFloat("angle", &angle, 0, 360, 45, 5);
    w.addFloat("distance", &distance, 0, 20, 3, 1);
    w.addFloat("blur", &blur, 0, 1, 0.5f, 0.01f);
    w.addFloat("alpha", &alpha, 0, 1, 0.8f, 0.01f);
    w.add(kPropertyYesNo, "inside", &inside, 0, 1, 1, 1);
    w.add(kPropertyYesNo, "ParentBounds", &parentBounds, 0, 1, 1, 1);
    w.addFloat("highLight", &highLight, 0, 4, 0, 0.01f);
    w.addFloat("shade", &shade, 0, 4, 0, 0.01f);
    w.addFloat("depth", &depth, 0, 1, 0.5f, 0.01f);
    w.addFloat("softness", &softness, 0, 1, 0.5f, 0.01f);
    return w.count;
}

void AM_View_Shadow::paintFilter(AM_Context *inTarget, const AM_Rect &inClip) {
    if (filterRuns(*this, inClip, AM_parentOrOwnBounds(*this)))
        paintShadow(workingContext(*this, inTarget, true), inClip);
}

void AM_View_Shadow::smearMask(AM_Context *inContext, float inTurns) {
    const uint8_t *pixels = inContext ? inContext->getBuffer() : nullptr;
    const int width = myMaskWidth, height = myMaskHeight;
    if (!pixels || inContext->getWidth() != width || inContext->getHeight() != height)
        return;
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i)
        myMask[i] = pixels[i * 4 + 3];
    const float theta = inTurns * 2.0f * static_cast<float>(M_PI);
    const float h = 2.0f * std::sin(theta), v = 2.0f * std::cos(theta);
    AM_STD::debugLog("h/v %f %f", static_cast<double>(h), static_cast<double>(v));
    const float soft = softness;
    // One line of the mask from its first byte in steps of inStride.
    auto smear = [&](uint8_t *ioFirst, ptrdiff_t inStride, int inCount, float inK) {
        float s = 0.0f;
        uint8_t *m = ioFirst;
        for (int i = 0; i < inCount; ++i, m += inStride) {
            const float o = *m;
            if (*m == 0)
                s = 0.0f;
            else if (o >= s)
                s += (o - s) * inK;
            else
                s += (o - s) * inK * soft;
            *m = maskByte(s);
        }
    };
    uint8_t *mask = myMask.data();
    if (h > 0.0f || h < 0.0f) {
        const float k = h > 0.0f ? 1.0f - std::min(h, 1.0f) * depth : 1.0f + std::max(h, -1.0f) * depth;
        for (int y = 0; y < height; ++y) {
            uint8_t *row = mask + static_cast<size_t>(y) * width;
            if (h > 0.0f)
                smear(row, 1, width, k);
            else
                smear(row + width - 1, -1, width, k);
        }
    }
    if (v > 0.0f || v < 0.0f) {
        const float k = v > 0.0f ? 1.0f - std::min(v, 1.0f) * depth : 1.0f + std::max(v, -1.0f) * depth;
        for (int x = 0; x < width; ++x) {
            if (v > 0.0f)
                smear(mask + x, width, height, k);
            else
                smear(mask + static_cast<size_t>(height - 1) * width + x, -static_cast<ptrdiff_t>(width),
                      height, k);
        }
    }
}

void AM_View_Shadow::blurMask(float inCoefficient, float inGain) {
    const int width = myMaskWidth, height = myMaskHeight;
    if (myMask.empty())
        return;
    auto pass = [&](uint8_t *ioFirst, ptrdiff_t inStride, int inCount) {
        float s = 0.0f;
        uint8_t *m = ioFirst;
        for (int i = 0; i < inCount; ++i, m += inStride) {
            s += (static_cast<float>(*m) - s) * inCoefficient;
            *m = maskByte(s * inGain);
        }
    };
    uint8_t *mask = myMask.data();
    for (int y = 0; y < height; ++y) {
        uint8_t *row = mask + static_cast<size_t>(y) * width;
        pass(row, 1, width);
        pass(row + width - 1, -1, width);
    }
    for (int x = 0; x < width; ++x) {
        pass(mask + x, width, height);
        pass(mask + static_cast<size_t>(height - 1) * width + x, -static_cast<ptrdiff_t>(width), height);
    }
}

void AM_View_Shadow::paintShadow(AM_Context *ioContext, const AM_Rect &inDirty) {
    if (!ioContext || !ioContext->getBuffer()) {
        AM_STD::debugLog("AM_View_Shadow::paintShadow without OffScreenContext");
        return;
    }
    if (myMask.empty() || ioContext->getWidth() != myMaskWidth || ioContext->getHeight() != myMaskHeight) {
        myMaskWidth = ioContext->getWidth();
        myMaskHeight = ioContext->getHeight();
        myMask.assign(static_cast<size_t>(myMaskWidth) * myMaskHeight, 0);
    }
    if (highLight > 0.0f)
        highlightPass(*ioContext);
    if (shade > 0.0f)
        shadePass(*ioContext);
    if (alpha > 0.0f)
        dropShadowPass(*ioContext);
}

namespace {
// trunc(amount × 255), kept to 0..2^24: any larger factor already gives k = 255 wherever the
// covered alpha is not 0, so the result is the same as with the amount as read.
int64_t passStrength(float inAmount) {
    const float e = inAmount * 255.0f;
    return static_cast<int64_t>(e > 0.0f ? std::min(e, 16777216.0f) : 0.0f);
}
// k = min(255, ((((255 − m) × a) >> 8) × e) >> 8).
int coverage(int inMask, int inAlpha, int64_t inStrength) {
    return static_cast<int>(std::min<int64_t>(255, ((((255 - inMask) * inAlpha) >> 8) * inStrength) >> 8));
}
// The highlight and shade passes: inBlend(pixel, k) on each pixel the mask leaves open (m < 255),
// with its coverage k.
template <class Blend>
void blendOpenPixels(uint8_t *ioPixels, const std::vector<uint8_t> &inMask, size_t inCount,
                     int64_t inStrength, Blend inBlend) {
    for (size_t i = 0; i < inCount; ++i) {
        const int m = inMask[i];
        if (m >= 255)
            continue;
        uint8_t *p = ioPixels + i * 4;
        inBlend(p, coverage(m, p[3], inStrength));
    }
}
} // namespace

void AM_View_Shadow::highlightPass(AM_Context &ioContext) {
    smearMask(&ioContext, angle / 360.0f);
    const int64_t e = passStrength(highLight);
    const AM_Colour *colour = getColour(0);
    if (!colour && myViewMan)
        colour = myViewMan->getRegistry().findColourNamed("white");
    // The colour's bytes at each of the 256 coverages, scaled by it.
    uint8_t scaled[256][4] = {};
    for (int k = 0; k < 256 && colour; ++k) {
        uint8_t bytes[4];
        colour->getBytesAt(bytes, static_cast<float>(k) / 255.0f);
        for (int i = 0; i < 4; ++i)
            scaled[k][i] = static_cast<uint8_t>((bytes[i] * k + 255) >> 8);
    }
    const size_t count = static_cast<size_t>(myMaskWidth) * myMaskHeight;
    blendOpenPixels(ioContext.getBuffer(), myMask, count, e, [&scaled](uint8_t *ioPixel, int inCoverage) {
        const uint8_t *s = scaled[inCoverage];
        if (s[3] == 0)
            return;
        for (int c = 0; c < 4; ++c)
            ioPixel[c] = static_cast<uint8_t>(ioPixel[c] + s[c] - ((ioPixel[c] * s[c] + 255) >> 8));
    });
    AM_STD::debugLog("done painting Highlight %d %d", myMaskWidth, myMaskHeight);
}

void AM_View_Shadow::shadePass(AM_Context &ioContext) {
    smearMask(&ioContext, angle / 360.0f + 0.5f);
    const int64_t e = passStrength(shade);
    const size_t count = static_cast<size_t>(myMaskWidth) * myMaskHeight;
    blendOpenPixels(ioContext.getBuffer(), myMask, count, e, [](uint8_t *ioPixel, int k) {
        if (k == 0)
            return;
        for (int c = 0; c < 3; ++c)
            ioPixel[c] = static_cast<uint8_t>((ioPixel[c] * (255 - k) + 255) >> 8);
        ioPixel[3] = static_cast<uint8_t>(ioPixel[3] + k - ((k * ioPixel[3] + 255) >> 8));
    });
    AM_STD::debugLog("done painting Highlight %d %d", myMaskWidth, myMaskHeight);
}

void AM_View_Shadow::dropShadowPass(AM_Context &ioContext) {
    const float theta = angle / 360.0f * 2.0f * static_cast<float>(M_PI);
    // Offsets past the surface only read transparent pixels; keep them inside the int range.
    const int dx = saturatedInt(std::clamp(-std::sin(theta) * distance, -1.0e6f, 1.0e6f));
    const int dy = saturatedInt(std::clamp(-std::cos(theta) * distance, -1.0e6f, 1.0e6f));
    const int width = myMaskWidth, height = myMaskHeight;
    const uint8_t *pixels = ioContext.getBuffer();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = x + dx, sy = y + dy;
            const bool in = sx >= 0 && sy >= 0 && sx < width && sy < height;
            myMask[static_cast<size_t>(y) * width + x] =
                in ? pixels[(static_cast<size_t>(sy) * width + sx) * 4 + 3] : 0;
        }
    AM_STD::debugLog("painting Shadow %d %d", dx, dy);
    blurMask(1.0f - blur, alpha);
    uint8_t *out = ioContext.getBuffer();
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        uint8_t &a = out[i * 4 + 3];
        a = static_cast<uint8_t>(a + ((myMask[i] * (255 - a) + 255) >> 8));
    }
    AM_STD::debugLog("done painting Shadow %d %d", width, height);
}

// ---- Perlin noise ------------------------------------------------------------------------------------

AM_View_PNoise::AM_View_PNoise(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_FilterView(inViewMan, inBounds, "PNoise", kPNoiseType, "NoiseGradient") {}

int AM_View_PNoise::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter w{outRecords, AM_ViewControl::getProperties(outRecords)};
    w.add(kPropertyInt, "Octaves", &octaves, 1, 9, 8, 1);
    w.addFloat("Alpha", &alpha, 0, 9, 2, 0.1f);
    w.addFloat("Beta", &beta, 0, 9, 2, 0.1f);
    w.addFloat("zoomX", &zoomX, 0, 100, 1, 0.1f);
    w.addFloat("zoomY", &zoomY, 0, 100, 1, 0.1f);
    w.add(kPropertyYesNo, "ParentBounds", &parentBounds, 0, 1, 1, 1);
    return w.count;
}

void AM_View_PNoise::paintFilter(AM_Context *inTarget, const AM_Rect &inClip) {
    runOnWorkingBuffer(*this, inTarget, inClip, false, "Perlin", "perlin", [&](AM_Context &ioWork) {
        // The octave count drives the noise loop: used within the record's 1..9.
        const int count = std::clamp(octaves, 1, 9);
        if (const AM_Colour *gradient = getColour(0))
            AM_NoiseTextures::perlinGradientFill(ioWork, zoomX, zoomY, alpha, beta, count, *gradient);
        else
            AM_NoiseTextures::perlinFill(ioWork, zoomX, zoomY, alpha, beta, count);
    });
}

// ---- Registration ------------------------------------------------------------------------------------

void installViewEffectControls() {
    AM_ControlRegistry::installControlTypes({&kGraphicControlType, &kStandardFilterType, &kBumpFilterType,
                                             &kShadowType, &kPNoiseType, &kViewPrimitiveType,
                                             &kViewLightType});
}
