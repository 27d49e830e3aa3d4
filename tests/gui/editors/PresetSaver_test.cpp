// The preset saver on a headless editor with the shared browser views: retargeting and the client
// pane, tuning mode, the save and load menu, the patch's quick save, the format port and reserved
// names of the wrong kind. Faults show as a pane that never hides, a browser left on another type
// or a quick save that writes under an empty name.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_Colour.h"
#include "gui/PresetLibrary.h"
#include "gui/editors/AM_View_PresetManager.h"
#include "gui/editors/AM_View_PresetSaver.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "gui/editors/RegisterEditors.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace presetsavertest {

using namespace guirig;

namespace {

const char *const kPresets = "ProgramFiles/t-ka/Presets/Kestrel2/";
// These are single bits, so one press can carry several: kToggle | kRange arrives as 8 + 1 = 9,
// and kToggle | kControlKey as 8 + 4 = 12.
constexpr uint32_t kRange = 1, kContext = 2, kControlKey = 4, kToggle = 8;

// Extends the default table with the parameters the savers are bound to. The tests look a row up
// again by its first two fields, so "Osc1" with "MPres" must stay a unique pair. Osc1 and Env1
// give two different preset types to switch between.
std::vector<FakeViewInterface::Row> rows() {
    std::vector<FakeViewInterface::Row> all = FakeViewInterface::defaultRows();
    all.push_back({"Osc1", "MPres", "Osc1", paramType(k_complex, k_layoutText), 0, 64, 0, 0});
    all.push_back({"Env1", "MPres", "Env1", paramType(k_complex, k_layoutText), 0, 64, 0, 0});
    all.push_back({"Osc1", "Tune", "Tuning", paramType(k_complex, k_layoutText), 0, 64, 0, 0});
    all.push_back({"Osc1", "TuneTab", "Osc1 Tune Table", paramType(k_complex, k_layoutPlain), 0, 512, 0, 0});
    all.push_back({"PCore", "Fmt", "Format", k_int, 0, 3, 0, 0});
    return all;
}

// vi must be declared before viewMan: the view manager is built from its address and, as members
// die in reverse order, is destroyed while vi still exists. root is a raw pointer handed over with
// addControl and never deleted here.
struct Editor {
    FakeViewInterface vi{rows()};
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
    Editor() {
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        vi.setViewMan(viewMan.get());
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    // Hangs a new control under root, takes it out of edit mode and shows it. The name is
    // optional, but the shared browser views need one, because a saver finds them by reserved
    // names such as "_ModulePresets". The returned pointer is only borrowed and must not be used
    // once the editor has been reset.
    template <class Control> Control *add(const AM_Rect &inBounds, const char *inName = nullptr) {
        auto *control = new Control(viewMan.get(), inBounds);
        root->addChildControl(control, -1, false);
        control->setEditMode(false);
        control->setVisible(true, -1, false);
        if (inName)
            control->setName(inName);
        return control;
    }
    const ParamInfo *parameter(const char *inModule, const char *inKey) { return vi.findParameter(inModule, inKey); }
};

class PresetSaver : public ::testing::Test {
  protected:
    // The module path is overridden before the data folder search is reset, so the next search
    // starts from this test's temporary folder and not from a result kept from an earlier one.
    void SetUp() override {
        tmp.makeFolder("lib");
        tmp.makeFolder(kPresets);
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    // The editor goes first, while its folders and the path override still stand. Clearing the
    // override and the search afterwards keeps the next test from inheriting a folder that is
    // about to disappear.
    void TearDown() override {
        editor.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    // Each call makes a new editor with a patch preset list, and every control or list item taken
    // from the previous one becomes invalid. The assignment builds the new editor before it
    // destroys the old, so a test that opens twice resets editor first to avoid having two alive
    // at once.
    Editor &open() {
        editor = std::make_unique<Editor>();
        editor->vi.addModulePresetList("Presets", 0);
        return *editor;
    }

    TempFolder tmp;
    // Initialised from tmp, so it has to stay declared below it. In the same way editor comes last
    // and is destroyed before the environment value and the folder go.
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::unique_ptr<Editor> editor;
};

} // namespace

// Both savers share one pane and one set of browser views. A press shows a hidden pane and points
// the views at the saver's type; a press on a visible pane hides it only if the views already show
// that saver's type, and otherwise retargets them and leaves it open.
TEST_F(PresetSaver, TwoClicksShowThenHideThePaneAndASecondSaverKeepsItWhileRetargeting) {
    Editor &e = open();
    auto *pane = e.add<StubPane>({300, 0, 300, 300}, "Browser");
    pane->setVisible(false, -1, false);
    auto *folders = e.add<AM_View_PresetManager>({300, 0, 100, 200}, "_PresetFolders");
    auto *presets = e.add<AM_View_PresetSelector>({400, 0, 200, 200}, "_ModulePresets");
    auto *label = e.add<StubLabel>({300, 210, 100, 12}, "_PresetType");
    auto *osc = e.add<AM_View_PresetSaver>({0, 0, 26, 12});
    auto *env = e.add<AM_View_PresetSaver>({0, 20, 26, 12});
    osc->setPortParameter(0, e.parameter("Osc1", "MPres"));
    env->setPortParameter(0, e.parameter("Env1", "MPres"));
    osc->setClientPane(pane);
    env->setClientPane(pane);

    EXPECT_FALSE(osc->mouseDown(5, 5, 0));
    EXPECT_TRUE(pane->isVisible());
    EXPECT_STREQ(folders->getPresetType(), "Osc1");
    EXPECT_STREQ(presets->getPresetType(), "Osc1");
    EXPECT_EQ(presets->getLinkedSaver(), osc);
    EXPECT_EQ(label->text, "Osc1");
    osc->mouseDown(5, 5, 0);
    EXPECT_FALSE(pane->isVisible());
    // The third press opens the pane again, so that env's press below meets a visible pane that
    // still shows Osc1.
    osc->mouseDown(5, 5, 0);
    EXPECT_TRUE(pane->isVisible());
    // Points are in the editor's coordinates: env starts at y = 20, so y = 25 is 5 below its top
    // edge, like the presses on osc.
    env->mouseDown(5, 25, 0);
    EXPECT_TRUE(pane->isVisible()) << "the browser now shows the other type";
    EXPECT_STREQ(presets->getPresetType(), "Env1");
    EXPECT_EQ(presets->getLinkedSaver(), env);
    EXPECT_EQ(label->text, "Env1");
}

// Each reserved name is given to a control of another class. The press must find the names, notice
// the wrong class and leave those controls untouched. Attaching a client pane checks the class
// too, whether by pointer or by name: the two labels are refused, while the StubPane is accepted
// although its name is a reserved one.
TEST_F(PresetSaver, ReservedNamesOfTheWrongKindAreSkippedAndOnlyPanesAttach) {
    Editor &e = open();
    auto *notSelector = e.add<StubLabel>({300, 0, 100, 12}, "_ModulePresets");
    auto *notLabel = e.add<StubPane>({300, 20, 100, 12}, "_PresetType");
    auto *notManager = e.add<StubLabel>({300, 40, 100, 12}, "_PresetFolders");
    auto *saver = e.add<AM_View_PresetSaver>({0, 0, 26, 12});
    saver->setPortParameter(0, e.parameter("Osc1", "MPres"));
    saver->mouseDown(5, 5, 0);
    EXPECT_EQ(notSelector->text, "");
    EXPECT_EQ(notManager->text, "");
    EXPECT_TRUE(notLabel->isVisible());
    saver->setClientPane(notSelector);
    EXPECT_EQ(saver->getClientPane(), nullptr);
    saver->readProperty("clientpane", 1, "_PresetFolders");
    EXPECT_EQ(saver->getClientPane(), nullptr);
    saver->readProperty("clientpane", 1, "_PresetType");
    EXPECT_EQ(saver->getClientPane(), notLabel);
}

// Binding to the "Tune" row is enough to switch the saver over: it lists files from Tunefiles, a
// folder beside the product's own. The menu must be exactly the file's name without its extension,
// with neither the save entry nor the separator that a module's menu starts with.
TEST_F(PresetSaver, ATuningSaverListsTuningFilesAndOffersNoSave) {
    tmp.write("ProgramFiles/t-ka/Tunefiles/Just.tun", "; tuning\n");
    Editor &e = open();
    auto *saver = e.add<AM_View_PresetSaver>({0, 0, 26, 12});
    saver->setPortParameter(0, e.parameter("Osc1", "Tune"));
    EXPECT_TRUE(saver->isTuningMode());
    // Guards the next line, since building a std::string from a null pointer is undefined.
    ASSERT_NE(saver->getPresetType(), nullptr);
    EXPECT_NE(std::string(saver->getPresetType()).find("Tuning"), std::string::npos);
    saver->mouseDown(5, 5, kContext);
    ASSERT_EQ(e.viewMan->menus.size(), 1u);
    EXPECT_EQ(e.viewMan->menus[0], (std::vector<std::string>{"Just"}));
}

// The module Osc1 reads its presets from the folder "Osc", without the number. The file's text
// differs from its name, so the recorded load proves that the content was read, while the shown
// text proves that the name was taken over. Choosing the save entry only opens the dialog, with
// the preset type as its argument.
TEST_F(PresetSaver, TheMenuSavesTheModuleThroughTheDialogAndLoadsAPreset) {
    tmp.write("ProgramFiles/t-ka/Kestrel2/Modules/Osc/Warm.kpr", "Warm state");
    Editor &e = open();
    auto *saver = e.add<AM_View_PresetSaver>({0, 0, 26, 12});
    saver->setPortParameter(0, e.parameter("Osc1", "MPres"));
    e.viewMan->choices = {"save Osc1 settings"};
    saver->mouseDown(5, 5, kContext);
    EXPECT_EQ(e.viewMan->menus[0], (std::vector<std::string>{"save Osc1 settings", "-", "Warm"}));
    EXPECT_EQ(e.viewMan->saveDialogs, (std::vector<std::string>{"Osc1"}));
    e.viewMan->choices = {"Warm"};
    saver->mouseDown(5, 5, kContext);
    ASSERT_EQ(e.vi.loads.size(), 1u);
    EXPECT_EQ(e.vi.loads[0].data, "Warm state");
    EXPECT_STREQ(saver->getShownText(), "Warm");
}

// The first half has no presets, so there is no name to save under, and both a toggle press and a
// plain press open the dialog. The second half has a loaded preset: toggle overwrites its file
// without asking, and the added modifier chooses the direction of the step, range forwards and
// control back.
TEST_F(PresetSaver, QuickSaveOverwritesThenStepsAndWithoutANameOpensTheDialog) {
    Editor &e = open();
    auto *saver = e.add<AM_View_PresetSaver>({0, 0, 26, 12});
    saver->mouseDown(5, 5, kToggle);
    EXPECT_EQ(e.viewMan->saveDialogs, (std::vector<std::string>{""})) << "no current name";
    saver->mouseDown(5, 5, 0);
    EXPECT_EQ(e.viewMan->saveDialogs.size(), 2u);

    // From here until it is assigned again, saver points to a destroyed control. The files are
    // written between the two editors, so the new list finds them.
    editor.reset();
    tmp.write(std::string(kPresets) + "A.kpr", "A old");
    tmp.write(std::string(kPresets) + "B.kpr", "B old");
    Editor &again = open();
    saver = again.add<AM_View_PresetSaver>({0, 0, 26, 12});
    PresetListItem *first = again.vi.getFirstPresetItem(nullptr);
    ASSERT_NE(first, nullptr);
    // The name is read from the item, so the test does not depend on which file the list puts
    // first. It is a copy and stays valid whatever the save does to the list.
    const std::string name = first->myName;
    again.vi.loadPreset(first, nullptr);
    again.vi.stateText = "new state";
    // Counted after the explicit load above, so the differences checked below come from the steps
    // alone.
    const size_t loadsBefore = again.vi.loads.size();
    saver->mouseDown(5, 5, kToggle | kRange);
    EXPECT_EQ(tmp.read(std::string(kPresets) + name + ".kpr"), "new state");
    EXPECT_EQ(again.vi.loads.size(), loadsBefore + 1) << "stepped to the next preset";
    EXPECT_TRUE(again.viewMan->saveDialogs.empty());
    saver->mouseDown(5, 5, kToggle | kControlKey);
    EXPECT_EQ(again.vi.loads.size(), loadsBefore + 2) << "stepped back";
}

// Port 1 carries the format, unlike port 0, which carries the preset. The value comes in as a
// float: 2.7 must become 2, where rounding would give 3, and the view interface must receive the
// same number.
TEST_F(PresetSaver, TheFormatPortTruncatesToWholeNumbers) {
    Editor &e = open();
    auto *saver = e.add<AM_View_PresetSaver>({0, 0, 26, 12});
    saver->setPortParameter(1, e.parameter("PCore", "Fmt"));
    const float value = 2.7f;
    saver->setParameterValue(1, &value);
    EXPECT_EQ(saver->getPresetFormat(), 2);
    EXPECT_EQ(e.vi.getPresetFormat(), 2);
}

TEST_F(PresetSaver, ASaverMadeInTheEditorGetsItsNameAsALabelCentredBelowIt) {
    registerStubControls();
    registerEditors(); // installing again replaces by name, so other tests keep their types
    Editor &e = open();
    e.viewMan->getRegistry().registerControlTypes();
    const AM_ControlTypeInfo *info = e.viewMan->getRegistry().getControlTypes();
    // Stops at the end of the list if the type is missing, so that the assertion below reports it.
    while (info && std::string(info->name) != "PresetSaver")
        info = info->next;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->defaultWidth, 26.0f);
    EXPECT_EQ(info->defaultHeight, 12.0f);
    EXPECT_EQ(info->labelOptions, 0x1700);

