// The composite view: construction, messages, input, menus, painting and the layer renderer with
// its masks and effects. Script lines and the inspector are in AM_CompositeViewScript.cpp.

#include "gui/views/AM_CompositeView.h"
#include "gui/AM_GuiMessages.h"
#include "gui/draw/AM_Geometry.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_ParentGesture.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_Context.h"
#include "gui/views/AM_HitGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// These numbers travel in the upper 16 bits of a menu item's code, where menuCommand reads them
// back.
constexpr int kIndexForwardMouse = 1;
constexpr int kIndexRename = 4;
constexpr int kIndexShadow = 6;
constexpr int kIndexAddGraphic = 7;

const PortDescriptor kCompositePorts[] = {{0, "Anim", 1, AM_PortTypes::kFloat}};
// The order gives the slot numbers used in the code: 1 is the text colour the constructor fills, 2
// the highlight that lights the bump effect.
const char kCompositeColourSlots[3][32] = {"CompositeViewBackground", "Text", "Highlight"};
const char kCompositeGraphicSlots[2][32] = {"Alpha", "Shape"};

// Stored percentages become fractions, 45 giving 0.45. Values below 0 or above 100 are cut off, so
// an effect receives no negative parameter.
float effectParameter(int32_t inPercent) {
    return std::clamp(static_cast<float>(inPercent) / 100.0f, 0.0f, 1.0f);
}

// Fractions of a pixel are dropped and negative extents become 0: 99.8 gives 99.
int bufferSize(float inExtent) {
    return std::max(0, static_cast<int>(inExtent));
}

// A float as an int without undefined behaviour for values outside the range.
int truncInt(float inValue) {
    // The negated comparison is also true for NaN, which becomes 0. The bound 2147483520 is the
    // largest float below 2^31, so everything that passes both tests can be cast.
    if (!(inValue > -2147483520.0f))
        return inValue != inValue ? 0 : -2147483647;
    if (inValue > 2147483520.0f)
        return 2147483647;
    return static_cast<int>(inValue);
}
} // namespace

// ---- The graphic --------------------------------------------------------------------------------

AM_CompositeGraphic::~AM_CompositeGraphic() {
    // The view holds a plain pointer to its graphic and must drop it here; the view's destructor
    // does the same in the other direction.
    if (myView)
        myView->forgetCompositeGraphic();
}

// Shows the view's main buffer as the last renderLayers left it. Value, angle, alpha and colours
// have no influence, and without a view nothing is drawn.
void AM_CompositeGraphic::draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle,
                               float inAlpha, const AM_Colour *inColour1, const AM_Colour *inColour2) {
    AM_Context *main = myView ? myView->getOffScreenContext() : nullptr;
    if (main && inContext)
        main->drawContext(inContext, inRect, 0);
}

AM_Graphic *AM_CompositeGraphic::make(AM_ViewMan *inViewMan, int32_t inTheme) {
    return new AM_CompositeGraphic(inViewMan, inTheme);
}

// ---- Construction -------------------------------------------------------------------------------

const char AM_CompositeView::kMaskModeNames[7][32] = {"normal",    "masked",  "behind", "mask only",
                                                      "intersect", "cut out", ""};
// A name's position is the effect type stored in a layer, so the order must match the switch in
// applyLayerEffects. The empty string marks the end.
const char AM_CompositeView::kEffectNames[9][32] = {"none", "shadow", "blur", "sharpen", "noise",
                                                    "tint", "HSV",    "bump", ""};
const char AM_CompositeView::kBlendModeNames[12][32] = {"selected",   "normal",     "multiply", "screen",
                                                        "overlay",    "darken",     "lighten",  "colourdodge",
                                                        "colourburn", "difference", "colour",   ""};
