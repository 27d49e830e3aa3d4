/*
 * Shows one shape in three previews, at value 0, at value 1 and at a value listened to from
 * another control, and lets the user change it. Dragging in the strip at the bottom changes a
 * property; a click elsewhere opens a menu. mouseDown fills that menu partly by a request to the
 * graphics and colours, whose answers arrive in receive, and the chosen entry comes to
 * menuCommand. Painting, hit testing and the listened sizes all take their geometry from layout,
 * so a change there reaches them together.
 */
#include "gui/editors/AM_View_ShapeView.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
constexpr int32_t kSelectShape = 17;
constexpr int32_t kSlotColour = 18;
constexpr int kColourViews = 16;
constexpr uint32_t kFrame = 0xFFFFFF40u; // white at alpha 64
constexpr uint32_t kName = 0xFFFFFFC0u;  // white at alpha 192
constexpr int32_t kShapesPath = 1;

const int32_t kListenerTypes[] = {k_float, k_xy};
const PortDescriptor kShapeViewListeners[] = {{0, "Value", 2, kListenerTypes},
                                              {1, "Preview Width", 2, kListenerTypes},
                                              {2, "Preview Height", 2, kListenerTypes}};
const char kShapeViewSlots[1][32] = {"Background"};

// The submenus of the shape's colour slots, one per slot of every kind.
struct SlotTitles {
    char names[AM_Shape::kColourSlots][16];
    SlotTitles() {
        for (int i = 0; i < AM_Shape::kColourSlots; ++i)
            AM_STD::sprintv(names[i], "colour %d", i + 1);
    }
};
// The titles are built on the first call and stay for the rest of the program, so the returned
// pointer remains valid.
const char *slotTitle(int inSlot) {
    static const SlotTitles titles;
    return titles.names[std::clamp(inSlot, 0, AM_Shape::kColourSlots - 1)];
}

struct KindItem {
    int kind;
    const char *text;
};
// The table order is the menu order. The numbers are the kinds createShape takes, so they must
// match the order of its makers.
constexpr KindItem kKinds[] = {{1, "Circ Shape"},    {7, "Ticks"},        {2, "Rot Triangle"},
                               {6, "Star Shape"},    {3, "Rounded Rect"}, {4, "Lolli Rect"},
                               {5, "Captioned Rect"}};

// A factor from another control's port: NaN counts as 0 before it sizes anything.
float factor(float inValue) {
    // The test has to come first: clamp would let NaN through, and the callers cast the result to
    // int, which is undefined for NaN.
    return std::isnan(inValue) ? 0.0f : std::clamp(inValue, 0.0f, 1.0f);
}
} // namespace

AM_View_ShapeView::AM_View_ShapeView(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kShapeEditViewType, "ShapeView", 1);
    // The one slot name serves both the colour and the graphic slot. The three listeners arrive in
    // listenedValueChanged as slots 0, 1 and 2.
    setup(0, 0, nullptr, 3, kShapeViewListeners, 1, kShapeViewSlots[0], 1, kShapeViewSlots[0], false);
}

AM_View_ShapeView::Layout AM_View_ShapeView::layout() const {
    // The previews are squares as large as the width and the height above the strip allow, and
    // never negative in a very low view.
    const float s =
        std::max(0.0f, std::min(myGeometry.getBounds().w, myGeometry.getBounds().h - kStripHeight));
    // Half the width left beside one square, rounded down to whole pixels. A width of 400 with a
    // side of 100 gives 150, so the squares start at 0, 150 and 300. Below three sides of width
    // they overlap.
    const float e = std::floor((myGeometry.getBounds().w - s) / 2);
    Layout out;
    out.side = s;
    out.left = {myGeometry.getBounds().x, myGeometry.getBounds().y, s, s};
    out.centre = {myGeometry.getBounds().x + e, myGeometry.getBounds().y, s, s};
    out.right = {myGeometry.getBounds().x + 2 * e, myGeometry.getBounds().y, s, s};
    out.strip = {myGeometry.getBounds().x, myGeometry.getBounds().y + myGeometry.getBounds().h - kStripHeight,
                 myGeometry.getBounds().w, kStripHeight};
    return out;
}

