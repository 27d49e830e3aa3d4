// The graphic control: the picture in its offscreen context, the second graphic's filter chain,
// the wheel table and the control's menu.
#include "gui/views/AM_ViewGraphicControl.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KindName.h"
#include "gui/draw/AM_Geometry.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_BlendModes.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_NoiseTextures.h"
#include "gui/views/AM_View_Filters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Bases of the menu indices: wheel rows take 50 to 59, blend modes 100 to 110 and scale algorithms
// 200 to 207. The ranges must stay apart, because menuCommand tells the groups apart by these
// bases alone.
constexpr int kWheelIndex = 50, kBlendIndex = 100, kAlgorithmIndex = 200;

} // namespace

// A row's position is both its menu offset and the value of wheelParameter, so the default 0 tunes
// scale. The minimum of blur, perlinN and WorleySeed is the value at which filterImage skips that
// stage, so the wheel can turn them off.
const AM_ViewGraphicControl::WheelRow AM_ViewGraphicControl::kWheelTable[kWheelRows] = {
    {"scale", &AM_ViewGraphicControl::scale, 0.1f, 5.0f, 0.1f},
    {"blur", &AM_ViewGraphicControl::blur, 1.0f, 5.0f, 0.01f},
    {"contrast", &AM_ViewGraphicControl::contrast, -1.0f, 1.0f, 0.01f},
    {"brightness", &AM_ViewGraphicControl::brightness, -1.0f, 1.0f, 0.01f},
    {"gamma", &AM_ViewGraphicControl::gamma, 0.0f, 3.0f, 0.01f},
    {"perlinAlpha", &AM_ViewGraphicControl::perlinAlpha, 0.0f, 3.0f, 0.01f},
    {"perlinBeta", &AM_ViewGraphicControl::perlinBeta, 0.0f, 3.0f, 0.01f},
    {"perlinN", &AM_ViewGraphicControl::perlinN, 0.0f, 8.0f, 1.0f},
    {"WorleySeed", &AM_ViewGraphicControl::WorleySeed, 1.0f, 2.0f, 0.01f},
    {"WorleyZoom", &AM_ViewGraphicControl::WorleyZoom, 1.0f, 20.0f, 1.0f},
};

AM_ViewGraphicControl::AM_ViewGraphicControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    nameKind(*this, "GraphicControl", myInstance, kGraphicControlType);
    static const char kColourSlots[1][32] = {"Background"};
    static const char kGraphicSlots[2][32] = {"GraphicControlBackground", "EditImage"};
    // One colour slot and two graphic slots; draw fetches them by position, so the order of the
    // names matters.
    setup(0, 0, nullptr, 0, nullptr, 1, kColourSlots[0], 2, kGraphicSlots[0], false);
    // Neither offscreen context exists yet, so this call resizes nothing here; draw creates them
    // when first needed.
    boundsChanged();
}

AM_ViewGraphicControl::~AM_ViewGraphicControl() = default;

// ---- Drawing ---------------------------------------------------------------------------------------

AM_Rect AM_ViewGraphicControl::imageRect(float inImageWidth, float inImageHeight) const {
    // Rounded to the nearest whole pixel: at scale 0.5 an image of 101 by 50 becomes 51 by 25.
    AM_Rect r{0.0f, 0.0f, std::floor(scale * inImageWidth + 0.5f), std::floor(scale * inImageHeight + 0.5f)};
    alignRect(r, AM_Rect{0.0f, 0.0f, myGeometry.getBounds().w, myGeometry.getBounds().h},
              21); // centred both ways
    // Centring can leave half pixels: a width of 51 in a control of 128 starts at 38.5, which
    // becomes 38.
    r.x = std::floor(r.x);
    r.y = std::floor(r.y);
    return r;
}

