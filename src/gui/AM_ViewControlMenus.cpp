// The GUI editor's edit menu of a control, the assign menu of meta sources, the replies other
// controls and colours add to the edit menu, and the commands the menus carry out.

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_ControlMenus.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_MenuTexts.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <cstring>
#include <vector>

namespace {
// Above this many ports times modules the "Parameters" menu lists one module at a time.
constexpr int kFullParameterMenu = 100;

// The value travels in the low 16 bits of a menu item's id, with an index above it, so values must
// be distinct and fit in 16 bits. handleMenuCommand deals with AssignMeta and SetValue itself, for
// menu id 0; the others it handles go through runEditCommand for the edit menu.
enum ControlMenusEditCommand : int {
    kControlMenusCommandCreateControl = 1,
    kControlMenusCommandRename = 2,
    kControlMenusCommandModuleGUI = 3,
    kControlMenusCommandGraphic = 4,
    kControlMenusCommandParameter = 6,
    kControlMenusCommandSelectModule = 7,
    kControlMenusCommandSelectChildren = 8,
    kControlMenusCommandLocked = 11,
    kControlMenusCommandOrder = 12,
    kControlMenusCommandLayer = 13,
    kControlMenusCommandNewLayer = 14,
    kControlMenusCommandLayerMask = 15,
    kControlMenusCommandColour = 18,
    kControlMenusCommandListener = 19,
    kControlMenusCommandSizeToFit = 20,
    kControlMenusCommandReassignChildren = 22,
    kControlMenusCommandAssignMeta = 24,
    kControlMenusCommandSetValue = 25,
};

// Names count from 1 while layers count from 0, so layer 0 is "Layer 1". The longest, "Layer 32",
// needs 9 bytes with its terminator and fits the 12.
struct LayerNames {
    char names[32][12];
    LayerNames() {
        for (int n = 0; n < 32; ++n)
            AM_STD::sprintv(names[n], "Layer %d", n + 1);
    }
};
// The table is built on the first call and then kept, so the returned pointers stay valid while a
// menu uses them. The mask keeps the index within the 32 entries; 32 would wrap to the first.
const char *defaultLayerName(int inLayer) {
    static const LayerNames table;
    return table.names[inLayer & 31];
}
// A null owner, a null name and an empty name all lead to the default, so the result can go
// straight into a menu item.
const char *layerName(const AM_ViewControl *inOwner, int inLayer) {
    const char *name = inOwner ? inOwner->getLayerName(inLayer) : nullptr;
    return (name && *name) ? name : defaultLayerName(inLayer);
}

} // namespace

// ---- The edit menu --------------------------------------------------------------------------------

AM_ViewMan *AM_ControlMenus::beginEditMenu(const float *inPoint, bool inStandalone) {
    // Only a standalone call starts a new menu, headed by the control's name. Otherwise the items
    // are added to the menu already being built. The heading has id 0, which matches no command in
    // runEditCommand. The result is null when the control has no view manager, and fillEditMenu
    // then stops.
    AM_ViewMan *vm = myOwner.myViewMan;
    if (vm && inStandalone) {
        vm->getMenus().begin(&myOwner, inPoint, AM_Menu::kEditMenuId);
        vm->getMenus().addItem(0, 0, myOwner.myName, 0, 0, nullptr);
    }
    return vm;
}

