// GUI script files: themes, the script list, loading and fitting, the fallback pane, the default
// file, saving (whole files, banners, the round trip) and the faults of outside files.

#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"

#include "gui/AM_ScriptText.h"
#include "gui/AM_UndoObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scriptfilestest {

using namespace scriptrig;
namespace fs = std::filesystem;

namespace {

// A view interface whose "GFile" holds a chosen theme's name.
class GFileViewInterface : public FakeViewInterface {
  public:
    // Only the id of GFile is answered from the buffer; other ids go on to the base class. The
    // caller gets the buffer's address, so a test switches the theme by copying a new name into
    // it.
    const void *getParameterValue(int inId) override {
        if (inId == idOf("PCore", "GFile"))
            return gFile;
        return FakeViewInterface::getParameterValue(inId);
    }
    // Starts as an empty string. A name copied in must fit in 63 characters and its terminator.
    char gFile[64] = {};
};

class ScriptFiles : public ::testing::Test {
  protected:
    // The order of these members matters: the editor is built on the folder, and the two captures
    // start after the editor exists and end before it is destroyed. What the editor logs while it
    // is being built is therefore not in myLog.
    TempFolder myFolder;
    ScriptEditor myEditor{myFolder};
    LogCapture myLog;
    ConsoleCapture myConsole;

    // Names are relative to the Scripts folder. A test that needs a file outside it goes to
    // myFolder directly.
    std::string write(const std::string &inName, const std::string &inText) {
        return myFolder.write("Scripts/" + inName, inText);
    }
    std::string read(const std::string &inName) { return myFolder.read("Scripts/" + inName); }
    // Registers the plain script and loads it as the editor's GUI.
    void load(const std::string &inName) {
        // A path already in the list is not added twice, so loading the same name again reuses its
        // entry. The number is then looked up by path, because themes scanned earlier may stand
        // before it.
        myEditor.viewMan->getScripts().addScript(inName.c_str(), inName.c_str(), 0, 0);
        for (int i = 0; i < myEditor.viewMan->getScripts().getScriptCount(); ++i)
            if (inName == myEditor.viewMan->getScripts().getScript(i)->path)
                myEditor.viewMan->loadScript(i);
    }
    // Counts the whole tree, where find can only tell whether a name is there at all.
    int countNamed(const char *inName) const {
        int count = 0;
        countIn(myEditor.rootPane, inName, count);
        return count;
    }
    // Siblings are walked by the loop and children by recursion, starting with inControl itself.
    // The comparison adds 1 for an exact match, so a control renamed with a suffix such as _2 is
    // not counted.
    static void countIn(AM_ViewControl *inControl, const char *inName, int &ioCount) {
        for (AM_ViewControl *c = inControl; c; c = c->nextControl()) {
            ioCount += std::strcmp(c->getName(), inName) == 0;
            if (c->firstChildControl())
                countIn(c->firstChildControl(), inName, ioCount);
        }
    }
};

// Every line kind, in the order the editor writes them.
const char kFixture[] = "DEFAULT type='Display' property='align' id='0' value='2'\n"
                        "COLOUR name='Back' rgba='102030ff'\n"
                        "COLOUR name='Ramp' rgba='ff0000ff' location='0.250000'\n"
                        "COL_ELEMENT name='RampEnd' parent='Ramp' rgba='0000ffff' location='1.000000'\n"
                        "GRAPHIC name='Dot' path='1' type='circ'\n"
                        "GR_PROPERTY graphic='Dot' name='width' id='0' value='20.00'\n"
                        "GR_PROPERTY graphic='Dot' name='radius' id='0' value='4.5'\n"
                        "GRAPHIC name='Stack' path='3' type='comp'\n"
                        "CONTROL type='Pane' name='Main' bounds='0.00 0.00 400.00 300.00' parent='root'\n"
                        "PROPERTY control='Main' name='colours' value='Back'\n"
                        "CONTROL type='Pane' name='Sub' bounds='100.00 50.00 200.00 200.00' parent='Main' "
                        "layerMask='3'\n"
                        "CONTROL type='Knob' name='Cut' bounds='50.00 30.00 28.00 28.00' parent='Sub'\n"
                        "PROPERTY control='Cut' name='colours' id='0' value='Ramp'\n"
                        "PROPERTY control='Cut' name='graphics' id='1' value='Dot'\n"
                        "PARAMETER control='Cut' port='Value' module='Osc1' parameter='Pitch'\n"
                        "CONTROL type='Knob' name='Res' bounds='10.00 10.00 28.00 28.00' parent='Sub'\n"
                        "PARAMETER control='Res' port='Value' module='Osc1' parameter='Wave'\n"
                        "CONTROL type='Label' name='Title' bounds='5.00 5.00 64.00 12.00' parent='Main'\n"
                        "PROPERTY control='Res' name='prototype' value='Cut'\n"
                        "LISTENER control='Res' port='Follow' listento='Cut' extport='Value'\n"
                        "PROPERTY control='Cut' name='gain' value='0.125'\n"
                        "PROPERTY control='Cut' name='mode' value='Log'\n"
                        "PROPERTY control='Cut' name='label' value='Cutoff'\n"
                        "PROPERTY control='Res' name='lit' value='NO'\n"
                        "PROPERTY control='Res' name='size' value='12'\n"
                        "V_PROPERTY name='ObjectInstance' id='0' value='900'\n";

} // namespace