// One row for each effect type. Entries not listed are empty strings, and getEffectParameterCount
// relies on them to find the end of a row.
const char AM_CompositeView::kEffectParameterNames[8][4][16] = {
    {},
    {"size", "offset-x", "offset-y", "alpha"},
    {"blur", "direction"},
    {"sharpen"},
    {"strength"},
    {"hue", "saturation", "value"},
    {"hue", "saturation", "value"},
    {"blur", "curve", "alpha"},
};

// Counts the names up to the first empty one, giving 4 for shadow, 2 for blur and 0 for type 0 or
// a type outside the table.
int AM_CompositeView::getEffectParameterCount(int inType) {
    if (inType < 0 || inType > 7)
        return 0;
    int count = 0;
    while (count < kEffectParameters && kEffectParameterNames[inType][count][0])
        ++count;
    return count;
}

AM_CompositeView::AM_CompositeView(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    setType(kCompositeViewType);
    myRootControl = 1; // graphic slots start empty
    setup(0, 1, kCompositePorts, 0, nullptr, 3, kCompositeColourSlots[0], 2, kCompositeGraphicSlots[0], true);
    // Slot 1 falls back to black only if it has no colour and the registry knows no "defaultText".
    if (!getColour(1) && myViewMan && !myViewMan->getRegistry().findColourNamed("defaultText"))
        setColour(myViewMan->getRegistry().findColourNamed("black"), 1);
    myNumLayers = 1;
    myCurrentLayer = 0;
    // All layers are prepared now, so addLayer only has to raise the count. Zero bytes mean
    // visible, unmasked and without effects; the opacity must be set, since renderLayer skips a
    // layer at 0.
    std::memset(myLayers, 0, sizeof myLayers);
    for (int i = 0; i < kMaxLayers; ++i) {
        AM_STD::sprintv(myLayers[i].name, "Layer %d", i + 1);
        myLayers[i].opacity = 100;
    }
    if (myViewMan) {
        // The four buffers share one size, so a pixel position means the same place in each of
        // them. Without a view manager they stay empty, and rendering returns early.
        const int w = bufferSize(myGeometry.getBounds().w), h = bufferSize(myGeometry.getBounds().h);
        myMainBuffer.reset(myViewMan->createOffscreenContext(w, h));
        myLayerBuffer.reset(myViewMan->createOffscreenContext(w, h));
        myScratchBuffer.reset(myViewMan->createOffscreenContext(w, h));
        myMaskBuffer.reset(myViewMan->createOffscreenContext(w, h));
    }
}

AM_CompositeView::~AM_CompositeView() {
    // The graphic can outlive the view and would otherwise read the main buffer of a destroyed
    // view.
    if (myCompositeGraphic)
        myCompositeGraphic->setCompositeView(nullptr);
    myCompositeGraphic = nullptr;
}

// ---- Messages and input ---------------------------------------------------------------------------

void AM_CompositeView::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // inData is the address of the edited text, so comparing it with the view's own name buffers
    // tells which name was changed.
    if (inMessage == AM_Message_TextEdited && inData) {
        // What the user typed must survive the GUI script.
        if (inData == myCompositeGraphicName) {
            makeScriptSafe(myCompositeGraphicName, kNameSize);
            if (!myCompositeGraphic) {
                AM_STD::debugLog("we gotta create a CompositeGrphic!");
                createCompositeGraphic();
            }
        } else {
            for (CompositeLayer &layer : myLayers)
                if (inData == layer.name) {
                    makeScriptSafe(layer.name, kNameSize);
                    invalidate();
                }
        }
    } else if (inMessage == AM_Message_PropertyEdited) {
        // An inspector row may have edited a name in place.
        makeScriptSafe(myCompositeGraphicName, kNameSize);
        for (CompositeLayer &layer : myLayers)
            makeScriptSafe(layer.name, kNameSize);
        // Selecting the current layer again announces it, refreshes the inspector and redraws with
        // the cleaned names.
        selectLayer(myCurrentLayer);
    }
    // The base class gets every message, after the names have been made safe.
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

