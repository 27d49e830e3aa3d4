#include "gui/editors/RegisterEditors.h"

#include "gui/AM_ViewMan.h"

void registerEditors() {
    // Each editor adds its installControlFactory line here.
}