    // The designer's "create control" on a pane of the root view, the editor in edit mode. Anchor
    // code 0x17 in bits 8..13: 0x17 / 6 = 3 centres the label across, 0x17 % 6 = 5 puts it just
    // below the saver.
    auto *rootView = new StubRootView(e.viewMan.get(), AM_Rect{0, 0, 800, 600});
    e.root->addChildControl(rootView, -1, false);
    e.viewMan->setRootView(rootView);
    auto *pane = new StubPane(e.viewMan.get(), AM_Rect{0, 0, 400, 300});
    rootView->addChildControl(pane, -1, false);
    // Switching off first makes the next call a real change of mode whatever the mode was, and it
    // happens after the root view and the pane are in the tree.
    e.viewMan->setEditMode(false);
    e.viewMan->setEditMode(true);
    e.viewMan->choices = {"create control/PresetSaver"};
    // The menu's point becomes the top left corner of the new control, as the bounds checked below
    // show.
    const float point[2] = {150, 60};
    pane->fillEditMenu(point, true);
    auto *saver = dynamic_cast<AM_View_PresetSaver *>(pane->firstChildControl());
    ASSERT_NE(saver, nullptr);
    const AM_Rect bounds = saver->geometry().getBounds();
    EXPECT_EQ(bounds.x, 150.0f);
    EXPECT_EQ(bounds.y, 60.0f);
    EXPECT_EQ(bounds.w, 26.0f);
    EXPECT_EQ(bounds.h, 12.0f);
    auto *label = dynamic_cast<StubLabel *>(saver->firstChildControl());
    ASSERT_NE(label, nullptr) << "the PresetSaver type asks for a label";
    EXPECT_EQ(label->text, saver->getName());
    // The saver's top edge plus its height: 60 + 12 = 72.
    EXPECT_EQ(label->geometry().getBounds().y, 72.0f);
    // The label's centre is compared, not its left edge, so its width does not matter. The saver's
    // centre is 150 + 26 / 2 = 163.
    EXPECT_EQ(label->geometry().getBounds().x + label->geometry().getBounds().w / 2, 163.0f);
}

// The patch's saver is bound to nothing: its box names the save it makes instead of staying
// blank; a module's saver shows its preset's name.
TEST_F(PresetSaver, ThePatchSaverSaysItSavesAndAModuleSaverShowsItsPresetsName) {
    Editor &e = open();
    auto *text = new AM_Colour(e.viewMan.get(), "svText", 0xFFFFFFFFu);
    e.viewMan->getRegistry().addColour(text);
    auto *patch = e.add<AM_View_PresetSaver>({0, 0, 80, 14});
    auto *osc = e.add<AM_View_PresetSaver>({0, 20, 80, 14});
    osc->setPortParameter(0, e.parameter("Osc1", "MPres"));
    // As long as the 64 given in the parameter's row and filled with zeros after the text, so a
    // reader that takes the full length stays inside the buffer.
    char name[64] = "Warm";
    osc->setParameterValue(0, name);
    for (auto [saver, shown] : {std::pair{patch, "Save Patch..."}, std::pair{osc, "Warm"}}) {
        saver->setColour(text, AM_View_PresetSaver::kText);
        RecordingContext context(100, 40);
        saver->draw(&context);
        // The closing quote is part of the prefix, so a longer text that merely starts with "Warm"
        // does not match. Whatever the log writes after the text is ignored.
        const std::string drawn = "text '" + std::string(shown) + "'";
        bool found = false;
        for (const std::string &line : context.log)
            found = found || line.rfind(drawn, 0) == 0;
        EXPECT_TRUE(found) << shown;
    }
}

} // namespace presetsavertest