void AM_CompositeView::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    AM_STD::debugLog("YEAH... doubleclick!!!\n");
}

bool AM_CompositeView::mouseDown(float inX, float inY, uint32_t inModifiers) {
    AM_ViewControl *parent = parentControl();
    if (!parent)
        return false;
    // The parent's answer is stored because the drag and release helpers need to know whether the
    // parent took the press.
    myForwardMouse = parent->mouseDown(inX, inY, inModifiers);
    return myForwardMouse;
}

void AM_CompositeView::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    AM_ParentGesture::drag(*this, myForwardMouse, inX, inY, inModifiers);
}

void AM_CompositeView::mouseUp(float inX, float inY, uint32_t inModifiers) {
    AM_ParentGesture::release(*this, myForwardMouse, inX, inY, inModifiers);
}

// draw only sets the flag, so several redraws between two ticks lead to a single message to those
// who show the graphic.
void AM_CompositeView::timerTick() {
    if (myRedrawPending && myCompositeGraphic)
        notify(AM_GuiType::kControl, AM_Message_GraphicChanged, 0, myCompositeGraphic);
    myRedrawPending = false;
}

// ---- Menus ----------------------------------------------------------------------------------------

void AM_CompositeView::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    // The texts live until the menu has run: the layer name is the view's own.
    static char renameText[kNameSize + 8];
    AM_STD::sprintv(renameText, "rename %s", myLayers[myCurrentLayer].name);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kIndexRename), renameText, 0, 0, nullptr);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kIndexShadow), "hasShadow", 0,
                           AM_Menu::checkFlags(myHasShadow), nullptr);
    // Offered only while the view has no graphic; the name typed then makes receive create or find
    // one.
    if (!myCompositeGraphic)
        vm->getMenus().addItem(0, AM_Menu::ownCode(kIndexAddGraphic), "add Composite Graphic", 0, 0, nullptr);
}

bool AM_CompositeView::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // The code packs the item kind into the low 16 bits and the index into the high ones, so
    // rename is (4 << 16) | kOwnKind. Items of other menus or kinds are left to others by
    // returning false.
    const auto code = static_cast<uint32_t>(inEntry.id);
    if (inMenuId != AM_Menu::kEditMenuId || (code & 0xffff) != AM_Menu::kOwnKind)
        return false;
    switch (static_cast<int>(code >> 16)) {
    case kIndexForwardMouse:
        myForwardMouse = !myForwardMouse;
        break;
    case kIndexRename:
        if (myViewMan) {
            char *name = myLayers[myCurrentLayer].name;
            // The editor works directly on the layer's name buffer, and receive recognises the
            // edit by that address.
            myViewMan->openTextEditor(this, kNameSize, name, name, kNameSize, false);
        }
        break;
    case kIndexShadow:
        myHasShadow = !myHasShadow;
        break;
    case kIndexAddGraphic:
        if (myViewMan)
            myViewMan->openTextEditor(this, kNameSize, myCompositeGraphicName, myCompositeGraphicName,
                                      kNameSize, false);
        break;
    default:
        break;
    }
    return true;
}

// ---- Layers ---------------------------------------------------------------------------------------

const char *AM_CompositeView::getLayerName(int inLayer) const {
    return (inLayer >= 0 && inLayer < kMaxLayers) ? myLayers[inLayer].name : nullptr;
}

// Accepts each prepared layer, even one beyond the current count. The choice decides which layer
// addChildControl uses by default and which name the menu offers for renaming.
void AM_CompositeView::selectLayer(int inLayer) {
    if (inLayer < 0 || inLayer >= kMaxLayers)
        return;
    myCurrentLayer = static_cast<uint8_t>(inLayer);
    notify(AM_GuiType::kControl, AM_Message_LayerSelected, inLayer, nullptr);
    showInspector();
    invalidate();
}