bool AM_ViewControl::fillEditMenu(const float *inPoint, bool inStandalone) {
    AM_ViewMan *vm = myMenus.beginEditMenu(inPoint, inStandalone);
    if (!vm)
        return false;
    // The standard entries depend on the view manager's edit mode, not on this control's own flag.
    // With it off, only the items from addOwnEditItems are added.
    if (vm->isEditMode()) {
        AM_View_Interface *vi = viewInterface();
        // Without a view interface the count is 0, so the module loops below do not run and
        // moduleName, which uses vi without a test, is not called.
        const int modules = vi ? vi->getNumModules() : 0;
        auto moduleName = [vi](int inModule) {
            const ModuleInfo *info = vi->getModuleInfo(inModule);
            return info ? info->longName : "";
        };

        // 1. Root controls: new controls, a module's default GUI, rebinding the children.
        if (isRootControl()) {
            const int create = vm->getMenus().addSubMenu(0, "create control", 0);
            // The type record travels as the item's data, and runEditCommand reads the name,
            // default size and label options from it. The const_cast is only there because item
            // data is not const; the command casts it back to const.
            for (const AM_ControlTypeInfo *type = vm->getRegistry().getControlTypes(); type;
                 type = type->next)
                vm->getMenus().addItem(create, kControlMenusCommandCreateControl, type->name, 0, 0,
                                       const_cast<AM_ControlTypeInfo *>(type));
            vm->getMenus().addSeparator();
            const int module = vm->getMenus().addSubMenu(0, "module", 0);
            for (int m = 0; m < modules; ++m)
                vm->getMenus().addItem(module, AM_Menu::itemCode(m, kControlMenusCommandModuleGUI),
                                       moduleName(m), 0, 0, nullptr);
            vm->getMenus().addSeparator();
            const int reassign = vm->getMenus().addSubMenu(0, "reassign children", 0);
            for (int m = 0; m < modules; ++m)
                vm->getMenus().addItem(reassign, AM_Menu::itemCode(m, kControlMenusCommandReassignChildren),
                                       moduleName(m), 0, 0, nullptr);
        }

        // 2. Parameters the ports accept: every module, or the chosen one when that is too long.
        if (myPorts.getNumPorts() > 0 && vi) {
            const int parameters = vm->getMenus().addSubMenu(0, "Parameters", 0);
            // This count covers the parameters of all modules together; addParameters sorts them
            // by moduleIndex.
            const int count = vi->getNumParameters();
            // Each accepted parameter goes to the submenu its module has (-1: none).
            auto addParameters = [&](int inPort, const std::vector<int> &inModuleMenus) {
                const PortDescriptor *descriptor = myPorts[inPort].descriptor;
                const ParamInfo *bound = myPorts[inPort].parameter;
                for (int i = 0; i < count; ++i) {
                    const ParamInfo *info = vi->getParameterInfo(i);
                    // The range test has to come first, because moduleIndex is used just below as
                    // an index into a vector with one entry per module. A parameter whose type the
                    // port does not accept is left out.
                    if (!info || info->moduleIndex < 0 || info->moduleIndex >= modules ||
                        !portAcceptsType(descriptor, info->type))
                        continue;
                    // In the short form of the menu only the chosen module has a submenu. The
                    // others still hold -1, and their parameters are skipped here.
                    const int menu = inModuleMenus[static_cast<size_t>(info->moduleIndex)];
                    if (menu < 0)
                        continue;
                    vm->getMenus().addItem(
                        menu, AM_Menu::itemCode(inPort, kControlMenusCommandParameter), info->longName, 0,
                        AM_Menu::checkFlags(bound && bound->id == info->id), const_cast<ParamInfo *>(info));
                }
            };
            std::vector<int> moduleMenus(static_cast<size_t>(modules), -1);
            // The limit applies to ports times modules: 2 ports and 50 modules give 100 and the
            // full menu, while 3 ports and 40 modules give 120 and the form that lists one module
            // at a time.
            if (myPorts.getNumPorts() * modules <= kFullParameterMenu) {
                for (int port = 0; port < myPorts.getNumPorts(); ++port) {
                    const int portMenu =
                        vm->getMenus().addSubMenu(parameters, myPorts[port].descriptor->name, 0);
                    for (int m = 0; m < modules; ++m)
                        moduleMenus[static_cast<size_t>(m)] =
                            vm->getMenus().addSubMenu(portMenu, moduleName(m), 0);
                    addParameters(port, moduleMenus);
                }
            } else {
                // The chosen module is shared by all controls and may lie outside the present
                // module count, so it falls back to 0. This branch runs only when the product
                // exceeds 100, so there is at least one module and index 0 exists.
                int module = AM_ControlMenus::ourParameterMenuModule;
                if (module < 0 || module >= modules)
                    module = 0;
                vm->getMenus().addItem(parameters, 0, moduleMenuTitle(moduleName(module)), 0, 0, nullptr);
                for (int port = 0; port < myPorts.getNumPorts(); ++port) {
                    // The same entry is overwritten for each port, so addParameters files this
                    // port's parameters in its own submenu.
                    moduleMenus[static_cast<size_t>(module)] =
                        vm->getMenus().addSubMenu(parameters, myPorts[port].descriptor->name, 0);
                    addParameters(port, moduleMenus);
                }
                // Choosing a module only stores its index in ourParameterMenuModule. The parameter
                // list shows it the next time the menu is built.
                const int select = vm->getMenus().addSubMenu(parameters, "Select Module", 0);
                for (int m = 0; m < modules; ++m)
                    vm->getMenus().addItem(select, AM_Menu::itemCode(m, kControlMenusCommandSelectModule),
                                           moduleName(m), 0, AM_Menu::checkFlags(m == module), nullptr);
            }
        }

        // 3. Listener slots: the port providers answer message 38 with their matching ports.
        if (myPorts.getNumListeners() > 0) {
            const int listeners = vm->getMenus().addSubMenu(0, "Listeners", 0);
            for (int slot = 0; slot < myPorts.getNumListeners(); ++slot) {
                // The new submenu's number is passed by address, so whoever answers must use it
                // before notify returns. The slot goes along and ends up in the item codes, so the
                // command knows which listener to set.
                int32_t request =
                    vm->getMenus().addSubMenu(listeners, myPorts.getListenerDescriptor(slot)->name, 0);
                notify(AM_GuiType::kControl, AM_Message_ListenerMenuRequest, slot, &request);
            }
        }

        // 4. Graphic slots.
        if (mySlots.getNumGraphicSlots() > 0) {
            const int graphics = vm->getMenus().addSubMenu(0, "Graphics", 0);
            for (int slot = 0; slot < mySlots.getNumGraphicSlots(); ++slot) {
                const int menu = vm->getMenus().addSubMenu(graphics, slots().getGraphicSlotName(slot), 0);
                // The item carries no data, so the Graphic command calls setGraphic with null for
                // this slot. The graphics added below it use the same code, and so reach the same
                // command and slot.
                vm->getMenus().addItem(menu, AM_Menu::itemCode(slot, kControlMenusCommandGraphic), "none", 0,
                                       0, nullptr);
                vm->getMenus().addGraphicsMenu(menu, AM_Menu::itemCode(slot, kControlMenusCommandGraphic));
            }
        }

        // 5. Colour slots: every colour answers the count request with message 37.
        if (mySlots.getNumColourSlots() > 0) {
            const int colours = vm->getMenus().addSubMenu(0, "Colours", 0);
            for (int slot = 0; slot < mySlots.getNumColourSlots(); ++slot) {
                const int menu = vm->getMenus().addSubMenu(colours, slots().getColourSlotName(slot), 0);
                // "standard" and "default" must be made straight after the slot's own submenu.
                // answerColourMenu does not get their numbers but works them out as menu + 1 and
                // menu + 2, so another submenu added in between would send colours to the wrong
                // place.
                vm->getMenus().addSubMenu(menu, "standard", 0);
                vm->getMenus().addSubMenu(menu, "default", 0);
                vm->getMenus().addItem(menu, AM_Menu::itemCode(slot, kControlMenusCommandColour), "none", 0,
                                       0, nullptr);
                // The request holds the submenu, the message to answer with and the slot;
                // answerColourMenu reads the first and the last. It is a local array, so the
                // colours must answer while notify is still running.
                int32_t request[3] = {menu, AM_Message_ColourMenuReply, slot};
                notify(AM_GuiType::kColour, AM_Message_CountRequest, AM_Message_ColourMenuReply, request);
            }
        }

        // 6. The parent's layers this control shows on.
        const int mask = vm->getMenus().addSubMenu(0, "LayerMask", 0);
        const AM_ViewControl *parent = parentControl();
        // Bit n of the mask stands for layer n, so a mask of 5 checks the first and third entries.
        // The cast to unsigned comes before the shift so that bit 31 is handled like the rest. The
        // names come from the parent, since the mask refers to its layers.
        for (int n = 0; n < 32; ++n)
            vm->getMenus().addItem(
                mask, AM_Menu::itemCode(n, kControlMenusCommandLayerMask), layerName(parent, n), 0,
                AM_Menu::checkFlags(((static_cast<uint32_t>(myLayerMask) >> n) & 1u) != 0), nullptr);
        vm->getMenus().addSeparator(mask);
        // Index 32 lies past the last single layer, and runEditCommand takes it as the request for
        // the whole set instead of a toggle.
        vm->getMenus().addItem(mask, AM_Menu::itemCode(32, kControlMenusCommandLayerMask), "all layers", 0, 0,
                               nullptr);

        // 7. The control's own layers.
        if (getNumLayers() > 0) {
            vm->getMenus().addSeparator();
            const int layers = vm->getMenus().addSubMenu(0, "Layers", 0);
            vm->getMenus().addItem(layers, kControlMenusCommandNewLayer, "Create New", 0, 0, nullptr);
            vm->getMenus().addSeparator(layers);
            for (int layer = 0; layer < getNumLayers(); ++layer)
                vm->getMenus().addItem(layers, AM_Menu::itemCode(layer, kControlMenusCommandLayer),
                                       layerName(this, layer), 0, 0, nullptr);
        }

        // 8. Sizes of the graphics in the slots.
        int fit = 0;
        // The submenu is made when the first filled slot turns up, so a control whose slots are
        // all empty gets no "size to fit" entry. The graphic itself is the item's data, which is
        // why the code needs no slot number.
        for (int slot = 0; slot < mySlots.getNumGraphicSlots(); ++slot) {
            AM_Graphic *graphic = mySlots.graphics()[slot];
            if (!graphic)
                continue;
            if (!fit)
                fit = vm->getMenus().addSubMenu(0, "size to fit", 0);
            vm->getMenus().addItem(fit, kControlMenusCommandSizeToFit, graphic->getName(), 0, 0, graphic);
        }

        // 9. Order, lock, name, children.
        vm->getMenus().addSeparator();
        vm->getMenus().addItem(0, AM_Menu::itemCode(0, kControlMenusCommandOrder), "bring to front", 0, 0,
                               nullptr);
        vm->getMenus().addItem(0, AM_Menu::itemCode(1, kControlMenusCommandOrder), "send to back", 0, 0,
                               nullptr);
        // The check mark shows the present state; the command flips the bit, and handleMouseDown
        // then refuses to drag the control while it is set.
        if (!(myEditState & kNotLockable))
            vm->getMenus().addItem(0, kControlMenusCommandLocked, "locked", 0,
                                   AM_Menu::checkFlags((myEditState & kLocked) != 0), nullptr);
        vm->getMenus().addItem(0, kControlMenusCommandRename, "Rename Control", 0, 0, nullptr);
        if (firstChildControl())
            vm->getMenus().addItem(0, kControlMenusCommandSelectChildren, "Select Children", 0, 0, nullptr);
    }
    addOwnEditItems(inPoint);
    // Only a standalone menu is run here. When the items went into a menu begun elsewhere, the
    // result just says that they were added.
    return inStandalone ? vm->runPopupMenu(0) : true;
}

