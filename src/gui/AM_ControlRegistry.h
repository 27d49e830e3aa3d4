#pragma once
// The registry of the control types a GUI script names, with the process-wide factories the
// control subsystems install (control types, graphic kinds of GRAPHIC lines, the root view), and
// the default layout of a module's controls. Installing is explicit, one registration function per
// subsystem, never by self-registering objects, which a static library drops. Editor thread only.

#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_GuiPart.h"
#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class AM_Colour;
class AM_Graphic;
class AM_ValueToStringObject;
class AM_ViewMan;

// One registered control type.
struct AM_ControlTypeInfo {
    char name[kControlTypeNameSize]; // the script's type name
    float defaultWidth;
    float defaultHeight;
    int32_t labelOptions; // bits 8..13: the anchor code of a new control's label
    AM_ControlFactory factory;
    AM_ControlTypeInfo *next;
    int32_t objectSize;
};

// Makes a graphic of a GRAPHIC line's type ("circ", "comp", ...) for the theme; unnamed.
using AM_GraphicFactory = AM_Graphic *(*)(AM_ViewMan *inViewMan, int32_t inTheme);

class AM_ControlRegistry : AM_PartOf<AM_ViewMan> {
  public:
    using AM_PartOf<AM_ViewMan>::AM_PartOf;

    // Process-wide; a later install of the same name replaces the row.
    static void installControlType(const AM_ControlTypeRow &inRow);
    // Each row in turn, as a subsystem lists its types.
    static void installControlTypes(std::initializer_list<const AM_ControlTypeRow *> inRows);
    // Replaces only the factory and object size of the type (a double in a test, or none).
    static void installControlFactory(const char *inTypeName, AM_ControlFactory inFactory,
                                      int32_t inObjectSize);
    static void clearInstalledFactories();
    // The type's instance counter (process-wide, editor thread): the number for a new control's
    // name, counting from 0, and the restart.
    static int nextInstanceNumber(const AM_ControlTypeRow &inRow);
    static void resetInstanceNumbers(const AM_ControlTypeRow &inRow);
    // Names a new control of the type "<inPrefix> <n>" with the type's next number, counted from
    // inFirst, and gives it the type (its name and factory).
    static void nameNewControl(AM_ViewControl &ioControl, const AM_ControlTypeRow &inRow,
                               const char *inPrefix, int inFirst = 0);
    static void installGraphicFactory(const char *inTypeName, AM_GraphicFactory inFactory);
    static AM_GraphicFactory findGraphicFactory(const char *inTypeName);
    static void installRootViewFactory(AM_ControlFactory inFactory);
    static AM_ControlFactory getRootViewFactory();
    static void clearInstalledGraphicFactories();

    void registerControlType(const AM_ControlTypeInfo &inInfo, int32_t inObjectSize);
    const AM_ControlTypeInfo *getControlTypes() const {
        return myTypes.empty() ? nullptr : myTypes.front().get();
    }
    int32_t getControlObjectSize(AM_ControlFactory inFactory) const;
    // The built-in colours, the control types in their fixed order and the formatter "generic".
    void registerControlTypes();
    // A new control of the type (default size at the origin without bounds); null for a type
    // that is not registered or has no factory. Not placed in the tree.
    AM_ViewControl *createControl(const char *inTypeName, const AM_Rect *inBounds);
    void clear() { myTypes.clear(); }

    // Fills the pane with a knob or display per parameter of the module.
    void buildDefaultGUI(AM_ViewControl *inPane, int32_t inModuleIndex);
    // The default layout of a module's controls, shared by buildDefaultGUI and the product's script
    // generator: a "Display" per stepped parameter and a "Knob" per continuous or XY one (hidden
    // ones skipped), each bound on port 0, from (12, inTop) in rows that wrap at the pane's width
    // less 12, 12 pixels apart and rows 24 apart; the first of a type gets the type's label, the
    // later ones are clones. outMade (when given) receives the controls in order. Answers the
    // bottom of the last row, inTop when nothing was placed.
    float layoutModuleControls(AM_ViewControl *inPane, int32_t inModuleIndex, float inTop,
                               std::vector<AM_ViewControl *> *outMade);

    // The colours, graphics and value formatters the scripts name, each a list in the view host.
    void addGraphic(AM_Graphic *inGraphic);
    void addColour(AM_Colour *inColour);
    void addValueToString(AM_ValueToStringObject *inFormatter);
    // Null name: the first colour.
    AM_Colour *findColour(const char *inName);
    // By name only (null for a null name).
    AM_Colour *findColourNamed(const char *inName) { return inName ? findColour(inName) : nullptr; }
    AM_ValueToStringObject *findValueToString(const char *inName);
    AM_Graphic *findGraphicInTheme(const char *inName, int32_t inTheme);
    // In the current theme first, then in theme 0.
    AM_Graphic *findGraphic(const char *inName);
    AM_Graphic *getGraphics() const { return myGraphics; }
    AM_Colour *getColours() const { return myColours; }
    // The graphics' value (the editor's LED).
    void setLEDValue(float inValue);
    int getGraphicPathCount() const { return 7; }
    const char *getGraphicPathName(int inIndex) const;
    int findGraphicPath(const char *inName) const;
    void deleteResources();

  private:
    AM_Graphic *myGraphics = nullptr;
    AM_Colour *myColours = nullptr;
    AM_ValueToStringObject *myValueToStrings = nullptr;
    std::vector<std::unique_ptr<AM_ControlTypeInfo>> myTypes;
};
