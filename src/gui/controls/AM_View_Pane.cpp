// The pane's layers, visibility, messages, properties, script lines and clones, and the surface's
// set-up. Painting is in AM_View_PanePaint.cpp, mouse and menus in AM_View_PaneInput.cpp.

#include "gui/controls/AM_View_Pane.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_KindName.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/controls/LayerCaption.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Keeps the pane's layer state and ties it to the children, the bound parameter and the GUI
// script. A layer change runs from selectLayer through setParameterValue to showLayer, which
// compares each child's layer mask with the bit of the current layer, and renaming the current
// layer takes the same path so that collapsing is decided again. Messages end in that path too
// when a page name or a child asks to be shown. Names, layer graphics and mask bits share one
// index, which has to stay within 0..31. The script writer and reader are a pair: the layer count
// is not written, it comes back from the layer ids.
const PortDescriptor kPanePorts[] = {{0, "LayerMem", 1, AM_PortTypes::kInt}};
const char kPaneColours[4][32] = {"Background", "Border", "BackHighlight", "Tint"};
const char kPaneGraphics[1][32] = {"PaneBackground"};
const char kSurfaceGraphics[1][32] = {"SurfaceBackground"};
const char kCompositingNames[4][32] = {"switch blendmode", "offscreen buffer", "live drawing", ""};
constexpr int kBackHighlight = 2;

// Layer 3 gives 8. The shift is done unsigned because layer 31 lands on the sign bit, and the
// index is cut to 0..31 so that no value can make the shift undefined.
int32_t layerBit(int inLayer) {
    return static_cast<int32_t>(1u << (inLayer & 31));
}

// A blend mode's index by name; -1 for a name that is none.
int blendModeIndex(const char *inName) {
    // Stops at 10 because entry 11 only marks the end of the list. "multiply" gives 2; a null name
    // matches nothing and ends at -1.
    for (int i = 0; i <= 10; ++i)
        if (inName && std::strncmp(AM_View_Pane::kBlendModeNames[i], inName, 32) == 0)
            return i;
    return -1;
}
} // namespace

// The position is the mode number kept in myBlendMode and added to the menu codes, so an entry
// that moves changes what existing numbers mean. Entry 1 must stay "normal", since readProperty
// falls back to that index.
const char AM_View_Pane::kBlendModeNames[12][32] = {"selected", "normal",      "multiply",   "screen",
                                                    "overlay",  "darken",      "lighten",    "colourdodge",
                                                    "colourburn", "difference", "colour",     ""};

// ---- Construction ------------------------------------------------------------------------------