AM_Rect AM_View_ShapeView::previewRect() const {
    const Layout l = layout();
    const float s = l.side;
    // The margin on each side of the centre square, 0 at factor 1 and 0.4 of the side at factor 0.
    // With a side of 100 and a factor of 0.5 it is 20, leaving 60 for the preview.
    const auto inset = [s](float inFactor) {
        return static_cast<float>(static_cast<int>(0.4f * s - 0.4f * s * factor(inFactor) + 0.5f));
    };
    const float ix = inset(myWidthFactor), iy = inset(myHeightFactor);
    return {l.centre.x + ix, l.centre.y + iy, s - 2 * ix, s - 2 * iy};
}

void AM_View_ShapeView::setShape(AM_Shape *inShape) {
    myShape = inShape;
    myPropertyCount = myShape ? std::max(0, myShape->getPropertyCount()) : 0;
    // A grabbed index belongs to the old shape's properties and means nothing for the new one.
    myGrabbed = -1;
    setLabelText(myShape ? myShape->getName() : "shape lab");
    invalidate();
}

// ---- Listeners and colour views -------------------------------------------------------------------

void AM_View_ShapeView::listenedValueChanged(int inSlot, const void *inValue) {
    if (!inValue)
        return;
    const float value = *static_cast<const float *>(inValue);
    const float s = layout().side;
    // The same scale as in previewRect: a side of 100 and a factor of 0.5 give 40 + 20 = 60. The
    // fixed fifth keeps the shape from shrinking to nothing at factor 0.
    const auto size = [s](float inFactor) {
        return static_cast<float>(static_cast<int>(s * 0.8f * factor(inFactor) + s * 0.2f + 0.5f));
    };
    if (inSlot == 0) {
        myPreviewValue = value;
    } else if (inSlot == 1) {
        myWidthFactor = value;
        if (myShape)
            myShape->setWidth(size(value));
    } else if (inSlot == 2) {
        myHeightFactor = value;
        if (myShape)
            myShape->setHeight(size(value));
    }
    invalidate();
}

// Finds the views by name, counting from 1, while the slot number sent to them counts from 0.
// Views beyond the shape's colours, or all of them without a shape, still get the message, with a
// null colour. A missing view is skipped and the next one is tried.
void AM_View_ShapeView::updateColourViews() {
    char name[kGuiNameSize];
    for (int i = 0; i < kColourViews; ++i) {
        AM_STD::sprintv(name, "*i*Col_Co%d", i + 1);
        AM_ViewControl *view = AM_findControl(myViewMan, name);
        if (!view) {
            AM_STD::debugLog("no colour view %s", name);
            continue;
        }
        AM_Colour *colour = nullptr;
        if (myShape && i < myShape->getColourCount()) {
            AM_STD::debugLog("setting colour for shape c #%d", i);
            colour = myShape->getColour(i);
        }
        view->receive(this, AM_Message_ColourViewSelectColour, i, colour);
    }
}

// ---- Messages -------------------------------------------------------------------------------------

void AM_View_ShapeView::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    case AM_Message_GraphicChanged:
        if (inData && inData == static_cast<void *>(myShape))
            invalidate();
        break;
    // A colour's answer to the request in mouseDown. It is added once to the submenu of each slot,
    // with the slot number in the item code.
    case AM_Message_ColourMenuEntry: {
        auto *colour = dynamic_cast<AM_Colour *>(inSender);
        if (colour && inData && myShape && myViewMan) {
            const int32_t first = *static_cast<const int32_t *>(inData);
            // The same limit as in mouseDown, so no item is meant for a submenu that was not
            // created.
            const int count = std::min(myShape->getColourCount(), AM_Shape::kColourSlots);
            // Counting up from the first id relies on the slot submenus having consecutive ids.
            // mouseDown must therefore add them in one run, with no other submenu between them.
            for (int i = 0; i < count; ++i)
                myViewMan->getMenus().addItem(first + i, AM_Menu::itemCode(i, kSlotColour), colour->getName(),
                                              0, 0, colour);
        }
        return;
    }
    case AM_Message_ShapeMenuEntry: {
        auto *graphic = dynamic_cast<AM_Graphic *>(inSender);
        if (graphic && inData && graphic->getKind() == 2 && myViewMan)
            myViewMan->getMenus().addItem(*static_cast<const int32_t *>(inData), kSelectShape,
                                          graphic->getName(), 0, 0, graphic);
        return;
    }
    case AM_Message_AssignColour:
        if (myShape && inValue >= 0 && inValue < myShape->getColourCount())
            myShape->setColour(inValue, static_cast<AM_Colour *>(inData));
        return;
    default:
        break;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Mouse and menu ------------------------------------------------------------------------------