void AM_ControlMenus::fillAssignMenu(int inParentMenu) {
    AM_View_Interface *vi = myOwner.viewInterface();
    // This first call only asks whether there is anything to iterate; a result of 0 or less adds
    // no menu.
    if (!vi || !myOwner.myViewMan || vi->beginMetaIteration() <= 0)
        return;
    const int metas = vi->getNumMetas();
    for (int port = 0; port < myOwner.ports().getNumPorts(); ++port) {
        const ParamInfo *info = myOwner.ports()[port].parameter;
        // Only continuous parameters flagged kModTarget can be assigned, and each port with one
        // gets its own "assign to" submenu.
        if (!info || paramValueType(*info) != k_float || !(info->flags & ParamFlag::kModTarget))
            continue;
        const int menu = myOwner.myViewMan->getMenus().addSubMenu(inParentMenu, "assign to", 0);
        // The iteration is started again for each port because nextMetaName moves on by one name
        // per call. It must be called exactly once per meta, or the names would no longer match
        // the meta index used for the targets and the code.
        vi->beginMetaIteration();
        for (int meta = 0; meta < metas; ++meta) {
            const char *name = vi->nextMetaName();
            bool assigned = false;
            // The loop stops at the first target that holds this parameter's id, which is enough
            // for the check mark.
            for (int slot = 0; slot < vi->getNumMetaTargets() && !assigned; ++slot)
                assigned = vi->getMetaTarget(meta, slot) == info->id;
            // Here the upper half of the id carries two numbers: the port in the top 8 bits, the
            // meta in the next 8. Port 1 and meta 3 with command 24 give 0x01030018. Both must
            // stay below 256 to come back intact. handleMenuCommand splits the same layout, so the
            // two must change together.
            const auto code = static_cast<int32_t>((static_cast<uint32_t>(port) << 24) |
                                                   (static_cast<uint32_t>(meta & 0xff) << 16) |
                                                   kControlMenusCommandAssignMeta);
            myOwner.myViewMan->getMenus().addItem(menu, code, name, 0, AM_Menu::checkFlags(assigned),
                                                  nullptr);
        }
    }
}