void AM_CompositeView::addLayer() {
    if (myNumLayers >= kMaxLayers)
        return;
    ++myNumLayers;
    // The new layer becomes the current one, so children added next go into it.
    selectLayer(myNumLayers - 1);
}

void AM_CompositeView::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    if (!inChild)
        return;
    // Bit i of the mask stands for layer i, which renderLayer tests, and -1 means the current
    // layer. With layer 2 current the mask is 4.
    const int32_t mask = inLayerMask == -1 ? static_cast<int32_t>(1u << myCurrentLayer) : inLayerMask;
    AM_ViewControl::addChildControl(inChild, mask, inPlaceRelative);
    // A child added while the view is hidden must not appear on its own.
    if (!isVisible())
        inChild->setVisible(false, -1, false);
}

void AM_CompositeView::boundsChanged() {
    if (!myMainBuffer)
        return;
    const int w = bufferSize(myGeometry.getBounds().w), h = bufferSize(myGeometry.getBounds().h);
    // A move without a change in pixel size needs no new buffers, as their origin is set again at
    // each rendering.
    if (w == myMainBuffer->getWidth() && h == myMainBuffer->getHeight())
        return;
    for (AM_Context *buffer :
         {myMainBuffer.get(), myLayerBuffer.get(), myScratchBuffer.get(), myMaskBuffer.get()})
        if (buffer)
            buffer->setSize(w, h);
    // For an existing graphic this call just updates its name, link and size.
    createCompositeGraphic();
}

// Finds the graphic by name or makes and registers a new one, then ties it to this view. Later
// calls skip the search and refresh the tie, so it may be called repeatedly.
void AM_CompositeView::createCompositeGraphic() {
    if (!myViewMan)
        return;
    if (!myCompositeGraphic) {
        // Without a name there is nothing to find the graphic by, nor to save it under.
        if (!myCompositeGraphicName[0])
            return;
        AM_Graphic *found = myViewMan->getRegistry().findGraphic(myCompositeGraphicName);
        if (found) {
            // The name may belong to a graphic of another kind. The cast then gives null, and the
            // view stays without a graphic instead of taking that one over.
            myCompositeGraphic = dynamic_cast<AM_CompositeGraphic *>(found);
            if (!myCompositeGraphic) {
                AM_STD::debugLog("%s is no composite graphic", myCompositeGraphicName);
                return;
            }
        } else {
            myCompositeGraphic = new AM_CompositeGraphic(myViewMan, 0);
            myViewMan->getRegistry().addGraphic(myCompositeGraphic);
        }
    }
    myCompositeGraphic->setName(myCompositeGraphicName);
    // A graphic shows one view at a time, so the former view has to let go before the link is
    // changed; otherwise both would point at it.
    if (AM_CompositeView *previous = myCompositeGraphic->getCompositeView(); previous && previous != this)
        previous->forgetCompositeGraphic();
    myCompositeGraphic->setCompositeView(this);
    myCompositeGraphic->setWidth(myGeometry.getBounds().w);
    myCompositeGraphic->setHeight(myGeometry.getBounds().h);
}

// ---- Painting ---------------------------------------------------------------------------------------

void AM_CompositeView::draw(AM_Context *inContext) {
    myRedrawPending = true;
    if (myMainBuffer && inContext)
        myMainBuffer->drawContext(inContext, myGeometry.getBounds(), 0);
}

// Renders the layers into the buffers first, then lets draw copy the result. Siblings are painted
// even when this view is hidden or outside the clip, because each control passes the call on to
// the next.
void AM_CompositeView::paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent,
                             bool inDrawDecorations, bool inWithSiblings) {
    if (isVisible(true)) {
        AM_ViewControl *child = firstChildControl();
        if (rectsOverlap(myGeometry.getBounds(), inClip)) {
            renderLayers();
            if (inDrawContent)
                draw(inContext);
            if (inDrawDecorations)
                drawDecorations(inContext);
            // The children's content is already in the main buffer, put there by renderLayer, so
            // they are asked for their decorations only.
            if (child)
                child->paint(inContext, inClip, false, inDrawDecorations, true);
            if (inDrawDecorations)
                drawAfterChildren(inContext);
        } else if (child && (myEditState & kEditMode)) {
            // In edit mode children lying outside the view's bounds can still be reached, so they
            // are painted although the view itself is not.
            child->paint(inContext, inClip, inDrawContent, inDrawDecorations, true);
        }
    }
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->paint(inContext, inClip, inDrawContent, inDrawDecorations, true);
}