// Four entries cover the cases of a scan: a theme with a script, one with an editor set-up as
// well, a folder with no script and a loose file. Only the first two become list entries.
TEST_F(ScriptFiles, ThemesAreNumberedInListingOrderAndFoldersWithoutTheScriptGetScripts) {
    TempFolder folder;
    // The fixture's editor was built before this folder was set up, so the scan has to look up the
    // support folder when it runs.
    SupportFolder support(folder);
    const std::string themes = support.path + "/Themes/";
    folder.write("ProgramFiles/t-ka/Support/Themes/A/Scripts/Kestrel2.txt", "// A");
    folder.write("ProgramFiles/t-ka/Support/Themes/B/Scripts/Kestrel2.txt", "// B");
    folder.write("ProgramFiles/t-ka/Support/Themes/B/Scripts/EditorSetup.txt", "// set-up");
    folder.makeFolder("ProgramFiles/t-ka/Support/Themes/C");
    folder.write("ProgramFiles/t-ka/Support/Themes/loose.txt", "not a folder");

    myEditor.viewMan->getScripts().scanScripts();
    ASSERT_EQ(myEditor.viewMan->getScripts().getScriptCount(), 2);
    const AM_GuiScriptEntry *a = myEditor.viewMan->getScripts().getScript(0),
                            *b = myEditor.viewMan->getScripts().getScript(1);
    EXPECT_STREQ(a->themeName, "A");
    // Theme numbers start at 1 while list positions start at 0, so A is entry 0 with number 1 and
    // B entry 1 with number 2. Number 0 is what plain scripts are registered with.
    EXPECT_EQ(a->themeNumber, 1);
    EXPECT_EQ(a->hasEditorSetup, 0);
    // The list keeps paths in the editor's own separator form, so they are converted before being
    // compared with a native path.
    EXPECT_EQ(AM_Platform::toNativeSeparators(a->path), themes + "A/Scripts/Kestrel2.txt");
    EXPECT_STREQ(b->themeName, "B");
    EXPECT_EQ(b->themeNumber, 2);
    EXPECT_EQ(b->hasEditorSetup, 1);
    // The scan itself makes this folder: the test created only C.
    EXPECT_TRUE(fs::is_directory(themes + "C/Scripts"));
    EXPECT_TRUE(fs::is_empty(themes + "C/Scripts"));
    // C has no script and so adds no image folder. The two entries belong to A and B, and each
    // carries its theme's number, not its position.
    ASSERT_EQ(myEditor.viewMan->imageFolders.size(), 2u);
    EXPECT_EQ(AM_Platform::toNativeSeparators(myEditor.viewMan->imageFolders[1].path), themes + "B/Images/");
    EXPECT_EQ(myEditor.viewMan->imageFolders[1].theme, 2);
    EXPECT_TRUE(myLog.contains("ImagePath: "));

    // The same path again changes nothing; scanning again neither.
    myEditor.viewMan->getScripts().addScript(a->path, "Other", 7, 0);
    myEditor.viewMan->getScripts().scanScripts();
    EXPECT_EQ(myEditor.viewMan->getScripts().getScriptCount(), 2);
    // "Other" and 7 were dropped: a duplicate is recognised by its path alone, and the first entry
    // keeps its values.
    EXPECT_STREQ(myEditor.viewMan->getScripts().getScript(0)->themeName, "A");
}

// A plain TEST, because the fixture's editor is not built on a view interface whose GFile can be
// changed. The interface is declared before the editor and so outlives it.
TEST(ScriptFilesThemes, TheDefaultSetupFollowsGFileOrTheDefaultFile) {
    TempFolder folder;
    SupportFolder support(folder);
    GFileViewInterface vi;
    ScriptEditor editor(folder, &vi);
    folder.write("ProgramFiles/t-ka/Support/Themes/A/Scripts/Kestrel2.txt",
                 "CONTROL type='Knob' name='FromA'");
    // B names itself in its last line, so loading it runs into the check for a script that is
    // still being read.
    folder.write("ProgramFiles/t-ka/Support/Themes/B/Scripts/Kestrel2.txt",
                 "CONTROL type='Knob' name='FromB' parent='root'\nTHEME name='B'");
    folder.write("Scripts/Kestrel2default.txt", "CONTROL type='Knob' name='FromDefault' parent='root'");
    editor.viewMan->getScripts().scanScripts();
    // Capturing starts after the scan, so the lines found below come from the loads.
    LogCapture log;

    std::strcpy(vi.gFile, "B");
    // "default" is resolved through GFile: the name B matches the second theme, whose number
    // becomes the current one.
    editor.viewMan->getScripts().loadSetup("default");
    EXPECT_EQ(editor.viewMan->getOptions().getCurrentTheme(), 2);
    EXPECT_NE(editor.find("FromB"), nullptr);
    EXPECT_EQ(editor.find("FromA"), nullptr);
    EXPECT_TRUE(log.contains("!AM_STD::Strcmp( G_File, AScript->name ) B"));
    EXPECT_TRUE(log.contains("already being loaded")) << "the theme's own THEME line is refused";

    std::strcpy(vi.gFile, "Unknown");
    // No theme has this name, so the load falls back to Kestrel2default.txt in the scripts folder.
    // The controls of the previous load are still there, as the count at the end relies on.
    editor.viewMan->getScripts().loadSetup("default");
    EXPECT_NE(editor.find("FromDefault"), nullptr);

    // A THEME line names one of the two: that one loads (a theme's script is not editable).
    editor.viewMan->getOptions().setCurrentTheme(0);
    editor.parse("THEME name='A'");
    EXPECT_EQ(editor.viewMan->getOptions().getCurrentTheme(), 1);
    ASSERT_NE(editor.find("FromA"), nullptr);
    EXPECT_FALSE(editor.find("FromA")->isMutable());
    editor.parse("THEME name='B'");
    EXPECT_EQ(editor.viewMan->getOptions().getCurrentTheme(), 2);
    int fromB = 0;
    // Only direct children of the root view are looked at. Names must be unique, so the second
    // FromB was given the suffix _2 and both spellings have to be counted.
    for (AM_ViewControl *c = editor.rootView()->firstChildControl(); c; c = c->nextControl())
        fromB += std::strcmp(c->getName(), "FromB") == 0 || std::strcmp(c->getName(), "FromB_2") == 0;
    EXPECT_EQ(fromB, 2) << "once by GFile, once by the THEME line (the second under a name of its own)";
}

