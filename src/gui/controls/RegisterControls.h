#pragma once
// The one registration function of the GUI controls: installs every graphic kind and control type
// of src/gui/controls/ in the view manager's hooks. The editor calls it once, beside
// registerCoreControls() and installViewEffectControls(), before the manager's
// registerControlTypes (a static library drops self-registering objects).

void registerControls();
