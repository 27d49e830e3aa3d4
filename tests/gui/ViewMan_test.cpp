// The GUI manager: construction, the control-type registry and its built-in colours, lists,
// instance records shared by editors of one plug-in, paths, graphic paths, pages and scale.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"

#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ValueToStringObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace viewmantest {

using namespace guirig;

namespace {

// Builds the plug-in description from a name alone. The struct starts zeroed and at most size - 1
// bytes are copied, so the last byte stays 0 and a name too long for the field is cut but still
// terminated. Two editors given the same name here end up on one instance record.
AM_PluginInfo pluginNamed(const char *inName) {
    AM_PluginInfo info{};
    std::strncpy(info.productName, inName, sizeof info.productName - 1);
    return info;
}

TEST(ViewMan, ConstructionJoinsItsOwnHostAndLinksTheViewInterface) {
    // The instance counter is static and shared by the whole process, so the test compares with a
    // baseline and not with zero. The inner block makes the destructor run before the last check,
    // which expects the baseline again.
    const int before = AM_ViewMan::getInstanceCount();
    FakeViewInterface vi;
    {
        HeadlessViewMan viewMan(&vi);
        EXPECT_EQ(AM_ViewMan::getInstanceCount(), before + 1);
        EXPECT_EQ(viewMan.getTypeFlags(), 0x200);
        EXPECT_EQ(viewMan.getHost(), viewMan.getViewHost());
        EXPECT_STREQ(viewMan.getViewHost()->getName(), "ViewHost");
        EXPECT_EQ(viewMan.getViewHost()->getCapacity(), 3072);
        EXPECT_EQ(vi.getViewMan(), &viewMan);
        EXPECT_TRUE(viewMan.getPaint().areMarksRequested());
        EXPECT_EQ(viewMan.getPages().getGUIScale(), 1.0f);
        EXPECT_STREQ(viewMan.getName(), "ViewMan");
        EXPECT_TRUE(viewMan.getOptions().getConstructionHistory());
        EXPECT_TRUE(viewMan.getOptions().getLiveScale());
        EXPECT_TRUE(viewMan.getOptions().getFirstClick());
        EXPECT_FALSE(viewMan.isEditMode());
        EXPECT_EQ(viewMan.getOptions().getCloningMode(), 0);
        // A fresh scheduler has nothing to repaint: each dirty slot must start with zero width.
        for (int i = 0; i < AM_PaintScheduler::kNumDirtySlots; ++i)
            EXPECT_EQ(viewMan.getPaint().getDirtySlot(i)->w, 0.0f);
    }
    EXPECT_EQ(AM_ViewMan::getInstanceCount(), before);
}

TEST(ViewMan, RegistryKeepsTheFixedOrderAndCreatesOnlyWhatHasAFactory) {
    // Factories are installed through static calls and outlive any one manager. Clearing them
    // first drops what other tests installed, otherwise the "Slider" check below could find a
    // factory and fail. The stubs go in before the types are registered.
    AM_ControlRegistry::clearInstalledFactories();
    registerStubControls();
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();

    int count = 0;
    // The types form a singly linked list ended by null. The walk counts them, and the head and
    // the tail are then checked by name, so a change in the order of registration shows up as well
    // as a lost or added type.
    const AM_ControlTypeInfo *first = viewMan.getRegistry().getControlTypes();
    for (const AM_ControlTypeInfo *type = first; type; type = type->next)
        ++count;
    EXPECT_EQ(count, 50);
    EXPECT_STREQ(first->name, "Knob");
    EXPECT_EQ(first->labelOptions, 0x1700);
    const AM_ControlTypeInfo *last = first;
    while (last->next)
        last = last->next;
    EXPECT_STREQ(last->name, "TreeGraph");
    // The object size is looked up by the address of the factory function, not by the type's name.
    // A null factory gives 0.
    EXPECT_EQ(viewMan.getRegistry().getControlObjectSize(&StubKnob::make),
              static_cast<int32_t>(sizeof(StubKnob)));
    EXPECT_EQ(viewMan.getRegistry().getControlObjectSize(&StubPane::make),
              static_cast<int32_t>(sizeof(StubPane)));
    EXPECT_EQ(viewMan.getRegistry().getControlObjectSize(nullptr), 0);

    // The unique_ptr deletes the control because nothing else owns it: a control fresh from the
    // registry has no host and no parent. Null bounds ask for the type's own default, 28 by 28 at
    // the origin for the knob.
    std::unique_ptr<AM_ViewControl> knob(viewMan.getRegistry().createControl("Knob", nullptr));
    ASSERT_NE(knob, nullptr);
    const AM_Rect bounds = knob->geometry().getBounds();
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 0);
    EXPECT_EQ(bounds.w, 28);
    EXPECT_EQ(bounds.h, 28);
    EXPECT_EQ(knob->getHost(), nullptr) << "not placed, not registered";
    // A rectangle passed in takes the place of the default size, so the width becomes 70 and not
    // 28.
    const AM_Rect wanted{5, 6, 70, 80};
    std::unique_ptr<AM_ViewControl> sized(viewMan.getRegistry().createControl("Knob", &wanted));
    EXPECT_EQ(sized->geometry().getBounds().w, 70);
    EXPECT_EQ(viewMan.getRegistry().createControl("knob", nullptr), nullptr) << "names are case-sensitive";
    EXPECT_EQ(viewMan.getRegistry().createControl("Slider", nullptr), nullptr)
        << "registered without a factory";
    EXPECT_EQ(viewMan.getRegistry().createControl(nullptr, nullptr), nullptr);
}

