/*
 * Shows a status text, either a passing info line or a resting name with a watermark, and builds
 * the popup menus opened from it. Messages reaching receive choose the line or the name, timerTick
 * runs down the counters that end a line and re-reads the mode parameter, and draw paints from the
 * state those two leave behind. Menu entries pack a kind and an index into one id: openMenu and
 * addOwnEditItems create them and menuCommand takes them apart, so both sides must agree on the
 * codes. Ports are bound through setPortParameter; bindMissing fills empty ones when the panel
 * becomes visible.
 */
#include "gui/controls/AM_View_InfoDisplay.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/PresetLibrary.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Row order must match the Port enum in the class, since that enum indexes myPorts throughout.
const PortDescriptor kInfoDisplayPorts[] = {{0, "integer", 1, AM_PortTypes::kInt},
                                            {1, "MIDILearnMode", 1, AM_PortTypes::kInt},
                                            {2, "MIDILearnType", 1, AM_PortTypes::kInt},
                                            {3, "Display PAGES", 1, AM_PortTypes::kInt}};
const char kInfoDisplayColourSlots[3][32] = {"Background", "Border", "Text"};
const char kInfoDisplayGraphicSlots[1][32] = {"Background"};
// These values index the colour slots, so they have to follow the order of the names in
// kInfoDisplayColourSlots.
enum { kInfoDisplayBackground, kInfoDisplayBorder, kInfoDisplayText };

// Kinds of menu entry, found in the low 16 bits of an entry id. menuCommand handles kModeItem
// itself and returns false for kSetValueItem.
constexpr int kModeItem = 23, kSetValueItem = 25;
// Indices for ownCode entries. kChannelInfo must stay clear of the values below 100, which the
// edit menu treats as line mask bits.
constexpr int kLoadPreset = 2, kChannelInfo = 100;
// Durations in timer ticks: how long an info line stays, how long a preset message holds off most
// info lines, and the reload value of the poll counter.
constexpr int kShowTicks = 100, kHoldTicks = 10, kPollTicks = 50;
// Channel layouts (codes 200..) and surround outputs (codes 300..) of the core parameters.
const char *const kLayouts[] = {"auto/surround", "multichannel", "stereo 1+2",      "stereo 3+4",   "stereo 5+6",
                                "stereo 7+8",    "mono",         "stereo-surround", "mono-surround"};
// The position in the table is the parameter value, as it is in kLayouts: "mono" is entry 6, gets
// code 206 and sets the layout to 6. Reordering either table would change what the menu sets.
const char *const kSurround[] = {"all channels", "no lfe", "dry c + lfe"};

} // namespace

AM_View_InfoDisplay::AM_View_InfoDisplay(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kInfoDisplayType, "InfoDisplay");
    setup(AM_GuiType::kDisplayChain | AM_GuiType::kKeepsWheel, 4, kInfoDisplayPorts, 0, nullptr, 3,
          kInfoDisplayColourSlots[0], 1, kInfoDisplayGraphicSlots[0], true);
    // The display name is read once here into a 32-byte member, so later painting needs no call to
    // the interface.
    if (AM_View_Interface *vi = viewInterface()) {
        AM_PluginInfo info{};
        vi->getPluginInfo(&info);
        AM_STD::copyCut(myDisplayName, sizeof myDisplayName, info.displayName);
    }
}

// Reads the parameter bound to a port straight from the interface. An unbound port or an absent
// interface hands a null pointer to AM_floatAt, so callers need no check of their own.
float AM_View_InfoDisplay::portValue(int inPort) const {
    const ParamInfo *info = myPorts[inPort].parameter;
    AM_View_Interface *vi = viewInterface();
    return AM_floatAt(info && vi ? vi->getParameterValue(info->id) : nullptr);
}

const char *AM_View_InfoDisplay::modeText(int inIndex) const {
    if (inIndex < 0 || inIndex >= getModeCount())
        return nullptr;
    // The texts lie in one flat buffer, 32 bytes apart, so index 2 starts at byte 64. The pointer
    // becomes stale at the next rebuildModes, which refills the buffer.
    return &myModeTexts[static_cast<size_t>(inIndex) * kModeTextSize];
}

