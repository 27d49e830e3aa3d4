#include "editor/AM_GuiRegistration.h"

#include <mutex>

#include "gui/controls/RegisterControls.h"
#include "gui/editors/RegisterEditors.h"
#include "gui/views/AM_CoreControls.h"
#include "gui/views/AM_View_Filters.h"

namespace {
AM_GuiTypesOverride theOverride = nullptr;
}

void setGuiTypesOverride(AM_GuiTypesOverride inOverride) {
    theOverride = inOverride;
}

void registerGuiTypes() {
    // Installing again only overwrites by name, so every open installs (a test that cleared the
    // hooks gets them back); the lock covers two instances opening editors from two host threads.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    registerCoreControls();
    installViewEffectControls();
    registerControls();
    registerEditors();
    if (theOverride)
        theOverride();
}
