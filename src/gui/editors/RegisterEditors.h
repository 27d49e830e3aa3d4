#pragma once
// The one registration function of the GUI editors (wavetable, envelope and step editors, equaliser
// views, preset views, designer fields): installs every control type of src/gui/editors/ in the
// view manager's hooks. The editor calls it once, beside registerControls(), before the manager's
// registerControlTypes (a static library drops self-registering objects).

void registerEditors();