TEST(ViewMan, BuiltInColoursAreImmutableAndWireColoursAreNot) {
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();
    // A null name stands for black, whereas a name that is not registered finds nothing, as
    // "purple" shows at the end.
    EXPECT_EQ(viewMan.getRegistry().findColour(nullptr), viewMan.getRegistry().findColour("black"));
    struct Case {
        const char *name;
        uint32_t word;
        bool isMutable;
    };
    // Each word packs red, green, blue and alpha from the highest byte to the lowest. The names
    // cover both kinds: the plain colours must refuse changes, the wire colours must allow them.
    const Case cases[] = {{"black", 0x000000FF, false},  {"trans grey", 0x7F7F7F80, false},
                          {"greyC0", 0xC0C0C0FF, false}, {"red", 0xFF0000FF, false},
                          {"WireC1", 0xFF8800FF, true},  {"WireC3", 0xFF0000FF, true},
                          {"WireC6", 0xAFAFAFFF, true}};
    for (const Case &c : cases) {
        AM_Colour *colour = viewMan.getRegistry().findColour(c.name);
        ASSERT_NE(colour, nullptr) << c.name;
        EXPECT_EQ(colour->isMutable(), c.isMutable) << c.name;
        EXPECT_TRUE(colour->isActive()) << c.name;
        EXPECT_EQ(colour->getHost(), viewMan.getViewHost()) << c.name;
        // Unpacks the word into the 0 to 1 range of the colour object. For 0x7F7F7F80 red is 127 /
        // 255, about 0.498, and alpha is 128 / 255, about 0.502; for 0xFF8800FF green is 136 /
        // 255, about 0.533.
        const float want[4] = {float(c.word >> 24) / 255, float((c.word >> 16) & 0xFF) / 255,
                               float((c.word >> 8) & 0xFF) / 255, float(c.word & 0xFF) / 255};
        EXPECT_FLOAT_EQ(colour->getRed(), want[0]) << c.name;
        EXPECT_FLOAT_EQ(colour->getGreen(), want[1]) << c.name;
        EXPECT_FLOAT_EQ(colour->getBlue(), want[2]) << c.name;
        EXPECT_FLOAT_EQ(colour->getAlpha(), want[3]) << c.name;
    }
    EXPECT_EQ(viewMan.getRegistry().findColour("purple"), nullptr);
    ASSERT_NE(viewMan.getRegistry().findValueToString("generic"), nullptr);
    EXPECT_EQ(viewMan.getRegistry().findValueToString("special"), nullptr);
}