// ---- Messages -----------------------------------------------------------------------------------

void AM_View_InfoDisplay::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    case AM_Message_InfoLineChanged:
        if ((myHoldCountdown == 0 || inValue == 1) && inValue >= 0 && inValue < 32 && ((myLineMask >> inValue) & 1)) {
            myCurrentLine = inValue;
            myShowCountdown = kShowTicks;
            invalidate();
        }
        // The message travels on to the next display even if this one ignored it, as each display
        // has its own mask and hold.
        if (myNextDisplay)
            myNextDisplay->receive(inSender, inMessage, inValue, inData);
        break;
    case AM_Message_PresetNameChanged:
        // The name is copied: the sender's text may be gone by the next paint.
        AM_STD::copyCut(myPresetName, kPresetNameSize, inData ? static_cast<const char *>(inData) : "");
        // Null data means that there is no preset name: the text was just emptied, and with the
        // flag cleared restText falls back to the display name.
        myHasPresetName = inData != nullptr;
        // Ends a running info line at once, so that the new name is visible on the next paint.
        myShowCountdown = 0;
        invalidate();
        if (myNextDisplay)
            myNextDisplay->receive(inSender, inMessage, inValue, inData);
        // A new preset can come with another mode, so the value is read now instead of waiting for
        // the poll counter.
        pollValue();
        myHoldCountdown = kHoldTicks;
        break;
    case AM_Message_PresetSaved:
        myHoldCountdown = kHoldTicks;
        AM_ViewControl::receive(inSender, inMessage, inValue, inData);
        break;
    default:
        AM_ViewControl::receive(inSender, inMessage, inValue, inData);
        break;
    }
}

// ---- Ports --------------------------------------------------------------------------------------

void AM_View_InfoDisplay::rebuildModes(const ParamInfo *inInfo) {
    // Builds one menu text for each whole value from minimum to maximum. The minimum is kept
    // because menu entries and modeText count from 0 while the parameter may not, and the maximum
    // is kept as the native mode that watermark compares against.
    myModeTexts.clear();
    myModeMinimum = inInfo->minValue;
    myNativeIndex = controlmenu::wholeOr(inInfo->maxValue, 0);
    // Worked out in double, so that extreme limits can be tested before anything is cast to int.
    // An infinite, NaN or negative span leaves the list empty, and modeText then returns null for
    // every index.
    const double span = std::trunc(static_cast<double>(inInfo->maxValue) - inInfo->minValue);
    if (!std::isfinite(span) || span < 0.0)
        return;
    // Both ends count: a range of 0 to 3 has span 3 and gives 4 texts. The cap is applied before
    // the cast, which keeps a huge range from overflowing int.
    const int count = static_cast<int>(std::min(span, static_cast<double>(ValueTextTable::kMaxTexts) - 1.0)) + 1;
    myModeTexts.assign(static_cast<size_t>(count) * kModeTextSize, '\0');
    AM_View_Interface *vi = viewInterface();
    char text[kParameterTextSize + 1];
    for (int i = 0; i < count; ++i) {
        const float value = inInfo->minValue + static_cast<float>(i);
        // Cleared on each pass, so a short value text does not keep the tail of the one before it.
        // The extra byte of the buffer stays zero as terminator.
        std::memset(text, 0, sizeof text);
        if (vi)
            vi->getParameterText(inInfo->id, &value, text);
        // Bounded: a 31-character value text leaves "(native)" cut, never an overrun.
        AM_STD::snprintv(&myModeTexts[static_cast<size_t>(i) * kModeTextSize], kModeTextSize,
                         i + 1 == count ? "%s mode (native)" : "%s mode", text);
    }
}