AM_View_Pane::AM_View_Pane(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_View_PaneBase(inViewMan, inBounds) {
    myRootControl = 1; // before the set-up: the graphic slots start empty
    setup(0, 1, kPanePorts, 0, nullptr, 4, kPaneColours[0], 1, kPaneGraphics[0], false);
    nameKind(*this, "Pane", myInstance, kPaneType);
    // All 32 names are filled, not just the one in use, so a layer that a script adds later
    // already has a name. The text counts from 1: index 0 is "Layer 1".
    for (int i = 0; i < kMaxLayers; ++i)
        AM_STD::sprintv(myLayerNames[i], "Layer %d", i + 1);
    myNumLayers = 1;
    myCurrentLayer = 0;
    myVisible = 1;
}

// The header only forward-declares AM_Context, so the unique_ptr has to be destroyed here, where
// the full type is known.
AM_View_Pane::~AM_View_Pane() {
    myOffscreen.reset();
}

AM_ViewControl *AM_View_Pane::makeCollapsiblePane(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    auto *pane = new AM_View_Pane(inViewMan, inBounds ? *inBounds : kCollPaneType.defaultBounds());
    // Only sets the flag; nothing collapses until a layer named "-" is shown or read from a
    // script.
    pane->makeCollapsible();
    return pane;
}

AM_ViewControl *AM_View_Pane::makeRoundedPane(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    auto *pane = new AM_View_Pane(inViewMan, inBounds ? *inBounds : kRoundedPaneType.defaultBounds());
    // Without a view manager there is no registry to search, so the pane goes back without the
    // shared shape.
    if (!inViewMan)
        return pane;
    // One rounded rectangle shared by every rounded pane of the editor.
    AM_Graphic *shared = inViewMan->getRegistry().findGraphic("defaultRoundRect");
    // The first rounded pane makes the shape and registers it under this name, which is how later
    // calls find it. A default colour that the registry lacks is simply not set.
    if (!shared) {
        auto *shape = new AM_RoundRect(inViewMan, 0);
        shape->setName("defaultRoundRect");
        if (AM_Colour *colour = inViewMan->getRegistry().findColourNamed("defaultBackground"))
            shape->setColour(0, colour);
        if (AM_Colour *colour = inViewMan->getRegistry().findColourNamed("defaultBorder"))
            shape->setColour(1, colour);
        inViewMan->getRegistry().addGraphic(shape);
        shared = shape;
    }
    // A new pane is on layer 0, so setGraphic puts the shape into the base's slot 0 and not into
    // myLayerGraphics.
    pane->setGraphic(shared, 0);
    return pane;
}

// ---- Layers ------------------------------------------------------------------------------------

const char *AM_View_Pane::getLayerName(int inLayer) const {
    return controllayers::layerName(myLayerNames, inLayer);
}

// An index outside 0..31 gives null, the same answer as a layer without a graphic.
AM_Graphic *AM_View_Pane::getLayerGraphic(int inLayer) const {
    if (inLayer == 0)
        return mySlots.getGraphic(0);
    return inLayer > 0 && inLayer < kMaxLayers ? myLayerGraphics[inLayer] : nullptr;
}

void AM_View_Pane::setParameterValue(int inPort, const void *inValue) {
    // The base gets every port and value first, including a null value; only port 0 with a value
    // goes on to choose a layer.
    AM_ViewControl::setParameterValue(inPort, inValue);
    if (inPort != 0 || !inValue)
        return;
    // The range is tested before the cast because converting NaN or a huge float to int is
    // undefined. With 3 layers, 2.7 shows layer 2, while 3.0 and -0.5 show layer 0.
    const float value = AM_floatAt(inValue);
    // A value outside the layers (or not a number) shows layer 0.
    const int layer = value >= 0.0f && value < static_cast<float>(myNumLayers) ? static_cast<int>(value) : 0;
    // Runs even when the layer is unchanged. setLayerName depends on this to apply a new name of
    // the current layer.
    showLayer(layer);
}

// Collapsing changes the parent's height by this pane's height and leaves the pane's own bounds
// alone. inLayer must already be within 0..31.
void AM_View_Pane::collapseFor(int inLayer) {
    const bool collapse = std::strcmp(myLayerNames[inLayer], "-") == 0;
    AM_ViewControl *parent = parentControl();
    if (parent) {
        const AM_Rect outer = parent->geometry().getBounds();
        // The 5 units of slack let a pane that ends exactly at the parent's edge count as inside.
        // Parent 0..300, pane 200..300: bottom is 295, so collapsing shrinks the parent to 200. A
        // second collapse finds 295 >= 200 and does nothing; expanding finds 295 > 200 and
        // restores 300, and a second expansion finds 295 below 300 and stops.
        const float bottom = myGeometry.getBounds().y + myGeometry.getBounds().h - 5.0f,
                    parentBottom = outer.y + outer.h;
        if (collapse && !(bottom >= parentBottom))
            parent->geometry().resizeBy(0, 0, 0, -myGeometry.getBounds().h, false);
        else if (!collapse && bottom > parentBottom)
            parent->geometry().resizeBy(0, 0, 0, myGeometry.getBounds().h, false);
        parent->invalidate();
    }
    // Follows the layer's name alone, even when there is no parent or its size was left as it was.
    myCollapsed = collapse;
}

void AM_View_Pane::showLayer(int inLayer) {
    if (myCollapsible)
        collapseFor(inLayer);
    AM_ViewControl *child = firstChildControl();
    // The old layer is hidden before the new one is shown, so a child that is on both ends up
    // visible. The other order would leave it hidden.
    if (child)
        child->setVisible(false, layerBit(myCurrentLayer), true);
    // Changes only after the hiding above, which still needs the old index.
    myCurrentLayer = static_cast<uint8_t>(inLayer);
    // In a hidden pane the new layer's children stay hidden too; the pane's own setVisible shows
    // them later.
    if (child)
        child->setVisible(myVisible != 0, layerBit(inLayer), true);
    notify(AM_GuiType::kControl, AM_Message_LayerSelected, inLayer, nullptr);
    invalidate();
}

void AM_View_Pane::selectLayer(int inLayer) {
    const auto value = static_cast<float>(inLayer);
    // A bound parameter is told the new layer, but the call below is made either way, so an
    // unbound pane switches as well.
    if (const ParamInfo *bound = myPorts[0].parameter)
        if (AM_View_Interface *vi = viewInterface())
            vi->setParameter(bound->id, &value);
    setParameterValue(0, &value);
}

void AM_View_Pane::addLayer() {
    controllayers::addLayer(*this, myNumLayers, kMaxLayers, "layers");
}

void AM_View_Pane::setLayerName(int inLayer, const char *inText) {
    if (inLayer < 0 || inLayer >= kMaxLayers || !inText)
        return;
    AM_STD::copyCut(myLayerNames[inLayer], kLayerNameSize, inText);
    // The name decides whether the pane collapses ("-"), so renaming the shown layer selects it
    // again to run collapseFor. Other layers are checked when they are next shown.
    if (inLayer == myCurrentLayer)
        selectLayer(inLayer);
}

// inSlot has no effect: the current layer alone decides where the graphic goes. Null clears that
// layer's background.
void AM_View_Pane::setGraphic(AM_Graphic *inGraphic, int inSlot) {
    if (myCurrentLayer == 0) {
        AM_ViewControl::setGraphic(inGraphic, 0);
        return;
    }
    myLayerGraphics[myCurrentLayer] = inGraphic;
    if (inGraphic)
        inGraphic->load(this);
    invalidate();
}

// ---- Children and visibility -------------------------------------------------------------------

void AM_View_Pane::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    if (!inChild)
        return;
    // Here -1 means the layer now shown, not all layers: with layer 2 current the mask becomes 4.
    const int32_t mask = inLayerMask == -1 ? layerBit(myCurrentLayer) : inLayerMask;
    AM_ViewControl::addChildControl(inChild, mask, inPlaceRelative);
    // A child that joins a hidden pane or a layer not shown is hidden at once, because showLayer
    // later touches only the old and the new layer. The -1 covers whatever mask the child has, and
    // the last argument keeps its siblings out of it.
    if (!myVisible || !(mask & layerBit(myCurrentLayer)))
        inChild->setVisible(false, -1, false);
}