TEST(ViewMan, TwoEditorsShareOneRecordAndTheLastOneSavesThePreferences) {
    // The folder, the support path and the log are declared before the editors and so outlive
    // them. Closing the editors below writes both to the log and to the folder, so this order must
    // stay.
    TempFolder folder;
    scriptrig::SupportFolder support(folder); // the preferences file goes there
    LogCapture log;
    FakeViewInterface vi1, vi2;
    auto first = std::make_unique<HeadlessViewMan>(&vi1);
    auto second = std::make_unique<HeadlessViewMan>(&vi2);
    // The product name is what ties the two managers to one record. It has to be set before the
    // record is fetched or its live count raised.
    first->setPluginInfo(pluginNamed("SharedRecordTest"));
    second->setPluginInfo(pluginNamed("SharedRecordTest"));
    EXPECT_EQ(first->getPrefs().getInstanceRecord(), second->getPrefs().getInstanceRecord());
    // Three calls raise the count to 2 only: the second call on the first editor changes nothing.
    // Without that guard the count would be 3 and never come back to 0 when both editors close.
    first->getPrefs().raiseLiveCount();
    second->getPrefs().raiseLiveCount();
    first->getPrefs().raiseLiveCount(); // once per editor
    // The raw pointer is read again after both editors are gone, so the test relies on the record
    // living longer than the editors that share it.
    AM_ViewInstanceRecord *record = first->getPrefs().getInstanceRecord();
    EXPECT_EQ(record->liveCount, 2);

    // The last editor to close saves the preferences instead of logging what is left.
    auto leftLines = [&] {
        // Counts the log entries that report remaining records; each comparison adds 0 or 1.
        // Checking the number after both closings shows that the last one added no further line.
        int lines = 0;
        for (const std::string &entry : log.entries())
            lines += entry.find("Records Still existing") != std::string::npos;
        return lines;
    };
    // Closing the first of two lowers the count from 2 to 1, and that remainder is what the log
    // line reports.
    first.reset();
    EXPECT_EQ(leftLines(), 1);
    EXPECT_TRUE(log.contains("Records Still existing: 1"));
    second.reset();
    EXPECT_EQ(record->liveCount, 0);
    EXPECT_EQ(leftLines(), 1);
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means the
    // file starts with this text. The quote after value= stays open because the author's name is
    // not checked.
    EXPECT_EQ(folder.read("ProgramFiles/t-ka/Support/com.t-ka.SharedRecordTest.UIprefs.txt")
                  .rfind("V_PROPERTY name='Author' id='0' value='", 0),
              0u);
}

TEST(ViewMan, AnEditorClosedBeforeItsSetUpLeavesTheLiveCountAlone) {
    TempFolder folder;
    scriptrig::SupportFolder support(folder);
    FakeViewInterface vi1, vi2;
    auto open = std::make_unique<HeadlessViewMan>(&vi1);
    open->setPluginInfo(pluginNamed("EarlyCloseTest"));
    open->getPrefs().raiseLiveCount();
    AM_ViewInstanceRecord *record = open->getPrefs().getInstanceRecord();
    {
        // This editor joins the shared record but never raises the live count. Its destructor must
        // therefore not lower it: a drop here would leave 0 while the other editor is still open,
        // and that one would no longer count as the last.
        HeadlessViewMan early(&vi2);
        early.setPluginInfo(pluginNamed("EarlyCloseTest"));
    }
    EXPECT_EQ(record->liveCount, 1);
    open.reset();
    EXPECT_EQ(record->liveCount, 0) << "the open editor is still the last one and saves";
}

