#pragma once
// A headless editor that reads and writes real GUI scripts: the rig's manager with the script
// loads left in, a knob with property records of every kind, doubles of the shape and composite
// graphics that record their properties and write their lines, and the root view installed
// through the hooks the control subsystems use. Files go only into a temporary folder.

#include "AM_Files/AM_DataFolder.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_ViewMan.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace scriptrig {

using namespace guirig;

// The rig's manager, but loading scripts for real.
class ScriptViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    void loadScript(int32_t inSetup) override {
        loadedScripts.push_back(inSetup);
        AM_ViewMan::loadScript(inSetup);
    }
    void loadImageFolder(const char *inPath, int32_t inTheme) override {
        imageFolders.push_back({inPath ? inPath : "", inTheme});
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        HeadlessViewMan::receive(inSender, inMessage, inValue, inData);
    }
    struct ImageFolder {
        std::string path;
        int32_t theme;
    };
    std::vector<ImageFolder> imageFolders;
};

// A knob with one property record of each kind, and every PROPERTY line that reached it.
class PropertyKnob : public StubKnob {
  public:
    static inline const char kModes[4][32] = {"Linear", "Log", "Exp", ""};
    PropertyKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : StubKnob(inViewMan, inBounds) {
        setFactory(&PropertyKnob::make);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new PropertyKnob(inViewMan, *inBounds);
    }
    int getProperties(ControlProperty *outRecords) override {
        int n = StubKnob::getProperties(outRecords);
        const auto add = [&](int32_t inKind, const char *inName, const char *inNames, void *inValue,
                             float inMin, float inMax, float inDefault, float inStep) {
            ControlProperty &record = outRecords[n++];
            record = {};
            record.kind = inKind;
            std::strncpy(record.name, inName, sizeof record.name - 1);
            record.valueNames = inNames;
            record.value = inValue;
            record.minimum = inMin;
            record.maximum = inMax;
            record.defaultValue = inDefault;
            record.step = inStep;
        };
        add(kPropertyFloat, "gain", nullptr, &gain, 0, 1, 0.5f, 0.001f);
        add(kPropertyFloat, "size", nullptr, &size, 0, 100, 2, 1);
        add(kPropertyInt, "mode", kModes[0], &mode, 0, 2, 0, 1);
        add(kPropertyInt, "count", nullptr, &count, 0, 10, 3, 1);
        add(kPropertyText, "label", nullptr, label, 0, sizeof label, 0, 0);
        add(kPropertyYesNo, "lit", nullptr, &lit, 0, 1, 1, 1);
        return n;
    }
    void readProperty(const char *inName, int32_t inId, const char *inValue) override {
        seen.push_back({inName ? inName : "", inId, inValue ? inValue : ""});
        StubKnob::readProperty(inName, inId, inValue);
    }
    struct Seen {
        std::string name;
        int32_t id;
        std::string value;
    };
    std::vector<Seen> seen;
    float gain = 0.5f;
    float size = 2.0f;
    int32_t mode = 0;
    int32_t count = 3;
    char label[16] = {};
    bool lit = true;
};

// A shape or composite graphic of a GRAPHIC line: one float property, the properties it was given.
class StubShape : public AM_Graphic {
  public:
    StubShape(AM_ViewMan *inViewMan, int32_t inTheme, const char *inType)
        : AM_Graphic(inViewMan, inTheme), myType(inType) {
        myKind = 2;
    }
    const char *getTypeName() const override { return myType; }
    void draw(AM_Context *, const AM_Rect &, float, float, float, const AM_Colour *,
              const AM_Colour *) override {}
    void setProperty(const char *inName, int inId, const char *inValueText) override {
        properties.push_back(std::string(inName ? inName : "") + "=" + (inValueText ? inValueText : ""));
        AM_Graphic::setProperty(inName, inId, inValueText);
    }
    int getProperties(ControlProperty *outRecords, int inCapacity) override {
        if (inCapacity < 1)
            return 0;
        outRecords[0] = {};
        outRecords[0].kind = kPropertyFloat;
        std::strncpy(outRecords[0].name, "radius", sizeof outRecords[0].name - 1);
        outRecords[0].value = &radius;
        outRecords[0].maximum = 100;
        outRecords[0].defaultValue = 10;
        outRecords[0].step = 0.1f;
        return 1;
    }
    static AM_Graphic *makeCircle(AM_ViewMan *inViewMan, int32_t inTheme) {
        return new StubShape(inViewMan, inTheme, "circ");
    }
    static AM_Graphic *makeComposite(AM_ViewMan *inViewMan, int32_t inTheme) {
        return new StubShape(inViewMan, inTheme, "comp");
    }
    std::vector<std::string> properties;
    float radius = 10.0f;