void AM_View_Pane::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    if (myHideOnInit && inWithSiblings) {
        // Shown only on request (a child asking to be shown, a page): a chain leaves it hidden.
        AM_View_Pane::setVisible(false, inLayers, false);
        // The siblings still get the caller's own request, so a pane that stays hidden does not
        // cut the chain.
        if (AM_ViewControl *next = nextControl())
            next->setVisible(inVisible, inLayers, true);
        return;
    }
    // The pane itself changes only when the request names one of its layers. The children below
    // are brought into line in either case.
    if (inLayers & myLayerMask) {
        // Marks the area while the pane still counts as visible; the call at the end comes after
        // the flag has changed.
        if (myVisible && !inVisible)
            invalidate();
        myEditState &= ~kSelected;
        myVisible = inVisible ? 1 : 0;
    }
    if (AM_ViewControl *child = firstChildControl()) {
        // Other layers are hidden first, so a child on several layers, the current one among them,
        // ends up shown. The second call uses myVisible and not inVisible, since the request may
        // have passed this pane by.
        child->setVisible(false, ~layerBit(myCurrentLayer), true);
        child->setVisible(myVisible != 0, layerBit(myCurrentLayer), true);
    }
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->setVisible(inVisible, inLayers, true);
    invalidate();
}

// ---- Messages ----------------------------------------------------------------------------------

