// The target jack of the modulation wires: its source selector, plugging and pulling, proxies,
// the id registry and the routing text.

#include "gui/controls/AM_View_Wire.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KindName.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/WireState.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {
// Port 0 is the selector whose value picks the source; port 1 holds the routing text. The methods
// below index myPorts by these positions, so the order must stay.
const PortDescriptor kWireInPorts[] = {{0, "Wire Param", 1, AM_PortTypes::kInt},
                                       {1, "WireSeqText", 1, AM_PortTypes::kText}};
const char kWireInColourSlots[4][32] = {"Ring", "Inner", "Outer", "Wire"};
const char kWireInGraphicSlots[1][32] = {"WirePlug"};
// Index of "Wire" in kWireInColourSlots; it has to follow that table if the table is reordered.
constexpr int kWire = 3;
// The kind that marks source entries in the popup; menuCommand() tells them from the style and
// MIDI entries by it.
constexpr int kSourceItem = 23;
// A style entry can have the same number, so menuCommand() separates the two by menu id.
constexpr int kCreateClones = 1;
constexpr int kMaxSequence = 65536;
// The order of the digits is part of the ids in the routing text: changing it makes stored pairs
// point to no jack or to another one.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

} // namespace

// ---- Ids ---------------------------------------------------------------------------------------

uint32_t AM_View_WireIn::idHash(const char *inLongName, const char *inModuleName) {
    uint32_t h = 0;
    for (const char *text : {inLongName, inModuleName})
        for (const char *c = text; c && *c; ++c)
            h = h * 37u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    return h;
}

// Writes three base-62 digits, lowest first, and leaves the rest zero as terminator. 3687 gives
// 29, 59 and 0, so the id is "tX0". Just 238328 ids exist, so different hashes can share one;
// enterRegistry() settles that.
void AM_View_WireIn::idFromHash(uint32_t inHash, char outId[kIdSize]) {
    std::memset(outId, 0, kIdSize);
    for (int i = 0; i < 3; ++i) {
        outId[i] = kDigits[inHash % 62u];
        inHash /= 62u;
    }
}

void AM_View_WireIn::idFor(const char *inLongName, const char *inModuleName, char outId[kIdSize]) {
    idFromHash(idHash(inLongName, inModuleName), outId);
}

// ---- Construction ------------------------------------------------------------------------------

AM_View_WireIn::AM_View_WireIn(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds), myStyle(wireState().defaultStyle) {
    nameKind(*this, "WireIn", myInstance, kWireInType);
    setup(0, 2, kWireInPorts, 0, nullptr, 4, kWireInColourSlots[0], 1, kWireInGraphicSlots[0], false);
    mySlots.setRunningColourSlot(kWire);
    WireClassState &state = wireState();
    state.targets.push_back(this);
    state.colourSeed = (state.colourSeed >> 4) + 1;
    char colour[16];
    // The double remainder keeps the number within 1 to 6 even for a negative seed: -8 % 6 is -2,
    // which becomes 4 and gives "WireC5".
    AM_STD::sprintv(colour, "WireC%d", ((state.colourSeed % 6) + 6) % 6 + 1);
    if (inViewMan)
        setWireColour(inViewMan->getRegistry().findColourNamed(colour));
}

AM_View_WireIn::~AM_View_WireIn() {
    if (myViewMan)
        myViewMan->getPaint().registerWire(this, false);
    WireClassState &state = wireState();
    // The jack leaves the list before the loop below, so forgetJack() runs on the remaining
    // targets and not on the one being destroyed.
    state.targets.erase(std::remove(state.targets.begin(), state.targets.end(), this), state.targets.end());
    if (state.lastPopupJack == this)
        state.lastPopupJack = nullptr;
    for (AM_View_WireIn *target : state.targets)
        target->forgetJack(this);
}

// Clears the pointers that refer to inJack. It merely compares addresses, and a null inJack
// matches just what is already empty. Registry slots are blanked instead of removed, and
// enterRegistry() fills them again.
void AM_View_WireIn::forgetJack(const AM_ViewControl *inJack) {
    if (mySource == inJack)
        mySource = nullptr;
    if (myProxy == inJack)
        myProxy = nullptr;
    if (myKeeper == inJack)
        myKeeper = nullptr;
    for (RegistryEntry &entry : myRegistry)
        if (entry.jack == inJack)
            entry = RegistryEntry{};
}

