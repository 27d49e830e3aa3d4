#pragma once
// Numbers of the editor's messages, the type-flag bits GUI objects are broadcast to by, the
// edit-state bits of controls, the modifier bits of mouse and key events and the codes of pop-up
// menu items. Message 19 (count request) is the audio side's AM_Message_CountRequest.

#include <cstdint>

// Messages between GUI objects, sent through the view manager's "ViewHost" or straight to receive.
enum AM_GuiMessage : int32_t {
    AM_Message_SelectedControlsAnswer = 20,
    AM_Message_ModSourceUsed = 21, // value 1 in use, 0 no longer; data = the source's name
    AM_Message_AnnounceDisposed = 23,
    AM_Message_ControlDeleted = 24,
    AM_Message_WriteControls = 25,
    AM_Message_WriteProperties = 26,
    AM_Message_BoundsChanged = 28,
    AM_Message_GraphicAssigned = 29,
    AM_Message_ColourAssigned = 30,
    AM_Message_LayerSelected = 31, // value = layer
    AM_Message_MasterButtonSwitched = 32,
    AM_Message_FillLayerPaneMenu = 33, // value = submenu, data = current pane; containers of 2+ layers
    AM_Message_FillTypeMenu = 35,      // data = a type name and the current choice
    AM_Message_FillPaneMenu = 36,      // value = submenu, data = current pane; every container
    AM_Message_ColourMenuReply = 37,
    AM_Message_ListenerMenuRequest = 38,
    AM_Message_PortValueChanged = 39, // value = port, data = value
    AM_Message_GraphicChanged = 40,   // data = graphic
    AM_Message_ColourChanged = 42,    // data = colour
    AM_Message_ColourMenuEntry = 43,  // value = submenu
    AM_Message_ShapeMenuEntry = 44,   // data = submenu
    AM_Message_PaneEmbedToLayerReply = 45,
    AM_Message_InfoLineChanged = 46,   // value = info line, data = its text
    AM_Message_PresetNameChanged = 47, // data = preset name
    AM_Message_ToggleGrid = 48,
    AM_Message_TextEdited = 51,        // data = the edited text buffer
    AM_Message_ParameterIdShift = 52,  // value = a port's id less its block base, data = the new base
    AM_Message_PresetSaved = 54,       // data = preset type name
    AM_Message_PresetListChanged = 55, // data = preset type name
    AM_Message_ScriptLoaded = 56,
    AM_Message_KeyShortcut = 57,  // data = key text
    AM_Message_PageSelected = 58, // value 1 selected, 0 deselected; data = page name
    AM_Message_WireCount = 71,
    AM_Message_WireRegistry = 72,
    AM_Message_WireSourceMoved = 73,
    AM_Message_WireProxyMoved = 74,
    AM_Message_AssignRackMember = 77,
    AM_Message_RevealControl = 78,
    AM_Message_WireStyle = 79,
    AM_Message_HotspotExport = 82,
    AM_Message_ColourViewSelectColour = 85, // value -1 or a colour index
    AM_Message_AssignColour = 86,           // value = colour slot, data = colour
    AM_Message_PropertyEdited = 87,
    AM_Message_QueryShowJunk = 89, // data = one byte out
    AM_Message_QueryFallbackGUI = 90,
    AM_Message_QueryPresetType = 91, // data = a const char * out: the browser's list (null the patches)
    AM_Message_ScriptCommand = 151,
};

// Type-flag bits of GUI objects (the object host broadcasts by masks over them). 0x200 is the view
// manager's (AM_Type_GuiManager).
namespace AM_GuiType {
constexpr int32_t kGuiObject = 0x400;
constexpr int32_t kControl = 0x800;
constexpr int32_t kGraphic = 0x1000;
constexpr int32_t kColour = 0x2000;
constexpr int32_t kSurface = 0x4000;      // draws its name in edit mode, own edit colours
constexpr int32_t kViewFilter = 0x8000;   // reworks what is already drawn in its context
constexpr int32_t kLit = 0x10000;         // lit primitives and lights
constexpr int32_t kTimerWanted = 0x80000; // joins the timer chain
constexpr int32_t kActive = 0x100000;
constexpr int32_t kImmutable = 0x200000; // built in: never saved, never selected
constexpr int32_t kKeepsWheel = 0x400000; // the wheel stops here instead of reaching the parent
constexpr int32_t kDisplayChain = 0x800000;
} // namespace AM_GuiType

// Edit-state bits of a control.
namespace AM_EditState {
constexpr int32_t kEditMode = 0x10000;
constexpr int32_t kSelected = 0x100000;
constexpr int32_t kInsideSelected = 0x200000;
} // namespace AM_EditState

// Modifier bits of mouse and key events.
namespace AM_Modifier {
constexpr uint32_t kShift = 1;
constexpr uint32_t kSecondary = 2; // the secondary button, which opens a context menu
constexpr uint32_t kControl = 4;
constexpr uint32_t kAlt = 8;
} // namespace AM_Modifier

// Pop-up menus: a control's own menu has the id 0, its commands carry their code in the high half
// and kind 5 in the low half; the GUI editor's menu has the id 0x7fffffff. MIDI learn uses the
// codes 200 and 201 in a control's own menu.
namespace AM_Menu {
constexpr int32_t kOwnMenu = 0;
constexpr int32_t kEditMenuId = 0x7fffffff;
constexpr int kOwnKind = 5;
constexpr int kMidiLearn = 200, kMidiUnLearn = 201;
// Kinds (low half) of items that carry an index in the high half: an entry of a value list (a kind
// of its own, so entries 200 and 201 of a long list select values, not MIDI learn) and a member to
// attach in the edit menu.
constexpr int kValueKind = 23;
constexpr int kAttachKind = 16;
// Item flags.
constexpr int32_t kCheckable = 0x20000;
constexpr int32_t kChecked = 0x60000;
constexpr int32_t kSeparator = 0x80000;

// A command of a control's own menu.
constexpr int32_t ownCode(int inCommand) {
    return static_cast<int32_t>((static_cast<uint32_t>(inCommand) << 16) | static_cast<uint32_t>(kOwnKind));
}
// An item's code from an index (high half) and a command (low half).
constexpr int32_t itemCode(int inIndex, int inCommand) {
    return static_cast<int32_t>((static_cast<uint32_t>(inIndex) << 16) | static_cast<uint32_t>(inCommand));
}
// An item's code taken apart again: its command (low half) and its index (high half).
struct ItemParts {
    int command;
    int index;
};
constexpr ItemParts splitCode(int32_t inCode) {
    const auto code = static_cast<uint32_t>(inCode);
    return {static_cast<int>(code & 0xffffu), static_cast<int>(code >> 16)};
}
constexpr int32_t checkFlags(bool inChecked) {
    return inChecked ? kChecked : kCheckable;
}
} // namespace AM_Menu