bool AM_View_ShapeView::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // Answers true only when a property was grabbed. Without a shape the strip opens the menu like
    // the rest of the view.
    const Layout l = layout();
    const bool inStrip = pointInRectHalfOpen(l.strip, inX, inY);
    if (myShape && inStrip) {
        if (myPropertyCount <= 0 || l.strip.w <= 0)
            return false; // nothing to grab
        // In a strip 300 wide with 6 properties, a click 120 pixels in gives 120 * 6 / 300 = 2.4,
        // so property 2.
        const float cell = (inX - l.strip.x) * static_cast<float>(myPropertyCount) / l.strip.w;
        // The inner clamp comes before the cast because a float outside the int range must not be
        // cast. The outer one keeps the index within the properties.
        myGrabbed = std::clamp(static_cast<int>(std::clamp(cell, -1.0f, 1.0e6f)), 0, myPropertyCount - 1);
        myLast[0] = inX;
        myLast[1] = inY;
        myShape->setPropertyValue(myGrabbed, 0);
        return true;
    }
    myGrabbed = -1;
    if (!myViewMan)
        return false;
    const float point[2] = {inX, inY};
    myViewMan->getMenus().begin(this, point, 0);
    const int create = myViewMan->getMenus().addSubMenu(0, "create new", 0);
    for (const KindItem &kind : kKinds)
        myViewMan->getMenus().addItem(create, AM_Menu::ownCode(kind.kind), kind.text, 0, 0, nullptr);
    int32_t select = myViewMan->getMenus().addSubMenu(0, "select shape", 0);
    // Passes the address of a local variable, so the answers have to read the submenu id before
    // this method returns.
    notify(AM_GuiType::kGraphic, AM_Message_CountRequest, AM_Message_ShapeMenuEntry, &select);
    const int slots = myShape ? std::min(myShape->getColourCount(), AM_Shape::kColourSlots) : 0;
    if (slots > 0) {
        const int shapeMenu = myViewMan->getMenus().addSubMenu(0, myShape->getName(), 0);
        int32_t first = 0;
        for (int slot = 0; slot < slots; ++slot) {
            const int menu = myViewMan->getMenus().addSubMenu(shapeMenu, slotTitle(slot), 0);
            // Only the first submenu's id travels with the colour request; receive works out the
            // others from it.
            if (slot == 0)
                first = menu;
            // Carries null data, which menuCommand passes to setColour as the slot's colour.
            myViewMan->getMenus().addItem(menu, AM_Menu::itemCode(slot, kSlotColour), "no colour", 0, 0,
                                          nullptr);
        }
        notify(AM_GuiType::kColour, AM_Message_CountRequest, AM_Message_ColourMenuEntry, &first);
    }
    myViewMan->runPopupMenu(0);
    return false;
}

void AM_View_ShapeView::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myGrabbed < 0 || !myShape)
        return;
    // Sends the distance since the last event, not since the press: from y 100 to 97 it sends 3.
    // Sideways movement alone changes nothing.
    if (inY != myLast[1]) {
        myShape->setPropertyValue(myGrabbed, myLast[1] - inY); // upward raises
        invalidate();
    }
    myLast[0] = inX;
    myLast[1] = inY;
}