void AM_View_InfoDisplay::setPortParameter(int inPort, const ParamInfo *inInfo) {
    // Only integer parameters have a text per value, so only they cause a table to be rebuilt. The
    // base class gets the call in either case and does the binding.
    const bool list = inInfo && inInfo->type == static_cast<uint32_t>(k_int);
    if (inPort == kModePort && list)
        rebuildModes(inInfo);
    else if (inPort == kLearnModePort && list)
        myLearnModes.rebuild(viewInterface(), inInfo);
    else if (inPort == kLearnTypePort && list)
        myLearnTypes.rebuild(viewInterface(), inInfo);
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_View_InfoDisplay::pollValue() {
    // The old value is passed as the fallback for a reading that cannot be made whole, so the tick
    // and the watermark do not jump on a bad one.
    if (isVisible() && myPorts[kModePort].parameter)
        myPolledValue = controlmenu::wholeOr(portValue(kModePort), myPolledValue);
}

// Looks up parameters by module and parameter name for ports that are still empty. A mode or pages
// port bound earlier, by a script for instance, is left as it is.
void AM_View_InfoDisplay::bindMissing() {
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return;
    if (!myPorts[kModePort].parameter) {
        AM_PluginInfo info{};
        vi->getPluginInfo(&info);
        // One byte longer than the record's field and zero-filled, so the name is terminated even
        // if it uses the full field.
        char master[sizeof info.masterName + 1] = {};
        std::memcpy(master, info.masterName, sizeof info.masterName);
        if (master[0])
            if (const ParamInfo *version = vi->findParameter(master, "Vers")) {
                AM_STD::debugLog("Version Info is up!");
                setPortParameter(kModePort, version);
            }
    }
    // The two MIDI learn ports are looked up as a pair, and the test on the first decides for
    // both. openMenu offers their submenu only when both are bound.
    if (!myPorts[kLearnModePort].parameter) {
        if (const ParamInfo *mode = vi->findParameter("PCore", "MidiL"))
            setPortParameter(kLearnModePort, mode);
        if (const ParamInfo *type = vi->findParameter("PCore", "MidiT"))
            setPortParameter(kLearnTypePort, type);
    }
    if (!myPorts[kPagesPort].parameter)
        if (const ParamInfo *pages = vi->findParameter("PCore", "PagesOn"))
            setPortParameter(kPagesPort, pages);
}

void AM_View_InfoDisplay::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    // Taken before the base call, which may change it. Lookup runs only on the step from hidden to
    // visible, not on repeated calls for a panel that already shows.
    const bool wasVisible = isVisible();
    AM_ViewControl::setVisible(inVisible, inLayers, inWithSiblings);
    if (!wasVisible && isVisible())
        bindMissing();
}

// ---- Tick ---------------------------------------------------------------------------------------

void AM_View_InfoDisplay::timerTick() {
    if (myHoldCountdown > 0)
        --myHoldCountdown;
    // Redraws once, on the tick that brings the counter to 0 and so returns the panel to its
    // resting text. The first test keeps an expired counter from going below 0.
    if (myShowCountdown != 0 && --myShowCountdown == 0)
        invalidate();
    // The counter has to pass below 0, so a reload of 50 gives one poll every 51 ticks. It starts
    // at 0, which makes the first tick poll.
    if (--myPollCountdown < 0) {
        if (myPorts[kModePort].parameter) {
            const int before = myPolledValue;
            pollValue();
            // Only the watermark depends on this value while the panel rests, so an unchanged
            // reading costs no repaint.
            if (myPolledValue != before)
                invalidate();
        }
        myPollCountdown = kPollTicks;
    }
}

// ---- Mouse and menus ----------------------------------------------------------------------------

void AM_View_InfoDisplay::addLearnItems(int inSubMenu, int inPort) {
    // Adds one entry per text of the port's table, with the position in the table as its index.
    // The parameter goes along as the entry's data, which tells the two learn lists apart although
    // they share one kind.
    const ValueTextTable &texts = inPort == kLearnModePort ? myLearnModes : myLearnTypes;
    const int current = texts.indexOf(portValue(inPort));
    auto *info = const_cast<ParamInfo *>(myPorts[inPort].parameter);
    for (int i = 0; i < texts.size(); ++i)
        myViewMan->getMenus().addItem(inSubMenu, AM_Menu::itemCode(i, kSetValueItem), texts.entry(i), 0,
                                      AM_Menu::checkFlags(i == current), info);
}