// The top pane is placed away from the origin on purpose: fitting has to move it from 40, 30 to 0,
// 0 and shrink the surroundings to its 300 by 200.
TEST_F(ScriptFiles, LoadingAScriptRebuildsTheGuiFitsItAndResizesTheWindow) {
    write("Main.txt", "CONTROL type='Pane' name='Top' bounds='40 30 300 200' parent='root'\n"
                      "CONTROL type='Knob' name='K' bounds='10 10 28 28' parent='Top'\n");
    load("Main.txt");
    AM_ViewControl *top = myEditor.find("Top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->geometry().getBounds().x, 0.0f);
    EXPECT_EQ(top->geometry().getBounds().y, 0.0f);
    EXPECT_EQ(myEditor.rootPane->geometry().getBounds().w, 300.0f);
    EXPECT_EQ(myEditor.rootPane->geometry().getBounds().h, 200.0f);
    EXPECT_EQ(myEditor.rootView()->geometry().getBounds().w, 300.0f);
    // Checked with ASSERT because back() on an empty vector is undefined.
    ASSERT_FALSE(myEditor.vi->resizes.empty());
    EXPECT_EQ(myEditor.vi->resizes.back().width, 300);
    EXPECT_NE(myConsole.text().find("done loading '" + myEditor.scripts + "Main.txt'"), std::string::npos);
    EXPECT_EQ(myEditor.rootPane->firstChildControl(), myEditor.rootView()) << "the root view comes first";
    EXPECT_EQ(std::string(myEditor.viewMan->getPaths().getPath(AM_EditorPaths::kScriptFilePath)),
              myEditor.scripts + "Main.txt");

    // A script that makes no control keeps the size (and says so).
    write("Empty.txt", "COLOUR name='x' rgba='ff0000ff'\n");
    load("Empty.txt");
    // The old GUI is cleared even though the new script puts no control in its place.
    EXPECT_EQ(myEditor.find("Top"), nullptr);
    EXPECT_EQ(myEditor.rootPane->geometry().getBounds().w, 300.0f);
    EXPECT_TRUE(myLog.contains("made no control: nothing to fit, the size stays"));

    // A number not in the list changes nothing.
    const int before = myEditor.viewMan->getScripts().getScriptCount();
    // Three past the end of the list, so there is no entry to load. The count shows that the list
    // was not extended to reach it.
    myEditor.viewMan->loadScript(before + 3);
    EXPECT_EQ(myEditor.viewMan->getScripts().getScriptCount(), before);
}

TEST_F(ScriptFiles, AMissingOrEmptyScriptShowsTheFallbackPane) {
    // Neither of the two possible answers, so the query has to write the value itself.
    int32_t shown = -1;
    // No Kestrel2.txt was written in this test, so this takes the branch for a file that can't be
    // read.
    myEditor.viewMan->getScripts().loadScriptFile((myEditor.scripts + "Kestrel2.txt").c_str(), 0);
    auto *message = myEditor.find<StubLabel>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text, "Installation Issue: No GUI resources");
    EXPECT_EQ(message->textSize, 20.0f);
    // The third line names the script by its file name without folder or extension.
    EXPECT_EQ(myEditor.find<StubLabel>("Message3")->text, "Kestrel2");
    EXPECT_FALSE(myEditor.find<StubLabel>("Message2")->text.empty());
    EXPECT_EQ(myEditor.find("MsgPane")->parentControl(), myEditor.rootView());
    // The answer comes back through the pointer: 1 while the fallback pane stands in for a GUI.
    myEditor.rootPane->notify(0, AM_Message_QueryFallbackGUI, 0, &shown);
    EXPECT_EQ(shown, 1);

    // After a new GUI the fallback is no longer reported.
    myEditor.viewMan->getScripts().clearGUI();
    // The flag must be dropped with the pane, or a host would go on being told that the GUI is the
    // fallback.
    myEditor.rootPane->notify(0, AM_Message_QueryFallbackGUI, 0, &shown);
    EXPECT_EQ(shown, 0);

    write("Empty.txt", "");
    myEditor.viewMan->getScripts().loadScriptFile((myEditor.scripts + "Empty.txt").c_str(), 0);
    // A file that exists but holds nothing gets a message of its own, so the two installation
    // faults can be told apart.
    EXPECT_EQ(myEditor.find<StubLabel>("Message")->text, "Installation Issue: GUI Script empty");

    // Centred in the root pane.
    myEditor.viewMan->getScripts().clearGUI();
    myEditor.viewMan->getScripts().loadFallbackScript("centred", true);
    // Half of what the root pane has left over on each axis. A margin of 100 means that the root
    // pane is 200 wider and 200 higher than the message pane.
    EXPECT_EQ(myEditor.find("MsgPane")->geometry().getBounds().x, 100.0f);
    EXPECT_EQ(myEditor.find("MsgPane")->geometry().getBounds().y, 100.0f);
}