// ---- Ports -------------------------------------------------------------------------------------

bool AM_View_WireIn::selectorBound() const {
    return myPorts[0].parameter && myPorts[0].parameter->type == static_cast<uint32_t>(k_int);
}

// Binding the selector rebuilds the source texts and its whole-number range. Binding the text port
// allocates the routing buffer and starts the timer that timerTick() needs. A parameter of another
// type changes neither before going to the base class.
void AM_View_WireIn::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && (!inInfo || inInfo->type == static_cast<uint32_t>(k_int))) {
        myTexts.rebuild(viewInterface(), inInfo);
        // Truncates towards zero and limits to a million either way, so the conversion to int is
        // defined: 12.9 gives 12, and a value that is not finite gives 0.
        auto whole = [](float inValue) {
            return std::isfinite(inValue) ? static_cast<int32_t>(std::clamp(std::trunc(inValue), -1.0e6f, 1.0e6f)) : 0;
        };
        myMinimum = inInfo ? whole(inInfo->minValue) : 0;
        myMaximum = inInfo ? whole(inInfo->maxValue) : 0;
        myDefault = inInfo ? whole(inInfo->defaultValue) : 0;
    } else if (inPort == 1 && inInfo && inInfo->type == static_cast<uint32_t>(AM_PortTypes::kText[0])) {
        // The parameter's maximum serves as the size of the text in bytes, including the
        // terminator. It is kept between 1 and kMaxSequence, so the size - 1 used in
        // setParameterValue() cannot wrap below zero.
        const float capacity = std::isfinite(inInfo->maxValue) ? std::trunc(inInfo->maxValue) : 0.0f;
        mySequence.assign(static_cast<size_t>(std::clamp(capacity, 1.0f, static_cast<float>(kMaxSequence))), '\0');
        setTimerEnabled(true);
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

// Finds the source jack by name: the selector's text with "Wire@" in front, so the text "A" looks
// for the control "Wire@A". The texts count from 0 while the selector counts from myMinimum, hence
// the subtraction.
void AM_View_WireIn::lookUpSource() {
    mySource = nullptr;
    const char *text = myTexts.entry(mySourceIndex - myMinimum);
    if (text) {
        char name[kGuiNameSize];
        AM_STD::sprintv(name, "Wire@%s", text);
        mySource = dynamic_cast<AM_View_WireOut *>(AM_findControl(myViewMan, name));
    }
    // Value 0 means no source, so a missing jack counts as unresolved just for other values.
    // initialise() then tries again.
    myUnresolved = !mySource && mySourceIndex != 0;
}

// Port 0 moves the plug: it looks up the source, registers or unregisters the cable for painting
// and recomputes it. Port 1 stores the routing text and leaves applying it to timerTick().
void AM_View_WireIn::setParameterValue(int inPort, const void *inValue) {
    AM_ViewControl::setParameterValue(inPort, inValue);
    if (!inValue)
        return;
    if (inPort == 0) {
        const float value = AM_floatAt(inValue);
        mySourceIndex = std::isfinite(value) ? static_cast<int32_t>(std::clamp(std::round(value), -1.0e6f, 1.0e6f)) : 0;
        lookUpSource();
        // The points are still those of the old cable here, so this marks its area; updateCable()
        // below marks the new one.
        invalidateCable();
        if (mySourceIndex != 0 && mySource) {
            if (myViewMan)
                myViewMan->getPaint().registerWire(this, true);
        } else {
            if (myViewMan)
                myViewMan->getPaint().registerWire(this, false);
            myProxy = nullptr;
        }
        updateCable(true);
    } else if (inPort == 1 && !mySequence.empty()) {
        const auto *text = static_cast<const char *>(inValue);
        // storeWireSequence() sends this very buffer as the value. If it comes back here, filling
        // the buffer with zeros first would erase the text about to be copied.
        if (text != mySequence.data()) {
            // The text may fill its block without a terminator: copy capacity - 1 and end it.
            const size_t length = strnlen(text, mySequence.size() - 1);
            std::fill(mySequence.begin(), mySequence.end(), '\0');
            std::memcpy(mySequence.data(), text, length);
        }
        // A text that arrives during a drag is stored but not applied, since restoring drops the
        // proxies and recomputes the cables. mouseUp() therefore stores its routing before
        // endDrag() clears the flag.
        if (!wireState().dragInProgress)
            mySequencePending = true;
    }
}

void AM_View_WireIn::setSelector(float inValue) {
    setParameterValueFromUser(0, &inValue);
}

// Takes the full name of a source jack, with its "Wire@"; readOwnProperty() turns it into a
// selector value.
void AM_View_WireIn::plugInto(const char *inSourceName) {
    readProperty("WireUp!", 0, inSourceName);
}

// The first five characters are skipped without being compared. The rest is matched against the
// source texts, and the first equal one sets the selector to myMinimum plus its index: with a
// minimum of 0, entry 3 sets 3. An unknown source leaves the plug as it is.
void AM_View_WireIn::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "WireUp!") != 0 || std::strlen(inValue) < 5)
        return;
    const char *source = inValue + 5; // past "Wire@"
    for (int i = 0; i < myTexts.size(); ++i)
        if (std::strcmp(myTexts.entry(i), source) == 0) {
            setSelector(static_cast<float>(myMinimum + i));
            return;
        }
}