void AM_View_InfoDisplay::addChannelItems(AM_View_Interface *inVi, bool &ioAnything, int &ioTicked) {
    // The surround entries depend on the layout parameter: without "ChLay" nothing is added, even
    // if "SurrO" exists.
    if (const ParamInfo *layout = inVi->findParameter("PCore", "ChLay")) {
        // With -1 as the fallback no entry is ticked when the value is unusable, since the entries
        // start at 0.
        const int current = controlmenu::wholeOr(AM_floatAt(inVi->getParameterValue(layout->id)), -1);
        for (int i = 0; i < 9; ++i) {
            const int item = myViewMan->getMenus().addItem(0, AM_Menu::ownCode(200 + i), kLayouts[i], 0,
                                                           AM_Menu::checkFlags(i == current), nullptr);
            if (i == current)
                ioTicked = item;
        }
        ioAnything = true;
        if (const ParamInfo *surround = inVi->findParameter("PCore", "SurrO")) {
            // The surround tick is shown but not reported through ioTicked, so the popup still
            // receives the layout entry.
            const int output = controlmenu::wholeOr(AM_floatAt(inVi->getParameterValue(surround->id)), -1);
            myViewMan->getMenus().addSeparator();
            for (int i = 0; i < 3; ++i)
                myViewMan->getMenus().addItem(0, AM_Menu::ownCode(300 + i), kSurround[i], 0,
                                              AM_Menu::checkFlags(i == output), nullptr);
        }
    }
}

bool AM_View_InfoDisplay::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // In edit mode clicks are left to others. The view manager is tested here because openMenu
    // uses it unchecked.
    if ((myEditState & kEditMode) || !myViewMan)
        return false;
    const float point[2] = {inX, inY};
    return openMenu(point, inModifiers);
}

bool AM_View_InfoDisplay::openMenu(const float *inPoint, uint32_t inModifiers) {
    AM_View_Interface *vi = viewInterface();
    const bool context = (inModifiers & AM_Modifier::kSecondary) != 0;
    const bool modeBound = myPorts[kModePort].parameter != nullptr;
    // A context click with a bound mode lists the modes, so the presets are not fetched for it.
    // Without a bound mode a context click can still reach the preset list.
    PresetListItem *source = vi && !(context && modeBound) ? vi->getFirstPresetItem(nullptr) : nullptr;
    if (!source && !myChannelInfo && !modeBound)
        return false;
    myViewMan->getMenus().begin(this, inPoint, 0);
    // Notes whether something stands above the mode entries, which decides on the separator before
    // them. The variable below holds the entry that runPopupMenu receives; a later match replaces
    // an earlier one, so a ticked mode wins over a ticked layout.
    bool anything = false;
    int ticked = 0;
    if (context && myPorts[kLearnModePort].parameter && myPorts[kLearnTypePort].parameter) {
        const int controllers = myViewMan->getMenus().addSubMenu(0, "MIDI Controllers", 0);
        addLearnItems(controllers, kLearnModePort);
        myViewMan->getMenus().addSeparator(controllers);
        addLearnItems(controllers, kLearnTypePort);
        myViewMan->getMenus().addSeparator(controllers);
        if (const ParamInfo *pages = myPorts[kPagesPort].parameter) {
            const int p = controlmenu::wholeOr(portValue(kPagesPort), 0);
            // The entry carries the value to be set, not the present one: with pages at 1 it holds
            // 0, with pages at 0 it holds 1, so choosing it toggles.
            myViewMan->getMenus().addItem(controllers, AM_Menu::itemCode(1 - p, kSetValueItem),
                                          "Show Midi pages", 0, AM_Menu::checkFlags(p == 1),
                                          const_cast<ParamInfo *>(pages));
        }
        anything = true;
    } else if (context) {
        AM_STD::debugLog("( inModifiers & AM_ctrl && ports[ 1 ].ParamInfo != NULL && ports[ 2 ].ParamInfo != "
                         "NULL ) false");
    }
    if (context && myChannelInfo && vi) {
        addChannelItems(vi, anything, ticked);
    } else if (source && vi) {
        // The query is answered by writing through the pointer. Starting from 0 keeps junk presets
        // hidden when nobody answers.
        uint8_t showJunk = 0;
        notify(AM_GuiType::kControl, AM_Message_QueryShowJunk, 0, &showJunk);
        const char *name = vi->getPresetName(nullptr);
        const char *suffix = vi->getPresetSuffix(nullptr);
        for (PresetListItem *item = source; item; item = item->myNext) {
            if (item->isJunk() && !showJunk)
                continue;
            // Name and extension must both match, since two presets may share a name. If the
            // interface gives null for either, no preset is ticked.
            const bool current = name && suffix && std::strcmp(item->myName, name) == 0 &&
                                 std::strcmp(item->myExtension, suffix) == 0;
            // The list item itself travels as the entry's data and comes back in menuCommand for
            // loadPreset, so it has to stay alive while the menu is open.
            const int entry = myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kLoadPreset), item->myName, 0,
                                                            AM_Menu::checkFlags(current), item);
            if (current)
                ticked = entry;
            anything = true;
        }
    }
    if (context && modeBound) {
        if (anything)
            myViewMan->getMenus().addSeparator();
        // Reads afresh, because the last poll may be up to 51 ticks old and the tick should show
        // the present mode.
        pollValue();
        // Turns the value into a list index: value 5 with a minimum of 2 is entry 3. menuCommand
        // adds the minimum back.
        const int polled = myPolledValue - controlmenu::wholeOr(myModeMinimum, 0);
        for (int i = 0; i < getModeCount(); ++i) {
            const int item = myViewMan->getMenus().addItem(0, AM_Menu::itemCode(i, kModeItem), modeText(i), 0,
                                                           AM_Menu::checkFlags(i == polled), nullptr);
            if (i == polled)
                ticked = item;
        }
    }
    return myViewMan->runPopupMenu(ticked);
}