TEST_F(ScriptFiles, IncludesStayInTheScriptsFolderAndNeverLoopOrNestTooDeep) {
    // Placed one level above the scripts folder. The file exists and could be read, so a zero
    // count for it means the include was refused, not that nothing was found.
    myFolder.write("Outside.txt", "CONTROL type='Knob' name='Outside' parent='root'");
    write("Self.txt", "CONTROL type='Knob' name='Self' parent='root'\nINCLUDE filename='Self.txt'\n"
                      "CONTROL type='Knob' name='AfterSelf' parent='root'");
    // A loop over two files: A opens B, and B asks for A while A is still open. It shows that the
    // check covers the whole chain of open scripts, not just the current one.
    write("A.txt", "CONTROL type='Knob' name='InA' parent='root'\nINCLUDE filename='B.txt'");
    write("B.txt", "CONTROL type='Knob' name='InB' parent='root'\nINCLUDE filename='A.txt'");
    // Three ways out of the folder: climbing with "..", and the absolute path once in the editor's
    // separator form and once in the native one.
    write("Escape.txt", "INCLUDE filename='../Outside.txt'\nINCLUDE filename='" +
                            AM_Platform::fromNativeSeparators(myFolder.file("Outside.txt")) + "'\n" +
                            "INCLUDE filename='" + myFolder.file("Outside.txt") + "'\n");
    write("sub/Inner.txt", "CONTROL type='Knob' name='Inner' parent='root'");
    write("Sub.txt", "INCLUDE filename='sub/Inner.txt'");
    // Seventeen files, each including the next.
    for (int i = 0; i < 17; ++i)
        write("Deep" + std::to_string(i) + ".txt", "CONTROL type='Knob' name='Deep" + std::to_string(i) +
                                                       "' parent='root'\nINCLUDE filename='Deep" +
                                                       std::to_string(i + 1) + ".txt'");

    // The GUI is cleared before each load, so every count below belongs to one script alone.
    const auto loadFile = [&](const char *inName) {
        myEditor.viewMan->getScripts().clearGUI();
        myEditor.viewMan->getScripts().loadScriptFile((myEditor.scripts + inName).c_str(), 1);
    };
    loadFile("Self.txt");
    EXPECT_EQ(countNamed("Self"), 1);
    EXPECT_EQ(countNamed("AfterSelf"), 1) << "the including script goes on";
    // A refused include is reported and skipped; it does not end the script that asked for it.
    EXPECT_TRUE(myLog.contains("Self.txt is already being loaded"));

    loadFile("A.txt");
    EXPECT_EQ(countNamed("InA"), 1);
    EXPECT_EQ(countNamed("InB"), 1);

    loadFile("Escape.txt");
    EXPECT_EQ(countNamed("Outside"), 0);
    // The log names the path as it was written in the INCLUDE line.
    EXPECT_TRUE(myLog.contains("Script ../Outside.txt refused: not inside the scripts folder"));

    loadFile("Sub.txt");
    EXPECT_EQ(countNamed("Inner"), 1) << "a sub-folder of the scripts folder is inside";

    loadFile("Deep0.txt");
    // Deep0 is level 1, so Deep15 is level 16 and the last one allowed. Deep16 would be level 17,
    // and its control must not appear.
    EXPECT_EQ(countNamed("Deep15"), 1);
    EXPECT_EQ(countNamed("Deep16"), 0);
    EXPECT_TRUE(myLog.contains("Scripts nested more than 16 deep"));
    // Each level has to be taken back on the way out, also after a refusal. A count left above 0
    // would make later loads reach the limit of 16 too early.
    EXPECT_EQ(myEditor.viewMan->getScripts().getScriptReader().getNesting(), 0);
}