// ---- Cable -------------------------------------------------------------------------------------

void AM_View_WireIn::setWireColour(AM_Colour *inColour) {
    setColour(inColour, kWire);
}
AM_Colour *AM_View_WireIn::getWireColour() const {
    return getColour(kWire);
}

// Gives the cable a new colour and, when plugged, its source jack too, so that both stay alike.
// Without a next colour nothing changes.
void AM_View_WireIn::pickWireColour() {
    AM_Colour *colour = AM_View_WireOut::nextWireColour(myViewMan);
    if (!colour)
        return;
    setWireColour(colour);
    if (plugged())
        mySource->setWireColour(colour);
}

// Marks the area of the points as they are now. To move a cable, call it before the change for the
// old place and again afterwards for the new one.
void AM_View_WireIn::invalidateCable() {
    if (myViewMan && myCable.count > 0) {
        const AM_Rect area = myCable.area();
        myViewMan->invalidate(&area);
    }
}

// At rest the cable is tied to the centres of the jacks. During a drag the mouse methods have set
// the ends, so only the curve is recomputed. With neither source nor drag the old points stay.
void AM_View_WireIn::updateCable(bool inRecompute) {
    if (inRecompute) {
        if (mySource && !myDragging) {
            // A proxy is another target on the same source, from which the cable is drawn. Once
            // its source differs it no longer fits, and the cable goes back to the source jack.
            if (myProxy && myProxy->mySource != mySource)
                myProxy = nullptr;
            myCable.start =
                rectCentre(myProxy ? myProxy->geometry().getBounds() : mySource->geometry().getBounds());
            myCable.end = rectCentre(myGeometry.getBounds());
            myCable.compute();
        } else if (myDragging) {
            myCable.compute();
        }
    }
    invalidateCable();
}

void AM_View_WireIn::drawOnTop(AM_Context *inContext, const AM_Rect &inRect) {
    if (!inContext)
        return;
    // While cloning, the source jack handles the drag, so this jack draws no loose cable of its
    // own.
    const bool dragged = myDragging && !myCloning && myCable.count > 0;
    // A plugged cable shows only while both of its jacks are visible.
    const bool hanging = !myDragging && plugged() && isVisible(true) && mySource->isVisible(true);
    if (!dragged && !hanging)
        return;
    AM_Colour *wire = getWireColour();
    if (wire)
        inContext->setPaint(wire);
    AM_WireCable::draw(inContext, inRect, myCable.points, myCable.count, wire ? &wire->getValue() : nullptr,
                       myStyle);
}

// ---- Mouse -------------------------------------------------------------------------------------

