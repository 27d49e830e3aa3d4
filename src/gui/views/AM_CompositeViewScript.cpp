// The composite view's GUI script lines (PROPERTY lines per layer, read back from outside input)
// and its reserved inspector rows.

#include "gui/views/AM_CompositeView.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_EditorPanelHooks.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// These maxima are the last valid index of each name table. The tables are declared two entries
// longer, for entry 0 and the closing empty one: blend modes have 12 entries, so indices 0 to 10
// are names. A new name needs both the table and the maximum raised.
constexpr int kBlendMaximum = 10; // "colour" included
constexpr int kMaskMaximum = 5;
constexpr int kEffectMaximum = 7;
constexpr int kPercentMaximum = 100;

// Pairs a script property name with the layer flag it stands for, so writeControl and readProperty
// work from one table and cannot drift apart.
struct SwitchName {
    const char *name;
    bool CompositeLayer::*field;
};
// The strings are part of the script format: a renamed entry no longer matches lines in scripts
// already saved.
const SwitchName kSwitches[] = {
    {"enable_baseplane_shadow", &CompositeLayer::enableBaseplaneShadow},
    {"enable_diffuse", &CompositeLayer::enableDiffuse},
    {"enable_specular", &CompositeLayer::enableSpecular},
    {"enable_opacity", &CompositeLayer::enableOpacity},
    {"enable_reflection", &CompositeLayer::enableReflection},
    {"enable_cast_object_shadow", &CompositeLayer::enableCastObjectShadow},
};

// Index of the name in a table of 32-character entries ending with an empty one; -1 when absent.
int nameIndex(const char (*inTable)[32], const char *inName) {
    // The empty entry ends the search, so an empty name is never found. Entry 0 can match, which
    // is why callers that want a real choice test for an index above 0.
    for (int i = 0; inTable[i][0]; ++i)
        if (std::strcmp(inTable[i], inName) == 0)
            return i;
    return -1;
}

void writeLine(FILE *inFile, const std::string &inControl, const char *inName, int inId,
               const char *inValue) {
    writeScriptProperty(inFile, inControl.c_str(), inName, inId, inValue);
}

// Prints the control name between quotes as it stands, so the caller has to pass one that already
// went through scriptSafeText.
void writeNumber(FILE *inFile, const std::string &inControl, const char *inName, int inId, int inValue) {
    std::fprintf(inFile, "\nPROPERTY control='%s' name='%s' id='%d' value='%d'", inControl.c_str(), inName,
                 inId, inValue);
}

// A whole decimal integer (nothing after it); false for anything else.
bool parseInt(const char *inText, int32_t &outValue) {
    // Empty text needs its own test: strtol would convert nothing, leave the end pointer on the
    // terminator and look like a valid 0.
    if (!inText || !*inText)
        return false;
    char *end = nullptr;
    const long value = std::strtol(inText, &end, 10);
    // Text such as "12px" stops at the "p" and is refused. The range test comes before the
    // narrowing cast, and outValue stays untouched on failure.
    if (*end != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    outValue = static_cast<int32_t>(value);
    return true;
}

// "FX_<slot>_type" or "FX_<slot>_param_<n>" with slot and n 1..4: the 0-based slot and parameter
// (-1 for the type). False for any other name or a number outside 1..4.
bool parseEffectName(const char *inName, int &outSlot, int &outParameter) {
    int slot = 0, parameter = 0, used = 0;
    // sscanf returns 1 as soon as the slot is read, even if "_type" does not follow. %n is stored
    // only once the whole pattern has matched, so used above 0 proves the suffix, and the
    // terminator test refuses trailing characters. For "FX_2_param_3" this attempt leaves used at
    // 0; the next one sets slot 2, parameter 3 and used 12, giving the results 1 and 2.
    if (std::sscanf(inName, "FX_%d_type%n", &slot, &used) == 1 && used > 0 && inName[used] == 0) {
        // Becomes -1 in the subtraction below, the mark of a type line.
        parameter = 0;
    } else if (used = 0; std::sscanf(inName, "FX_%d_param_%d%n", &slot, &parameter, &used) == 2 && used > 0 &&
                         inName[used] == 0) {
        if (parameter < 1 || parameter > AM_CompositeView::kEffectParameters)
            return false;
    } else {
        return false;
    }
    if (slot < 1 || slot > AM_CompositeView::kEffectSlots)
        return false;
    outSlot = slot - 1;
    outParameter = parameter - 1;
    return true;
}

// Null both when no control has the name and when the control is of another kind, so callers need
// just one test.
AM_View_EditMenusBase *findRow(AM_ViewMan *inViewMan, const char *inName) {
    return dynamic_cast<AM_View_EditMenusBase *>(AM_findControl(inViewMan, inName));
}

// The control of that name, or a copy of the template under that name (null without either).
AM_ViewControl *findOrClone(AM_ViewMan *inViewMan, const char *inName, const char *inTemplate) {
    if (AM_ViewControl *found = AM_findControl(inViewMan, inName))
        return found;
    AM_ViewControl *source = AM_findControl(inViewMan, inTemplate);
    AM_ViewControl *copy = source ? source->clone(false, nullptr, 0, 0) : nullptr;
    // Once the copy carries the name, the next call finds it instead of cloning again.
    if (copy)
        copy->setName(inName);
    return copy;
}

// Changes the vertical position only; a control already at that height is not moved.
void placeAtY(AM_ViewControl *inControl, float inY) {
    const AM_Rect bounds = inControl->geometry().getBounds();
    const float point[2] = {bounds.x, inY};
    if (bounds.y != inY)
        inControl->geometry().moveTo(point, false);
}
} // namespace

