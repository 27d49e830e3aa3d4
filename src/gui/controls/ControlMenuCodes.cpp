/*
 * Hands a menu's MIDI learn or unlearn choice to the view manager, which receives only the
 * parameter's id, not the ParamInfo.
 */
#include "gui/controls/ControlMenuCodes.h"

#include "gui/AM_ViewMan.h"

namespace controlmenu {

void learnCommand(AM_ViewMan *inViewMan, const ParamInfo *inInfo, int inCommand) {
    if (!inViewMan || !inInfo)
        return;
    if (inCommand == AM_Menu::kMidiLearn)
        inViewMan->midiLearn(inInfo->id);
    else if (inCommand == AM_Menu::kMidiUnLearn)
        inViewMan->midiUnLearn(inInfo->id);
}

} // namespace controlmenu
