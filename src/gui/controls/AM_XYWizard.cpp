// The XY pad's wizard: four ready-made assignments of the pad's two metas (meta 2n - 1 follows
// pad n's X axis, meta 2n its Y axis) to the filters' or envelopes' parameters of the full product.
// Each target slot of a meta is the triple "MT" (target id), "ML" and "MR" (offsets at the two ends)
// of the core module. The rows are planned first and written only when the plan is complete, so a
// refused choice changes nothing in the engine.

#include "gui/AM_GuiMessages.h"
#include "gui/controls/AM_View_XY.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/ControlMenuCodes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kXYWizardSlots = 8;
constexpr int kMetas = 8;

struct WizardRow {
    int axis; // 0 X, 1 Y
    const char *modulePrefix;
    const char *key;
    float first, second; // offsets at the two ends, percent of the target's range
};

struct WizardPreset {
    const char *menuText;
    const char *shortLabel;
    const char *longLabel;
    const char *modulePrefix;
    WizardRow x, y;
};

// Each preset alternates an X and a Y row for modules 1 to 4.
const WizardPreset kPresets[4] = {
    {"Filters",
     "Filters",
     "Cutoff & Resonance",
     "VCF",
     {0, "VCF", "Res", 50, -100},
     {1, "VCF", "Cut", 50, -50}},
    {"FilterMod",
     "FilterMod",
     "Filter Modulation",
     "VCF",
     {0, "VCF", "FM1", 25, -50},
     {1, "VCF", "FM2", 25, -25}},
    {"EnvSpeed",
     "EnvSpeed",
     "Envelope Decay & Release Times",
     "ENV",
     {0, "ENV", "Dec", 50, -50},
     {1, "ENV", "Rel", 50, -25}},
    {"EnvDyn",
     "EnvDyn",
     "Envelope Velocity & Sustain",
     "ENV",
     {0, "ENV", "Vel", 50, -50},
     {1, "ENV", "Sus", 50, -50}},
};

struct Assignment {
    const ParamInfo *target, *mt, *ml, *mr;
    float first, second;
};

const ParamInfo *slotParameter(AM_View_Interface *inVi, const char *inKind, int inMeta, int inSlot) {
    char key[16];
    AM_STD::sprintv(key, "%s%d%d", inKind, inMeta, inSlot);
    return inVi->findParameter("PCore", key);
}

float currentValue(AM_View_Interface *inVi, int inId) {
    return AM_floatAt(inVi->getParameterValue(inId));
}

// setParameter followed by parameterChanged, as every wizard assignment is made.
void assign(AM_View_Interface *inVi, const ParamInfo *inInfo, float inValue) {
    inVi->setParameter(inInfo->id, &inValue);
    inVi->parameterChanged(inInfo->id, inVi->getParameterValue(inInfo->id));
}

// A label text into a text parameter (its whole block, zero-padded).
void assignText(AM_View_Interface *inVi, const ParamInfo *inInfo, const char *inText) {
    if (!inInfo || paramValueType(*inInfo) != k_complex || !(inInfo->maxValue >= 1.0f) ||
        inInfo->maxValue > 65536.0f)
        return;
    std::vector<char> block(static_cast<size_t>(inInfo->maxValue) + 1, '\0');
    AM_STD::copyCut(block.data(), static_cast<int>(block.size()), inText);
    inVi->setParameter(inInfo->id, block.data());
    inVi->parameterChanged(inInfo->id, inVi->getParameterValue(inInfo->id));
}

} // namespace

bool AM_View_XY::isFullProduct() const {
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return false;
    AM_PluginInfo info{};
    vi->getPluginInfo(&info);
    return std::strncmp(info.productName, "Kestrel2", sizeof info.productName) == 0;
}

void AM_View_XY::addWizardMenuItems(int inSubMenu) {
    if (!myViewMan || !isFullProduct())
        return;
    myViewMan->getMenus().addSeparator(inSubMenu);
    for (int i = 0; i < 4; ++i)
        myViewMan->getMenus().addItem(inSubMenu, AM_Menu::ownCode(kFirstWizard + i), kPresets[i].menuText, 0,
                                      0, nullptr);
}

