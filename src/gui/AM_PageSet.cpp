/*
 * Switches pages and keeps the GUI scale, its inverse and the view offset in step with the drawing
 * context and the window. A page change goes out to the controls as broadcasts, the old page
 * first. applyStoredScale takes the scale from the patch and has to run before fitToWindow, which
 * multiplies the window size by it; a later change goes through applyScale, which also resizes the
 * window and repaints.
 */
#include "gui/AM_PageSet.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <cstring>

namespace {

// "GScale" -3 .. 3.
constexpr float kGuiScales[7] = {0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 1.5f, 2.0f, 2.5f};

} // namespace

void AM_PageSet::showPage(const char *inName) {
    if (!inName)
        return;
    char name[32];
    // The name is cut to the 31 characters the stored page can hold, so an overlong name still
    // compares equal when it is selected again; the local copy also allows inName to be the
    // pointer from getCurrentPage.
    AM_STD::copyCut(name, sizeof name, inName);
    if (std::strncmp(name, myCurrentPage, sizeof myCurrentPage) == 0) {
        myOwner.broadcastToControls(AM_Message_PageSelected, 1, myCurrentPage);
        return;
    }
    if (myCurrentPage[0])
        myOwner.broadcastToControls(AM_Message_PageSelected, 0, myCurrentPage);
    AM_STD::copyCut(myCurrentPage, sizeof myCurrentPage, name);
    myOwner.broadcastToControls(AM_Message_PageSelected, 1, myCurrentPage);
}

void AM_PageSet::applyScale(float inScale) {
    if (!(inScale > 0.0f))
        return; // a scale of 0 (or NaN) has no inverse
    myGUIScale = inScale;
    myInverseGUIScale = 1.0f / inScale;
    AM_ViewControl *rootPane = myOwner.getRootPane();
    if (!rootPane)
        return;
    const AM_Rect bounds = rootPane->geometry().getBounds();
    // Drops the fraction before scaling and again after: a pane 601.7 wide at 1.5 gives 601 * 1.5
    // = 901.5, so 901.
    const int width = static_cast<int>(static_cast<float>(static_cast<int>(bounds.w)) * inScale);
    const int height = static_cast<int>(static_cast<float>(static_cast<int>(bounds.h)) * inScale);
    if (AM_Context *context = myOwner.getContext())
        context->setScale(inScale, width, height);
    if (AM_View_Interface *viewInterface = myOwner.getViewInterface())
        viewInterface->resizeWindow(width, height);
    myOwner.getPaint().paintAll();
}

void AM_PageSet::setViewOffset(float inX, float inY) {
    if (AM_ViewControl *rootPane = myOwner.getRootPane()) {
        const AM_Rect bounds = rootPane->geometry().getBounds();
        // With inX 10 and a pane at x 4 the offset is 6, while the context below gets the plain
        // 10.
        myViewOffset[0] = inX - bounds.x;
        myViewOffset[1] = inY - bounds.y;
    }
    if (AM_Context *context = myOwner.getContext())
        context->setOffset(inX, inY);
}

float AM_PageSet::guiScaleOf(int inIndex) {
    return kGuiScales[inIndex < 0 ? 0 : inIndex > 6 ? 6 : inIndex];
}

void AM_PageSet::applyStoredScale() {
    AM_View_Interface *viewInterface = myOwner.getViewInterface();
    const ParamInfo *info = viewInterface ? viewInterface->findParameter("PCore", "GScale") : nullptr;
    const void *value = info ? viewInterface->getParameterValue(info->id) : nullptr;
    if (!value) {
        AM_STD::debugLog("NO GUIScale on init");
        return;
    }
    float stored = 0;
    std::memcpy(&stored, value, sizeof stored);
    if (stored == 0) {
        AM_STD::debugLog("NO INITIAL SCALE");
        return;
    }
    // The stored -3..3 becomes a table index: -3 gives 0 (scale 0.5), 1 gives 4 (1.5); -5 gives -2
    // and is held at 0.
    int index = static_cast<int>(stored + 3.0f);
    index = index < 0 ? 0 : index > 6 ? 6 : index;
    myGUIScale = kGuiScales[index];
    myInverseGUIScale = 1.0f / myGUIScale;
    AM_STD::debugLog("GUIScale on init %d -> %.6f", index, myGUIScale);
    if (AM_Context *context = myOwner.getContext())
        context->setScale(myGUIScale, 0, 0);
}

void AM_PageSet::fitToWindow(AM_Rect &ioWindow) {
    AM_RootViewBase *rootView = myOwner.getRootView();
    AM_ViewControl *rootPane = myOwner.getRootPane();
    AM_ViewControl *top = rootView ? rootView->firstChildControl() : nullptr;
    if (!top || !rootPane) {
        AM_STD::debugLog("the script made no control: nothing to fit, the window keeps its size");
        return;
    }
    AM_EditorOptions &options = myOwner.getOptions();
    const bool history = options.isConstructionHistoryOn();
    options.setConstructionHistory(false);
    AM_Rect total{};
    top->geometry().getTotalBounds(total, false);
    // A design at 20, 30 of 600 by 400 for a window at 0, 0 moves by -20, -30; root view and root
    // pane are brought to 600 by 400, and at scale 1.5 the window becomes 900 by 600.
    top->geometry().moveBy(ioWindow.x - total.x, ioWindow.y - total.y, false, false);
    for (AM_ViewControl *control : {static_cast<AM_ViewControl *>(rootView), rootPane}) {
        const AM_Rect bounds = control->geometry().getBounds();
        control->geometry().resizeBy(0, 0, total.w - bounds.w, total.h - bounds.h, false);
    }
    options.setConstructionHistory(history);
    ioWindow.w = total.w * myGUIScale;
    ioWindow.h = total.h * myGUIScale;
    myOwner.getPaint().clearDirty();
    rootPane->setVisible(true, -1, true);
}