int AM_View_WireIn::addSourceMenuItems() {
    int checked = 0;
    for (int i = 0; i < myTexts.size(); ++i) {
        const bool current = myMinimum + i == mySourceIndex;
        const int item = myViewMan->getMenus().addItem(0, AM_Menu::itemCode(i, kSourceItem), myTexts.entry(i),
                                                       0, AM_Menu::checkFlags(current), nullptr);
        if (current)
            checked = item;
    }
    return checked;
}

// A secondary click opens the menu of sources, styles and MIDI commands. Otherwise a drag starts
// in one of three ways: Shift on a plugged jack passes the drag to the source, a plugged jack has
// its plug pulled, and an empty one draws a new cable from itself.
bool AM_View_WireIn::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (!selectorBound() || !myViewMan)
        return false;
    if (inModifiers & AM_Modifier::kSecondary) {
        const float point[2] = {inX, inY};
        wireState().lastPopupJack = this;
        myViewMan->getMenus().begin(this, point, 0);
        const int checked = addSourceMenuItems();
        myViewMan->getMenus().addSeparator();
        for (int i = 0; i < AM_WireCable::kStyleCount; ++i)
            myViewMan->getMenus().addItem(0, AM_Menu::ownCode(i), AM_WireCable::kStyleNames[i], 0,
                                          AM_Menu::checkFlags(i == myStyle), nullptr);
        myViewMan->getMenus().addSeparator();
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiLearn), "MidiLearn", 0, 0, nullptr);
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(AM_Menu::kMidiUnLearn), "MidiUnLearn", 0, 0,
                                      nullptr);
        return myViewMan->runPopupMenu(checked);
    }
    myDragging = true;
    wireState().dragInProgress = true;
    if (plugged() && (inModifiers & AM_Modifier::kShift)) {
        AM_STD::debugLog("cloning Wire form source");
        pickWireColour();
        myCloning = true;
        // The source receives the press without modifiers. mouseDrag() and mouseUp() pass on the
        // rest of the gesture while myCloning is set.
        mySource->mouseDown(inX, inY, 0);
        return true;
    }
    if (plugged()) {
        // The plug is pulled: the cable hangs from the source (or proxy) to the mouse.
        mySource->setWireColour(getWireColour());
        invalidateCable();
        myCable.start =
            rectCentre(myProxy ? myProxy->geometry().getBounds() : mySource->geometry().getBounds());
    } else {
        pickWireColour();
        // An empty jack is not registered for painting, so its loose cable has to be registered
        // for the drag. mouseUp() undoes this if no source is found.
        myViewMan->getPaint().registerWire(this, true);
        myCable.start = rectCentre(myGeometry.getBounds());
    }
    myCable.end = {inX, inY};
    updateCable(true);
    return true;
}

void AM_View_WireIn::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (!myDragging)
        return;
    if (myCloning) {
        if (mySource)
            mySource->mouseDrag(inX, inY, inModifiers);
        return;
    }
    invalidateCable();
    myCable.end = {inX, inY};
    updateCable(true);
}

// The flags are cleared first, so that updateCable() ties the cable to its jacks again instead of
// keeping the mouse position as its end.
void AM_View_WireIn::endDrag() {
    myDragging = false;
    myCloning = false;
    wireState().dragInProgress = false;
    updateCable(true);
}