// ---- Script lines ---------------------------------------------------------------------------------

void AM_CompositeView::writeControl(void *inFile) {
    AM_ViewControl::writeControl(inFile);
    FILE *file = static_cast<FILE *>(inFile);
    if (!file)
        return;
    // Made safe once here, then used for every line below, including those writeNumber prints
    // unescaped.
    const std::string name = scriptSafeText(myName);
    char key[32];
    for (int i = 0; i < myNumLayers; ++i) {
        const CompositeLayer &layer = myLayers[i];
        // Written for every layer, even with an empty name, because this is the one property that
        // raises the layer count on reading.
        writeLine(file, name, "layer", i, layer.name);
        // Mode 0 is left out as the default, and a value past the maximum is left out because it
        // would index beyond the names. The mask mode follows the same rule.
        if (layer.blendMode > 0 && layer.blendMode <= kBlendMaximum)
            writeLine(file, name, "BlendMode", i, kBlendModeNames[layer.blendMode]);
        if (layer.maskMode > 0 && layer.maskMode <= kMaskMaximum)
            writeLine(file, name, "MaskMode", i, kMaskModeNames[layer.maskMode]);
        for (int slot = 0; slot < kEffectSlots; ++slot) {
            const int type = layer.fxType[slot];
            // A slot without a valid effect type writes nothing, so its parameter values are not
            // kept in the script.
            if (type <= 0 || type > kEffectMaximum)
                continue;
            AM_STD::sprintv(key, "FX_%d_type", slot + 1);
            writeLine(file, name, key, i, kEffectNames[type]);
            // All four parameters are written, including those the effect type does not use.
            for (int k = 0; k < kEffectParameters; ++k) {
                AM_STD::sprintv(key, "FX_%d_param_%d", slot + 1, k + 1);
                writeNumber(file, name, key, i, layer.fxParam[slot][k]);
            }
        }
        if (layer.rayDepth != 0)
            writeNumber(file, name, "rayDepth", i, layer.rayDepth);
        if (layer.oversampling != 0)
            writeNumber(file, name, "oversampling", i, layer.oversampling);
        for (const SwitchName &entry : kSwitches)
            if (layer.*entry.field)
                writeLine(file, name, entry.name, i, "YES");
    }
    if (myCompositeGraphic)
        writeLine(file, name, "CompositeGraphic", 0, myCompositeGraphic->getName());
}

void AM_CompositeView::readProperty(const char *inName, int32_t inId, const char *inValue) {
    AM_ViewControl::readProperty(inName, inId, inValue);
    if (!inName)
        return;
    const char *value = inValue ? inValue : "";
    // Handled before the layer id is checked, since this line concerns the whole view. The name is
    // stored and made safe before createCompositeGraphic is called.
    if (std::strcmp(inName, "CompositeGraphic") == 0) {
        AM_STD::copyCut(myCompositeGraphicName, kNameSize, value);
        makeScriptSafe(myCompositeGraphicName, kNameSize);
        createCompositeGraphic();
        return;
    }
    // Every other line addresses a layer: ids outside the 32 layers are ignored.
    if (inId < 0 || inId >= kMaxLayers)
        return;
    CompositeLayer &layer = myLayers[inId];
    int32_t number = 0;
    int slot = 0, parameter = 0;
    if (std::strcmp(inName, "layer") == 0) {
        // The count only grows, so layer lines may come in any order: id 4 makes it 5, and a later
        // id 1 leaves it at 5. The id check above keeps it within 32, which fits the byte.
        if (myNumLayers < inId + 1)
            myNumLayers = static_cast<uint8_t>(inId + 1);
        AM_STD::copyCut(layer.name, kNameSize, value);
    } else if (std::strcmp(inName, "BlendMode") == 0) {
        // An unknown name (-1) and entry 0 both leave the layer's present mode alone.
        if (const int index = nameIndex(kBlendModeNames, value); index > 0)
            layer.blendMode = index;
    } else if (std::strcmp(inName, "MaskMode") == 0) {
        if (const int index = nameIndex(kMaskModeNames, value); index > 0)
            layer.maskMode = index;
    } else if (std::strcmp(inName, "rayDepth") == 0) {
        if (parseInt(value, number) && number > 0)
            layer.rayDepth = number;
    } else if (std::strcmp(inName, "oversampling") == 0) {
        if (parseInt(value, number) && number > 0)
            layer.oversampling = number;
    } else if (parseEffectName(inName, slot, parameter)) {
        // parseEffectName gives -1 for a type line; otherwise the number is the 0-based parameter
        // index.
        if (parameter < 0) {
            if (const int index = nameIndex(kEffectNames, value); index > 0)
                layer.fxType[slot] = index;
        } else if (parseInt(value, number) && number > 0) {
            layer.fxParam[slot][parameter] = number;
        }
    } else {
        // The writer emits a switch line only when the flag is set, so the line's presence is
        // enough and its value is not read.
        for (const SwitchName &entry : kSwitches)
            if (std::strcmp(inName, entry.name) == 0)
                layer.*entry.field = true;
        // Switches are only stored and unknown names change nothing, so neither asks for a redraw.
        return;
    }
    invalidate();
}