AM_Shape *AM_View_ShapeView::createShape(int inKind) {
    const int32_t theme = myViewMan ? myViewMan->getOptions().getCurrentTheme() : 0;
    // Kinds 2 .. 7 by their makers; any other kind is a circle.
    static constexpr AM_Graphic *(*kMakers[])(AM_ViewMan *, int32_t) = {
        &AM_newShape<AM_ShapeRotateTri>, &AM_newShape<AM_RoundRect>, &AM_newShape<AM_LolliRect>,
        &AM_newShape<AM_CaptionRect>,    &AM_newShape<AM_ShapeStar>, &AM_newShape<AM_ShapeTickRing>};
    // Kind 2 is the first entry, so kind 6 takes entry 4, the star. Kind 1 is not in the table and
    // gets the circle, like unknown numbers.
    const bool listed = inKind >= 2 && inKind < 2 + static_cast<int>(std::size(kMakers));
    AM_Graphic *made = (listed ? kMakers[inKind - 2] : &AM_newShape<AM_ShapeCirc>)(myViewMan, theme);
    auto *shape = dynamic_cast<AM_Shape *>(made);
    // Here the object is still owned by this method, so one that is not a shape has to be deleted
    // before giving up.
    if (!shape) {
        delete made;
        return nullptr;
    }
    shape->setPathId(kShapesPath);
    shape->setStates(true, false, false);
    if (myViewMan)
        myViewMan->getRegistry().addGraphic(shape);
    return shape;
}

bool AM_View_ShapeView::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    if (inMenuId != AM_Menu::kOwnMenu)
        return false;
    // Undoes itemCode: the command tells which menu the entry came from, and the index is a shape
    // kind or a colour slot.
    const auto [command, index] = AM_Menu::splitCode(inEntry.id);
    if (command == AM_Menu::kOwnKind) {
        // If no shape could be made, the present one stays selected.
        if (AM_Shape *shape = createShape(index))
            setShape(shape);
        return true;
    }
    if (command == kSelectShape) {
        // The entry holds the graphic that receive put there, so it is cast back to that type
        // before being narrowed. A graphic that is not a shape leaves the editor without one.
        setShape(dynamic_cast<AM_Shape *>(static_cast<AM_Graphic *>(inEntry.data)));
        updateColourViews();
        return true;
    }
    if (command == kSlotColour) {
        if (myShape && index < myShape->getColourCount()) {
            myShape->setColour(index, static_cast<AM_Colour *>(inEntry.data));
            updateColourViews();
            invalidate();
        }
        return true;
    }
    return false;
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_ShapeView::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);
    // Painted over the background graphic, one pixel in from the edge, so with both set the
    // graphic shows at the border or through a translucent colour.
    if (AM_Colour *background = getColour(0)) {
        inContext->setPaint(background);
        inContext->fillRectBlended({myGeometry.getBounds().x + 1, myGeometry.getBounds().y + 1,
                                    myGeometry.getBounds().w - 2, myGeometry.getBounds().h - 2});
    }
    if (!myShape) {
        inContext->setFontSize(24.0f);
        inContext->setColourPacked(kFrame);
        inContext->drawText("no shape selected", myGeometry.getBounds(), 1, 1);
        return;
    }
    inContext->setFontSize(8.0f);
    const Layout l = layout();
    const AM_Rect preview = previewRect();
    const struct {
        AM_Rect rect;
        float value;
    } previews[3] = {{l.left, 0.0f}, {l.right, 1.0f}, {preview, myPreviewValue}};
    for (const auto &p : previews) {
        inContext->setColourPacked(kFrame);
        inContext->strokeRect(p.rect);
        myShape->draw(inContext, p.rect, p.value, 0.0f, 1.0f);
    }
    const int count = myShape->getPropertyCount();
    if (count <= 0)
        return;
    // Equal cells across the whole strip, the same division mouseDown uses to turn a click into a
    // property index. The two must change together.
    const float cell = l.strip.w / static_cast<float>(count);
    for (int i = 0; i < count; ++i) {
        const AM_Rect rect{l.strip.x + cell * static_cast<float>(i), l.strip.y, cell, l.strip.h};
        inContext->setColourPacked(kFrame);
        inContext->strokeRect(rect);
        inContext->setColourPacked(kName);
        inContext->drawText(myShape->getPropertyName(i), rect, 1, 1);
    }
}
