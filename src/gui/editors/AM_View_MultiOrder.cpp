// The wave order strip: slots and their glide, thumbnails, gestures, the menus and the
// "clientmultipoint" binding.
#include "gui/editors/AM_View_MultiOrder.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_Context.h"
#include "gui/editors/AM_View_Multipoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const PortDescriptor kMultiOrderPorts[] = {{0, "Curve", 1, AM_PortTypes::kCurve},
                                           {1, "Cluster", 1, AM_PortTypes::kZones},
                                           {2, "Select", 1, AM_PortTypes::kFloat},
                                           {3, "Mode", 1, AM_PortTypes::kInt}};
const char kMultiOrderColourSlots[7][32] = {"Background", "Border",       "Dot",        "Line",
                                            "Text",       "SelectBorder", "TweenBorder"};
const char kMultiOrderGraphicSlots[1][32] = {"Background"};
// Positions of the names in kMultiOrderColourSlots; just the ones used for drawing are listed.
enum MultiOrderColour {
    kMultiOrderBackground = 0,
    kMultiOrderBorder = 1,
    kMultiOrderSelectBorder = 5,
    kMultiOrderTweenBorder = 6
};

enum MultiOrderCommand {
    kMultiOrderMorphCommand = 1,
    kMultiOrderDuplicateCommand = 2,
    kMultiOrderExchangeCommand = 3
};
constexpr float kStartPosition = 8.0f / 17.0f; // boxes spread out from the middle

int clampSlot(int inSlot) {
    return std::clamp(inSlot, 0, AM_View_MultiOrder::kSlots - 1);
}

} // namespace

AM_View_MultiOrder::AM_View_MultiOrder(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_PlotEditor(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kMultiOrderType, "MultiOrder", 1);
    setup(AM_GuiType::kKeepsWheel, 4, kMultiOrderPorts, 0, nullptr, 7, kMultiOrderColourSlots[0], 1,
          kMultiOrderGraphicSlots[0], true);
    // All boxes start on the same spot with different targets, so the first ticks spread them out.
    // The thumbnails start as a flat middle line until a client supplies data.
    for (int i = 0; i < kSlots; ++i) {
        myPositions[i] = kStartPosition;
        myTargets[i] = static_cast<float>(i) / kSlots;
        myRects[i] = myGeometry.getBounds();
        std::fill(std::begin(myThumbs[i]), std::end(myThumbs[i]), 0.5f);
    }
}

AM_View_MultiOrder::~AM_View_MultiOrder() {
    // The link runs both ways, so the client must drop its pointer to this strip before the strip
    // is gone. Clearing myClient first means that a clientGone call arriving meanwhile finds
    // nothing to do.
    if (AM_View_Multipoint *client = myClient) {
        myClient = nullptr;
        client->setClient(nullptr);
    }
}

// ---- Client ------------------------------------------------------------------------------------

void AM_View_MultiOrder::clientGone(AM_View_Multipoint *inClient) {
    if (myClient == inClient)
        myClient = nullptr;
}

// Null is accepted and just detaches. The old client is released before the new one is set, so two
// editors never both count as client here, and attaching the same one again simply renews the
// link.
void AM_View_MultiOrder::attachClient(AM_View_Multipoint *inClient) {
    if (AM_View_Multipoint *old = myClient) {
        myClient = nullptr;
        old->setClient(nullptr);
    }
    myClient = inClient;
    for (int i = 0; i < kSlots; ++i)
        markSlotDirty(i);
    if (myClient)
        myClient->setClient(this);
    invalidate();
}

// myPending is the number of set flags in myDirty. Leaving early for a slot that is already marked
// keeps that count right.
void AM_View_MultiOrder::markSlotDirty(int inSlot) {
    if (inSlot < 0 || inSlot >= kSlots || myDirty[inSlot])
        return;
    myDirty[inSlot] = true;
    ++myPending;
}

// Both ends are left out: 3 and 7 mark 4, 5 and 6, while equal or neighbouring slots mark nothing.
// The order of the two arguments does not matter.
void AM_View_MultiOrder::markBetween(int inA, int inB) {
    for (int i = std::min(inA, inB) + 1; i < std::max(inA, inB); ++i)
        markSlotDirty(i);
}