// The fixture is loaded and saved, the saved text is loaded by a second editor and saved again,
// and the two saved texts are compared. Comparing with the fixture itself would not work, since
// the writer has its own number formats and adds attributes.
TEST_F(ScriptFiles, TheRoundTripWritesWhatItReadsAndASecondSaveIsTheSameFile) {
    write("Main.txt", kFixture);
    myEditor.viewMan->getScripts().setLoadEditable(true); // the GUI editor's load: everything stays editable
    load("Main.txt");
    auto *cut = myEditor.find<PropertyKnob>("Cut");
    ASSERT_NE(cut, nullptr);
    ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
    // This text differs from the fixture in form. The gain 0.125 comes out as 0.12500, the size 12
    // as 12.00, a control without a layerMask gets ffffffff, and RampEnd's colour 0000ffff is
    // written as ffff, without its leading zeros.
    const std::string first = read("Main.txt");

    // Lines as the editor writes them.
    for (const char *line : {
             "\n\nCONTROL type='Knob' name='Cut' bounds='50.00 30.00 28.00 28.00' parent='Sub' "
             "layerMask='ffffffff'",
             "\nPROPERTY control='Cut' name='colours' id='0' value='Ramp'",
             "\nPROPERTY control='Cut' name='colours' id='1' value='none'",
             "\nPROPERTY control='Cut' name='graphics' id='1' value='Dot'",
             "\nPARAMETER control='Cut' port='Value' module='Osc1' parameter='Pitch' valuestring='generic'",
             "\nPARAMETER control='Res' port='Value' module='Osc1' parameter='Wave'\n",
             "\nPROPERTY control='Res' name='prototype' id='0' value='Cut'",
             "\nLISTENER control='Res' port='Follow' listento='Cut' extport='Value'",
             "\nPROPERTY control='Cut' name='gain' id='0' value='0.12500'",
             "\nPROPERTY control='Cut' name='mode' id='0' value='Log'",
             "\nPROPERTY control='Cut' name='label' id='0' value='Cutoff'",
             "\nPROPERTY control='Res' name='size' id='0' value='12.00'",
             "\nPROPERTY control='Res' name='lit' id='0' value='NO'",
             "\nPROPERTY control='Res' name='label' id='0' value=''",
             "\n\nCONTROL type='Pane' name='Sub' bounds='100.00 50.00 200.00 200.00' parent='Main' "
             "layerMask='3'",
             "\n\nDEFAULT type='Display' property='align' id='0' value='2'",
             "\n\nCOLOUR name='WireC1' rgba='ff8800ff'",
             "\n\nCOL_ELEMENT name='RampEnd' parent='Ramp' rgba='ffff' location='1.000000'",
             "\n\nGRAPHIC name='Dot' path='1' type='circ'",
             "\nGR_PROPERTY graphic='Dot' name='width' id='0' value='20.00'",
             "\n\nGRAPHIC name='Stack' path='3' type='comp'",
         })
        EXPECT_NE(first.find(line), std::string::npos) << line;
    // What must not be written: no fixture line sets count or gives a gain of 0.50000, and black
    // and greyC0 are not in the fixture either. An empty label, by contrast, does get its line.
    for (const char *absent : {"name='gain' id='0' value='0.50000'\n", "name='count'", "name='black'",
                               "name='greyC0'", "name='Res' name='lit' id='0' value='YES'"})
        EXPECT_EQ(first.find(absent), std::string::npos) << absent;
    // Position 0: nothing comes before the preferences banner.
    EXPECT_EQ(first.find(scriptBanner(AM_ScriptBanner::kPreferences)), 0u);
    // Sections that are referred to stand above those that refer to them, as a PROPERTY line names
    // a control that a CONTROL line has made.
    EXPECT_LT(first.find(scriptBanner(AM_ScriptBanner::kColours)),
              first.find(scriptBanner(AM_ScriptBanner::kGraphics)));
    EXPECT_LT(first.find(scriptBanner(AM_ScriptBanner::kControls)),
              first.find(scriptBanner(AM_ScriptBanner::kProperties)));
    // The text from the last V_PROPERTY to the end of the file must be this one line, so the line
    // closes the file and no line break follows it. If the line were absent, substr would throw
    // and the test would fail.
    EXPECT_EQ(first.substr(first.rfind("\n\nV_PROPERTY")),
              "\n\nV_PROPERTY name='ObjectInstance' id='0' value='900'");

    // The other side reads it: the same tree, colours, graphics, bindings, listeners and properties.
    TempFolder otherFolder;
    // The second editor has a folder and a registry of its own, so the saved text is the only
    // thing that passes between the two.
    ScriptEditor other(otherFolder);
    otherFolder.write("Scripts/Copy.txt", first);
    other.viewMan->getScripts().setLoadEditable(true);
    other.viewMan->getScripts().addScript("Copy.txt", "Copy", 0, 0);
    // Entry 0, because Copy.txt is the first script this new editor was given.
    other.viewMan->loadScript(0);
    auto *copy = other.find<PropertyKnob>("Cut");
    auto *res = other.find<PropertyKnob>("Res");
    // Both pointers are used without further checks from here on.
    ASSERT_TRUE(copy && res);
    EXPECT_EQ(copy->parentControl(), other.find("Sub"));
    EXPECT_EQ(other.find("Sub")->parentControl(), other.find("Main"));
    EXPECT_EQ(other.find("Title")->parentControl(), other.find("Main"));
    // Cut sits two panes deep, so equal positions mean that the offsets of its parents were
    // neither lost nor applied twice on the way through the file.
    EXPECT_EQ(copy->geometry().getBounds().x, cut->geometry().getBounds().x);
    EXPECT_EQ(copy->geometry().getBounds().y, cut->geometry().getBounds().y);
    EXPECT_EQ(std::string(copy->getColour(0)->getName()), "Ramp");
    EXPECT_EQ(ColourMath::packedWord(other.viewMan->getRegistry().findColour("Back")->getValue()),
              0x102030ffu);
    // The colour itself counts as one element and RampEnd as the other.
    EXPECT_EQ(other.viewMan->getRegistry().findColour("Ramp")->getElementCount(), 2);
    EXPECT_EQ(copy->slots().getGraphic(1), other.viewMan->getRegistry().findGraphic("Dot"));
    EXPECT_FLOAT_EQ(dynamic_cast<StubShape *>(other.viewMan->getRegistry().findGraphic("Dot"))->radius, 4.5f);
    EXPECT_STREQ(copy->getParamInfo(0)->shortName, "Pitch");
    // The one follower is Res, bound by the LISTENER line.
    EXPECT_EQ(copy->ports().findPort("Value")->followers, 1);
    EXPECT_EQ(res->getPrototype(), copy);
    EXPECT_FLOAT_EQ(copy->gain, 0.125f);
    // The file holds the text Log, which the reader turns back into the number of that choice.
    EXPECT_EQ(copy->mode, 1);
    EXPECT_STREQ(copy->label, "Cutoff");
    EXPECT_FALSE(res->lit);
    EXPECT_FLOAT_EQ(res->size, 12.0f);
    // Preferences stay text, so the value is compared as a string.
    EXPECT_STREQ(other.viewMan->getPrefs().get("Display", "align", 0), "2");
    ASSERT_TRUE(other.viewMan->getScripts().saveScript());
    // Equality of the whole text also covers order, spacing and number formats, which the single
    // checks above leave out.
    EXPECT_EQ(otherFolder.read("Scripts/Copy.txt"), first);
}

TEST_F(ScriptFiles, APortMovedToAnotherBlockWritesItsBaseParameter) {
    write("Main.txt", "CONTROL type='Knob' name='K' parent='root'\n"
                      "PARAMETER control='K' port='Value' module='Osc1' parameter='Pitch'");
    load("Main.txt");
    auto *knob = myEditor.find("K");
    const int pitch = myEditor.vi->idOf("Osc1", "Pitch");
    // Despite its name this is the distance between the two parameters, not an id: if Pitch were 5
    // in Osc1 and 25 in Env1, 20 would be sent.
    const int32_t newBase = myEditor.vi->idOf("Env1", "Pitch") - pitch;
    // The message takes a non-const pointer, hence the cast.
    knob->receive(nullptr, AM_Message_ParameterIdShift, pitch, const_cast<int32_t *>(&newBase));
    // Makes sure that the port really moved to Env1. Without this the last check would also hold
    // if the shift had done nothing.
    ASSERT_STREQ(myEditor.vi->getModuleInfo(knob->getParamInfo(0)->moduleIndex)->shortName, "Env1");
    ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
    // The file gets the parameter the design was made with, so a shift at run time does not find
    // its way into the script.
    EXPECT_NE(read("Main.txt").find("module='Osc1' parameter='Pitch'"), std::string::npos);
}

