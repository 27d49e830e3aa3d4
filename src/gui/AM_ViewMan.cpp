#include "gui/AM_ViewMan.h"

#include "gui/AM_ValueToStringObject.h"

AM_ViewMan::AM_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor)
    : AM_Object(Unhosted{}), myViewInterface(inViewInterface), myHostData(inHostData), myEditor(inEditor) {
    typeFlags = AM_Type_GuiManager;
    myViewHost = std::make_unique<AM_ObjectHost>(3072);
    myViewHost->setName("ViewHost");
    setHost(myViewHost.get());
}

AM_ViewMan::~AM_ViewMan() {
    delete myValueToStrings;
    if (myViewHost)
        myViewHost->removeObject(this);
    myViewHost.reset();
}

void AM_ViewMan::addToList(AM_GuiObject *&ioHead, AM_GuiObject *inObject) {
    if (!inObject)
        return;
    inObject->setHost(myViewHost.get());
    if (!ioHead)
        ioHead = inObject;
    else
        ioHead->appendSibling(inObject);
}

void AM_ViewMan::addValueToString(AM_ValueToStringObject *inFormatter) {
    addToList(myValueToStrings, inFormatter);
}

AM_ValueToStringObject *AM_ViewMan::findValueToString(const char *inName) {
    if (!myValueToStrings)
        return nullptr;
    return dynamic_cast<AM_ValueToStringObject *>(myValueToStrings->findByName(inName));
}