// Ends the drag. A plugged jack released outside its bounds gives up its source; released on
// itself it stays plugged and takes a new colour. An unplugged jack takes the source it is dropped
// on, or that of another target, which becomes its proxy. After a change of plug the keeper
// rewrites the routing text before endDrag().
void AM_View_WireIn::mouseUp(float inX, float inY, uint32_t inModifiers) {
    if (!myDragging)
        return;
    AM_ViewControl *under = AM_controlAt(myViewMan, inX, inY);
    const bool outside = !pointInRectHalfOpen(myGeometry.getBounds(), inX, inY);
    if (plugged()) {
        auto *target = dynamic_cast<AM_View_WireIn *>(under);
        // The target already hangs on the same source, so the release is not passed to the source,
        // and the jacks using this one as proxy are told of no new target.
        if (target && target != this && target->plugged() && target->mySource == mySource) {
            AM_STD::debugLog("circular, eh?");
            under = nullptr;
            target = nullptr;
        } else {
            mySource->mouseUp(inX, inY, inModifiers);
            if (myCloning) {
                endDrag();
                return;
            }
        }
        if (outside) {
            // Sent before the fields are cleared, because takeProxyOf() reads this jack's proxy
            // and selector. It also comes after the source has handled the release, because
            // followProxy() reads the target's source.
            notify(AM_GuiType::kControl, AM_Message_WireProxyMoved, 0, target);
            mySource = nullptr;
            myProxy = nullptr;
            invalidateCable();
            setSelector(0.0f);
            if (myKeeper)
                myKeeper->storeWireSequence();
            endDrag();
            return;
        }
        pickWireColour();
        myDragging = false;
        updateCable(true);
    } else {
        myCable.compute();
        if (auto *source = dynamic_cast<AM_View_WireOut *>(under)) {
            myProxy = nullptr;
            // The plugged() test below relies on the selector change having set mySource by the
            // time this returns.
            plugInto(source->getName());
        } else if (auto *target = dynamic_cast<AM_View_WireIn *>(under); target && target != this) {
            // The other target lends its source to the selector and its place to the start of the
            // cable. If it has no source, the proxy is dropped again.
            myProxy = target;
            if (target->mySource)
                plugInto(target->mySource->getName());
            else
                myProxy = nullptr;
        }
        if (!plugged()) {
            invalidateCable();
            if (myViewMan)
                myViewMan->getPaint().registerWire(this, false);
            if (outside)
                setSelector(0.0f);
        }
    }
    if (myKeeper)
        myKeeper->storeWireSequence();
    endDrag();
}

void AM_View_WireIn::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (!plugged() || !selectorBound())
        return;
    invalidateCable();
    if (myViewMan)
        myViewMan->getPaint().registerWire(this, false);
    setSelector(0.0f);
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_WireIn::createSourceClones() {
    AM_ViewControl *root = myViewMan ? myViewMan->getRootPane() : nullptr;
    if (!mySource || !root)
        return;
    // Every source value (1 .. maximum - minimum: value 0 is "none") without a jack of its own.
    int made = 0;
    // Index 0 is the "none" entry and is skipped, and the loop stops at the first missing text.
    for (int i = 1; i <= myMaximum - myMinimum; ++i) {
        const char *text = myTexts.entry(i);
        if (!text)
            break;
        char name[kGuiNameSize];
        // The same name pattern as in lookUpSource(), so a clone named this way can be found when
        // its source is selected.
        AM_STD::sprintv(name, "Wire@%s", text);
        if (root->findByName(name))
            continue;
        ++made;
        // made counts only the sources without a jack, so the clones stand side by side without
        // gaps. With a jack 20 wide they are moved by 24, 48 and so on.
        const float dx = static_cast<float>(made) * (mySource->geometry().getBounds().w + 4.0f);
        if (AM_ViewControl *clone = mySource->clone(false, nullptr, dx, 0.0f)) {
            clone->setName(name);
            clone->setLabelText(text);
        }
    }
}

// Menu id 0 is the jack's own popup, and its commands count as handled even when no branch fits.
// The clone command comes from the edit menu.
bool AM_View_WireIn::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, command] = AM_Menu::splitCode(inEntry.id);
    if (inMenuId == 0) {
        const ParamInfo *selector = myPorts[0].parameter;
        // The MIDI commands share kind 5 with the styles, so they are tested before the range of
        // style numbers.
        if (kind == 5 && (command == AM_Menu::kMidiLearn || command == AM_Menu::kMidiUnLearn)) {
            if (selector && myViewMan) {
                if (command == AM_Menu::kMidiLearn)
                    myViewMan->midiLearn(selector->id);
                else
                    myViewMan->midiUnLearn(selector->id);
            }
        } else if (kind == 5 && command >= 0 && command < AM_WireCable::kStyleCount) {
            // The chosen style becomes the default for jacks made later, even when this jack
            // already has it. The message carries the style to other jacks, and the preference
            // keeps its name for initialise().
            wireState().defaultStyle = command;
            if (command != myStyle) {
                myStyle = command;
                notify(AM_GuiType::kControl, AM_Message_WireStyle, command, nullptr);
                invalidateCable();
            }
            if (myViewMan)
                myViewMan->getPrefs().set("Wire In", "Wire Style", AM_WireCable::kStyleNames[command], 1, 1);
        } else if (kind == kSourceItem && selectorBound()) {
            const int value = command + myMinimum;
            if (value != mySourceIndex)
                setSelector(static_cast<float>(value));
        }
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId && kind == 5 && command == kCreateClones) {
        createSourceClones();
        return true;
    }
    return false;
}