void AM_CompositeView::setBufferOrigins(AM_Context *inBuffer) {
    // The buffer covers the view's rectangle: editor point (x, y) is its pixel (0, 0). A new frame
    // of the buffer makes its whole surface the clip.
    if (inBuffer) {
        // For a view at (100, 50) the origin is (-100, -50), which puts editor point (100, 50) on
        // pixel (0, 0). Each beginDraw here is matched by an endDraw in renderLayers.
        inBuffer->setOrigin(-myGeometry.getBounds().x, -myGeometry.getBounds().y);
        inBuffer->beginDraw();
    }
}

// Composes the layers from index 0 upwards. The main and mask buffers gather results over the
// whole run and are cleared once, while the layer and scratch buffers start empty for each layer.
// A hidden layer adds neither pixels nor mask.
void AM_CompositeView::renderLayers() {
    if (!myMainBuffer || !myMaskBuffer)
        return;
    setBufferOrigins(myMainBuffer.get());
    setBufferOrigins(myMaskBuffer.get());
    myMainBuffer->clear();
    myMaskBuffer->clear();
    for (int i = 0; i < myNumLayers; ++i) {
        if (myLayers[i].hidden != 0)
            continue;
        for (AM_Context *buffer : {myLayerBuffer.get(), myScratchBuffer.get()}) {
            setBufferOrigins(buffer);
            if (buffer)
                buffer->clear();
        }
        renderLayer(i, true);
        for (AM_Context *buffer : {myLayerBuffer.get(), myScratchBuffer.get()})
            if (buffer)
                buffer->endDraw();
    }
    myMaskBuffer->endDraw();
    myMainBuffer->endDraw();
}

void AM_CompositeView::renderLayer(int inLayer, bool inWholeSubtrees) {
    AM_Context *layerBuffer = myLayerBuffer.get();
    AM_Context *mask = myMaskBuffer.get();
    if (inLayer < 0 || inLayer >= kMaxLayers || !layerBuffer || !mask || !myMainBuffer)
        return;
    const CompositeLayer &layer = myLayers[inLayer];
    // Returning here also leaves the mask untouched, so later masked layers still use the one from
    // before.
    if (layer.opacity == 0)
        return;
    float alpha = static_cast<float>(layer.opacity) / 100.0f;
    const uint32_t bit = 1u << inLayer;
    // A child with several bits set is drawn into each of those layers.
    for (AM_ViewControl *child = firstChildControl(); child; child = child->nextControl())
        if (static_cast<uint32_t>(child->getLayerMask()) & bit)
            child->geometry().drawTree(layerBuffer, false);

    // Modes 4 and 5 cut the layer before its effects, so a shadow or bump follows the cut outline.
    // Modes 1 and 2 cut afterwards and trim the finished result.
    if (layer.maskMode == 4)
        layerBuffer->applyMask(mask, alpha, false);
    else if (layer.maskMode == 5)
        layerBuffer->applyMask(mask, alpha, true);
    applyLayerEffects(inLayer, 0);

    if (layer.opacity != 100 || layer.maskMode > 0) {
        alpha = std::min(alpha, 1.0f);
        // Above layer 0, modes 1 and 2 apply the opacity together with the mask here, and modes 4
        // and 5 did so before the effects. Mode 0 takes it by fading: 40 percent fades by 0.4.
        if ((layer.maskMode != 0 && inLayer > 0) || alpha >= 1.0f) {
            if (layer.maskMode == 1 && inLayer > 0)
                layerBuffer->applyMask(mask, alpha, false);
            else if (layer.maskMode == 2 && inLayer > 0)
                layerBuffer->applyMask(mask, alpha, true);
        } else {
            layerBuffer->fade(alpha);
        }
    }
    // Only modes 0 and 3 feed the mask, after effects and opacity. Masked layers leave it alone,
    // so several in a row can share the same mask below them.
    if (layer.maskMode == 0 || layer.maskMode == 3)
        mask->alphaToGrey(layerBuffer);
    // A mode 3 layer serves purely as a mask and does not reach the main buffer.
    if (layer.maskMode != 3) {
        layerBuffer->drawContext(myMainBuffer.get(), myGeometry.getBounds(), layer.blendMode);
        applyLayerEffects(inLayer, 1);
    }
}