void AM_ControlMenus::addSelfToMenu(int inMenu, bool inChecked) {
    if (AM_ViewMan *vm = myOwner.getViewMan())
        vm->getMenus().addItem(inMenu, 16, myOwner.getName(), 0, inChecked ? 0x60000 : 0, &myOwner);
}

// ---- Replies to other controls' menus ---------------------------------------------------------------

// A port provider (a control whose name begins with '_') offers the ports that a listener slot of
// the asking control can follow.
void AM_ControlMenus::answerListenerMenu(AM_ViewControl *inAsker, int inSlot, int inMenu) {
    // The provider must have a view manager, since the items go into the menu it holds.
    if (myOwner.isDisposed() || myOwner.myName[0] != '_' || !inAsker || !myOwner.myViewMan)
        return;
    AM_STD::debugLog("potential PortProvider: %s", myOwner.myName);
    const PortDescriptor *wanted = inAsker->ports().getListenerDescriptor(inSlot);
    if (!wanted || !wanted->types)
        return;
    // The submenu is made only at the first matching port, so a provider with nothing to offer
    // does not appear. Later matches reuse it.
    int menu = 0;
    for (int port = 0; port < myOwner.ports().getNumPorts(); ++port) {
        AM_STD::debugLog("testing for Port %d", port);
        const PortDescriptor *offered = myOwner.ports()[port].descriptor;
        bool found = false;
        // One common type is enough: a slot wanting types 2 and 5 matches a port offering 5 and 7.
        // A port without a descriptor or type list never sets found, so the descriptor is known to
        // exist when its name is used below.
        for (int i = 0; i < wanted->numTypes && !found; ++i) {
            AM_STD::debugLog("testing for ListenerParamType %d, being %d", i, wanted->types[i]);
            for (int k = 0; offered && offered->types && k < offered->numTypes && !found; ++k) {
                AM_STD::debugLog("testing for ProviderParamType %d which is %d", k, offered->types[k]);
                found = offered->types[k] == wanted->types[i];
            }
        }
        if (!found) {
            AM_STD::debugLog("fail");
            continue;
        }
        AM_STD::debugLog("found...");
        if (!menu)
            menu = myOwner.myViewMan->getMenus().addSubMenu(inMenu, myOwner.myName, 0);
        // The code carries the asker's slot and the data points to the provider's port, because
        // the command runs on the asker and calls setListener with both. The port must stay where
        // it is until the menu has been answered.
        myOwner.myViewMan->getMenus().addItem(menu, AM_Menu::itemCode(inSlot, kControlMenusCommandListener),
                                              offered->name, 0, 0, &myOwner.ports()[port]);
    }
}