void AM_View_WireIn::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    if (plugged()) {
        vm->getMenus().addSeparator();
        vm->getMenus().addItem(0, AM_Menu::ownCode(kCreateClones), "Create WireSource clones", 0, 0, nullptr);
    }
}

// ---- Messages, registry and routing text -------------------------------------------------------

void AM_View_WireIn::enterRegistry(std::vector<RegistryEntry> *ioRegistry) {
    const ParamInfo *selector = myPorts[0].parameter;
    AM_View_Interface *vi = viewInterface();
    const ModuleInfo *module = selector && vi ? vi->getModuleInfo(selector->moduleIndex) : nullptr;
    // One byte more than the record's field, zeroed, so that a name filling its whole field still
    // ends.
    char longName[sizeof(ParamInfo::longName) + 1] = {};
    char moduleName[sizeof(ModuleInfo::shortName) + 1] = {};
    if (selector)
        std::memcpy(longName, selector->longName, sizeof selector->longName);
    if (module)
        std::memcpy(moduleName, module->shortName, sizeof module->shortName);
    uint32_t h = idHash(longName, moduleName);
    auto taken = [&](const char *inId) {
        return std::any_of(ioRegistry->begin(), ioRegistry->end(), [&](const RegistryEntry &inEntry) {
            return inEntry.jack && inEntry.jack != this && std::strncmp(inEntry.id, inId, kIdSize) == 0;
        });
    };
    idFromHash(h, myId);
    // A clash moves on to the next hash: if "tX0" is taken, 3688 gives "uX0". Which jack keeps the
    // first id therefore depends on the order in which they enter.
    while (taken(myId))
        idFromHash(++h, myId);
    // Entering twice must not leave two slots for one jack, so its old slot is released before a
    // free one is sought.
    for (RegistryEntry &entry : *ioRegistry)
        if (entry.jack == this)
            entry.jack = nullptr;
    auto free = std::find_if(ioRegistry->begin(), ioRegistry->end(), [](const RegistryEntry &e) { return !e.jack; });
    if (free == ioRegistry->end()) {
        // A jack made after the GUI was initialised: the registry grows.
        ioRegistry->push_back(RegistryEntry{});
        // push_back may move the vector's storage, so the iterator is taken again.
        free = ioRegistry->end() - 1;
    }
    std::memcpy(free->id, myId, kIdSize);
    free->jack = this;
}

AM_View_WireIn *AM_View_WireIn::findWireById(const char *inId) const {
    for (const RegistryEntry &entry : myRegistry)
        if (entry.jack && std::strncmp(entry.id, inId, kIdSize) == 0)
            return entry.jack;
    return nullptr;
}

// Runs on the jack that holds the routing text and rebuilds it whole from the registry, one
// "jack>proxy:" pair per jack with a proxy. Jacks tied straight to their source are left out, so
// an empty text means no proxies.
void AM_View_WireIn::storeWireSequence() {
    if (mySequence.empty())
        return;
    std::fill(mySequence.begin(), mySequence.end(), '\0');
    size_t used = 0;
    for (const RegistryEntry &entry : myRegistry) {
        if (!entry.jack || !entry.jack->myProxy)
            continue;
        char pair[2 * kIdSize + 4];
        const int length = AM_STD::sprintv(pair, "%s>%s:", entry.jack->myId, entry.jack->myProxy->myId);
        // Testing with >= keeps one byte for the terminator. Pairs of three-character ids take 8
        // bytes, so a capacity of 17 holds two of them and 16 holds just one.
        if (length <= 0 || used + static_cast<size_t>(length) >= mySequence.size()) {
            AM_STD::debugLog("%s: the routing text is full, %s and later left out", myName, entry.jack->myId);
            break;
        }
        std::memcpy(mySequence.data() + used, pair, static_cast<size_t>(length));
        used += static_cast<size_t>(length);
    }
    AM_STD::debugLog("WireSeqText: %s", mySequence.data());
    setParameterValueFromUser(1, mySequence.data());
}