TEST_F(ScriptFiles, APaneIsSavedBesideTheScriptWithAPlaceholderParent) {
    write("Main.txt", "CONTROL type='Pane' name='FX' bounds='10 10 200 100' parent='root'\n"
                      "CONTROL type='Knob' name='Amount' bounds='5 6 28 28' parent='FX'\n"
                      "PROPERTY control='Amount' name='count' value='5'");
    load("Main.txt");
    ASSERT_TRUE(myEditor.viewMan->getScripts().saveControlScript(myEditor.find("FX")));
    // The file is named after the current script and the pane: Main and FX give MainFX.txt.
    const std::string pane = read("MainFX.txt");
    // Amount was a child of FX, which is not written itself, so its parent becomes the
    // placeholder. Its bounds stay relative to the pane: 5 and 6, without the 10 and 10 of FX.
    EXPECT_NE(
        pane.find("CONTROL type='Knob' name='Amount' bounds='5.00 6.00 28.00 28.00' parent='*placeholder*'"),
        std::string::npos);
    EXPECT_NE(pane.find("PROPERTY control='Amount' name='count' id='0' value='5'"), std::string::npos);
    // The controls come first here; a pane's file has no preferences section above them.
    EXPECT_EQ(pane.find(scriptBanner(AM_ScriptBanner::kControls)), 0u);
    // The placeholder appears in the file only, and the live pane keeps its name.
    EXPECT_STREQ(myEditor.find("FX")->getName(), "FX");

    // Loaded elsewhere the children land under the root pane as orphans, which a reload removes.
    write("Other.txt", "CONTROL type='Knob' name='Keep' parent='root'\nINCLUDE filename='MainFX.txt'");
    load("Other.txt");
    AM_ViewControl *orphan = myEditor.find("Amount");
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->parentControl(), myEditor.rootView()) << "part of the design, so a save keeps it";
    EXPECT_NE(myConsole.text().find("wants parent *placeholder*"), std::string::npos);
    // Main.txt has an Amount of its own inside FX, so a count of 1 shows that the orphan is gone
    // and the real one is back.
    load("Main.txt");
    EXPECT_EQ(countNamed("Amount"), 1) << "the orphan went with the old GUI";
    // The list must be emptied together with the GUI, or it would hold pointers to controls that
    // no longer exist.
    EXPECT_TRUE(myEditor.viewMan->getScripts().getOrphans().empty());

    // A pane whose name would leave the folder is not saved.
    myEditor.find("FX")->setName("../FX");
    // The pane's name becomes part of the file name, so a separator in it would turn it into a
    // path.
    EXPECT_FALSE(myEditor.viewMan->getScripts().saveControlScript(myEditor.find("../FX")));
    EXPECT_FALSE(fs::exists(myFolder.file("FX.txt")));
}

TEST_F(ScriptFiles, AFailingSaveLeavesTheOldFile) {
    write("Main.txt", "CONTROL type='Knob' name='K' parent='root'");
    load("Main.txt");
    // Gives the save something to change, so that an old name in the file proves that nothing was
    // written.
    myEditor.find("K")->setName("Renamed");
    // The temporary file can't be made: a folder stands in its place.
    myFolder.makeFolder("Scripts/Main.txt.tmp");
    EXPECT_FALSE(myEditor.viewMan->getScripts().saveScript());
    // The text is still the hand-written one, without the bounds and layerMask a save would add.
    // The writer works on Main.txt.tmp first, so a failure there does not touch the real file.
    EXPECT_EQ(read("Main.txt"), "CONTROL type='Knob' name='K' parent='root'");
    EXPECT_TRUE(myLog.contains("couldn't save to"));
    fs::remove(myFolder.file("Scripts/Main.txt.tmp"));
    // With the obstacle gone the same call succeeds: the failed attempt left nothing behind that
    // blocks the next one, and the rename was not lost.
    EXPECT_TRUE(myEditor.viewMan->getScripts().saveScript());
    EXPECT_NE(read("Main.txt").find("name='Renamed'"), std::string::npos);
}

TEST_F(ScriptFiles, TheDefaultFileLeadsToTheChosenThemeOrScript) {
    const std::string defaultFile = "Kestrel2default.txt";
    // A theme: a THEME line with its folder name.
    myEditor.viewMan->getScripts().addScript("/themes/A/Scripts/Kestrel2.txt", "A", 1, 0);
    // The theme files do not exist on disk. Making the default file needs just the list entries.
    myEditor.viewMan->getScripts().addScript("/themes/B/Scripts/Kestrel2.txt", "B", 2, 0);
    // 2 is B's theme number, not its place in the list.
    myEditor.viewMan->getOptions().setCurrentTheme(2);
    myEditor.viewMan->getScripts().makeDefaultScript();
    EXPECT_EQ(read(defaultFile), "THEME name='B'\n");

    // A plain script: an INCLUDE line with its file name.
    myEditor.viewMan->getOptions().setCurrentTheme(0);
    // With theme number 0 the choice falls to the script loaded last, so one has to be loaded
    // first.
    write("Custom.txt", "CONTROL type='Knob' name='K' parent='root'");
    myEditor.viewMan->getScripts().loadScriptFile((myEditor.scripts + "Custom.txt").c_str(), 0);
    myEditor.viewMan->getScripts().makeDefaultScript();
    // Just the file name, since includes are looked up in the scripts folder. The earlier THEME
    // line is replaced, not added to.
    EXPECT_EQ(read(defaultFile), "INCLUDE filename='Custom.txt'\n");

    // Not on the main script, nothing on the default file itself.
    write("Kestrel2.txt", "CONTROL type='Knob' name='M' parent='root'");
    myEditor.viewMan->getScripts().loadScriptFile((myEditor.scripts + "Kestrel2.txt").c_str(), 0);
    myEditor.viewMan->getScripts().makeDefaultScript();
    EXPECT_TRUE(myLog.contains("Couldn't make default: Editor opened on default theme..."));
    // The refused call leaves the previous default file as it was.
    EXPECT_EQ(read(defaultFile), "INCLUDE filename='Custom.txt'\n");
}