void AM_View_MultiOrder::showSelectedSlot(int inWave) {
    // Moving the anchor along leaves no range to highlight. The client is not told, unlike after a
    // click, so it can call this without getting its own selection back.
    myCurrent = myAnchor = clampSlot(inWave);
    invalidate();
}

void AM_View_MultiOrder::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The editor sends no such message; kept for a client that announces its wave this way.
    if (inMessage == AM_Message_LayerSelected && myClient && inSender == myClient) {
        myCurrent = myAnchor = clampSlot(inValue);
        invalidate();
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Layout and the tick -------------------------------------------------------------------------

void AM_View_MultiOrder::layoutSlot(int inSlot) {
    if (inSlot < 0 || inSlot >= kSlots)
        return;
    // Boxes are (w - 6) / kSlots apart but only (w - 36) / kSlots wide, so at rest the missing 30
    // pixels are shared out as gaps between them.
    myRects[inSlot] = {myGeometry.getBounds().x + 3.5f +
                           (myGeometry.getBounds().w - 6.0f) * myPositions[inSlot],
                       myGeometry.getBounds().y + 0.5f, (myGeometry.getBounds().w - 6.0f - 30.0f) / kSlots,
                       myGeometry.getBounds().h - 1.0f};
}

void AM_View_MultiOrder::boundsChanged() {
    for (int i = 0; i < kSlots; ++i)
        layoutSlot(i);
}

// Only positions and targets are reset here; the rectangles follow on the next tick, when
// timerTick sees that they differ. Thumbnails are marked as well, so they are fetched anew.
void AM_View_MultiOrder::restartGlide() {
    for (int i = 0; i < kSlots; ++i) {
        myPositions[i] = kStartPosition;
        myTargets[i] = static_cast<float>(i) / kSlots;
        markSlotDirty(i);
    }
}

void AM_View_MultiOrder::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    // Runs on hiding as well as on showing, whatever inVisible says.
    restartGlide();
    AM_ViewControl::setVisible(inVisible, inLayers, inWithSiblings);
}

void AM_View_MultiOrder::timerTick() {
    bool moved = false;
    for (int i = 0; i < kSlots; ++i) {
        if (myPositions[i] == myTargets[i])
            continue;
        // Far from the target a box covers 40 percent of the remaining way per tick: 0.5 away, it
        // moves 0.2. Under 0.01 that would creep, so it takes fixed steps of 0.005 and then lands
        // exactly on the target, which lets the equality test above end the glide.
        const float d = myTargets[i] - myPositions[i];
        if (std::fabs(d) > 0.01f)
            myPositions[i] += 0.4f * d;
        else if (std::fabs(d) > 0.005f)
            myPositions[i] += d > 0.0f ? 0.005f : -0.005f;
        else
            myPositions[i] = myTargets[i];
        layoutSlot(i);
        moved = true;
    }
    // After a morph the anchor walks towards the current slot one place at a time, so the
    // highlighted range shrinks. This waits for kSelect, which mouseUp restores, so the range
    // stands still while the button is down. The two slots differ here, so n is never zero.
    if (myDragMode == kSelect && myAnchor != myCurrent && --myCountdown <= 0) {
        const int n = std::abs(myCurrent - myAnchor);
        myAnchor += myCurrent > myAnchor ? 1 : -1;
        myCountdown = (1 - (-3 / n)) / 2; // 2 after a one-slot gap, 1 for two or three, 0 beyond
        invalidate();
    }
    // One thumbnail is fetched per tick, which spreads the cost when all slots are stale. Without
    // a client the marks stay and are served once one is attached.
    if (myPending > 0 && myClient) {
        int slot = 0;
        while (slot < kSlots && !myDirty[slot])
            ++slot;
        if (slot < kSlots) {
            const float *peaks = myClient->getPeakSummary(slot, kThumbPoints);
            // The result is a height within the box, 0 at the top: a peak of 1 becomes 0.1 and -1
            // becomes 0.9. A value that is not finite is drawn on the middle line.
            for (int j = 0; j < kThumbPoints; ++j)
                myThumbs[slot][j] = std::isfinite(peaks[j]) ? 0.5f - 0.4f * peaks[j] : 0.5f;
            myDirty[slot] = false;
            --myPending;
            invalidate();
            return;
        }
        // Reached only if the count says there is work but no flag is set; it brings the two back
        // into agreement.
        myPending = 0;
    }
    if (moved)
        invalidate();
}