// The reverse of storeWireSequence(): it first ties the registered cables straight to their
// sources, then sets the proxies named in the text. Jacks missing from the text thus lose an
// earlier proxy.
void AM_View_WireIn::restoreWireSequence() {
    if (mySequence.empty() || myRegistry.empty())
        return;
    for (const RegistryEntry &entry : myRegistry)
        if (AM_View_WireIn *jack = entry.jack) {
            jack->invalidateCable();
            jack->myProxy = nullptr;
            jack->updateCable(true);
        }
    // Pairs "id>id:"; anything else up to the next ':' is skipped.
    const std::string text(mySequence.data());
    size_t at = 0;
    while (at < text.size()) {
        const size_t colon = text.find(':', at);
        const std::string pair = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        at = colon == std::string::npos ? text.size() : colon + 1;
        const size_t arrow = pair.find('>');
        // Both ids need 1 to kIdSize - 1 characters, one '>' between them and a closing ':'.
        // "tX0>uX0:" passes; "tX0:" and a last pair without its colon are skipped.
        const bool wellFormed = colon != std::string::npos && arrow != std::string::npos && arrow > 0 &&
                                arrow < kIdSize && pair.size() - arrow - 1 > 0 &&
                                pair.size() - arrow - 1 < kIdSize && pair.find('>', arrow + 1) == std::string::npos;
        if (!wellFormed) {
            AM_STD::debugLog("%s: routing pair '%s' skipped", myName, pair.c_str());
            continue;
        }
        AM_View_WireIn *jack = findWireById(pair.substr(0, arrow).c_str());
        AM_View_WireIn *proxy = findWireById(pair.substr(arrow + 1).c_str());
        // Both jacks must still be registered, be different and select the same source; otherwise
        // the cable stays tied to its source.
        if (jack && proxy && jack != proxy && jack->mySourceIndex == proxy->mySourceIndex) {
            jack->myProxy = proxy;
            jack->updateCable(true);
        }
    }
}

// Called on a jack that used inSender as its proxy when the sender's plug moves. It follows to the
// new proxy's source, or unplugs when the new proxy is null or has no source. A differing selector
// is only logged.
void AM_View_WireIn::followProxy(AM_View_WireIn *inSender, AM_View_WireIn *inNewProxy) {
    AM_STD::debugLog("from %s", inSender->getName());
    AM_STD::debugLog("to %s", inNewProxy ? inNewProxy->getName() : "none");
    if (inNewProxy && inNewProxy->mySourceIndex != mySourceIndex)
        AM_STD::debugLog("Proxy error!?! %s %d <-> %s %d", myName, mySourceIndex, inNewProxy->getName(),
                         inNewProxy->mySourceIndex);
    myProxy = inNewProxy == this ? nullptr : inNewProxy;
    if (myProxy && myProxy->mySource) {
        plugInto(myProxy->mySource->getName());
        updateCable(true);
    } else {
        myProxy = nullptr;
        setSelector(0.0f);
    }
}

// Called on the jack that received the sender's plug: it takes over the sender's proxy, unless
// that is this jack itself, since a cable cannot start at its own end.
void AM_View_WireIn::takeProxyOf(AM_View_WireIn *inSender) {
    if (inSender->mySourceIndex != mySourceIndex)
        AM_STD::debugLog("Proxy error? %s %d <-> %s %d", myName, mySourceIndex, inSender->getName(),
                         inSender->mySourceIndex);
    myProxy = inSender->myProxy == this ? nullptr : inSender->myProxy;
    updateCable(true);
}