bool AM_View_InfoDisplay::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // Unsigned, so the shift brings in zeros for large indices. An id of 0x00CE0005 splits into
    // kind 5 and index 206, which selects layout 6.
    const auto entryCode = static_cast<uint32_t>(inEntry.id);
    const int kind = static_cast<int>(entryCode & 0xffff);
    const int index = static_cast<int>(entryCode >> 16);
    AM_View_Interface *vi = viewInterface();
    // The menu id matters as well as the kind: index 2 loads a preset in the popup but toggles a
    // line bit in the edit menu. A recognised entry returns true even when its parameter cannot be
    // found.
    if (inMenuId == 0 && kind == 5) {
        if (index == kLoadPreset && vi && inEntry.data) {
            vi->loadPreset(static_cast<PresetListItem *>(inEntry.data), nullptr);
        } else if (vi && index >= 200 && index <= 209) {
            if (const ParamInfo *layout = vi->findParameter("PCore", "ChLay")) {
                const auto value = static_cast<float>(index - 200);
                vi->setParameter(layout->id, &value);
            }
        } else if (vi && index >= 300 && index <= 309) {
            if (const ParamInfo *surround = vi->findParameter("PCore", "SurrO")) {
                const auto value = static_cast<float>(index - 300);
                vi->setParameter(surround->id, &value);
            }
        }
        return true;
    }
    if (inMenuId == 0 && kind == kModeItem) {
        if (const ParamInfo *info = myPorts[kModePort].parameter) {
            const float value = static_cast<float>(index) + info->minValue;
            setParameterValueFromUser(kModePort, &value);
            // Brings the next poll forward so the watermark soon follows the choice: with 40 ticks
            // on the counter it is lowered to 10, and the value is read after 11 ticks instead of
            // 41. A counter already lower is kept.
            myPollCountdown = std::min(myPollCountdown, 10);
        }
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId && kind == 5) {
        if (index < 100)
            myLineMask ^= index;
        else if (index == kChannelInfo)
            myChannelInfo = !myChannelInfo;
        invalidate();
        return true;
    }
    return false;
}