void AM_View_Pane::adopt(AM_ViewControl *inSender, int32_t inMask) {
    const float before = inSender->geometry().getBounds().x;
    // Marks the old place while the control is still linked there. It must then leave its old
    // chain before it joins this pane's.
    inSender->invalidate();
    inSender->unlink();
    addChildControl(inSender, inMask, false);
    AM_STD::debugLog("%s - %f %f", inSender->getName(), static_cast<double>(before),
                     static_cast<double>(inSender->geometry().getBounds().x));
}

void AM_View_Pane::showByName(int32_t inOn, const char *inName) {
    if (!inName)
        return;
    bool matched = false;
    // A pane with a highlight colour marks the matching layer and reacts to on and off. Without
    // that colour the name only switches layers, and only for an on message and more than one
    // layer.
    if (getColour(kBackHighlight)) {
        for (int i = 0; i < myNumLayers; ++i) {
            if (std::strncmp(myLayerNames[i], inName, kLayerNameSize) != 0)
                continue;
            matched = true;
            if (inOn) {
                // Layer 0 is highlighted but never selected here. The loop runs on after a match,
                // so the last of several equal names wins: with "A", "B", "A" the highlight ends
                // at 2.
                myHighlight = i;
                if (i != 0 && i != myCurrentLayer)
                    selectLayer(i);
            } else {
                myHighlight = kNoHighlight;
            }
        }
        if (myVisible)
            invalidate();
    } else if (*inName && myNumLayers > 1 && inOn) {
        for (int i = 0; i < myNumLayers; ++i)
            if (std::strncmp(myLayerNames[i], inName, kLayerNameSize) == 0) {
                matched = true;
                if (i != myCurrentLayer)
                    selectLayer(i);
            }
    }
    // Switching a layer does not show a pane that is hidden itself, so the parent is asked to
    // bring up a layer this pane is on.
    if (matched && !myVisible)
        if (AM_ViewControl *parent = parentControl())
            parent->receive(this, AM_Message_RevealControl, 0, nullptr);
}

void AM_View_Pane::revealChild(AM_ViewControl *inChild) {
    if (!inChild)
        return;
    const auto mask = static_cast<uint32_t>(inChild->getLayerMask());
    if (mask & static_cast<uint32_t>(layerBit(myCurrentLayer)))
        return;
    int layer = 0;
    // Finds the lowest layer the child is on: mask 12 gives layer 2. A mask with no bits runs to
    // 32 and is taken as layer 0.
    while (layer < kMaxLayers && !((mask >> layer) & 1u))
        ++layer;
    if (layer == kMaxLayers)
        layer = 0;
    AM_ViewControl *current = myViewMan ? myViewMan->getCurrentControl() : nullptr;
    // The current control's ancestor among this pane's children decides whether it stays shown.
    AM_ViewControl *inside = current;
    // Climbs until the parent is this pane. It ends at null when the current control lies
    // elsewhere, and then nothing prevents the switch.
    while (inside && inside->parentControl() != this)
        inside = inside->parentControl();
    if (inside && !(static_cast<uint32_t>(inside->getLayerMask()) & static_cast<uint32_t>(layerBit(layer)))) {
        AM_STD::debugLog("Can not switch layer because current control would become invisible");
        return;
    }
    selectLayer(layer);
}