// ---- Inspector ------------------------------------------------------------------------------------

void AM_CompositeView::showInspector() {
    AM_ViewControl::showInspector();
    AM_ViewMan *vm = myViewMan;
    if (!vm || !vm->getRootPane())
        return;
    char name[kGuiNameSize];

    // 1. The layer rack.
    if (AM_ViewControl *rack = AM_findControl(vm, "*i*Comp_LayerRack")) {
        rack->invalidate();
        // Reports each named rack entry as used or not: with three layers, entries 0 to 2 get 1
        // and the rest get 0.
        for (int i = 0; i < kMaxLayers; ++i)
            if (const char *entry = rack->getLayerName(i))
                rack->receive(this, AM_Message_ModSourceUsed, i < myNumLayers ? 1 : 0,
                              const_cast<char *>(entry));
    }

    // 2. A pane per layer with its selector and eye.
    for (int k = 1; k <= myNumLayers; ++k) {
        // Control names count from 1 while layers count from 0, hence k - 1 wherever a layer is
        // addressed.
        AM_STD::sprintv(name, "*i*CompLayer_Pane%d", k);
        AM_ViewControl *templ = AM_findControl(vm, "*i*CompLayer_Pane1");
        // Pane 1 serves as the template. For k = 1 the name is the template's own, so nothing is
        // cloned; later panes are cloned once and found by name afterwards.
        if (!AM_findControl(vm, name) && templ) {
            if (AM_ViewControl *pane = templ->clone(false, nullptr, 0, 0)) {
                pane->setName(name);
                pane->setLayerMask(AM_ViewControl::kShownLayer);
                // The template's child order matters: its first child becomes the selector and its
                // second the eye. Both are renamed so that the lookups by name below reach this
                // pane's own controls.
                AM_ViewControl *first = pane->firstChildControl();
                AM_ViewControl *second = first ? first->nextControl() : nullptr;
                if (dynamic_cast<AM_View_EditMenusBase *>(first) &&
                    dynamic_cast<AM_View_EditMenusBase *>(second)) {
                    AM_STD::sprintv(name, "*i*Comp_LayerSelector%d", k);
                    first->setName(name);
                    AM_STD::sprintv(name, "*i*CompLayer_Eye%d", k);
                    second->setName(name);
                } else {
                    // Names the first child if that one has the wrong kind, otherwise the second;
                    // null means the child is absent.
                    AM_ViewControl *culprit = dynamic_cast<AM_View_EditMenusBase *>(first) ? second : first;
                    AM_STD::debugLog("can't set up next of %s", pane->getName());
                    if (culprit)
                        AM_STD::debugLog("getControlTypeInfo says %s", culprit->getTypeName());
                    else
                        AM_STD::debugLog("it's NULL");
                }
            }
        }
        // Done for existing panes as well as new ones, because they may still be bound to another
        // composite view.
        AM_STD::sprintv(name, "*i*Comp_LayerSelector%d", k);
        if (AM_View_EditMenusBase *selector = findRow(vm, name))
            selector->bindLayer(this, k - 1);
        AM_STD::sprintv(name, "*i*CompLayer_Eye%d", k);
        if (AM_View_EditMenusBase *eye = findRow(vm, name))
            eye->bindValue(this, nullptr, &myLayers[k - 1].hidden, nullptr, 1, 0);
    }

    // 3. The current layer's name, blend mode, opacity and mask mode.
    CompositeLayer &layer = myLayers[myCurrentLayer];
    // These rows receive addresses inside myLayers for the layer that is current now. After a
    // change of layer they have to be bound again, and the addresses are valid only while this
    // view exists.
    if (AM_View_EditMenusBase *row = findRow(vm, "*i*CompLayerName"))
        row->bindText(this, layer.name, kNameSize, nullptr);
    if (AM_View_EditMenusBase *row = findRow(vm, "*i*CompLayerBlend"))
        row->bindValue(this, "TransferMode", &layer.blendMode, kBlendModeNames[0], kBlendMaximum, 0);
    if (AM_View_EditMenusBase *row = findRow(vm, "*i*CompLayerAlpha"))
        row->bindValue(this, "Alpha", &layer.opacity, nullptr, kPercentMaximum, 0);
    if (AM_View_EditMenusBase *row = findRow(vm, "*i*CompLayerMask"))
        row->bindValue(this, "Mask", &layer.maskMode, kMaskModeNames[0], kMaskMaximum, 0);

    // 4. The effect slots.
    showEffectRows();
}