void AM_View_InfoDisplay::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(1), "parameter info", 0, AM_Menu::checkFlags(myLineMask & 1),
                           nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(2), "edit info", 0, AM_Menu::checkFlags(myLineMask & 2),
                           nullptr);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kChannelInfo), "channel info", 0,
                           AM_Menu::checkFlags(myChannelInfo), nullptr);
}

AM_ViewControl *AM_View_InfoDisplay::getControlInPoint(float inX, float inY, bool inRelative) {
    if (AM_ViewControl *hit = AM_ViewControl::getControlInPoint(inX, inY, inRelative))
        return hit;
    // The hit strip below the display, where a channel-info line is shown.
    const bool strip = inX >= myGeometry.getBounds().x &&
                       inX < myGeometry.getBounds().x + myGeometry.getBounds().w &&
                       inY >= myGeometry.getBounds().y + myGeometry.getBounds().h &&
                       inY < myGeometry.getBounds().y + myGeometry.getBounds().h + 12.0f;
    // With bounds from y 10 and height 24, the strip takes y from 34 up to but not including 46.
    // It is active only for a visible panel with channel info on and outside edit mode, so editing
    // sees the true bounds.
    return !(myEditState & kEditMode) && isVisible(true) && myChannelInfo && strip ? this : nullptr;
}

// ---- Drawing ------------------------------------------------------------------------------------

const char *AM_View_InfoDisplay::restText() const {
    // A preset called "initialize" counts as having no name. draw repeats this test, so a change
    // here must be made there too.
    if (myHasPresetName && std::strcmp(myPresetName, "initialize") != 0)
        return myPresetName;
    return myDisplayName;
}

const char *AM_View_InfoDisplay::watermark(char (&outWord)[kModeTextSize]) const {
    // No mark is given for the native mode or above it, nor when no positive maximum has been
    // recorded.
    if (myNativeIndex <= 0 || myPolledValue >= myNativeIndex)
        return nullptr;
    const char *text = modeText(myPolledValue - controlmenu::wholeOr(myModeMinimum, 0));
    if (!text)
        return nullptr;
    // Works on a copy in the caller's buffer, as cutting the shared text would damage the menu
    // entry. "2.0 mode" becomes "2.0"; the returned pointer is that buffer, so it lives as long as
    // the caller's array.
    AM_STD::copyCut(outWord, kModeTextSize, text);
    if (char *space = std::strchr(outWord, ' '))
        *space = 0;
    return outWord;
}