void AM_View_Pane::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // Null when the sender is not a control; adopting and revealing both test for that.
    auto *sender = dynamic_cast<AM_ViewControl *>(inSender);
    switch (inMessage) {
    case AM_Message_PaneEmbedToLayerReply:
        // The pane must not adopt itself, which would make it its own child.
        if (sender && sender != this && !(myEditState & kInsideSelected))
            adopt(sender, inValue);
        break;
    case AM_Message_TextEdited:
        // A typed name that was kept ends the message here; the other cases go on to the base.
        if (controllayers::keepTypedLayerName(myLayerNames, myCurrentLayer, inData)) {
            invalidate();
            return;
        }
        break;
    case AM_Message_ScriptLoaded:
        if (myHideOnInit)
            setVisible(false, -1, false);
        break;
    case AM_Message_PageSelected:
        showByName(inValue, static_cast<const char *>(inData));
        break;
    case AM_Message_RevealControl:
        revealChild(sender);
        break;
    default:
        break;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Properties and script lines ---------------------------------------------------------------

int AM_View_Pane::getProperties(ControlProperty *outRecords) {
    // The base fills its records first, and its count is where this pane's records begin. The
    // returned count covers both.
    PropertyRecordWriter records{outRecords, AM_ViewControl::getProperties(outRecords)};
    records.add(kPropertyInt, "BlendMode", &myBlendMode, 0, 10, 0, 1, kBlendModeNames[0]);
    records.addFloat("Inset", &myInset, 0, 10, 0, 1);
    records.addFloat("Radius", &myRadius, 0, 30, 0, 0.1f);
    records.add(kPropertyYesNo, "useOffscreen", &myUseOffscreen, 0, 1, 0, 1);
    records.add(kPropertyYesNo, "keepOffscreenCached", &myKeepOffscreenCached, 0, 1, 1, 1);
    records.add(kPropertyYesNo, "filtersOnBackground", &myFiltersOnBackground, 0, 1, 1, 1);
    return records.count;
}

void AM_View_Pane::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    // Every layer in use is written, even with its default name, because the ids restore the
    // count: ids 0, 1 and 2 read back as three layers.
    for (int i = 0; i < myNumLayers; ++i)
        propertyline::write(inFile, inName, "layer", i, scriptSafeText(myLayerNames[i]).c_str());
    // Starts at 1 because layer 0's graphic lives in the base's slot.
    for (int i = 1; i < myNumLayers; ++i)
        if (myLayerGraphics[i])
            propertyline::write(inFile, inName, "graphics", i,
                                scriptSafeText(myLayerGraphics[i]->getName()).c_str());
    // Only flags that are on are written; a new pane has all three off, so a missing line reads
    // back as off.
    const struct {
        bool on;
        const char *key;
    } flags[] = {{myMovable, "movable"}, {myHideOnInit, "hideOnInit"}, {myRackMember, "RackMember"}};
    for (const auto &flag : flags)
        if (flag.on)
            propertyline::write(inFile, inName, flag.key, 0, "YES");
}

void AM_View_Pane::readProperty(const char *inName, int32_t inId, const char *inValue) {
    if (!inName)
        return;
    const char *value = inValue ? inValue : "";
    const bool layer = std::strcmp(inName, "layer") == 0, graphics = std::strcmp(inName, "graphics") == 0;
    // Both kinds use the id as an array index, so it is checked before either branch.
    if ((layer || graphics) && (inId < 0 || inId >= kMaxLayers)) {
        AM_STD::debugLog("%s: %s id %d is outside layers 0..31, ignored", myName, inName, inId);
        return;
    }
    if (layer) {
        // The count only grows, so lines may come in any order. Id 5 on a new pane makes six
        // layers, and those between keep their default names until their own lines arrive.
        if (inId >= myNumLayers)
            myNumLayers = static_cast<uint8_t>(inId + 1);
        AM_STD::copyCut(myLayerNames[inId], kLayerNameSize, value);
        // A script read again must not grow the parent once more at every load: only a "-"
        // collapses here (the parent's size as saved already holds any growing).
        if (myCollapsible && inId == myCurrentLayer && std::strcmp(myLayerNames[inId], "-") == 0)
            collapseFor(inId);
        invalidate();
    } else if (graphics && inId > 0) {
        // A name the registry does not know clears the layer's graphic, so the graphic has to be
        // registered before this line is read.
        AM_Graphic *graphic = myViewMan ? myViewMan->getRegistry().findGraphic(value) : nullptr;
        myLayerGraphics[inId] = graphic;
        if (graphic)
            graphic->load(this);
        invalidate();
    } else if (std::strcmp(inName, "movable") == 0) {
        myMovable = std::strcmp(value, "YES") == 0;
    } else if (std::strcmp(inName, "hideOnInit") == 0) {
        myHideOnInit = std::strcmp(value, "YES") == 0;
    } else if (std::strcmp(inName, "RackMember") == 0) {
        myRackMember = std::strcmp(value, "YES") == 0;
    } else if (std::strcmp(inName, "OScache") == 0) {
        // Only "NO" has an effect here; another value leaves the flag as it is.
        if (std::strcmp(value, "NO") == 0)
            myKeepOffscreenCached = false;
    } else if (std::strcmp(inName, "FxOnback") == 0) {
        if (std::strcmp(value, "NO") == 0)
            myFiltersOnBackground = false;
    } else if (std::strcmp(inName, "BlendMode") == 0) {
        const int mode = blendModeIndex(value);
        if (mode < 0)
            AM_STD::debugLog("%s: unknown blend mode %s, normal kept", myName, value);
        // An unknown name gives 1, "normal", and not 0, which is "selected".
        myBlendMode = mode < 0 ? 1 : mode;
        invalidate();
    } else {
        AM_ViewControl::readProperty(inName, inId, inValue);
    }
}

