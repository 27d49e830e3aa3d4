#pragma once
// Two small controls of the editor's frame. The GUI switch ("GSwitch") chooses the GUI script and
// the editor size from its click menu and keeps the choice in the core parameters "GFile" and
// "GScale", so it is saved with the sound. The hot spot ("Hotspot") marks a place on a panel for
// the documentation: a click writes an HTML image map with one tooltip anchor per hot spot of the
// editor to the debug log.
//
// Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_ViewControl.h"

class AM_View_GSwitch : public AM_ViewControl {
  public:
    AM_View_GSwitch(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // The scripts (when there is at least one) and the seven sizes.
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override;
    void draw(AM_Context *inContext) override;
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kGSwitchType =
    AM_controlTypeRow<AM_View_GSwitch, 16, 16>("GSwitch", 0x1100);
static_assert(isValidControlTypeRow(kGSwitchType));

class AM_View_Hotspot : public AM_ViewControl {
  public:
    // Where the exported page finds the panel pictures and the hot-spot icon.
    static constexpr const char *kImageFolder = "images/";

    AM_View_Hotspot(AM_ViewMan *inViewMan, const AM_Rect &inBounds);

    // Message 82: this hot spot's lines of export section 0, 1 or 2.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // Writes the page.
    bool mouseDown(float inX, float inY, uint32_t inModifiers) override;
    void draw(AM_Context *inContext) override;

  private:
    void writeSection(int inSection);
};

// Its type row: the script's type name, the size of a new one, its label options; made by the usual factory.
inline constexpr AM_ControlTypeRow kHotspotType =
    AM_controlTypeRow<AM_View_Hotspot, 24, 24>("Hotspot", 0x1700);
static_assert(isValidControlTypeRow(kHotspotType));