void AM_CompositeView::applyLayerEffects(int inLayer, int inStage) {
    AM_Context *layerBuffer = myLayerBuffer.get();
    if (inStage != 0 || inLayer < 0 || inLayer >= kMaxLayers || !layerBuffer)
        return;
    const CompositeLayer &layer = myLayers[inLayer];
    // The slots run in order on the same buffer, so each effect works on the result of the one
    // before and changing the order can change the picture.
    for (int slot = 0; slot < kEffectSlots; ++slot) {
        float p[kEffectParameters];
        for (int k = 0; k < kEffectParameters; ++k)
            p[k] = effectParameter(layer.fxParam[slot][k]);
        switch (layer.fxType[slot]) {
        case 1:
            applyShadow(p);
            break;
        case 2:
            layerBuffer->blurPasses(p[0], p[1]);
            break;
        case 3:
            layerBuffer->sharpen(p[0]);
            break;
        case 4:
            layerBuffer->addNoise(p[0], truncInt(p[1])); // the second parameter serves as the seed
            break;
        case 5:
            // The hue fraction becomes degrees: 50 percent is 180.
            layerBuffer->colorize(p[0] * 360.0f, p[1]);
            break;
        case 6:
            // Saturation and value are doubled, so 50 percent gives a factor of 1 and 100 percent
            // a factor of 2.
            layerBuffer->adjustHSV(p[0] * 360.0f, p[1] * 2.0f, p[2] * 2.0f);
            break;
        case 7:
            applyBump(p);
            break;
        default:
            break;
        }
    }
}

// Builds a black, blurred copy of the layer in the scratch buffer and draws it straight into the
// main buffer. This happens before the layer itself is drawn, which puts the shadow beneath it and
// keeps it out of the mask made from the layer.
void AM_CompositeView::applyShadow(const float inP[4]) {
    AM_Context *layerBuffer = myLayerBuffer.get();
    AM_Context *shadow = myScratchBuffer.get();
    if (!shadow)
        return;
    shadow->clear();
    // A parameter of 30 percent moves the shadow by 3 units. As parameters do not go below 0, it
    // falls to the right and downwards, by 10 units at most.
    const AM_Rect moved{myGeometry.getBounds().x + inP[1] * 10.0f, myGeometry.getBounds().y + inP[2] * 10.0f,
                        myGeometry.getBounds().w, myGeometry.getBounds().h};
    layerBuffer->drawContext(shadow, moved, 0);
    uint8_t *bytes = shadow->getBuffer();
    const size_t pixels = static_cast<size_t>(shadow->getWidth()) * static_cast<size_t>(shadow->getHeight());
    // The three colour bytes are zeroed and the fourth, alpha, is kept, which leaves a black
    // silhouette.
    for (size_t i = 0; bytes && i < pixels; ++i)
        bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = 0;
    // The blur has to come before the mask, or it would spread the shadow back under the layer's
    // pixels.
    shadow->blurPasses(inP[0], 0.0f);
    shadow->fade(inP[3]);
    shadow->applyMask(layerBuffer, 1.0f, true); // none under the layer's own pixels
    shadow->drawContext(myMainBuffer.get(), myGeometry.getBounds(), 0);
}