AM_ViewControl *AM_View_Pane::clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx, float inDy) {
    AM_ViewControl *made = AM_ViewControl::clone(inWithSiblings, inNewParent, inDx, inDy);
    // The cast also covers a base clone that returned null.
    if (auto *copy = dynamic_cast<AM_View_Pane *>(made)) {
        copy->myNumLayers = myNumLayers;
        // Only layers in use are copied; the copy keeps its constructor's names for the rest. A
        // layer graphic is shared, not duplicated, and is loaded once more for the copy.
        for (int i = 0; i < myNumLayers; ++i) {
            std::memcpy(copy->myLayerNames[i], myLayerNames[i], kLayerNameSize);
            // The layers' graphics go with their layers (slot 0 the base copied).
            if (i > 0 && myLayerGraphics[i]) {
                copy->myLayerGraphics[i] = myLayerGraphics[i];
                myLayerGraphics[i]->load(copy);
            }
        }
        copy->myRackMember = myRackMember;
        copy->myCollapsible = myCollapsible;
    }
    return made;
}

// ---- Surface ---------------------------------------------------------------------------------

AM_View_Surface::AM_View_Surface(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    setup(AM_GuiType::kSurface, 0, nullptr, 0, nullptr, 0, nullptr, 1, kSurfaceGraphics[0], false);
    nameKind(*this, "Surface", myInstance, kSurfaceType);
}

AM_View_Surface::~AM_View_Surface() {
    myOffscreen.reset();
}

int AM_View_Surface::getProperties(ControlProperty *outRecords) {
    PropertyRecordWriter records{outRecords, AM_ViewControl::getProperties(outRecords)};
    records.add(kPropertyInt, "BlendMode", &myBlendMode, 0, 10, 0, 1, AM_View_Pane::kBlendModeNames[0]);
    // The range 0..2 and the order of the names have to match the Compositing enum.
    records.add(kPropertyInt, "compositing", &myCompositing, 0, 2, 0, 1, kCompositingNames[0]);
    records.add(kPropertyYesNo, "keepOffscreenCached", &myKeepOffscreenCached, 0, 1, 1, 1);
    return records.count;
}

void AM_View_Surface::readProperty(const char *inName, int32_t inId, const char *inValue) {
    if (inName && std::strcmp(inName, "BlendMode") == 0) {
        const int mode = blendModeIndex(inValue);
        if (mode < 0)
            AM_STD::debugLog("%s: unknown blend mode %s, normal kept", myName, inValue ? inValue : "");
        // An unknown name gives 1, "normal", although a new surface starts at 0.
        myBlendMode = mode < 0 ? 1 : mode;
        invalidate();
        return;
    }
    AM_ViewControl::readProperty(inName, inId, inValue);
}
