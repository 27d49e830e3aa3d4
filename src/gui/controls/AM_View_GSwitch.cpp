/*
 * Turns clicks on two unrelated controls into a settings change and an exported page. A click on
 * the switch opens a popup; the picked entry comes to handleMenuCommand, which hands the choice to
 * the matching parameter and then has it applied. A click on a hot spot writes the fixed frame of
 * the page and, between its parts, asks the hot spots by message for their lines, one section at a
 * time. Each answers in receive() through writeSection(), so the page depends on the order of
 * these calls.
 */
#include "gui/controls/AM_View_GSwitch.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KindName.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_GuiSizeMenu.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/draw/AM_Context.h"

#include <cstring>

namespace {
// The order must match kFilePort and kScalePort below, which are used as port numbers.
const PortDescriptor kSwitchPorts[] = {{0, "File", 1, AM_PortTypes::kText},
                                       {1, "Scale", 1, AM_PortTypes::kInt}};
const char kSwitchColours[2][32] = {"Background", "Border"};
const char kSwitchGraphics[1][32] = {"GSwitchBackground"};
const char kHotspotGraphics[1][32] = {"HotSpotBackground"};
enum { kFilePort, kScalePort };

} // namespace

// ---- GUI switch ----------------------------------------------------------------------------------

AM_View_GSwitch::AM_View_GSwitch(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    setup(AM_GuiType::kKeepsWheel, 2, kSwitchPorts, 0, nullptr, 2, kSwitchColours[0], 1, kSwitchGraphics[0],
          false);
    nameKind(*this, "GSwitch", myInstance, kGSwitchType);
    // The choice lives in the core parameters, saved with the sound.
    if (AM_View_Interface *vi = viewInterface()) {
        setPortParameter(kFilePort, vi->findParameter("PCore", "GFile"));
        setPortParameter(kScalePort, vi->findParameter("PCore", "GScale"));
    }
}

// The modifiers are not looked at, so any press that arrives here opens the menu. The entries have
// to be added between begin() and runPopupMenu().
bool AM_View_GSwitch::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (!myViewMan)
        return false;
    const float point[2] = {inX, inY};
    myViewMan->getMenus().begin(this, point, 0);
    AM_GuiSizeMenu::addItems(myViewMan, 1);
    return myViewMan->runPopupMenu(0);
}

// Serves both the edit menu and the switch's click menu. True means the entry is dealt with, which
// includes entries dropped on purpose; false leaves it unhandled.
bool AM_View_GSwitch::handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                                        const AM_PopupMenuItem *inEntry) {
    // A menu closed without a choice counts as handled and changes neither parameter.
    if (inItem <= 0 || !inEntry)
        return true;
    const auto code = static_cast<uint32_t>(inEntry->id);
    if (inMenuId == AM_Menu::kEditMenuId) {
        // These edit entries are swallowed without effect; the others go to the base class. The
        // second test looks at the low half of the code alone, so 0x00030010 matches just as 0x10
        // does.
        if (code == static_cast<uint32_t>(AM_Menu::ownCode(1)) || (code & 0xffff) == 16)
            return true;
        return AM_ViewControl::handleMenuCommand(inPoint, inMenuId, inItem, inEntry);
    }
    if (inMenuId != 0)
        return false;
    const AM_GuiSizeMenu::Choice choice = AM_GuiSizeMenu::decode(inEntry->id);
    switch (choice.kind) {
    case AM_GuiSizeMenu::Choice::kSize: {
        // The stored scale is centred on index 4: index 4 stores 0, index 1 stores -3 and index 7
        // stores 3. It is handed over as a float although the port is an integer one.
        const auto value = static_cast<float>(choice.index - 4);
        setParameterValueFromUser(kScalePort, &value);
        break;
    }
    case AM_GuiSizeMenu::Choice::kScript:
        // If the list has no script at this index, the file parameter keeps its value, but apply()
        // below still gets the choice.
        if (const AM_GuiScriptEntry *entry =
                myViewMan ? myViewMan->getScripts().getScript(choice.index) : nullptr) {
            // The parameter receives the theme name as text, not the index, so a saved choice does
            // not depend on the order of the script list. A name too long for the buffer is cut.
            char name[64] = {};
            AM_STD::copyCut(name, sizeof name, entry->themeName);
            setParameterValueFromUser(kFilePort, name);
        }
        break;
    // Touches neither parameter; the work is left to apply().
    case AM_GuiSizeMenu::Choice::kMakeDefault:
        break;
    default:
        return false;
    }
    // Runs after the parameter has been given the choice, and no member of the switch is used
    // afterwards. An unknown kind has already returned and never gets here.
    AM_GuiSizeMenu::apply(myViewMan, choice);
    return true;
}