// A load destroys every control, so each place that remembers one has to let go of it. The test
// fills four such places and then lets the timer do the load in the middle of a wheel gesture.
TEST_F(ScriptFiles, ATimedLoadDuringAWheelCaptureLeavesNoPointerIntoTheOldGui) {
    write("Main.txt", "CONTROL type='Knob' name='K' parent='root'\n");
    load("Main.txt");
    AM_ViewControl *knob = myEditor.find("K");
    // The capture is still open when the timer fires, so ending the gesture would reach for the
    // old knob if the load had not cleared it.
    myEditor.viewMan->getInput().captureWheel(knob);
    myEditor.viewMan->setCurrentControl(knob);
    myEditor.viewMan->getInput().setNavigationAnchor(knob);
    // Stands for an edit that has begun but is not yet finished. It belongs to the old GUI and
    // must not be completed on the new one.
    myEditor.viewMan->getUndo().add(new AM_UndoObject("pending"));
    // Schedules entry 0, the script that is already showing, for the next timer tick.
    myEditor.viewMan->getPaint().setTimedSetup(0);
    myEditor.viewMan->handleTimer(); // loads, then ends the wheel gesture on the same tick
    EXPECT_EQ(myEditor.viewMan->getInput().getWheelControl(), nullptr);
    EXPECT_EQ(myEditor.viewMan->getCurrentControl(), nullptr);
    EXPECT_EQ(myEditor.viewMan->getInput().getNavigationAnchor(), nullptr);
    EXPECT_EQ(myEditor.viewMan->getUndo().getPending(), nullptr);
    // This is a new control of the same name, made by the second load.
    EXPECT_NE(myEditor.find("K"), nullptr);
    // One entry from load() and one from the timer: the scheduled load ran exactly once.
    EXPECT_EQ(myEditor.viewMan->loadedScripts, (std::vector<int32_t>{0, 0}));
}