// ---- Mouse -------------------------------------------------------------------------------------

int AM_View_MultiOrder::slotAt(float inX, float inY) const {
    // While boxes glide they can overlap, and then the lowest slot number wins.
    for (int i = 0; i < kSlots; ++i) {
        const AM_Rect &r = myRects[i];
        if (pointInRect(r, inX, inY))
            return i;
    }
    return -1;
}

// Ignores the height, so a drag that strays above or below the strip still picks slots.
int AM_View_MultiOrder::slotAtX(float inX) const {
    for (int i = 0; i < kSlots; ++i)
        if (inX > myRects[i].x && inX < myRects[i].x + myRects[i].w)
            return i;
    return -1;
}

bool AM_View_MultiOrder::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myLast[0] = inX;
    myLast[1] = inY;
    const int slot = slotAt(inX, inY);
    // The menu acts between the clicked slot and the current one, so it needs two different slots.
    // A secondary press on the current slot or in a gap goes on as an ordinary press. The slot is
    // stored because ownCommand learns only which item was chosen.
    if ((inModifiers & AM_Modifier::kSecondary) && slot >= 0 && slot != myCurrent) {
        myMenuSlot = slot;
        if (myViewMan) {
            const float point[2] = {inX, inY};
            myViewMan->getMenus().begin(this, point, AM_Menu::kOwnMenu);
            myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultiOrderMorphCommand), "morph", 0, 0,
                                          nullptr);
            myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultiOrderDuplicateCommand), "duplicate", 0, 0,
                                          nullptr);
            myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kMultiOrderExchangeCommand), "exchange", 0, 0,
                                          nullptr);
            myViewMan->runPopupMenu(0);
        }
        return false;
    }
    // Copies the current wave onto the clicked slot and leaves the selection alone. This must be
    // tested before the single modifiers below, which would otherwise start a morph.
    if ((inModifiers & AM_Modifier::kControl) && (inModifiers & AM_Modifier::kAlt) && slot >= 0) {
        if (myClient)
            myClient->copyWave(myCurrent, slot);
        markSlotDirty(slot);
        return false;
    }
    myDragMode = kSelect;
    // Remembers the old selection before the click changes it, because a morph runs from there to
    // the new slot. The other gestures set the anchor again further down.
    myAnchor = myCurrent;
    if (slot >= 0) {
        myCurrent = slot;
        if (myClient)
            myClient->selectWave(slot);
        invalidate();
    }
    if (inModifiers & AM_Modifier::kAlt) {
        myDragMode = kMorph;
        return true;
    }
    myAnchor = myCurrent;
    if (inModifiers & AM_Modifier::kControl) {
        myDragMode = kMove;
        myDrop = myCurrent;
        myTargets[myCurrent] = myPositions[myCurrent]; // it stops gliding and follows the mouse
    }
    return true;
}

void AM_View_MultiOrder::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    const float dx = inX - myLast[0];
    myLast[0] = inX;
    myLast[1] = inY;
    if (myDragMode == kMove) {
        AM_Rect &box = myRects[myCurrent];
        const float right =
            std::max(myGeometry.getBounds().x, myGeometry.getBounds().x + myGeometry.getBounds().w - box.w);
        // The dragged box is moved directly in its rectangle, not through myPositions. Its target
        // was set to its position at the press, so timerTick leaves it alone.
        box.x = std::clamp(box.x + dx, myGeometry.getBounds().x, right);
        const float centre = box.x + box.w / 2.0f;
        const float place = myGeometry.getBounds().w > 0.0f
                                ? (centre - myGeometry.getBounds().x) * kSlots / myGeometry.getBounds().w
                                : 0.0f;
        // The centre of the box decides the place: halfway across the strip gives kSlots / 2. The
        // limit is applied before the cast, so the far right edge still yields the last slot.
        myDrop = clampSlot(static_cast<int>(std::clamp(place, 0.0f, static_cast<float>(kSlots - 1))));
        // The others keep their order and leave a gap where the moved box will land.
        int place16 = 0;
        // With slot 1 held over place 3, slots 0, 2, 3 and 4 go to places 0, 1, 2 and 4, and place
        // 3 stays open.
        for (int i = 0; i < kSlots; ++i) {
            if (i == myCurrent)
                continue;
            if (place16 == myDrop)
                ++place16;
            myTargets[i] = static_cast<float>(place16++) / kSlots;
        }
        invalidate();
        return;
    }
    const int slot = slotAtX(inX);
    if (slot < 0 || slot == myCurrent)
        return;
    myCurrent = slot;
    // A plain drag takes the anchor along. In a morph it stays behind, and the slots between it
    // and the current one form the range.
    if (myDragMode == kSelect)
        myAnchor = slot;
    if (myClient)
        myClient->selectWave(slot);
    invalidate();
}