bool AM_View_XY::runWizard(int inCode) {
    AM_View_Interface *vi = viewInterface();
    if (!vi || !isFullProduct() || inCode < kFirstWizard || inCode > kLastWizard) {
        AM_STD::debugLog("NO WIZARD SELECTED\n");
        return false;
    }
    const WizardPreset &preset = kPresets[inCode - kFirstWizard];
    std::vector<Assignment> plan;
    int used[2] = {0, 0};
    for (int k = 1; k <= 4; ++k) {
        for (const WizardRow *row : {&preset.x, &preset.y}) {
            char module[16];
            AM_STD::sprintv(module, "%s%d", row->modulePrefix, k);
            if (!vi->isModuleInUse(module)) {
                AM_STD::debugLog("XY Wizard: Module inactive: %s\n", module);
                continue;
            }
            const ParamInfo *target = vi->findParameter(module, row->key);
            if (!target) {
                AM_STD::debugLog("XY Wizard can't find parameter %s:%s\n", module, row->key);
                continue;
            }
            const int meta = row->axis == 0 ? 2 * myPad - 1 : 2 * myPad;
            if (meta < 1 || meta > kMetas) {
                AM_STD::debugLog("XY Wizard: Meta out of range...\n");
                return false;
            }
            const int slot = ++used[row->axis];
            const ParamInfo *mt = slot <= kXYWizardSlots ? slotParameter(vi, "MT", meta, slot) : nullptr;
            const ParamInfo *ml = slot <= kXYWizardSlots ? slotParameter(vi, "ML", meta, slot) : nullptr;
            const ParamInfo *mr = slot <= kXYWizardSlots ? slotParameter(vi, "MR", meta, slot) : nullptr;
            if (!mt || !ml || !mr) {
                AM_STD::debugLog("XY Wizard: Can't find meta parameters...\n");
                return false;
            }
            plan.push_back({target, mt, ml, mr, row->first, row->second});
        }
    }

    for (const Assignment &a : plan) {
        AM_STD::debugLog("XY Setup: %s - %s - %s -> %s\n", a.mt->longName, a.ml->longName, a.mr->longName,
                         a.target->longName);
        AM_STD::debugLog("setting %s to %f -> %s\n", a.mt->longName, static_cast<double>(a.target->id),
                         a.target->longName);
        // The target first: the manager gives the offsets the target's span when it changes.
        assign(vi, a.mt, static_cast<float>(a.target->id));
        const float c = currentValue(vi, a.target->id), lo = a.target->minValue, hi = a.target->maxValue;
        const float range = hi - lo;
        assign(vi, a.ml, std::min(std::max(c + range * a.first * 0.01f, lo), hi) - c);
        assign(vi, a.mr, std::min(std::max(c + range * a.second * 0.01f, lo), hi) - c);
    }
    if (used[0] == 0 || used[1] == 0)
        return true;

    char key[16];
    AM_STD::sprintv(key, "XY%dL", myPad);
    assignText(vi, vi->findParameter("KMas", key), preset.shortLabel);
    AM_STD::sprintv(key, "XY%dT", myPad);
    assignText(vi, vi->findParameter("KMas", key), preset.longLabel);
    for (int axis = 0; axis < 2; ++axis) {
        const int meta = axis == 0 ? 2 * myPad - 1 : 2 * myPad;
        for (int slot = used[axis] + 1; slot <= kXYWizardSlots; ++slot) {
            const ParamInfo *mt = slotParameter(vi, "MT", meta, slot);
            if (!mt) {
                AM_STD::debugLog(axis == 0 ? "XY Wizard: Can't find X meta parameters for clearing...\n"
                                           : "XY Wizard: Can't find Y meta parameters for clearing...\n");
                return true;
            }
            assign(vi, mt, -1.0f);
        }
    }
    return true;
}