// Lights the layer as if its alpha were a height: an edge map is taken from the alpha, smoothed,
// scaled to its own extremes and used to brighten or darken each pixel in place. Parameters are
// smoothing, steepness of the curve and strength.
void AM_CompositeView::applyBump(const float inP[4]) {
    AM_Context *layerBuffer = myLayerBuffer.get();
    const int w = layerBuffer->getWidth(), h = layerBuffer->getHeight();
    if (w <= 0 || h <= 0)
        return;
    if (AM_Context *scratch = myScratchBuffer.get())
        scratch->clear();

    // Light colour as premultiplied bytes.
    int light[4] = {255, 255, 128, 255};
    if (const AM_Colour *highlight = getColour(2)) {
        const float a = highlight->getAlpha();
        // Premultiplied means that colour is scaled by alpha: full red at alpha 0.5 gives
        // trunc(127.5) = 127.
        light[0] = truncInt(highlight->getRed() * a * 255.0f);
        light[1] = truncInt(highlight->getGreen() * a * 255.0f);
        light[2] = truncInt(highlight->getBlue() * a * 255.0f);
        light[3] = truncInt(a * 255.0f);
    }

    // Edge map from the alpha: rising edges towards the top left, falling ones towards the bottom right.
    myBumpMap.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
    // The loops below also ask for positions one step outside the surface, such as -1 or w, so
    // getPixel has to accept them.
    auto alphaAt = [layerBuffer](int inX, int inY) {
        uint8_t pixel[4];
        return static_cast<float>(layerBuffer->getPixel(pixel, inX, inY)[3]);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float here = alphaAt(x, y);
            // An opaque pixel with a clear neighbour at the top left gets 255, one with a clear
            // neighbour at the bottom right -255, and one inside an even area 0. Where both apply,
            // as in a thin line, they cancel out.
            float e = std::max(0.0f, here - alphaAt(x - 1, y - 1));
            if (x >= 1 && y >= 1)
                e += std::min(0.0f, alphaAt(x + 1, y + 1) - here);
            myBumpMap[static_cast<size_t>(y) * w + x] = e;
        }

    // One-pole smoothing both ways along rows, then columns.
    const float k = 1.0f - inP[0];
    // The running value s moves towards each entry by the share k. With k = 0.25 a jump from 0 to
    // 100 gives 25, then 43.75. k = 1 leaves the map unchanged, and k = 0 clears it, so nothing is
    // lit or shaded.
    auto smooth = [this, k](size_t inStart, ptrdiff_t inStep, int inCount) {
        float s = 0.0f;
        for (int i = 0; i < inCount; ++i) {
            float &e = myBumpMap[static_cast<size_t>(static_cast<ptrdiff_t>(inStart) + inStep * i)];
            s += (e - s) * k;
            e = s;
        }
    };
    // The backward pass balances the lag of the forward pass, so edges do not drift to one side.
    for (int y = 0; y < h; ++y) {
        smooth(static_cast<size_t>(y) * w, 1, w);
        smooth(static_cast<size_t>(y) * w + w - 1, -1, w);
    }
    for (int x = 0; x < w; ++x) {
        smooth(static_cast<size_t>(x), w, h);
        smooth(static_cast<size_t>(h - 1) * w + x, -static_cast<ptrdiff_t>(w), h);
    }

    // Starting at 0 keeps lo at or below 0 and hi at or above it, which the sign tests below
    // depend on.
    float lo = 0.0f, hi = 0.0f;
    for (const float e : myBumpMap) {
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    }
    // A layer without rising (or falling) edges has no lit (or shaded) side.
    const float up = hi > 0.0f ? 255.0f / hi : 0.0f;
    // The factor is positive, so down * e keeps the sign of e: with lo = -50 it is 5.1, and e =
    // -50 gives -255.
    const float down = lo < 0.0f ? -255.0f / lo : 0.0f;
    const float curve = inP[1] * 10.0f + 1.0f;

    uint8_t *bytes = layerBuffer->getBuffer();
    for (size_t i = 0; i < myBumpMap.size(); ++i) {
        const float e = myBumpMap[i];
        uint8_t *d = bytes + i * 4;
        const int alpha = d[3];
        // q = trunc(up × e): 1 and above lit, below 0 shaded (with no rising edge, up is unbounded).
        const bool lit = hi > 0.0f && truncInt(up * e) >= 1;
        const bool shaded = lo < 0.0f && e < 0.0f && (hi <= 0.0f || truncInt(up * e) < 0);
        if (lit) {
            // tanh compresses strong edges. At the highest edge with curve 1 and full strength, n
            // = trunc(0.7616 * 255) = 194.
            const int n = truncInt(std::tanh(curve * up * e / 255.0f) * 255.0f * inP[2]) & 0xff;
            int c[4];
            // Adding 255 before the shift lets full values survive: (255 * 255 + 255) >> 8 is 255,
            // and 0 stays 0. Scaling by the pixel's alpha keeps the light inside the layer's
            // shape.
            for (int j = 0; j < 4; ++j)
                c[j] = ((((light[j] * n + 255) >> 8) * alpha) + 255) >> 8;
            // Screen blending brightens without passing 255: 128 with 128 gives 128 + 128 - 64 =
            // 192.
            if (c[3] != 0)
                for (int j = 0; j < 4; ++j)
                    d[j] = static_cast<uint8_t>(std::clamp(d[j] + c[j] - ((c[j] * d[j] + 255) >> 8), 0, 255));
        } else if (shaded) {
            const int s = truncInt(-std::tanh(down * e * curve / 255.0f) * 255.0f * inP[2]) & 0xff;
            const int shade = (s * alpha + 255) >> 8;
            if (shade != 0) {
                // Darkening scales the colour by what the shade leaves: 200 with a shade of 128
                // becomes 100.
                for (int j = 0; j < 3; ++j)
                    d[j] = static_cast<uint8_t>((d[j] * (255 - shade) + 255) >> 8);
                // Alpha is combined as when one surface covers another, so it does not shrink, and
                // a full 255 stays 255.
                d[3] = static_cast<uint8_t>(std::clamp(alpha + shade - ((shade * alpha + 255) >> 8), 0, 255));
            }
        }
    }
}

