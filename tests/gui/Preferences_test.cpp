// Preferences of the editor, the author, V_PROPERTY lines, the UI-preferences file and the default
// GUI of a module.

#include "support/LogCapture.h"
#include "support/ScriptRig.h"

#include "gui/AM_Preference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace preferencestest {

using namespace scriptrig;

namespace {

// An editor of its own plug-in name (the preference records are process-wide, one per name).
class Preferences : public ::testing::Test {
  protected:
    // The counter gives each fixture a fresh name, PrefTest0, PrefTest1 and so on. With a shared
    // name, a test would find the preferences an earlier test left in the process-wide record.
    Preferences() {
        static std::atomic<int> counter{0};
        myName = "PrefTest" + std::to_string(counter++);
        rename(myEditor);
    }
    void rename(ScriptEditor &ioEditor) {
        AM_PluginInfo info = ioEditor.viewMan->getPluginInfo();
        // The copy stops one byte short of the buffer, so the last byte keeps what the fetched
        // info already held there.
        std::strncpy(info.productName, myName.c_str(), sizeof info.productName - 1);
        ioEditor.viewMan->setPluginInfo(info);
    }
    AM_ViewInstanceRecord *record() { return myEditor.viewMan->getPrefs().getInstanceRecord(); }
    // What a new process would have: the shared list forgotten, then the file read.
    void reopen() {
        // The order matters: save needs the list still filled, and the pointer must be cleared
        // after the delete, or loadDefaults would meet a list that has been freed. Afterwards the
        // record holds just what came back from the file.
        myEditor.viewMan->getPrefs().save();
        deletePreferences(record()->preferences);
        record()->preferences = nullptr;
        myEditor.viewMan->loadDefaults();
    }
    // The plug-in name is part of the file name, so a test reads back its own file.
    std::string prefsFile() {
        return myFolder.read("ProgramFiles/t-ka/Support/com.t-ka." + myName + ".UIprefs.txt");
    }
    // The pointer is a copy, so walking it leaves the caller's list head alone; an empty list
    // counts 0.
    int count(AM_Preference *inList) {
        int n = 0;
        for (; inList; inList = inList->next)
            ++n;
        return n;
    }

    // The folder comes first because the support folder and the editor are built from it; being
    // declared first, it is also destroyed last.
    TempFolder myFolder;
    SupportFolder mySupport{myFolder};
    ScriptEditor myEditor{myFolder};
    LogCapture myLog;
    std::string myName;
};

} // namespace

TEST_F(Preferences, TheStoreAsTheEditorUsesIt) {
    AM_ViewMan &vm = *myEditor.viewMan;
    // Asking for a missing preference stores the given default, here as the text 1 with scope 2 in
    // the editor's own list. That is why the later call with default 5 still returns 1 and the
    // list keeps a single node.
    EXPECT_EQ(vm.getPrefs().getInt("Display", "displayTextAlignment", 0, 1), 1);
    ASSERT_NE(vm.getPrefs().getOwn(), nullptr);
    EXPECT_STREQ(vm.getPrefs().getOwn()->value, "1");
    EXPECT_EQ(vm.getPrefs().getOwn()->scope, 2);
    EXPECT_EQ(vm.getPrefs().getInt("Display", "displayTextAlignment", 0, 5), 1) << "now from the store";
    EXPECT_EQ(count(vm.getPrefs().getOwn()), 1);

    EXPECT_FLOAT_EQ(vm.getPrefs().getFloat("Knob", "speed", 0, 0.5f), 0.5f);
    // The getter stores its default too, so the plain get that follows finds "curved", but under
    // id 1 alone.
    EXPECT_STREQ(vm.getPrefs().getString("Wire In", "Wire Style", 1, "curved"), "curved");
    EXPECT_STREQ(vm.getPrefs().get("Wire In", "Wire Style", 1), "curved");
    EXPECT_EQ(vm.getPrefs().get("Wire In", "Wire Style", 0), nullptr) << "ids are part of the address";
    EXPECT_EQ(vm.getPrefs().get("wire in", "Wire Style", 1), nullptr) << "case counts";

    // A second set of the same address keeps the node and its first scope.
    vm.getPrefs().set("Pane", "open", "YES", 4, 1);
    vm.getPrefs().set("Pane", "open", "NO", 4, 2);
    // The shared list holds Pane:open and nothing else, so the defaults stored by the getters
    // above did not go into it. The second set changed the value to NO, while its scope 2 was
    // ignored.
    ASSERT_EQ(count(record()->preferences), 1);
    EXPECT_STREQ(record()->preferences->value, "NO");
    EXPECT_EQ(record()->preferences->scope, 1);
    EXPECT_TRUE(myLog.contains("Preference exists, updating from YES to NO"));

    // Texts are cut to 31 characters.
    vm.getPrefs().set("S", "K", "0123456789012345678901234567890123456789", 0, 0);
    // The value passed in has 40 characters, of which the first 31 are kept.
    EXPECT_EQ(std::string(vm.getPrefs().get("S", "K", 0)).size(), 31u);

    // The switch is kept as an ordinary preference, with the text YES under id 0.
    vm.getPrefs().setKeyControl(true);
    EXPECT_STREQ(vm.getPrefs().get("AllViews", "KeyControl", 0), "YES");
}

