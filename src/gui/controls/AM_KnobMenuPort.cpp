/*
 * Keeps a knob's optional list parameter in step with the text of its child label: bind takes the
 * range, setValue stores the value and derives the enabled flag from its text, and labelText gives
 * the string that adoptLabel and showInLabel put on the child.
 */
#include "gui/controls/AM_KnobMenuPort.h"

#include "gui/controls/AM_View_Label.h"

#include <cstring>

void AM_KnobMenuPort::bind(AM_View_Interface *inViewInterface, const ParamInfo *inInfo) {
    texts.clear();
    bound = inInfo != nullptr;
    if (!inInfo) {
        enabled = true;
        return;
    }
    // This path leaves enabled as it was; the flag is worked out again by the next setValue.
    takeRange(inViewInterface, *inInfo);
}

void AM_KnobMenuPort::setValue(float inValue) {
    value = inValue;
    const char *text = currentText();
    enabled = !(text && std::strcmp(text, "none") == 0);
}

const char *AM_KnobMenuPort::labelText() const {
    if (!enabled)
        return "...";
    const char *text = currentText();
    return text ? text : "";
}

void AM_KnobMenuPort::adoptLabel(AM_ViewControl *inChild) const {
    auto *label = dynamic_cast<AM_View_Label *>(inChild);
    if (!bound || !label)
        return;
    label->setTextLocked(true);
    label->setText(labelText());
}

void AM_KnobMenuPort::showInLabel(AM_ViewControl *inOwner) const {
    if (!inOwner)
        return;
    if (AM_ViewControl *child = inOwner->firstChildControl()) {
        inOwner->setLabelText(labelText());
        child->invalidate();
    }
}
