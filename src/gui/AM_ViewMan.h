#pragma once
// The GUI manager of one open editor: owns the control tree, the lists of graphics, colours and
// value formatters, and the object host "ViewHost" every GUI object of the editor joins.

#include "foundation/AM_Object.h"
#include "gui/AM_GuiObject.h"

#include <cstdint>
#include <memory>

class AM_View_Interface;
class AM_ValueToStringObject;

class AM_ViewMan : public AM_Object {
  public:
    AM_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor);
    ~AM_ViewMan() override;

    const char *getName() const override { return "ViewMan"; }

    // The next GUI object instance number (counts up from 0).
    virtual int32_t nextObjectInstance() { return myObjectCounter++; }

    virtual void addValueToString(AM_ValueToStringObject *inFormatter);
    virtual AM_ValueToStringObject *findValueToString(const char *inName);

    AM_ObjectHost *getViewHost() const { return myViewHost.get(); }
    AM_View_Interface *getViewInterface() const { return myViewInterface; }

  protected:
    // Registers the object with the view host and links it at the end of the list.
    void addToList(AM_GuiObject *&ioHead, AM_GuiObject *inObject);

    AM_View_Interface *myViewInterface = nullptr;
    void *myHostData = nullptr;
    void *myEditor = nullptr;
    AM_GuiObject *myValueToStrings = nullptr;
    std::unique_ptr<AM_ObjectHost> myViewHost;
    int32_t myObjectCounter = 0;
};