TEST(ViewMan, PathsAreCheckedAndReplaced) {
    LogCapture log;
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    // A slot that was never set reads as null, not as an empty string.
    EXPECT_EQ(viewMan.getPaths().getPath(3), nullptr);
    viewMan.getPaths().setPath(3, "C:\\Data\\Scripts\\");
    EXPECT_STREQ(viewMan.getPaths().getPath(3), "C:\\Data\\Scripts\\");
    viewMan.getPaths().setPath(3, "D:\\Other\\Scripts\\");
    EXPECT_STREQ(viewMan.getPaths().getPath(3), "D:\\Other\\Scripts\\");
    // Slot 7 is in use in the next test, so 8 is the first index past the end. Setting a bad index
    // must be ignored and reading it must give null, with no access outside the table.
    for (int bad : {-1, 8, 1000}) {
        viewMan.getPaths().setPath(bad, "x");
        EXPECT_EQ(viewMan.getPaths().getPath(bad), nullptr) << bad;
    }
}

TEST(ViewMan, PathFilesOpenThroughTheFileLayer) {
    LogCapture log;
    TempFolder folder;
    folder.write("Scripts/Main.txt", "CONTROL name='x'\n");
    std::string backslashed = folder.file("Scripts/Main.txt");
    // The path is handed over with backslashes, the form the slots hold. Opening it must turn them
    // back into the system's separators, which is why the log is later searched for the path with
    // forward slashes.
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    // Slot 6 is still empty here, so opening fails with null and leaves a line in the log. The
    // second argument selects writing: false reads an existing file, true creates one, as slot 7
    // shows below.
    EXPECT_EQ(viewMan.getPaths().openPathFile(6, false), nullptr);
    EXPECT_TRUE(log.contains("path is NULL"));
    viewMan.getPaths().setPath(6, backslashed.c_str());
    AM_VirtualFilePtr file = viewMan.getPaths().openPathFile(6, false);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->getContentBuffer(), "CONTROL name='x'\n");
    EXPECT_TRUE(log.contains("path is " + folder.file("Scripts/Main.txt"))) << "the log shows the system's form";

    std::string written = folder.file("Scripts/Saved.txt");
    std::replace(written.begin(), written.end(), '/', '\\');
    viewMan.getPaths().setPath(7, written.c_str());
    AM_VirtualFilePtr out = viewMan.getPaths().openPathFile(7, true);
    ASSERT_NE(out, nullptr);
    out->write("GUI", 3);
    // The file is flushed and its handle dropped before the folder reads it back, so the three
    // bytes are on disk by then.
    out->flush();
    out.reset();
    EXPECT_EQ(folder.read("Scripts/Saved.txt"), "GUI");

    // Reading a file that does not exist gives null. The slot now holds the new path, so the file
    // saved above is not found by mistake.
    viewMan.getPaths().setPath(7, (backslashed + ".missing").c_str());
    EXPECT_EQ(viewMan.getPaths().openPathFile(7, false), nullptr);
}

TEST(ViewMan, GraphicPathsAndThemeFallback) {
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    // Seven paths means indices 0 to 6. Index 7 and index -1 both give the placeholder name and
    // not a null pointer.
    EXPECT_EQ(viewMan.getRegistry().getGraphicPathCount(), 7);
    EXPECT_STREQ(viewMan.getRegistry().getGraphicPathName(7), "no path");
    EXPECT_STREQ(viewMan.getRegistry().getGraphicPathName(-1), "no path");
    EXPECT_STREQ(viewMan.getRegistry().getGraphicPathName(6), "Other");
    EXPECT_EQ(viewMan.getRegistry().findGraphicPath("Panes"), 3);
    // The search is case-sensitive, and a name that is not found gives index 0, so 0 alone does
    // not tell a caller that the search succeeded.
    EXPECT_EQ(viewMan.getRegistry().findGraphicPath("panes"), 0);

    // The second constructor argument is the theme the graphic belongs to: 0 for the first, 2 for
    // the other. Both are handed to the registry and the test does not delete them.
    auto *plain = new AM_MultiFrameGraphic(&viewMan, 0);
    plain->setName("Dial");
    viewMan.getRegistry().addGraphic(plain);
    auto *themed = new AM_MultiFrameGraphic(&viewMan, 2);
    themed->setName("Panel");
    viewMan.getRegistry().addGraphic(themed);
    viewMan.getOptions().setCurrentTheme(2);
    EXPECT_EQ(viewMan.getRegistry().findGraphic("Panel"), themed);
    EXPECT_EQ(viewMan.getRegistry().findGraphic("Dial"), plain) << "theme 0 when the current theme has none";
    // The fallback works in one direction. Theme 2 may borrow from theme 0, but with theme 0
    // current a graphic of theme 2 stays hidden.
    viewMan.getOptions().setCurrentTheme(0);
    EXPECT_EQ(viewMan.getRegistry().findGraphic("Panel"), nullptr);
}