  private:
    const char *myType;
};

// A display with one port for stepped values.
class PortDisplay : public AM_ViewControl {
  public:
    static inline const PortDescriptor kPorts[] = {{0, "Value", 3, kValueTypes}};
    PortDisplay(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
        setFactory(&PortDisplay::make);
        setup(0, 1, kPorts, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new PortDisplay(inViewMan, *inBounds);
    }
    const char *getTypeName() const override { return "Display"; }
};

inline AM_ViewControl *makeRootView(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
    return new StubRootView(inViewMan, *inBounds);
}

// Installs the stubs, the property knob as "Knob", the two graphic doubles and the root view.
inline void installScriptDoubles() {
    registerStubControls();
    AM_ControlRegistry::installControlFactory("Knob", &PropertyKnob::make, sizeof(PropertyKnob));
    AM_ControlRegistry::installControlFactory("Display", &PortDisplay::make, sizeof(PortDisplay));
    AM_ControlRegistry::installGraphicFactory("circ", &StubShape::makeCircle);
    AM_ControlRegistry::installGraphicFactory("comp", &StubShape::makeComposite);
    AM_ControlRegistry::installRootViewFactory(&makeRootView);
}

// An editor over a fake plug-in "Kestrel2" of maker "t-ka": a root pane of 800 x 600 with a root
// view inside, the registry and built-in colours, and the scripts folder below a temporary folder.
struct ScriptEditor {
    explicit ScriptEditor(const TempFolder &inFolder, FakeViewInterface *inVi = nullptr)
        : vi(inVi ? inVi : &ownVi) {
        installScriptDoubles();
        viewMan = std::make_unique<ScriptViewMan>(vi);
        AM_PluginInfo info{};
        std::strncpy(info.productName, "Kestrel2", sizeof info.productName - 1);
        std::strncpy(info.maker, "t-ka", sizeof info.maker - 1);
        viewMan->setPluginInfo(info);
        viewMan->getRegistry().registerControlTypes();
        rootPane = new StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(rootPane, nullptr);
        rootPane->setVisible(true, -1, false);
        scripts = AM_Platform::fromNativeSeparators(inFolder.file("Scripts")) + "\\";
        inFolder.makeFolder("Scripts");
        viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath, scripts.c_str());
        viewMan->getScripts().clearGUI();
    }
    ~ScriptEditor() {
        viewMan.reset();
        AM_ControlRegistry::clearInstalledGraphicFactories();
    }
    // Parses a text as a script (editable by default).
    void parse(const std::string &inText, int inEditable = 1) {
        viewMan->getScripts().getScriptReader().resetHints(viewMan->getRootPane());
        viewMan->getScripts().parseScript(inText.c_str(), inText.size(), inEditable);
    }
    template <class T = AM_ViewControl> T *find(const char *inName) const {
        return dynamic_cast<T *>(rootPane->findByName(inName));
    }
    AM_ViewControl *rootView() const { return viewMan->getRootView(); }

    FakeViewInterface ownVi;
    FakeViewInterface *vi;
    std::unique_ptr<ScriptViewMan> viewMan;
    StubPane *rootPane = nullptr;
    std::string scripts; // the scripts folder in the product's form, ending with a backslash
};

// The support folder and the library's place inside a temporary folder, for the theme scan and
// the UI-preferences file.
struct SupportFolder {
    explicit SupportFolder(const TempFolder &inFolder)
        : programFiles("KESTREL_PROGRAM_FILES", inFolder.file("ProgramFiles")) {
        inFolder.makeFolder("lib");
        AM_Platform::overrideModulePath(inFolder.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
        path = inFolder.file("ProgramFiles/t-ka/Support");
    }
    ~SupportFolder() {
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    ScopedEnv programFiles;
    std::string path; // native
};

} // namespace scriptrig