void AM_View_GSwitch::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    if (AM_Graphic *graphic = mySlots.getGraphic(0))
        graphic->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), getColour(0), getColour(1));
}

// ---- Hot spot ------------------------------------------------------------------------------------

AM_View_Hotspot::AM_View_Hotspot(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    // A hot spot has no ports and no colours, just one graphic slot; with that empty it draws
    // nothing but still takes clicks.
    setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 1, kHotspotGraphics[0], false);
    nameKind(*this, "Hotspot", myInstance, kHotspotType);
}

void AM_View_Hotspot::draw(AM_Context *inContext) {
    if (AM_Graphic *graphic = mySlots.getGraphic(0); graphic && inContext)
        graphic->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
}

// Section 0 is the style rule that places the hot spot, 1 its anchor and 2 the text of its
// tooltip; other numbers write nothing. The sections find each other through myName, in hotspot_
// and tipContainer_ ids, so two hot spots of the same name would clash on the page.
void AM_View_Hotspot::writeSection(int inSection) {
    switch (inSection) {
    case 0:
        // Relative coordinates fit here because the rule is absolute inside the image_map block,
        // which is itself positioned. The format expects ints, so the float geometry must be
        // converted first.
        AM_STD::debugLog("#hotspot_%s { display:block; left: %dpx; top: %dpx; width: %dpx; height: %dpx; "
                         "padding-top:2px; overflow:hidden; position:absolute;}",
                         myName, controlmenu::wholeOr(myGeometry.getRelativeX(), 0),
                         controlmenu::wholeOr(myGeometry.getRelativeY(), 0),
                         controlmenu::wholeOr(myGeometry.getBounds().w, 0),
                         controlmenu::wholeOr(myGeometry.getBounds().h, 0));
        break;
    case 1:
        AM_STD::debugLog("\t<DIV id=\"hotspot_%s\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_%s',"
                         "position:-1}\"></a></DIV>",
                         myName, myName);
        break;
    case 2:
        AM_STD::debugLog("\t<DIV id=\"tipContainer_%s\" class=\"tipContainer\">", myName);
        AM_STD::debugLog("\t\t<H3>%s</H3>", myName);
        AM_STD::debugLog("\t\tsome text about %s", myName);
        AM_STD::debugLog("\t</DIV>");
        break;
    default:
        break;
    }
}

// The export message is passed on to the base class too, like all others.
void AM_View_Hotspot::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_HotspotExport)
        writeSection(inValue);
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

bool AM_View_Hotspot::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // The page shows the parent's panel: its size and the name of its first graphic. Without a
    // parent the hot spot's own bounds and name stand in.
    AM_ViewControl *parent = parentControl();
    const AM_Rect area = parent ? parent->geometry().getBounds() : myGeometry.getBounds();
    // The slot count is checked before slot 0 is asked for, since a parent may have no graphic
    // slots.
    const AM_Graphic *panel =
        parent && parent->slots().getNumGraphicSlots() > 0 ? parent->slots().getGraphic(0) : nullptr;
    const char *graphic = panel ? panel->getName() : myName;
    if (!graphic || !*graphic)
        graphic = "bg_graphicname";
    // Every hot spot of the editor answers, this one too: the parent sends the sections.
    auto section = [this, parent](int inSection) {
        // With a parent, this hot spot does not write directly: the parent's message reaches it as
        // well, and its lines would appear twice.
        if (parent) {
            parent->notify(0, AM_Message_HotspotExport, inSection, nullptr);
        } else {
            writeSection(inSection);
            notify(0, AM_Message_HotspotExport, inSection, nullptr);
        }
    };
    AM_STD::debugLog("<HTML><HEAD></HEAD><BODY>");
    AM_STD::debugLog("<style type=\"text/css\">");
    // The picture's address is put together from folder, name and ending: a graphic called "panel"
    // gives images/panel.jpg.
    AM_STD::debugLog("DIV.image_map {display:block; width:%dpx; height:%dpx; background:url(%s%s.jpg); "
                     "position:relative; margin:2px auto 2px auto;}",
                     controlmenu::wholeOr(area.w, 0), controlmenu::wholeOr(area.h, 0), kImageFolder, graphic);
    AM_STD::debugLog("a.HotSpot { display:block;width: 24px; height: 24px; background:url(%sHotSpot.png); "
                     "padding-top:2px; overflow:visible; }",
                     kImageFolder);
    // Section 0 must fall inside the style element, section 1 inside the image_map block and
    // section 2 after it. This works only if the hot spots have written their lines by the time
    // the call returns.
    section(0);
    AM_STD::debugLog("</style>");
    AM_STD::debugLog("<DIV class=\"image_map\">");
    section(1);
    AM_STD::debugLog("</DIV>");
    section(2);
    return true;
}