TEST(ViewMan, ScaleResizesTheWindowFromTheRootPane) {
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    // The fraction in the width tells two roundings apart. Cut to 600 before scaling, it gives 600
    // * 1.5 = 900; scaled first, 600.7 * 1.5 = 901.05 would give 901. The check below expects 900.
    auto *root = new StubPane(&viewMan, AM_Rect{0, 0, 600.7f, 400});
    viewMan.addControl(root, nullptr);
    viewMan.setGUIScale(1.5f);
    // One change of scale must ask the host window for exactly one resize.
    ASSERT_EQ(vi.resizes.size(), 1u);
    EXPECT_EQ(vi.resizes[0].width, 900);
    EXPECT_EQ(vi.resizes[0].height, 600);
    EXPECT_EQ(viewMan.getPages().getGUIScale(), 1.5f);
    EXPECT_FLOAT_EQ(viewMan.getPages().getInverseGUIScale(), 1.0f / 1.5f);
    viewMan.setGUIScale(0.0f);
    EXPECT_EQ(viewMan.getPages().getGUIScale(), 1.5f) << "a scale without inverse is refused";

    viewMan.getPages().setViewOffset(30, 40);
    EXPECT_EQ(viewMan.getPages().getViewOffset()[0], 30.0f);

    // Both values move once a root view exists: 29 goes down to 20 and 51 up to 60, which fits
    // rounding to the nearest multiple of 20. Until then the call leaves them as they are.
    float x = 29, y = 51;
    viewMan.snapToGrid(x, y);
    EXPECT_EQ(x, 29.0f) << "no root view, no grid";
    auto *rootView = new StubRootView(&viewMan, AM_Rect{0, 0, 600, 400});
    root->addChildControl(rootView, -1, false);
    viewMan.setRootView(rootView);
    viewMan.snapToGrid(x, y);
    EXPECT_EQ(x, 20.0f);
    EXPECT_EQ(y, 60.0f);
}

TEST(ViewMan, AddControlPlacesTheRootPaneAndBuildsTheChains) {
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    auto *root = new StubPane(&viewMan, AM_Rect{0, 0, 100, 100});
    // The first control added without a parent becomes the root pane. A second one does not
    // replace it but is linked behind it as its sibling.
    viewMan.addControl(root, nullptr);
    EXPECT_EQ(viewMan.getRootPane(), root);
    EXPECT_EQ(root->getHost(), viewMan.getViewHost());
    auto *second = new StubPane(&viewMan, AM_Rect{0, 0, 10, 10});
    viewMan.addControl(second, nullptr);
    EXPECT_EQ(root->getNextSibling(), second);

    auto *display = new StubDisplay(&viewMan, AM_Rect{0, 0, 10, 10});
    root->addChildControl(display, -1, false);
    EXPECT_EQ(viewMan.getPaint().getDisplayChain(), display);
    auto *ticker = new StubTicker(&viewMan, AM_Rect{0, 0, 10, 10});
    // Edit mode is switched off before the ticker is added, because adding it is what puts it on
    // the timer chain here. After the later switch the chain is rebuilt by an explicit call before
    // it is checked.
    ticker->setEditMode(false);
    root->addChildControl(ticker, -1, false);
    EXPECT_EQ(viewMan.getPaint().getTimerChain(), ticker);
    ticker->setEditMode(true);
    viewMan.getPaint().updateTimerChain();
    EXPECT_EQ(viewMan.getPaint().getTimerChain(), nullptr) << "controls in edit mode do not tick";
}