void AM_ViewGraphicControl::filterImage(AM_Context &ioImage) const {
    // Each stage changes the image in place and is skipped at its neutral value. The order
    // matters, since every later stage works on the result of the earlier ones.
    if (blur > 1.0f)
        ioImage.gaussianBlur(blur); // the context keeps the radius inside its kernel
    if (contrast != 0.0f || brightness != 0.0f)
        ioImage.adjustBrightnessContrast(brightness, contrast);
    if (gamma != 1.0f)
        ioImage.adjustGamma(gamma);
    if (perlinN >= 1.0f) // octave counts past the wheel's 8 are used as 8
        AM_NoiseTextures::perlinFill(ioImage, 1.0, 1.0, perlinAlpha, perlinBeta,
                                     static_cast<int>(std::min(perlinN, 8.0f)));
    // The seed is the float's bit pattern, not its number. A plain conversion would turn 1.01 and
    // 1.02 both into 1, while the bits differ at each wheel step.
    if (WorleySeed > 1.0f)
        AM_NoiseTextures::worleyFill(ioImage, std::bit_cast<int32_t>(WorleySeed), WorleyZoom);
}

void AM_ViewGraphicControl::draw(AM_Context *inContext) {
    const int width = pixelSide(myGeometry.getBounds().w), height = pixelSide(myGeometry.getBounds().h);
    // Created on the first draw and kept for later ones; boundsChanged adapts its size. Without a
    // view manager there is no context to create and nothing is drawn.
    if (!myMainContext && myViewMan)
        myMainContext.reset(myViewMan->createOffscreenContext(width, height));
    AM_Context *main = myMainContext.get();
    if (!main)
        return;
    // Mode 1 holds for the background and the first graphic; the chosen blend mode applies only
    // while the second graphic is composited.
    main->setBlendMode(1);
    main->clear();
    const AM_Rect whole{0.0f, 0.0f, myGeometry.getBounds().w, myGeometry.getBounds().h};
    if (AM_Colour *background = getColour(0)) {
        main->setPaint(background);
        main->fillRectBlended(whole);
    }
    if (AM_Graphic *first = mySlots.getGraphic(0))
        first->drawDefault(main, whole);
    if (AM_Graphic *second = mySlots.getGraphic(1)) {
        const AM_Rect own{0.0f, 0.0f, second->getWidth(), second->getHeight()};
        if (!myImageContext && myViewMan)
            myImageContext.reset(myViewMan->createOffscreenContext(pixelSide(own.w), pixelSide(own.h)));
        if (AM_Context *image = myImageContext.get()) {
            // The graphic is drawn afresh before filtering. Filtering the previous result again
            // would make blur, contrast and gamma pile up with every redraw.
            image->clear();
            second->drawDefault(image, own);
            filterImage(*image);
            main->setBlendMode(blendMode);
            main->setScaleAlgorithm(scaleAlgorithm);
            // Mode 0: the blend mode and algorithm just set on the main context apply.
            image->drawContext(main, imageRect(own.w, own.h), 0);
            // Put back so that the chosen mode does not stay on the main context after this step.
            main->setBlendMode(1);
        }
    }
    // The picture is composed even without a target context; only this last copy needs one.
    if (inContext)
        main->drawContext(inContext, myGeometry.getBounds(), 0);
}

// Resizes only contexts that already exist. The main one follows the control's bounds, the image
// one the second graphic's own size, because scaling happens later, when it is composited.
void AM_ViewGraphicControl::boundsChanged() {
    if (myMainContext) {
        myMainContext->setSize(pixelSide(myGeometry.getBounds().w), pixelSide(myGeometry.getBounds().h));
        invalidate();
    }
    AM_Graphic *second = mySlots.getGraphic(1);
    if (myImageContext && second) {
        myImageContext->setSize(pixelSide(second->getWidth()), pixelSide(second->getHeight()));
        invalidate();
    }
}

// ---- Input and the menu ----------------------------------------------------------------------------