TEST_F(Preferences, ASettingComesBackUnderItsOwnIdAfterAnyNumberOfReopenings) {
    struct Case {
        const char *key;
        int32_t id, scope;
    };
    // The key doubles as the value, so a mixed-up entry shows at once. The ids 0, 1 and 7 and the
    // scopes 0 and 1 cover entries that must come back from the file with their own id.
    const Case cases[] = {{"Wire Style", 0, 1}, {"KeyControl", 0, 0}, {"Other", 1, 1}, {"Third", 7, 0}};
    for (const Case &c : cases)
        myEditor.viewMan->getPrefs().set("Sec", c.key, c.key, c.id, c.scope);
    // Several rounds are needed because an id that shifted by one in a save and load would drift
    // further each time, and entries read twice would push the count above 4.
    for (int reopening = 1; reopening <= 3; ++reopening) {
        reopen();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.key) + " after reopening " + std::to_string(reopening));
            EXPECT_STREQ(myEditor.viewMan->getPrefs().get("Sec", c.key, c.id), c.key);
            // An entry saved under id 0 must not turn up under id 1 as well.
            if (c.id == 0) {
                EXPECT_EQ(myEditor.viewMan->getPrefs().get("Sec", c.key, 1), nullptr);
            }
        }
        EXPECT_EQ(count(record()->preferences), 4);
    }
    EXPECT_NE(prefsFile().find("V_PROPERTY name='Preference' id='0' value='Sec:Wire Style:Wire Style'\n"),
              std::string::npos);
}