// Runs once the script is loaded. A jack with a routing buffer becomes the keeper: it counts the
// targets, sizes the registry and has them enter it. Then come colour, style and a second search
// for a source missing earlier. Restoring the routing comes last because it needs the registry's
// ids; without a registry it returns at once.
void AM_View_WireIn::initialise() {
    if (myPorts[1].parameter && !mySequence.empty()) {
        int32_t count = 1; // the keeper itself
        notify(AM_GuiType::kControl, AM_Message_WireCount, 99, &count);
        myRegistry.assign(static_cast<size_t>(count), RegistryEntry{});
        // The keeper enters itself by a direct call, which also makes it its own myKeeper, and the
        // message then reaches the others.
        receive(this, AM_Message_WireRegistry, 0, &myRegistry);
        notify(AM_GuiType::kControl, AM_Message_WireRegistry, 0, &myRegistry);
    }
    pickWireColour();
    WireClassState &state = wireState();
    if (myViewMan) {
        const int style = AM_WireCable::styleIndex(myViewMan->getPrefs().get("Wire In", "Wire Style", 1));
        // A missing or unknown preference gives -1 and leaves the shared default as it is.
        if (style >= 0)
            state.defaultStyle = style;
    }
    myStyle = state.defaultStyle;
    if (myUnresolved) {
        lookUpSource();
        if (!mySource) {
            const char *text = myTexts.entry(mySourceIndex - myMinimum);
            AM_STD::debugLog("oopsie, still no Wiresource: %s - %s", myName, text ? text : "");
        } else {
            updateCable(true);
            if (mySourceIndex != 0 && myViewMan)
                myViewMan->getPaint().registerWire(this, true);
        }
    }
    restoreWireSequence();
}

void AM_View_WireIn::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
    switch (inMessage) {
    case AM_Message_ScriptLoaded:
        initialise();
        break;
    case AM_Message_WireCount:
        // Answers two questions with one counter: a source asking how many targets hang on it, and
        // the keeper, whose value 99 makes a jack count whether plugged or not.
        if (inData && ((inSender && inSender == mySource && plugged()) || inValue == 99))
            ++*static_cast<int32_t *>(inData);
        break;
    case AM_Message_WireRegistry:
        if (inData) {
            // The sender of the registry is the keeper, and mouseUp() later asks it to store the
            // routing.
            myKeeper = dynamic_cast<AM_View_WireIn *>(inSender);
            enterRegistry(static_cast<std::vector<RegistryEntry> *>(inData));
        }
        break;
    case AM_Message_WireSourceMoved:
        // Only jacks plugged into the sender react: they follow to the source named in inData, or
        // unplug when it is null.
        if (inSender && inSender == mySource && plugged()) {
            if (inData)
                plugInto(static_cast<const char *>(inData));
            else
                setSelector(0.0f);
        }
        break;
    case AM_Message_WireProxyMoved: {
        auto *sender = dynamic_cast<AM_View_WireIn *>(inSender);
        // The cast is unchecked, so senders must pass an AM_View_WireIn pointer or null, as
        // mouseUp() does.
        auto *data = static_cast<AM_View_WireIn *>(inData);
        // A jack using the sender as proxy follows the plug; otherwise the jack it was dropped on
        // takes over the sender's proxy. The first test wins when both hold.
        if (sender && myProxy == sender)
            followProxy(sender, data);
        else if (sender && data == this)
            takeProxyOf(sender);
        break;
    }
    case AM_Message_WireStyle:
        // Clamped because the style later serves as an index into the style names and comes here
        // from a message.
        myStyle = std::clamp(inValue, 0, AM_WireCable::kStyleCount - 1);
        invalidateCable();
        break;
    case AM_Message_ControlDeleted:
        forgetJack(dynamic_cast<AM_ViewControl *>(inSender));
        break;
    default:
        break;
    }
}

// Applies the routing text on the tick after it arrived, so several texts between two ticks cause
// one restore.
void AM_View_WireIn::timerTick() {
    if (mySequencePending)
        restoreWireSequence();
    mySequencePending = false;
}