// A colour files itself under the slot's submenu, "standard" (built in) or "default" (the
// defaults the slots start with); the three submenus are numbered in that order.
void AM_ControlMenus::answerColourMenu(AM_Colour *inColour, const int32_t *inRequest) {
    if (!inColour || !inRequest || !myOwner.myViewMan)
        return;
    const int menu = inRequest[0], slot = inRequest[2];
    const char *name = inColour->getName();
    // The built-in test comes first, so a colour that cannot be changed goes to "standard" even if
    // its name begins with "default". For a slot submenu numbered 12 the targets are 13, 14 and 12
    // itself.
    const int target = !inColour->isMutable()                  ? menu + 1
                       : std::strncmp(name, "default", 7) == 0 ? menu + 2
                                                               : menu;
    myOwner.myViewMan->getMenus().addItem(target, AM_Menu::itemCode(slot, kControlMenusCommandColour), name,
                                          0, AM_Menu::checkFlags(myOwner.getColour(slot) == inColour),
                                          inColour);
}

// ---- Commands --------------------------------------------------------------------------------------

bool AM_ViewControl::handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                                       const AM_PopupMenuItem *inEntry) {
    // With no item chosen there is nothing to carry out, and the call counts as handled.
    if (inItem <= 0 || !inEntry)
        return true;
    // The control's own menuCommand comes first; when it returns true, the standard commands below
    // are not tried.
    if (menuCommand(inMenuId, *inEntry))
        return true;
    // The id is taken as unsigned so that the shift to the right brings in no sign bits.
    // 0x00020006 splits into command 6 and index 2.
    const auto code = static_cast<uint32_t>(inEntry->id);
    const int command = static_cast<int>(code & 0xffff);
    const int index = static_cast<int>(code >> 16);
    if (inMenuId == 0) {
        AM_View_Interface *vi = viewInterface();
        if (command == kControlMenusCommandAssignMeta) {
            // For this command the upper half holds port and meta together, so both are taken from
            // the full code instead of from index. The port is tested against the present ports
            // before it is used.
            const int port = static_cast<int>(code >> 24);
            if (port >= myPorts.getNumPorts()) {
                AM_STD::debugLog("AssignMeta Parameter Port exceeded");
                return false;
            }
            if (!myPorts[port].parameter) {
                AM_STD::debugLog("AssignMeta Parameter Port empty");
                return false;
            }
            if (vi)
                vi->assignMetaTarget(static_cast<int>((code >> 16) & 0xff), myPorts[port].parameter->id, -1);
            return true;
        }
        if (command == kControlMenusCommandSetValue) {
            const auto *info = static_cast<const ParamInfo *>(inEntry->data);
            if (info && vi) {
                AM_STD::debugLog("setting Param %d to %d", info->id, index);
                // The value to set is the index from the item's id, so it can only be a whole
                // number from 0 to 65535.
                const auto value = static_cast<float>(index);
                vi->setParameter(info->id, &value);
            }
            return false;
        }
        return false;
    }
    if (inMenuId != AM_Menu::kEditMenuId)
        return false;
    return myMenus.runEditCommand(inPoint, command, index, inEntry);
}