TEST(ViewMan, MenuItemsSeparatorsAndSubmenus) {
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    // begin fills item 0 with the main menu and the given id. The item count leaves this entry
    // out, so it is 4 at the end for items 1 to 4.
    viewMan.getMenus().begin(nullptr, nullptr, 7);
    EXPECT_STREQ(viewMan.getMenus().getItem(0).text, "MainMenu");
    EXPECT_EQ(viewMan.getMenus().getItem(0).id, 7);
    // addItem returns the index of the new item, and 0 when it adds nothing. Index 0 belongs to
    // the main menu, so it cannot be mistaken for a new item.
    EXPECT_EQ(viewMan.getMenus().addItem(0, 5, "one", 0, 0, nullptr), 1);
    EXPECT_EQ(viewMan.getMenus().addItem(0, 0, "-", 0, 0x80000, nullptr), 2);
    EXPECT_EQ(viewMan.getMenus().addItem(0, 0, "-", 0, 0x80000, nullptr), 0)
        << "never two separators in a row";
    // addSubMenu returns the number of the new menu, not an item index. The submenu's own entry
    // takes item 3 in the main menu, which is why "red" then becomes item 4.
    EXPECT_EQ(viewMan.getMenus().addSubMenu(0, "Colours", 0), 1);
    EXPECT_EQ(viewMan.getMenus().addItem(1, 5, "red", 0, 0x60000, nullptr), 4);
    // The menu number is merged into the low bits of the flags: 0x60000 in menu 1 is stored as
    // 0x60001. Item 3 lies in menu 0, so its low bits stay zero.
    EXPECT_EQ(viewMan.getMenus().getItem(4).flags, 0x60001);
    EXPECT_EQ(viewMan.getMenus().getItem(3).flags, 0x10000);
    EXPECT_EQ(viewMan.getMenus().getItemCount(), 4);
}

TEST(ViewMan, ContainersListThemselvesIntoMenus) {
    FakeViewInterface vi;
    HeadlessViewMan viewMan(&vi);
    auto *root = new StubPane(&viewMan, AM_Rect{0, 0, 100, 100});
    viewMan.addControl(root, nullptr);
    root->setName("root pane");
    auto *layered = new StubPane(&viewMan, AM_Rect{0, 0, 50, 50});
    layered->setName("layered");
    layered->setLayers(2);
    root->addChildControl(layered, -1, false);
    auto *knob = new StubKnob(&viewMan, AM_Rect{0, 0, 28, 28});
    root->addChildControl(knob, -1, false);

    viewMan.getMenus().begin(nullptr, nullptr, 0);
    // The message reaches the controls, and each container adds itself under its own name. The
    // knob is no container and adds nothing, so two items result. The last argument names the
    // current pane.
    viewMan.notify(AM_GuiType::kControl, AM_Message_FillPaneMenu, 0, layered);
    ASSERT_EQ(viewMan.getMenus().getItemCount(), 2);
    EXPECT_STREQ(viewMan.getMenus().getItem(1).text, "root pane");
    EXPECT_EQ(viewMan.getMenus().getItem(1).flags, 0);
    EXPECT_STREQ(viewMan.getMenus().getItem(2).text, "layered");
    EXPECT_EQ(viewMan.getMenus().getItem(2).flags, 0x60000) << "the current pane is ticked";
    EXPECT_EQ(viewMan.getMenus().getItem(2).id, 16);
    EXPECT_EQ(viewMan.getMenus().getItem(2).data, layered);

    // The menu is started afresh, otherwise the two items from above would still be counted.
    viewMan.getMenus().begin(nullptr, nullptr, 0);
    viewMan.notify(AM_GuiType::kControl, AM_Message_FillLayerPaneMenu, 0, nullptr);
    ASSERT_EQ(viewMan.getMenus().getItemCount(), 1) << "only containers with two layers or more";
    EXPECT_STREQ(viewMan.getMenus().getItem(1).text, "layered");
}

} // namespace

} // namespace viewmantest
