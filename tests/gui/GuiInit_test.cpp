// Opening the editor: the GUI scale from the patch, the edit root pane, the main script fitted to
// the window (or left editable for the GUI editor), the UI preferences of the plug-in's first
// editor, and the whole window painted on the software context.

#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace guiinittest {

using namespace scriptrig;

namespace {

// Opens editors on test doubles through initGUI and checks what opening leaves behind: the scale,
// the bounds of the controls, the window rectangle, the preference reads and the pixels. The
// fixture's make wires a fake view interface, a view manager and the plug-in info together but
// stops short of initGUI, so a test can write its scripts and lend a drawing context first. The
// window rectangle passed to initGUI is both input and output. The lookup by name gives null for a
// missing name and for an object that is not a control.
AM_ViewControl *find(AM_ViewMan &inViewMan, const char *inName) {
    return dynamic_cast<AM_ViewControl *>(inViewMan.getRootPane()->findByName(inName));
}

// A knob that fills its bounds, so the window's pixels show where the fit put it.
class FilledKnob : public StubKnob {
  public:
    using StubKnob::StubKnob;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new FilledKnob(inViewMan, *inBounds);
    }
    void draw(AM_Context *inContext) override {
        inContext->setColourPacked(0xd08020ff);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
};

// A pane that fills its bounds with a colour of its name, then paints its children.
class FilledPane : public StubPane {
  public:
    using StubPane::StubPane;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new FilledPane(inViewMan, *inBounds);
    }
    // The fill has to come before the base class draws the children, or it would cover them.
    void draw(AM_Context *inContext) override {
        const char *name = getName();
        inContext->setColourPacked(std::strcmp(name, "Top") == 0 ? 0x203040ff : 0x406080ff);
        inContext->fillRectBlended(myGeometry.getBounds());
        StubPane::draw(inContext);
    }
};

// The script manager, counting the reads of the UI preferences.
class OpeningViewMan : public ScriptViewMan {
  public:
    using ScriptViewMan::ScriptViewMan;
    // Counts and then still loads, because the preferences test also looks at the values that were
    // read.
    void loadDefaults() override {
        ++preferenceLoads;
        ScriptViewMan::loadDefaults();
    }
    int preferenceLoads = 0;
};

// The data folder of one plug-in in a temporary folder: its scripts folder and support folder.
class GuiOpening : public ::testing::Test {
  protected:
    void SetUp() override { installScriptDoubles(); }
    void TearDown() override { AM_ControlRegistry::clearInstalledGraphicFactories(); }

    // Members are destroyed in reverse order, so the view manager goes while the interface it was
    // built on still exists.
    struct Editor {
        FakeViewInterface vi;
        std::unique_ptr<OpeningViewMan> viewMan;
    };
    // The product name picks the script, so "KRev" opens KRev.txt. inGScale is the patch's scale
    // step from -3 to 3, not a factor.
    std::unique_ptr<Editor> make(const char *inPlugin = "Kestrel2", bool inEditorFlag = false,
                                 float inGScale = 0) {
        auto editor = std::make_unique<Editor>();
        editor->vi.engineSet(editor->vi.idOf("PCore", "GScale"), inGScale);
        editor->viewMan = std::make_unique<OpeningViewMan>(&editor->vi);
        editor->vi.setViewMan(editor->viewMan.get());
        // The zeroed struct and the "size minus one" copies together guarantee that each name ends
        // in a zero.
        AM_PluginInfo info{};
        std::strncpy(info.productName, inPlugin, sizeof info.productName - 1);
        // Stays the same for every plug-in made here, so two plug-ins differ by product name
        // alone.
        std::strncpy(info.componentName, "Kestrel2", sizeof info.componentName - 1);
        std::strncpy(info.maker, "t-ka", sizeof info.maker - 1);
        info.hasEditor = inEditorFlag ? 1 : 0;
        editor->viewMan->setPluginInfo(info);
        editor->viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath, scripts.c_str());
        return editor;
    }
    void writeScript(const std::string &inName, const std::string &inText) {
        folder.write("Scripts/" + inName, inText);
    }

    // Must stay the first member: the support folder and the scripts path are initialised from it.
    TempFolder folder;
    SupportFolder support{folder};
    std::string scripts = AM_Platform::fromNativeSeparators(folder.file("Scripts")) + "\\";
    LogCapture log;
};

// Bounds are x, y, width and height relative to the parent. Cut therefore starts at x 40 + 100 +
// 20 = 160 in the editor before any fit.
const char kMainScript[] = "CONTROL type='Pane' name='Top' bounds='40 30 600 400' parent='root'\n"
                           "CONTROL type='Pane' name='Inner' bounds='100 50 200 150' parent='Top'\n"
                           "CONTROL type='Knob' name='Cut' bounds='20 20 28 28' parent='Inner'\n"
                           "CONTROL type='Knob' name='Res' bounds='500 300 40 40' parent='Top'\n";

} // namespace