bool AM_ControlMenus::runEditCommand(const float *inPoint, int inCommand, int inIndex,
                                     const AM_PopupMenuItem *inEntry) {
    switch (inCommand) {
    case kControlMenusCommandCreateControl: {
        const auto *type = static_cast<const AM_ControlTypeInfo *>(inEntry->data);
        // The place of the menu click is used when given, otherwise the last press. Subtracting
        // the control's own origin makes the position relative to it: a click at 150/90 on a
        // control at 100/50 puts the child at 50/40.
        const float *point = inPoint ? inPoint : myOwner.input().getMouseDownPoint();
        if (!type || !myOwner.myViewMan)
            return true;
        const AM_Rect bounds{point[0] - myOwner.geometry().getBounds().x,
                             point[1] - myOwner.geometry().getBounds().y, type->defaultWidth,
                             type->defaultHeight};
        AM_ViewControl *control = myOwner.myViewMan->getRegistry().createControl(type->name, &bounds);
        if (!control)
            return true;
        myOwner.addChildControl(control, -1, true);
        control->setEditMode(true);
        control->setVisible(true, -1, false);
        myOwner.invalidate();
        // Bits 8 to 13 hold the label's alignment. If they are all 0 no label is made; otherwise
        // addLabel picks out the same bits.
        if (type->labelOptions & 0x3f00)
            control->addLabel(type->labelOptions);
        return true;
    }
    case kControlMenusCommandRename:
        AM_STD::debugLog("AM_EditMenuCmd_RenameControl, ok");
        // This only opens the text field. The new name is checked and set later, in
        // renameFromText.
        myOwner.input().startRename();
        return true;
    case kControlMenusCommandModuleGUI:
        if (myOwner.myViewMan)
            myOwner.myViewMan->getRegistry().buildDefaultGUI(&myOwner, inIndex);
        return true;
    case kControlMenusCommandGraphic:
        // Null data, from the "none" entry, is passed on as it is.
        myOwner.setGraphic(static_cast<AM_Graphic *>(inEntry->data), inIndex);
        return true;
    case kControlMenusCommandParameter:
        myOwner.setPortParameter(inIndex, static_cast<const ParamInfo *>(inEntry->data));
        return true;
    case kControlMenusCommandSelectModule:
        ourParameterMenuModule = inIndex;
        return true;
    case kControlMenusCommandSelectChildren:
        // Hidden children are passed over, so the selection holds only controls that can be seen.
        for (AM_ViewControl *child = myOwner.firstChildControl(); child && myOwner.myViewMan;
             child = child->nextControl())
            if (child->isVisible())
                myOwner.myViewMan->getSelectionSet().selectControl(child, true);
        return true;
    case kControlMenusCommandLocked:
        myOwner.myEditState ^= AM_ViewControl::kLocked;
        myOwner.invalidate();
        return true;
    case kControlMenusCommandOrder:
        if (inIndex == 0)
            myOwner.moveToBack(); // the last sibling draws on top
        else
            myOwner.moveToFront();
        myOwner.invalidate();
        return true;
    case kControlMenusCommandLayer:
        myOwner.selectLayer(inIndex);
        return true;
    case kControlMenusCommandNewLayer:
        myOwner.addLayer();
        return true;
    case kControlMenusCommandLayerMask: {
        // Every layer toggles, including the 32nd; a mask never becomes empty.
        if (inIndex < 32) {
            // Toggling layer 0 in a mask of 5 leaves 4. Toggling layer 2 in a mask of 4 would
            // leave 0, so that request changes nothing. The shift uses 1u because index 31 would
            // not fit a signed 1.
            const uint32_t toggled = static_cast<uint32_t>(myOwner.myLayerMask) ^ (1u << inIndex);
            if (toggled != 0)
                myOwner.setLayerMask(static_cast<int32_t>(toggled));
        } else {
            myOwner.setLayerMask(0x7fffffff);
        }
        return true;
    }
    case kControlMenusCommandColour:
        // The inspector is shown after the colour is set, so that it comes up with the new state.
        myOwner.setColour(static_cast<AM_Colour *>(inEntry->data), inIndex);
        myOwner.showInspector();
        return true;
    case kControlMenusCommandListener:
        myOwner.ports().setListener(inIndex, static_cast<ControlPort *>(inEntry->data));
        return true;
    case kControlMenusCommandSizeToFit: {
        const auto *graphic = static_cast<const AM_Graphic *>(inEntry->data);
        if (!graphic || !myOwner.myViewMan)
            return false;
        // The undo record is pushed before the resize, while the control still has its old bounds,
        // and committed after it.
        myOwner.input().pushUndo("size to fit", 0, false, false);
        // Only the right and bottom edges move, so the top left corner stays. A graphic of 64 by
        // 20 in a control of 50 by 30 gives steps of 14 and -10.
        myOwner.geometry().resizeBy(0, 0, graphic->getWidth() - myOwner.geometry().getBounds().w,
                                    graphic->getHeight() - myOwner.geometry().getBounds().h, true);
        myOwner.myViewMan->getUndo().commit();
        return false;
    }
    case kControlMenusCommandReassignChildren:
        if (AM_ViewControl *child = myOwner.firstChildControl())
            child->ports().reassignModule(inIndex, true);
        return true;
    default:
        return false;
    }
}

// ---- Labels ----------------------------------------------------------------------------------------

void AM_ViewControl::addLabel(int32_t inLabelOptions) {
    if (!myViewMan)
        return;
    AM_ViewControl *made = myViewMan->getRegistry().createControl("Label", nullptr);
    // The type is looked up by name, so the result need not be a label. Until addChildControl
    // takes it, the control belongs to this function, which deletes one of another type; deleting
    // null does nothing.
    auto *label = dynamic_cast<AM_View_LabelBase *>(made);
    if (!label) {
        delete made;
        return;
    }
    label->setText(myName);
    label->setParentLabel(true);
    addChildControl(label, -1, false);
    // The label was created without bounds, so this call places it, against the control's own
    // bounds. Options of 0x0500 give alignment 5.
    label->geometry().alignTo(myGeometry.getBounds(), (inLabelOptions >> 8) & 0x3f, false);
}