// Stacks the effect rows without gaps, using one running row count for type rows and visible
// parameter rows. With top 100, spacing 20 and two parameters in slot 1 only, the types stand at
// 100, 160, 180 and 200 and the parameters at 120 and 140.
void AM_CompositeView::showEffectRows() {
    AM_ViewMan *vm = myViewMan;
    AM_ViewControl *first = AM_findControl(vm, "*i*CompFX1");
    AM_ViewControl *firstParameter = AM_findControl(vm, "*i*CompFX1_P1");
    if (!first)
        return;
    const float top = first->geometry().getBounds().y;
    // The spacing is measured from the panel itself. It stays the same from call to call, because
    // the first parameter row is either put back one spacing below the top or left where it was.
    const float spacing = firstParameter ? firstParameter->geometry().getBounds().y - top : 20.0f;
    CompositeLayer &layer = myLayers[myCurrentLayer];
    char name[kGuiNameSize];
    int rows = 0;
    for (int n = 1; n <= kEffectSlots; ++n) {
        AM_STD::sprintv(name, "*i*CompFX%d", n);
        AM_ViewControl *typeRow = findOrClone(vm, name, "*i*CompFX1");
        if (!typeRow)
            continue;
        placeAtY(typeRow, top + spacing * static_cast<float>(rows++));
        typeRow->setLayerMask(AM_ViewControl::kShownLayer);
        if (auto *editor = dynamic_cast<AM_View_EditMenusBase *>(typeRow))
            editor->bindValue(this, "FX", &layer.fxType[n - 1], kEffectNames[0], kEffectMaximum, 0);
        // The stored type may come from outside the menu's range; the clamped copy keeps the
        // parameter name lookup inside its table.
        const int type = std::clamp(layer.fxType[n - 1], 0, kEffectMaximum);
        const int count = getEffectParameterCount(type);
        for (int k = 1; k <= kEffectParameters; ++k) {
            AM_STD::sprintv(name, "*Label_FX%d_%d", n, k);
            // Label and editor are created for all four parameters, used or not. Unused ones are
            // hidden rather than removed, so a change of type only has to show them again.
            AM_ViewControl *label = findOrClone(vm, name, "*Label_FX1_1");
            AM_STD::sprintv(name, "*i*CompFX%d_P%d", n, k);
            AM_ViewControl *editor = findOrClone(vm, name, "*i*CompFX1_P1");
            const bool used = k <= count;
            // Label and editor share one row, so the count is raised once per pair, and only for
            // used parameters.
            const float y = top + spacing * static_cast<float>(rows);
            for (AM_ViewControl *control : {label, editor}) {
                if (!control)
                    continue;
                control->setLayerMask(used ? AM_ViewControl::kShownLayer : AM_ViewControl::kHiddenLayer);
                if (used)
                    placeAtY(control, y);
            }
            if (!used)
                continue;
            ++rows;
            if (auto *text = dynamic_cast<AM_View_LabelBase *>(label))
                text->setText(kEffectParameterNames[type][k - 1]);
            if (auto *row = dynamic_cast<AM_View_EditMenusBase *>(editor))
                row->bindValue(this, "FXP1", &layer.fxParam[n - 1][k - 1], nullptr, kPercentMaximum, 0);
        }
    }
    if (AM_ViewControl *pane = first->parentControl()) {
        const AM_Rect bounds = pane->geometry().getBounds();
        // From the pane's top to the last row's top, plus 28 for that row and the margin. With six
        // rows, spacing 20, top 100 and the pane at 40, this is 100 + 60 + 28 = 188.
        const float height = static_cast<float>(rows - 1) * spacing + (top - bounds.y) + 28.0f;
        if (bounds.h != height)
            pane->geometry().resizeBy(0, 0, 0, height - bounds.h, false);
        if (pane->isVisible())
            pane->setVisible(true, -1, false);
    }
}