// A quote ends a value, an equals sign splits a name from its value, and two slashes start a
// comment, so none of them can stand inside a name in the file. They are replaced at two points:
// when a rename ends and when a script is written.
TEST_F(ScriptFiles, NamesTheFormatCannotHoldAreCleanedAtRenameAndWhenWritten) {
    write("Main.txt",
          "CONTROL type='Knob' name='K' parent='root'\nCONTROL type='Knob' name='L' parent='root'");
    myEditor.viewMan->getScripts().setLoadEditable(true);
    load("Main.txt");
    // A rename through the text field.
    auto *knob = myEditor.find<PropertyKnob>("K");
    knob->input().beginRename();
    // The text field edits the name in place, so the test writes into the control's own buffer of
    // 32 characters, as typing would.
    char *buffer = const_cast<char *>(knob->getName());
    std::strncpy(buffer, "a'b=c//d", 31);
    myEditor.viewMan->openTextEditor(knob, 32, buffer, buffer, 32, false);
    // Closing the editor is what ends the rename and cleans the name.
    myEditor.viewMan->closeTextEditor();
    // The quote and the equals sign each become a space, and the double slash is split: a'b=c//d
    // turns into a b c/ /d.
    EXPECT_STREQ(knob->getName(), "a b c/ /d");
    // Older names that slipped in are cleaned when written: a colour, a bitmap and a text.
    myEditor.viewMan->getRegistry().addColour(
        new AM_Colour(myEditor.viewMan.get(), "bad'colour", 0x112233ffu));
    // The registry name is the file name without its extension, as the lookup below shows. The
    // pair of slash and star is split in the same way as a double slash.
    myEditor.viewMan->getRegistry().addGraphic(new AM_PngGraphic(myEditor.viewMan.get(), "my=knob/*.png", 0));
    auto *other = myEditor.find<PropertyKnob>("L");
    // Copied straight into the field, and setName below is called directly too, so neither text
    // passes through the cleaning of a rename. Only the writer is left to deal with them.
    std::strcpy(other->label, "see http://x");
    other->setName("x'y");
    other->setGraphic(myEditor.viewMan->getRegistry().findGraphic("my=knob/*"), 0);
    ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
    const std::string saved = read("Main.txt");
    // A definition and the lines that refer to it must be cleaned in the same way. The bitmap is
    // my knob/ * both in its GRAPHIC line and in the graphics property of x y, or the link would
    // be lost on reading.
    for (const char *line :
         {"\n\nCONTROL type='Knob' name='a b c/ /d'", "\n\nCOLOUR name='bad colour' rgba='112233ff'",
          "\n\nGRAPHIC name='my knob/ *' path='0' type='png'",
          "\nPROPERTY control='x y' name='graphics' id='0' value='my knob/ *'",
          "\nPROPERTY control='x y' name='label' id='0' value='see http:/ /x'"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;

    // Read back, the file is whole: both controls and everything after them are there.
    TempFolder otherFolder;
    ScriptEditor second(otherFolder);
    second.viewMan->getScripts().setLoadEditable(true);
    otherFolder.write("Scripts/Main.txt", saved);
    second.viewMan->getScripts().addScript("Main.txt", "Main", 0, 0);
    second.viewMan->loadScript(0);
    // A stray quote or comment mark in the first control would have swallowed what follows, so
    // finding the second control and its label shows that the lines stayed separate.
    EXPECT_NE(second.find("a b c/ /d"), nullptr);
    ASSERT_NE(second.find<PropertyKnob>("x y"), nullptr);
    EXPECT_STREQ(second.find<PropertyKnob>("x y")->label, "see http:/ /x");
}

// A design loaded through INCLUDE or THEME lines is saved into the file the load started from;
// the included script and the theme's script keep their text.
TEST_F(ScriptFiles, ASaveWritesTheMainScriptAndLeavesIncludedAndThemeFilesAlone) {
    TempFolder folder;
    SupportFolder support(folder);
    // Written by hand in a form a save would not produce, without a layerMask, so a rewritten file
    // would differ from this text.
    const std::string theme = "CONTROL type='Knob' name='FromTheme' bounds='1.00 2.00 28.00 28.00' parent='root'\n";
    folder.write("ProgramFiles/t-ka/Support/Themes/A/Scripts/Kestrel2.txt", theme);
    // Puts theme A in the list, which the THEME line in Main.txt needs. Main.txt then gets a later
    // number, and load() finds it by path.
    myEditor.viewMan->getScripts().scanScripts();
    const std::string part = "CONTROL type='Knob' name='FromPart' bounds='3.00 4.00 28.00 28.00' parent='root'\n";
    write("Part.txt", part);
    write("Main.txt", "CONTROL type='Knob' name='FromMain' bounds='5 6 28 28' parent='root'\n"
                      "INCLUDE filename='Part.txt'\nTHEME name='A'\n");
    // Otherwise the theme's controls would come in as not editable, as the THEME line test above
    // shows.
    myEditor.viewMan->getScripts().setLoadEditable(true);
    load("Main.txt");
    ASSERT_NE(myEditor.find("FromTheme"), nullptr);
    ASSERT_NE(myEditor.find("FromPart"), nullptr);
    ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());

    EXPECT_EQ(read("Part.txt"), part);
    EXPECT_EQ(folder.read("ProgramFiles/t-ka/Support/Themes/A/Scripts/Kestrel2.txt"), theme);
    // The saved script is flat: the controls of all three files now stand in it as CONTROL lines
    // of its own.
    const std::string main = read("Main.txt");
    for (const char *name : {"FromMain", "FromPart", "FromTheme"})
        EXPECT_NE(main.find(std::string("CONTROL type='Knob' name='") + name + "'"), std::string::npos) << name;
    // The path has to end in Main.txt, which is 8 characters long: in a path of 30 characters the
    // name must start at 22. The nested loads have put the outer script back as the current one.
    EXPECT_EQ(std::string(myEditor.viewMan->getScripts().getCurrentScriptPath()).rfind("Main.txt"),
              std::string(myEditor.viewMan->getScripts().getCurrentScriptPath()).size() - 8);
}

// Load, save, load, save: the second save is the text of the first, for scripts with a control
// whose parent is missing and with two controls of one name.
TEST_F(ScriptFiles, ASaveOfAnyLoadedScriptIsAFixedPoint) {
    // Nowhere is not made by any line, so Lost has no parent to go to. Its property line follows
    // directly and must still reach it.
    const std::string orphan =
        "CONTROL type='Pane' name='Main' bounds='0 0 300 200' parent='root'\n"
        "CONTROL type='Knob' name='Lost' bounds='10 10 28 28' parent='Nowhere'\n"
        "PROPERTY control='Lost' name='gain' value='0.25'\n"
        "CONTROL type='Knob' name='Cut' bounds='50 10 28 28' parent='Main'\n"
        "PROPERTY control='Cut' name='gain' value='0.75'\n";
    // Both property lines say Twin, and each belongs to the CONTROL line just above it. The two
    // LISTENER lines come after Lead and tie it to Twin in both directions, so renaming the second
    // Twin must not redirect them.
    const std::string twins =
        "CONTROL type='Pane' name='Main' bounds='0 0 300 200' parent='root'\n"
        "CONTROL type='Knob' name='Twin' bounds='10 10 28 28' parent='Main'\n"
        "PROPERTY control='Twin' name='gain' value='0.25'\n"
        "CONTROL type='Knob' name='Twin' bounds='50 10 28 28' parent='Main'\n"
        "PROPERTY control='Twin' name='gain' value='0.75'\n"
        "CONTROL type='Knob' name='Lead' bounds='90 10 28 28' parent='Main'\n"
        "LISTENER control='Twin' port='Follow' listento='Lead' extport='Value'\n"
        "LISTENER control='Lead' port='Follow' listento='Twin' extport='Value'\n";
    myEditor.viewMan->getScripts().setLoadEditable(true);
    // Each script is loaded three times. The first load settles missing parents and double names,
    // so the first save may differ from the input, but the saves after it may not differ from the
    // first.
    for (const std::string *script : {&orphan, &twins}) {
        write("Main.txt", *script);
        load("Main.txt");
        ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
        const std::string first = read("Main.txt");
        load("Main.txt");
        ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
        EXPECT_EQ(read("Main.txt"), first);
        // A third round catches a change that builds up slowly, such as a suffix that grows with
        // every load.
        load("Main.txt");
        ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
        EXPECT_EQ(read("Main.txt"), first);
    }
    // The orphan is kept under the root view, the twin under a name of its own, each with a log line.
    write("Main.txt", orphan);
    // The input was written anew just before, since the loop left a settled file behind in which
    // Lost already has a parent that exists.
    load("Main.txt");
    ASSERT_NE(myEditor.find("Lost"), nullptr);
    EXPECT_EQ(myEditor.find("Lost")->parentControl(), myEditor.rootView());
    EXPECT_TRUE(myLog.contains("CONTROL Lost: parent Nowhere not found, placed under"));
    write("Main.txt", twins);
    load("Main.txt");
    // The first control keeps the name and the later one gets the suffix.
    ASSERT_NE(myEditor.find("Twin_2"), nullptr);
    EXPECT_TRUE(myLog.contains("CONTROL Twin: the name is taken, renamed Twin_2"));
    ASSERT_TRUE(myEditor.viewMan->getScripts().saveScript());
    const std::string saved = read("Main.txt");
    // The listener stays with the first Twin, although the second had been read by the time its
    // line came.
    EXPECT_NE(saved.find("LISTENER control='Twin' port='Follow' listento='Lead'"), std::string::npos);
    // Each value has stayed with its own control: 0.25 with the first Twin, 0.75 with the renamed
    // one.
    EXPECT_NE(saved.find("PROPERTY control='Twin' name='gain' id='0' value='0.25000'"), std::string::npos);
    EXPECT_NE(saved.find("PROPERTY control='Twin_2' name='gain' id='0' value='0.75000'"), std::string::npos)
        << saved;
}

} // namespace scriptfilestest