// Draws a shaded cone into the layer buffer by testing each pixel against its facets. Pixels that
// miss the body keep what they had.
void AM_CompositeView::renderCone(float inRadiusFactor, float inHeightFactor) {
    AM_Context *layerBuffer = myLayerBuffer.get();
    if (!layerBuffer)
        return;
    const int w = layerBuffer->getWidth(), h = layerBuffer->getHeight();
    const float height = inHeightFactor * 100.0f;
    // The cone is centred in the buffer. A radius factor of 0 to 1 gives a radius of 1 to 100, so
    // it does not vanish at 0.
    const AM_HitGeometry::cone body(static_cast<float>(w) / 2.0f, static_cast<float>(h) / 2.0f, height,
                                    inRadiusFactor * 99.0f + 1.0f, height);
    for (int py = 0; py < h - 1; ++py)
        for (int px = 0; px < w - 1; ++px) {
            const AM_HitGeometry::facet *face = body.hitTest(static_cast<float>(px), static_cast<float>(py));
            if (!face)
                continue;
            const uint32_t g =
                AM_HitGeometry::shadeGrey(*face, static_cast<float>(px), static_cast<float>(py));
            // The grey is repeated in the three colour bytes under full alpha: 0x80 becomes
            // 0xff808080.
            layerBuffer->setPixel(px, py, g | (g << 8) | (g << 16) | 0xff000000u);
        }
}
