#pragma once
// Installs every GUI control, graphic kind and editor type in the view manager's process-wide
// hooks. A static library drops self-registering objects, so each editor (the
// VST 2.4 window, the VST 3 view, the tools) calls this before its manager's initGUI.

void registerGuiTypes();

// Tests: a function run after every registration, so a test's doubles stay in place of the real
// types an opening editor installs (null: none).
using AM_GuiTypesOverride = void (*)();
void setGuiTypesOverride(AM_GuiTypesOverride inOverride);