// The logged index is the patch step plus 3, so -3 gives 0 and 3 gives 6. Step 0 is the exception:
// it logs that there is no initial scale and leaves 1.0.
TEST_F(GuiOpening, TheScaleComesFromThePatch) {
    writeScript("Kestrel2.txt", kMainScript);
    const struct {
        float gScale;
        float scale;
        const char *logged;
    } cases[] = {
        {-3, 0.5f, "GUIScale on init 0 -> 0.500000"},  {-2, 2.0f / 3.0f, "GUIScale on init 1 -> 0.666667"},
        {-1, 0.75f, "GUIScale on init 2 -> 0.750000"}, {0, 1.0f, "NO INITIAL SCALE"},
        {1, 1.5f, "GUIScale on init 4 -> 1.500000"},   {2, 2.0f, "GUIScale on init 5 -> 2.000000"},
        {3, 2.5f, "GUIScale on init 6 -> 2.500000"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.gScale);
        auto editor = make("Kestrel2", false, test.gScale);
        SoftwareContext context(16, 16);
        editor->viewMan->context = &context;
        // No case yields this size (the smallest width is 600 * 0.5 = 300), so a window that was
        // left alone fails the check.
        AM_Rect window{0, 0, 100, 100};
        editor->viewMan->initGUI(window);
        EXPECT_EQ(editor->viewMan->getPages().getGUIScale(), test.scale);
        EXPECT_FLOAT_EQ(editor->viewMan->getPages().getInverseGUIScale(), 1.0f / test.scale);
        EXPECT_EQ(context.getScale(), test.scale);
        EXPECT_TRUE(log.contains(test.logged));
        EXPECT_FLOAT_EQ(window.w, 600 * test.scale);
        // The context is destroyed before the editor at the end of each pass, so the manager must
        // let go of it here.
        editor->viewMan->context = nullptr;
    }
}