TEST_F(Preferences, PreferenceLinesAreSplitAtUnescapedColons) {
    // A line needs exactly three parts, so two or four are refused. A colon at the very start does
    // not split but stays in the section, and an escaped colon loses its backslash and stays in
    // the text.
    const struct {
        const char *value;
        bool stored;
        const char *section, *key, *text;
    } cases[] = {
        {"Wire In:Wire Style:2", true, "Wire In", "Wire Style", "2"},
        {"a:b:c:d", false, nullptr, nullptr, nullptr},
        {"a:b", false, nullptr, nullptr, nullptr},
        {":lead:b:c", true, ":lead", "b", "c"},
        {"Path:Folder:C\\:\\Presets", true, "Path", "Folder", "C:\\Presets"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // A new capture for each case keeps a message of an earlier case from satisfying this one.
        LogCapture log;
        myEditor.viewMan->getPrefs().setVProperty("Preference", 3, c.value);
        if (c.stored) {
            EXPECT_STREQ(myEditor.viewMan->getPrefs().get(c.section, c.key, 3), c.text);
            EXPECT_TRUE(log.contains("Preference: '"));
        } else {
            EXPECT_TRUE(log.contains("Detected strange number of strings for prefs property '" +
                                     std::string(c.value) + "'"));
        }
    }
}

TEST_F(Preferences, AValueWithAColonSurvivesAndAShorterListLeavesNoTail) {
    AM_ViewMan &vm = *myEditor.viewMan;
    // The colon in the value would split the saved line into four parts, so it is written as \:
    // and turned back when read.
    vm.getPrefs().set("Browser", "Folder", "C:/Presets", 0, 0);
    // Ten long entries make the file much longer than the one written at the end, so leftover text
    // from this save would be noticed there.
    for (int i = 0; i < 10; ++i)
        vm.getPrefs().set("Many", ("key" + std::to_string(i)).c_str(), "long value here", 0, 0);
    // Values stand in single quotes in the file, and the author comes back with his quotes turned
    // into spaces and // broken up into / /.
    AM_EditorPreferences::setAuthor("Ann 'o//Neil'");
    reopen();
    EXPECT_STREQ(vm.getPrefs().get("Browser", "Folder", 0), "C:/Presets");
    EXPECT_NE(prefsFile().find("value='Browser:Folder:C\\:/Presets'"), std::string::npos);
    EXPECT_EQ(std::string(AM_EditorPreferences::getAuthor()), "Ann  o/ /Neil ");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // author is the first line.
    EXPECT_EQ(prefsFile().rfind("V_PROPERTY name='Author' id='0' value='Ann  o/ /Neil '\n", 0), 0u);

    // Fewer preferences: the file holds exactly the new lines.
    deletePreferences(record()->preferences);
    // The pointer must be cleared before the next set, which looks through this list for an
    // existing entry.
    record()->preferences = nullptr;
    vm.getPrefs().set("Only", "one", "1", 0, 0);
    vm.getPrefs().save();
    // Comparing the whole text, not a part of it, is what catches a tail left by the longer file.
    // The author line remains because the author does not belong to the deleted list.
    EXPECT_EQ(prefsFile(), "V_PROPERTY name='Author' id='0' value='Ann  o/ /Neil '\n"
                           "V_PROPERTY name='Preference' id='0' value='Only:one:1'\n");
    AM_EditorPreferences::setAuthor(""); // process-wide
}

TEST_F(Preferences, NoFileIsNoErrorAndOwnPreferencesStayWithTheirEditor) {
    LogCapture log;
    myEditor.viewMan->loadDefaults();
    EXPECT_FALSE(log.contains("Can't"));
    EXPECT_FALSE(log.contains("DEFAULT FILE"));
    EXPECT_EQ(record()->preferences, nullptr);
    // With scope 2 the entry goes to this editor's own list, not to the record that editors of the
    // same name share.
    myEditor.viewMan->getPrefs().set("Mine", "only", "1", 0, 2);
    ScriptEditor second(myFolder);
    // The record is chosen by plug-in name, so the second editor must take the name before the
    // records are compared.
    rename(second);
    EXPECT_EQ(second.viewMan->getPrefs().getInstanceRecord(), record());
    EXPECT_EQ(second.viewMan->getPrefs().get("Mine", "only", 0), nullptr);
}

TEST_F(Preferences, TheDefaultGuiPlacesAControlPerParameterInRows) {
    // Three of the six rows get a control: A, B and S. The LED belongs to the other module, Hid
    // carries 0x100 in its last field and M is a meter.
    const std::vector<FakeViewInterface::Row> rows = {
        {"PCore", "LED", "LED", k_float, 0, 1, 0, 0},      {"Mod", "A", "Knob A", k_float, 0, 1, 0, 0},
        {"Mod", "Hid", "Hidden", k_float, 0, 1, 0, 0x100}, {"Mod", "B", "Knob B", k_xy, -100, 100, 0, 0},
        {"Mod", "M", "Meter", k_meter, 0, 1, 0, 0},        {"Mod", "S", "Stepped", k_int, 0, 3, 0, 0},
    };
    FakeViewInterface vi(rows);
    TempFolder folder;
    ScriptEditor editor(folder, &vi);
    auto *pane = new StubPane(editor.viewMan.get(), AM_Rect{0, 0, 100, 200});
    editor.rootView()->addChildControl(pane, -1, true);
    editor.viewMan->getRegistry().buildDefaultGUI(pane, 1);

    std::vector<AM_ViewControl *> made;
    for (AM_ViewControl *c = pane->firstChildControl(); c; c = c->nextControl())
        made.push_back(c);
    ASSERT_EQ(made.size(), 3u);
    // The two knobs share a row, 40 apart at x 12 and 52, and the stepped parameter starts the
    // next row at y 64 as a Display instead of a Knob.
    const struct {
        const char *type, *key;
        float x, y;
    } expected[] = {{"Knob", "A", 12, 12}, {"Knob", "B", 52, 12}, {"Display", "S", 12, 64}};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_STREQ(made[i]->getTypeName(), expected[i].type);
        EXPECT_FLOAT_EQ(made[i]->geometry().getRelativeX(), expected[i].x);
        EXPECT_FLOAT_EQ(made[i]->geometry().getRelativeY(), expected[i].y);
        ASSERT_NE(made[i]->getParamInfo(0), nullptr);
        EXPECT_STREQ(made[i]->getParamInfo(0)->shortName, expected[i].key);
        EXPECT_TRUE(made[i]->getEditState() & AM_ViewControl::kEditMode);
        EXPECT_TRUE(made[i]->isVisible());
    }
    EXPECT_EQ(made[1]->getPrototype(), made[0]) << "later controls of a type are clones";
    // The first knob got a label carrying its name (anchor bits 0x1700: centred, below).
    auto *label = dynamic_cast<StubLabel *>(made[0]->firstChildControl());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Knob A") << "the bound parameter's name becomes the label's text";
}

} // namespace preferencestest