// Rotates the slots between the old and the new place. Moving 1 to 3 shifts slot 2 to 1 and slot 3
// to 2, then puts the saved one at 3. Dirty flags travel with their slots and are only rearranged,
// so myPending needs no change.
void AM_View_MultiOrder::finishMove() {
    const int from = myCurrent, to = myDrop;
    float thumb[kThumbPoints];
    std::memcpy(thumb, myThumbs[from], sizeof thumb);
    const bool dirty = myDirty[from];
    // Read before layoutSlot overwrites the rectangle, since it is the only record of where the
    // box was dropped.
    const float boxX = myRects[from].x;
    auto take = [this](int inTo, int inFrom) {
        std::memcpy(myThumbs[inTo], myThumbs[inFrom], sizeof myThumbs[inTo]);
        myPositions[inTo] = myPositions[inFrom];
        myTargets[inTo] = myTargets[inFrom];
        myDirty[inTo] = myDirty[inFrom];
    };
    for (int i = from; i < to; ++i)
        take(i, i + 1);
    for (int i = from; i > to; --i)
        take(i, i - 1);
    std::memcpy(myThumbs[to], thumb, sizeof thumb);
    myDirty[to] = dirty;
    if (myClient) {
        // The move comes first, because the wave is found under its new number only afterwards.
        myClient->moveWave(from, to);
        myClient->selectWave(to);
    }
    myCurrent = myAnchor = to;
    // Starts the box near the place where it was let go, so it glides into its slot instead of
    // jumping.
    myPositions[to] = myGeometry.getBounds().w != 0.0f
                          ? (boxX - myGeometry.getBounds().x) / myGeometry.getBounds().w
                          : 0.0f;
    for (int i = 0; i < kSlots; ++i) {
        myTargets[i] = static_cast<float>(i) / kSlots;
        layoutSlot(i);
    }
    invalidate();
}

void AM_View_MultiOrder::mouseUp(float inX, float inY, uint32_t inModifiers) {
    if (myDragMode == kMove) {
        finishMove();
    } else if (myDragMode == kMorph) {
        // Starts the delay for the anchor's walk in timerTick. Only the slots between the two ends
        // are marked, as the ends are what the morph runs between.
        myCountdown = 2;
        if (myClient)
            myClient->morphWaves(myAnchor, myCurrent);
        markBetween(myAnchor, myCurrent);
    }
    myDragMode = kSelect;
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_MultiOrder::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    const int attach = vm->getMenus().addSubMenu(0, "Attach MultiPoint", 0);
    // The menu entry data lives on the stack, so it is valid only while notify runs and must not
    // be kept by a receiver.
    struct TypeChoice {
        char typeName[32];
        AM_ViewControl *current;
    } choice{"MultiPoint", myClient};
    notify(AM_GuiType::kControl, AM_Message_FillTypeMenu, attach, &choice);
}

bool AM_View_MultiOrder::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    if (inMenuId == AM_Menu::kEditMenuId && (inEntry.id & 0xffff) == AM_Menu::kAttachKind) {
        // The entry's pointer is read back as AM_ViewControl, so whoever fills the menu must store
        // exactly that type. The second cast refuses controls that are not multipoint editors.
        auto *editor = dynamic_cast<AM_View_Multipoint *>(static_cast<AM_ViewControl *>(inEntry.data));
        if (!editor)
            return false;
        attachClient(editor);
        return true;
    }
    return AM_PlotEditor::menuCommand(inMenuId, inEntry);
}