// Step 1 means a scale of 1.5. The window keeps its origin and grows to the size of Top.
TEST_F(GuiOpening, TheMainScriptIsFittedToTheWindow) {
    writeScript("Kestrel2.txt", kMainScript);
    auto editor = make("Kestrel2", false, 1);
    AM_Rect window{12, 8, 300, 200};
    editor->viewMan->initGUI(window);
    OpeningViewMan &viewMan = *editor->viewMan;
    AM_ViewControl *top = find(viewMan, "Top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->geometry().getBounds().x, 12);
    EXPECT_EQ(top->geometry().getBounds().y, 8);
    // Children move with Top: it shifts by 12 - 40 = -28, which takes Cut from 160 to 132.
    EXPECT_EQ(find(viewMan, "Cut")->geometry().getBounds().x, 12 + 100 + 20);
    EXPECT_EQ(window.x, 12);
    EXPECT_EQ(window.y, 8);
    // The window is in pixels, 600 * 1.5 by 400 * 1.5, while the panes checked below stay in
    // editor units at 600 by 400.
    EXPECT_EQ(window.w, 900);
    EXPECT_EQ(window.h, 600);
    EXPECT_EQ(viewMan.getRootPane()->geometry().getBounds().w, 600);
    EXPECT_EQ(viewMan.getRootPane()->geometry().getBounds().h, 400);
    EXPECT_EQ(viewMan.getRootView()->geometry().getBounds().w, 600);
    EXPECT_STREQ(viewMan.getRootPane()->getName(), "editRootControl");
    EXPECT_FALSE(viewMan.getScripts().getLoadEditable());
    EXPECT_TRUE(viewMan.getPaint().areMarksRequested());
    // The patch presets' list exists and its folder was set again for the preset views.
    EXPECT_NE(editor->vi.getModulePresetList("Presets"), nullptr);
}

// With the editor flag set there is no fit: neither the 600 wide script nor the 1.5 scale changes
// the 300 by 200 window.
TEST_F(GuiOpening, TheGuiEditorLoadsTheScriptEditableAndKeepsTheWindow) {
    writeScript("Kestrel2.txt", kMainScript);
    writeScript("EditorSetup.txt",
                "CONTROL type='Pane' name='Tools' bounds='0 0 50 50' parent='editRootControl'\n");
    auto editor = make("Kestrel2", true, 1);
    AM_Rect window{0, 0, 300, 200};
    editor->viewMan->initGUI(window);
    OpeningViewMan &viewMan = *editor->viewMan;
    EXPECT_TRUE(viewMan.getScripts().getLoadEditable());
    EXPECT_TRUE(viewMan.isEditMode());
    EXPECT_EQ(window.w, 300);
    EXPECT_EQ(window.h, 200);
    // The scripts path already ends in a backslash, so the expected path has both separators in a
    // row.
    EXPECT_EQ(std::string(viewMan.getPaths().getPath(AM_EditorPaths::kSetupScriptPath)),
              scripts + "/EditorSetup.txt");
    AM_ViewControl *tools = find(viewMan, "Tools");
    ASSERT_NE(tools, nullptr);
    EXPECT_FALSE(tools->isVisible());
    AM_ViewControl *top = find(viewMan, "Top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->geometry().getBounds().x, 40); // not moved
}

// A file with text but no controls differs from a file of zero length: the first leaves the window
// alone, the second brings up a message with a size of its own.
TEST_F(GuiOpening, AScriptWithoutControlsKeepsTheWindowAndAnEmptyOneShowsTheFallback) {
    writeScript("Kestrel2.txt", "// nothing but a comment\n");
    auto quiet = make();
    AM_Rect window{5, 5, 320, 240};
    quiet->viewMan->initGUI(window);
    EXPECT_EQ(window.w, 320);
    EXPECT_EQ(window.h, 240);
    EXPECT_TRUE(log.contains("nothing to fit"));
    // Closes the first editor so that the next opening does not happen beside it.
    quiet.reset();

    writeScript("Kestrel2.txt", "");
    auto empty = make();
    AM_Rect fallback{0, 0, 100, 100};
    empty->viewMan->initGUI(fallback);
    auto *message = dynamic_cast<StubLabel *>(find(*empty->viewMan, "Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text, "Installation Issue: GUI Script empty");
    EXPECT_EQ(fallback.w, 600);
    EXPECT_EQ(fallback.h, 400);
}

TEST_F(GuiOpening, ThePreferencesAreReadByThePluginsFirstEditorOnly) {
    writeScript("Kestrel2.txt", kMainScript);
    writeScript("KRev.txt", kMainScript);
    auto first = make("Kestrel2");
    AM_Rect window{0, 0, 100, 100};
    first->viewMan->initGUI(window);
    EXPECT_EQ(first->viewMan->preferenceLoads, 1);

    // The first editor is still open here, which is what makes this one the second of its plug-in.
    auto second = make("Kestrel2");
    second->viewMan->initGUI(window);
    EXPECT_EQ(second->viewMan->preferenceLoads, 0);

    // Another plug-in's first editor reads its own, although other editors are open.
    folder.write("ProgramFiles/t-ka/Support/com.t-ka.KRev.UIprefs.txt",
                 "V_PROPERTY name='Preference' id='1' value='Wire In:Wire Style:2'\n");
    auto other = make("KRev");
    other->viewMan->initGUI(window);
    EXPECT_EQ(other->viewMan->preferenceLoads, 1);
    const char *style = other->viewMan->getPrefs().get("Wire In", "Wire Style", 1);
    ASSERT_NE(style, nullptr);
    EXPECT_STREQ(style, "2");
    // Its last editor closing writes them back, not a nearly empty list.
    other.reset();
    EXPECT_NE(folder.read("ProgramFiles/t-ka/Support/com.t-ka.KRev.UIprefs.txt").find("Wire Style"),
              std::string::npos);
}

TEST_F(GuiOpening, TheOpenedWindowPaintsTheFittedScript) {
    // These replace the plain stubs under the same type names, so the unchanged script now creates
    // controls that leave visible pixels.
    AM_ControlRegistry::installControlFactory("Pane", &FilledPane::make, sizeof(FilledPane));
    AM_ControlRegistry::installControlFactory("Knob", &FilledKnob::make, sizeof(FilledKnob));
    writeScript("Kestrel2.txt", kMainScript);
    folder.write("ProgramFiles/t-ka/Support/Themes/Dark/Scripts/Kestrel2.txt", kMainScript);
    // A wrong fit shows as an offset, a wrong scale as a resized picture.
    for (const auto &[gScale, golden] :
         {std::pair{0.0f, "opened_editor"}, std::pair{1.0f, "opened_editor_1_5"}}) {
        SCOPED_TRACE(golden);
        auto editor = make("Kestrel2", false, gScale);
        SoftwareContext context(1, 1); // draws editor units at its scale
        editor->viewMan->context = &context;
        AM_Rect window{0, 0, 320, 240};
        editor->viewMan->initGUI(window);
        ASSERT_EQ(editor->viewMan->getScripts().getScriptCount(), 1); // the theme was found
        // The picture size is known only after the fit: 600 by 400 for the first case, 900 by 600
        // for the second.
        context.setSize(static_cast<int>(window.w), static_cast<int>(window.h));
        // Marks the whole window; the timer tick that follows does the painting, so both calls are
        // needed before the comparison.
        editor->viewMan->invalidate(nullptr);
        editor->viewMan->handleTimer();
        EXPECT_TRUE(matchesGolden(golden, context));
        editor->viewMan->context = nullptr;
    }
    // Puts the stub controls back under "Pane" and "Knob" so that later tests do not get the
    // filled ones.
    registerStubControls();
}

} // namespace guiinittest