void AM_View_InfoDisplay::draw(AM_Context *inContext) {
    if (!inContext || !myViewMan)
        return;
    const float x = myGeometry.getBounds().x, y = myGeometry.getBounds().y, w = myGeometry.getBounds().w,
                h = myGeometry.getBounds().h;
    // Pairs with popClip at the end of the method. A return added in between would leave the clip
    // on the context.
    inContext->pushClip();
    inContext->intersectClip(myGeometry.getBounds());
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    if (AM_Colour *background = getColour(kInfoDisplayBackground)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    if (AM_Colour *border = getColour(kInfoDisplayBorder)) {
        inContext->setPaint(border);
        // The half-unit inset puts a line one unit wide wholly inside the bounds, where the clip
        // does not cut it.
        inContext->strokeRect({x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f});
    }
    const AM_Rect rect{x + 2.0f, y + 1.0f, w - 4.0f, h};
    AM_Colour *textColour = getColour(kInfoDisplayText);
    // A lambda because the colour is needed twice: for normal text and again after the watermark
    // has changed the paint.
    auto useTextColour = [&] {
        if (textColour)
            inContext->setPaint(textColour);
        else
            inContext->setColourPacked(0x000000ffu);
    };
    useTextColour();
    inContext->setFontSize(9.0f);
    if (myShowCountdown >= 1) {
        const AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(myCurrentLine);
        const char *owner = myCurrentLine == 0 ? (line.module ? line.module->longName : "")
                                               : (line.control ? line.control->getName() : "");
        // The record's fields have a fixed width and may be full, so the copies get one more byte
        // as terminator before they are used as strings.
        char title[sizeof line.title + 1] = {}, text[sizeof line.text + 1] = {};
        std::memcpy(title, line.title, sizeof line.title);
        std::memcpy(text, line.text, sizeof line.text);
        // Lines from the top: only the preset name is centred both ways.
        inContext->drawText(owner, rect, 0, 0);
        const AM_Rect nameRect{rect.x, rect.y + 12.0f, rect.w, rect.h};
        inContext->drawText(title, nameRect, 0, 0);
        // Texts of up to 13 bytes get the large font and move up beside the heading: 12 down and
        // 13 up puts them 1 above the top of the text area. Longer ones stay small on the title's
        // row.
        if (std::strlen(text) < 14) {
            inContext->setFontSize(20.0f);
            inContext->drawText(text, {nameRect.x, nameRect.y - 13.0f, nameRect.w, nameRect.h}, 2, 0);
        } else {
            inContext->drawText(text, nameRect, 2, 0);
        }
    } else {
        char word[kModeTextSize];
        // Drawn before the name so that it lies underneath. The word array must outlive this
        // block's use of the mark, which points into it.
        if (const char *mark = watermark(word)) {
            if (textColour) {
                // Keeps the text colour and takes a tenth of its opacity, so an alpha of 1 becomes
                // 0.1.
                const ColourValue c = textColour->colourAt(0.0f);
                inContext->setColourRGBA(c.r, c.g, c.b, c.a * 0.1f);
            } else {
                inContext->setColourPacked(0x000000ffu);
            }
            inContext->setFontSize(20.0f);
            inContext->drawText(mark, rect, 2, 0);
            // Font size and colour go back to normal here; otherwise a display name drawn next
            // would come out large and faint.
            inContext->setFontSize(9.0f);
            useTextColour();
        }
        if (myHasPresetName && std::strcmp(myPresetName, "initialize") != 0) {
            const size_t length = std::strlen(myPresetName);
            // Longer names get smaller type to fit: 15 bytes use size 20, 16 to 26 use 14, and
            // from 27 on 10. The lift shrinks along with the size.
            const float size = length < 16 ? 20.0f : length < 27 ? 14.0f : 10.0f;
            const float lift = length < 16 ? 4.0f : length < 27 ? 2.0f : 0.0f;
            inContext->setFontSize(size);
            inContext->drawText(myPresetName, {rect.x, rect.y - lift, rect.w, rect.h}, 1, 1);
        } else {
            inContext->drawText(myDisplayName, rect, 0, 0);
        }
    }
    inContext->popClip();
}

// ---- GUI script ---------------------------------------------------------------------------------

void AM_View_InfoDisplay::writeOwnProperties(FILE *inFile, const std::string &inName) {
    // Written in hexadecimal because readOwnProperty parses base 16; the default mask comes out as
    // FFFF. The cast gives %X the unsigned argument it requires.
    std::fprintf(inFile, "\nPROPERTY control='%s' name='infodisplaytype' id='0' value='%X'", inName.c_str(),
                 static_cast<unsigned>(myLineMask));
    // Written only when on, since reading takes the mere presence of a "channel" line as on,
    // whatever its value.
    if (myChannelInfo)
        propertyline::write(inFile, inName, "channel", 0, "YES");
}

void AM_View_InfoDisplay::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "infodisplaytype") == 0) {
        char *end = nullptr;
        const unsigned long mask = std::strtoul(inValue, &end, 16);
        // A value without hex digits leaves the mask unchanged. The upper limit matters where
        // unsigned long has 64 bits and could hold more than the mask.
        if (end != inValue && mask <= 0xffffffffUL)
            myLineMask = static_cast<int32_t>(static_cast<uint32_t>(mask));
    } else if (std::strcmp(inName, "channel") == 0) {
        myChannelInfo = true;
    } else {
        // Unknown properties change nothing here, so they skip the repaint below.
        return;
    }
    invalidate();
}