bool AM_View_MultiOrder::ownCommand(int inCommand, const AM_PopupMenuItem &) {
    if (myMenuSlot < 0)
        return false;
    const int clicked = myMenuSlot;
    switch (inCommand) {
    case kMultiOrderMorphCommand:
        // The range starts at the clicked slot, and timerTick then walks the anchor to the current
        // one as after a morph by mouse.
        myAnchor = clicked;
        myCountdown = 2;
        if (myClient)
            myClient->morphWaves(clicked, myCurrent);
        markBetween(clicked, myCurrent);
        break;
    case kMultiOrderDuplicateCommand:
        // The current wave overwrites the clicked one, the same direction as the copy gesture in
        // mouseDown. Only the clicked thumbnail is out of date.
        if (myClient)
            myClient->copyWave(myCurrent, clicked);
        markSlotDirty(clicked);
        break;
    case kMultiOrderExchangeCommand:
        if (myClient)
            myClient->moveWave(myCurrent, clicked);
        // Every wave between the two shifted by one place.
        for (int i = std::min(myCurrent, clicked); i <= std::max(myCurrent, clicked); ++i)
            markSlotDirty(i);
        break;
    default:
        return false;
    }
    invalidate();
    return true;
}

// ---- Drawing -----------------------------------------------------------------------------------

void AM_View_MultiOrder::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Graphic *graphic = mySlots.getGraphic(0))
        graphic->drawDefault(inContext, myGeometry.getBounds());
    // An unset colour slot falls back to a colour found by name in the registry. Without a view
    // manager the result is null, and the drawing below leaves that part out.
    auto colour = [this](int inSlot, const char *inFallback) -> AM_Colour * {
        AM_Colour *c = getColour(inSlot);
        return c ? c : myViewMan ? myViewMan->getRegistry().findColourNamed(inFallback) : nullptr;
    };
    AM_Colour *background = colour(kMultiOrderBackground, "trans black");
    AM_Colour *border = colour(kMultiOrderBorder, "grey");
    AM_Colour *select = colour(kMultiOrderSelectBorder, "orange");
    AM_Colour *tween = colour(kMultiOrderTweenBorder, "yellow");
    const int low = std::min(myAnchor, myCurrent), high = std::max(myAnchor, myCurrent);
    auto drawSlot = [&](int inSlot) {
        const AM_Rect &r = myRects[inSlot];
        if (background) {
            inContext->setPaint(background);
            inContext->fillRectBlended(r);
        }
        AM_Colour *outline = inSlot == myCurrent                 ? select
                             : (inSlot >= low && inSlot <= high) ? tween
                                                                 : border;
        // The thumbnail is drawn with the outline's paint, so without an outline colour both are
        // left out.
        if (!outline)
            return;
        inContext->setPaint(outline);
        inContext->strokeRect(r);
        AM_Point points[kThumbPoints];
        // Point 19 lands on the inner right edge. Heights may go one box height beyond the top or
        // bottom before they are cut.
        for (int j = 0; j < kThumbPoints; ++j)
            points[j] = {r.x + 1.0f + static_cast<float>(j) * (r.w - 2.0f) / 19.0f,
                         r.y + 1.0f + (r.h - 2.0f) * std::clamp(myThumbs[inSlot][j], -1.0f, 2.0f)};
        inContext->strokePolygon(points, kThumbPoints, 0.5f, false);
    };
    for (int i = 0; i < kSlots; ++i)
        if (i != myCurrent)
            drawSlot(i);
    // Drawn last so that it lies over its neighbours, which matters while it is dragged across
    // them.
    drawSlot(myCurrent);
}

// ---- GUI script --------------------------------------------------------------------------------

void AM_View_MultiOrder::writeProperties(void *inFile) {
    AM_ViewControl::writeProperties(inFile);
    // Only the client's name is stored, and readProperty looks it up again. A strip without a
    // client writes no such line.
    if (myClient)
        writeScriptProperty(inFile, myName, "clientmultipoint", 1, myClient->getName());
}

void AM_View_MultiOrder::readProperty(const char *inName, int32_t inId, const char *inValue) {
    AM_ViewControl::readProperty(inName, inId, inValue);
    if (!inName || std::strcmp(inName, "clientmultipoint") != 0)
        return;
    const char *wanted = inValue ? inValue : "";
    // The search happens at once, so the named editor must already exist when this property is
    // read.
    auto *editor = dynamic_cast<AM_View_Multipoint *>(AM_findControl(myViewMan, wanted));
    if (!editor) {
        // A control of another type is refused like a missing one: only a wavetable editor serves.
        AM_STD::debugLog("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", myName, wanted);
    }
    // Also runs when nothing was found: the null pointer then detaches the client the strip had
    // before.
    attachClient(editor);
}