bool AM_ViewGraphicControl::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (inModifiers & 2u) {
        if (!myViewMan)
            return false;
        const float point[2] = {inX, inY};
        myViewMan->getMenus().begin(this, point, AM_Menu::kOwnMenu);
        // The loop positions become menu indices that menuCommand turns back into settings, so
        // both sides must use the same bases. The check mark shows the current choice in each
        // group.
        for (int row = 0; row < kWheelRows; ++row)
            myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kWheelIndex + row), kWheelTable[row].name, 0,
                                          AM_Menu::checkFlags(row == wheelParameter), nullptr);
        const int modes = myViewMan->getMenus().addSubMenu(0, "Blendmode", 0);
        for (int mode = 0; mode < 11; ++mode)
            myViewMan->getMenus().addItem(modes, AM_Menu::ownCode(kBlendIndex + mode),
                                          AM_BlendModes::kModeNames[mode], 0,
                                          AM_Menu::checkFlags(mode == blendMode), nullptr);
        const int algorithms = myViewMan->getMenus().addSubMenu(0, "Scale Algorithm", 0);
        for (int algorithm = 0; algorithm < 8; ++algorithm)
            myViewMan->getMenus().addItem(algorithms, AM_Menu::ownCode(kAlgorithmIndex + algorithm),
                                          AM_BlendModes::kScaleAlgorithmNames[algorithm], 0,
                                          AM_Menu::checkFlags(algorithm == scaleAlgorithm), nullptr);
        return myViewMan->runPopupMenu(0);
    }
    invalidate();
    return false;
}

void AM_ViewGraphicControl::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    // wheelParameter is a public field, so it is checked before it indexes the table.
    if (wheelParameter < 0 || wheelParameter >= kWheelRows)
        return;
    const WheelRow &row = kWheelTable[wheelParameter];
    float &field = this->*row.field;
    // Only the sign of the delta counts, not its size, and 0 steps upwards. With scale at 1.0 one
    // notch up gives 1.1; at 5.0 the clamp holds it there. A value set outside the range is pulled
    // into it by the first notch.
    const float moved = inDelta >= 0 ? field + row.step : field - row.step;
    const float value = std::clamp(moved, row.minimum, row.maximum);
    AM_STD::debugLog("%s: %f", row.name, static_cast<double>(value));
    field = value;
    invalidate();
}

bool AM_ViewGraphicControl::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto code = static_cast<uint32_t>(inEntry.id);
    // The low 16 bits hold the kind of entry, the high 16 the index. The unsigned type makes the
    // shift bring in zeros, so the index is never negative.
    const int index = static_cast<int>(code >> 16);
    if ((code & 0xffff) == AM_Menu::kOwnKind) {
        if (inMenuId == AM_Menu::kOwnMenu && index >= kWheelIndex) {
            // Tested from the highest base down, since an index of 201 also passes the two lower
            // tests. So 201 picks algorithm 1, 103 blend mode 3 and 52 wheel row 2, the contrast.
            if (index >= kAlgorithmIndex)
                scaleAlgorithm = index - kAlgorithmIndex;
            else if (index >= kBlendIndex)
                blendMode = index - kBlendIndex;
            else
                wheelParameter = index - kWheelIndex;
            invalidate();
            return true;
        }
        // Entries of the own kind in the edit menu are reported as handled, though nothing changes
        // here.
        if (inMenuId == AM_Menu::kEditMenuId)
            return true;
    }
    return false;
}

// ---- GUI script ------------------------------------------------------------------------------------

void AM_ViewGraphicControl::writeControl(void *inFile) {
    AM_ViewControl::writeControl(inFile);
    // The range test keeps the index inside the name table. The mode is saved by name rather than
    // number, and readProperty looks the name up again.
    if (blendMode > 0 && blendMode <= 10)
        writeScriptProperty(inFile, myName, "blendMode", 0, AM_BlendModes::kModeNames[blendMode]);
}

void AM_ViewGraphicControl::readProperty(const char *inName, int32_t inId, const char *inValue) {
    // The base class sees every property first, blendMode included.
    AM_ViewControl::readProperty(inName, inId, inValue);
    if (!inName || std::strcmp(inName, "blendMode") != 0)
        return;
    // A null value is looked up as an empty text. A negative index means the name was not found,
    // and the current mode then stays.
    const int index = findNameIndex(blendModeNameTable(), inValue ? inValue : "");
    if (index >= 0)
        blendMode = index;
}
