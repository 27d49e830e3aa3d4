#pragma once
// The controls and graphic kinds the GUI core builds itself: the composite view ("CompositeView"),
// the control tree view ("TreeGraph") and the composite graphic ("comp"). Called once, like every
// control subsystem's registration, before the manager's registerControlTypes.

void registerCoreControls();
