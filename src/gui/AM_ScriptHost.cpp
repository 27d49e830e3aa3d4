/*
 * Loads, clears and saves the editor's GUI as text scripts. loadScript takes an entry of the
 * script list by index, clears the old controls, reads the file, fits the design and rebuilds the
 * chains; loadSetup finds a file by name and reads it without clearing. Both end in
 * loadScriptFile, which shows a built-in message pane when the file gives no text. Saving collects
 * the script in memory and writes it in one go to the path of the last outermost load. The
 * manager's root view, the orphans and the current path are state these steps share.
 */
#include "gui/AM_ScriptHost.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_SettingsFile.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_Preference.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kMaker = "t-ka";

// The built-in script of the message pane shown when no script can be read.
constexpr const char kFallbackScript[] =
    "COLOUR name='defaultBackground' rgba='c0c0c0ff'\n"
    "COLOUR name='defaultBorder' rgba='000000ff'\n"
    "COLOUR name='defaultText' rgba='000000ff'\n"
    "CONTROL type='Pane' name='MsgPane' bounds='0.00 0.00 600.00 400.00' parent='root' layerMask='ffffffff'\n"
    "PROPERTY control='MsgPane' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='MsgPane' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='MsgPane' name='colours' id='2' value='none'\n"
    "PROPERTY control='MsgPane' name='colours' id='3' value='none'\n"
    "PROPERTY control='MsgPane' name='layer' id='0' value='Layer 1'\n"
    "CONTROL type='Label' name='Message3' bounds='000.00 000.00 600.00 100.00' parent='MsgPane' "
    "layerMask='ffffffff'\n"
    "CONTROL type='Label' name='Message' bounds='000.00 100.00 600.00 100.00' parent='MsgPane' "
    "layerMask='ffffffff'\n"
    "CONTROL type='Label' name='Message2' bounds='000.00 200.00 600.00 100.00' parent='MsgPane' "
    "layerMask='ffffffff'\n";

// Allows three bytes for each character and one for the end, so 10 characters get 31 bytes, of
// which 30 are offered to the copy; the text is then cut at its first zero byte.
std::string narrow(const AM_String &inText) {
    std::string text(static_cast<size_t>(inText.length()) * 3 + 1, '\0');
    inText.copyToBuffer(text.data(), static_cast<int>(text.size()) - 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A FILE* writing into memory, so that a save knows its whole text before any file is touched.
class ScriptOutput {
  public:
    // The stream keeps the address of myText, so the object must not be copied or moved while it
    // is open. If the stream can't be opened, file() is null and callers have to test for it.
    ScriptOutput() {
        cookie_io_functions_t functions{};
        functions.write = &append;
        myFile = fopencookie(&myText, "w", functions);
    }
    ~ScriptOutput() {
        if (myFile)
            std::fclose(myFile);
    }
    ScriptOutput(const ScriptOutput &) = delete;
    ScriptOutput &operator=(const ScriptOutput &) = delete;
    FILE *file() const { return myFile; }
    // Closing comes first because stdio may hold back the last bytes until then; taken earlier,
    // the text could lack its end. After this file() is null.
    std::string take() {
        if (myFile) {
            std::fclose(myFile);
            myFile = nullptr;
        }
        return std::move(myText);
    }

  private:
    // Reports every byte as taken, since stdio treats a smaller count as a write error.
    static ssize_t append(void *inText, const char *inBytes, size_t inCount) {
        static_cast<std::string *>(inText)->append(inBytes, inCount);
        return static_cast<ssize_t>(inCount);
    }
    std::string myText;
    FILE *myFile = nullptr;
};

// Reads the whole file (the user's own copy of a shipped one where it exists); false when it is
// missing or can't be read.
bool readScriptFile(const std::string &inPath, std::string &outText, int64_t &outSize) {
    AM_File file{AM_readablePath(AM_String(inPath.c_str()))};
    outSize = 0;
    // Asked first, so a missing script is no error shown to the user.
    if (AM_Platform::pathKind(AM_Platform::toNativePath(file.path().chars()).c_str()) !=
            AM_Platform::kPathFile ||
        file.open(0) != 0)
        return false;
    // An empty file counts as read, with outSize 0, so the caller can tell it from a missing one;
    // a file that gives fewer bytes than its size counts as failed.
    bool read = file.size(outSize) == 0;
    if (read && outSize > 0) {
        outText.assign(static_cast<size_t>(outSize), '\0');
        uint32_t count = 0;
        read = file.readBytes(outText.data(), static_cast<uint32_t>(outSize), count) == 0 &&
               count == static_cast<uint32_t>(outSize);
    }
    file.close();
    return read;
}

// Deletes the control and its subtree, the last child first at every level: the view host looks
// for a leaving object from the newest entry on, so a large GUI goes in linear time.
void deleteNewestFirst(AM_ViewControl *inControl) {
    // The children are listed before any is deleted, because the way to the next one lies in the
    // control itself.
    std::vector<AM_ViewControl *> children;
    for (AM_ViewControl *child = inControl->firstChildControl(); child; child = child->nextControl())
        children.push_back(child);
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        deleteNewestFirst(*child);
    inControl->unlink();
    delete inControl;
}

// PROPERTY and LISTENER lines in the order of the CONTROL lines (the tree's), not in the order the
// controls were made: the next load makes them in tree order, so a second save gives the same text.
void writePropertiesInTreeOrder(AM_ViewControl *inFirst, AM_Object *inSender, FILE *inFile) {
    // Each control writes its lines before its children do, and its subtree is done before the
    // next sibling.
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        control->receive(inSender, AM_Message_WriteProperties, 0, inFile);
        if (AM_ViewControl *child = control->firstChildControl())
            writePropertiesInTreeOrder(child, inSender, inFile);
    }
}

// A design is the user's: one saved over a shipped file goes to the user's own copy of it.
bool writeWholeFile(const std::string &inPath, const std::string &inText) {
    return AM_SettingsFile::writeWholeNative(AM_userCopyPath(AM_String(inPath.c_str()), true), inText);
}

} // namespace

AM_ScriptHost::AM_ScriptHost(AM_ViewMan &inViewMan) : myViewMan(inViewMan) {}

// Defined here, where AM_ScriptReader is a complete type, as deleting it through the owning
// pointer needs.
AM_ScriptHost::~AM_ScriptHost() = default;

// A control deleted elsewhere must leave the orphans, or clearGUI would delete it a second time.
void AM_ScriptHost::forget(AM_ViewControl *inControl) {
    myOrphans.erase(std::remove(myOrphans.begin(), myOrphans.end(), inControl), myOrphans.end());
    if (myFallbackLabel == inControl)
        myFallbackLabel = nullptr;
    if (myScriptReader)
        myScriptReader->forget(inControl);
}

// ---- The interpreter -----------------------------------------------------------------------------

AM_ScriptReader &AM_ScriptHost::getScriptReader() {
    if (!myScriptReader)
        myScriptReader = std::make_unique<AM_ScriptReader>(myViewMan);
    return *myScriptReader;
}

void AM_ScriptHost::parseScript(const char *inText, size_t inLength, int inEditable) {
    getScriptReader().parse(inText, inLength, inEditable);
}

const char *AM_ScriptHost::getScriptAttribute(int inRow, int *outCount) {
    return getScriptReader().attribute(inRow, outCount);
}

// Takes over the control: the next clearGUI deletes it with its subtree.
void AM_ScriptHost::addOrphan(AM_ViewControl *inControl) {
    if (inControl)
        myOrphans.push_back(inControl);
}

// ---- The script list and themes ------------------------------------------------------------------

void AM_ScriptHost::addScript(const char *inPath, const char *inThemeName, int32_t inTheme,
                              int32_t inHasEditorSetup) {
    if (!inPath)
        return;
    // The first entry of a path stays; a second one is dropped even if its theme differs. The
    // position in this list is the number loadScript takes.
    for (const AM_GuiScriptEntry &entry : myScripts)
        if (std::strncmp(entry.path, inPath, sizeof entry.path) == 0)
            return;
    AM_GuiScriptEntry entry{};
    AM_STD::copyCut(entry.path, sizeof entry.path, inPath);
    AM_STD::copyCut(entry.themeName, sizeof entry.themeName, inThemeName);
    entry.themeNumber = inTheme;
    entry.hasEditorSetup = inHasEditorSetup;
    myScripts.push_back(entry);
}

// The pointer goes into the vector, so a later addScript may leave it dangling.
const AM_GuiScriptEntry *AM_ScriptHost::getScript(int inIndex) const {
    return (inIndex >= 0 && inIndex < getScriptCount()) ? &myScripts[static_cast<size_t>(inIndex)] : nullptr;
}

// Accepts a folder under Themes only if its Scripts folder holds the product's main script: for a
// product Foo and a theme Blue that is Themes/Blue/Scripts/Foo.txt.
void AM_ScriptHost::scanScripts() {
    const AM_String maker(kMaker), product(myViewMan.myPluginInfo.productName);
    AM_Directory themes;
    if (themes.setToUserFolder(8, 0, &maker, &product) != 0 ||
        themes.openSubDirectory(AM_String("Themes"), true) != 0) {
        AM_STD::debugLog("No Themes folder"); // a read-only installation has none
        return;
    }
    const std::string mainScript = std::string(myViewMan.myPluginInfo.productName) + ".txt";
    // Numbers start at 1 because 0 marks a script whose path is relative to the scripts folder.
    // Only accepted folders use one up, so a skipped folder leaves no gap.
    int32_t theme = 1;
    AM_DirectoryIterator entries(themes);
    while (AM_FileObject *entry = entries.next()) {
        // The iterator's entry belongs to this loop and is freed at each turn, the early continues
        // included.
        std::unique_ptr<AM_FileObject> owned(entry);
        auto *folder = dynamic_cast<AM_Directory *>(entry);
        if (!folder)
            continue;
        AM_Directory scripts(folder->path());
        if (scripts.openSubDirectory(AM_String("Scripts"), true) != 0)
            continue;
        if (!scripts.exists(AM_String(mainScript.c_str())))
            continue;
        AM_String name;
        folder->getFileName(name);
        const std::string folderPath = narrow(folder->path());
        const std::string path = narrow(scripts.path()) + mainScript;
        addScript(path.c_str(), narrow(name).c_str(), theme,
                  scripts.exists(AM_String("EditorSetup.txt")) ? 1 : 0);
        const std::string images = folderPath + "Images\\";
        AM_STD::debugLog("ImagePath: %s", AM_Platform::toNativeSeparators(images).c_str());
        // The images go in under the same number as the script, so both belong to one theme.
        myViewMan.loadImageFolder(images.c_str(), theme);
        ++theme;
    }
}

// ---- Loading -------------------------------------------------------------------------------------

void AM_ScriptHost::loadScriptFile(const char *inPath, int inEditable) {
    // A null path with -1 means the stored script path, opened for editing; a null path with
    // another value does nothing.
    if (!inPath && inEditable == -1) {
        inPath = myViewMan.getPaths().getPath(AM_EditorPaths::kScriptFilePath);
        inEditable = 1;
    }
    if (!inPath)
        return;
    const std::string path = inPath; // the caller's text may live in a list the load changes
    AM_ScriptReader &reader = getScriptReader();
    // A file loaded by an INCLUDE or THEME line is part of the design, not where it is saved: a
    // save writes the file the load started from and leaves the included ones as they are.
    const bool included = reader.getNesting() > 0;
    // A refused file ends here without leaveFile; an accepted one reaches leaveFile below on every
    // branch, so the nesting count that tells included files apart stays right.
    if (!reader.enterFile(path))
        return;
    reader.resetHints(myViewMan.myRootPane);
    if (!included)
        myCurrentScriptPath = path;
    std::string text;
    int64_t size = 0;
    if (!readScriptFile(path, text, size))
        loadFallbackScript("Installation Issue: No GUI resources", false);
    else if (size <= 0)
        loadFallbackScript("Installation Issue: GUI Script empty", false);
    else
        parseScript(text.c_str(), text.size(), inEditable);
    reader.leaveFile();
    if (myViewMan.myRootView)
        myViewMan.myRootView->setVisible(true, -1, false);
}

// The name default follows the GFile parameter; any other name is a file below the scripts folder.
// The controls already present stay, as nothing here calls clearGUI.
void AM_ScriptHost::loadSetup(const char *inName) {
    if (!inName)
        return;
    AM_STD::debugLog("filename %s", inName);
    const char *folder = myViewMan.getPaths().getPath(AM_EditorPaths::kScriptsPath);
    const std::string scripts = folder ? folder : "";
    std::string path;
    if (std::strcmp(inName, "default") == 0) {
        const ParamInfo *info =
            myViewMan.myViewInterface ? myViewMan.myViewInterface->findParameter("PCore", "GFile") : nullptr;
        const auto *value =
            info ? static_cast<const char *>(myViewMan.myViewInterface->getParameterValue(info->id))
                 : nullptr;
        std::string chosen;
        // At most 64 bytes are read, so a value without a closing zero does not run on.
        if (value)
            chosen.assign(value, strnlen(value, 64));
        const AM_GuiScriptEntry *match = nullptr;
        // The first entry of that theme name wins. Without a value or a match the path becomes the
        // product name plus default.txt, Foodefault.txt for Foo, which is the file
        // makeDefaultScript writes.
        for (const AM_GuiScriptEntry &entry : myScripts)
            if (!match && value && chosen == entry.themeName)
                match = &entry;
        if (match) {
            AM_STD::debugLog("!AM_STD::Strcmp( G_File, AScript->name ) %s", match->themeName);
            myViewMan.getOptions().setCurrentTheme(match->themeNumber);
            path = match->themeNumber != 0 ? std::string(match->path) : scripts + match->path;
        } else {
            path = scripts + myViewMan.myPluginInfo.productName + "default.txt";
        }
    } else {
        // The name is joined to the folder as it stands, so one that leads out of it has to be
        // refused before the path is built.
        if (!isScriptNameInsideFolder(inName)) {
            AM_STD::debugLog("Script %s refused: not inside the scripts folder", inName);
            return;
        }
        path = scripts + inName;
    }
    AM_STD::debugLog("loadSetup %s", AM_Platform::toNativeSeparators(path).c_str());
    loadScriptFile(path.c_str(), myLoadEditable ? 1 : 0);
}

void AM_ScriptHost::loadScript(int32_t inSetup) {
    const AM_GuiScriptEntry *entry = getScript(inSetup);
    if (!entry)
        return;
    // A copy, because entry points into myScripts and an entry added during the load could move
    // the list.
    const AM_GuiScriptEntry chosen = *entry;
    // While this is on, tick returns at once, so none of its timers or paints meets a half-built
    // tree. Every path from here has to reach the matching call with false.
    myViewMan.myPaint.setNoDrawing(true);
    clearGUI();
    std::string path = chosen.path;
    myViewMan.getOptions().setCurrentTheme(chosen.themeNumber);
    if (chosen.themeNumber == 0) {
        path = std::string(myViewMan.getPaths().getPath(AM_EditorPaths::kScriptsPath)
                               ? myViewMan.getPaths().getPath(AM_EditorPaths::kScriptsPath)
                               : "") +
               chosen.path;
        myViewMan.getPaths().setPath(AM_EditorPaths::kScriptFilePath, path.c_str());
    }
    loadScriptFile(path.c_str(), myLoadEditable ? 1 : 0);

    AM_ViewControl *top = myViewMan.myRootView ? myViewMan.myRootView->firstChildControl() : nullptr;
    // An editable design keeps the position and size its script gave it.
    if (!myLoadEditable && myViewMan.myRootPane) {
        if (!top) {
            AM_STD::debugLog("%s made no control: nothing to fit, the size stays",
                             AM_Platform::toNativeSeparators(path).c_str());
        } else {
            // The loaded GUI moves to the root pane's corner, which takes its size.
            const bool history = myViewMan.getOptions().isConstructionHistoryOn();
            myViewMan.getOptions().setConstructionHistory(false);
            AM_Rect total{};
            top->geometry().getTotalBounds(total, false);
            const AM_Rect pane = myViewMan.myRootPane->geometry().getBounds();
            // With a design at 20, 10 of 800 by 500 and a pane at 0, 0 of 600 by 400, the design
            // moves by -20, -10 and the pane grows by 200 and 100. The root view is measured
            // separately below, as its size may differ from the pane's.
            top->geometry().moveBy(pane.x - total.x, pane.y - total.y, false, false);
            myViewMan.myRootPane->geometry().resizeBy(0, 0, total.w - pane.w, total.h - pane.h, false);
            const AM_Rect view = myViewMan.myRootView->geometry().getBounds();
            myViewMan.myRootView->geometry().resizeBy(0, 0, total.w - view.w, total.h - view.h, false);
            myViewMan.getOptions().setConstructionHistory(history);
            myViewMan.myPaint.clearDirty();
        }
    }
    if (myViewMan.myRootPane)
        myViewMan.myRootPane->setVisible(true, -1, true);
    myViewMan.broadcastToControls(AM_Message_ScriptLoaded, 0, nullptr);
    AM_Console::print("done loading '%s'\n", myCurrentScriptPath.c_str());
    // clearGUI deleted the controls the old chains ran through, so both are collected anew before
    // ticks are let through again.
    myViewMan.myPaint.updateDisplayChain();
    myViewMan.myPaint.updateTimerChain();
    myViewMan.myPaint.setNoDrawing(false);
    if (myViewMan.myViewInterface && myViewMan.myRootPane) {
        const AM_Rect bounds = myViewMan.myRootPane->geometry().getBounds();
        myViewMan.myViewInterface->resizeWindow(
            static_cast<int>(bounds.w * myViewMan.getPages().getGUIScale()),
            static_cast<int>(bounds.h * myViewMan.getPages().getGUIScale()));
    }
    myViewMan.myPaint.requestModulationMarks(1);
}

void AM_ScriptHost::clearGUI() {
    // Undo records point at the controls that go now.
    if (myViewMan.myUndo.getList() || myViewMan.myUndo.getPending()) {
        myViewMan.myUndo.dropAll();
        myViewMan.myPaint.dropTimerChain();
        myViewMan.myPaint.updateDisplayChain();
    }
    myViewMan.myCurrentControl = nullptr;
    // The controls clear every pointer the manager keeps to them as they go.
    if (myViewMan.myRootView) {
        deleteNewestFirst(myViewMan.myRootView);
        myViewMan.myRootView = nullptr;
    }
    // The list is moved out first, because a forget during the deletions erases from myOrphans and
    // must not touch the vector being walked.
    const std::vector<AM_ViewControl *> orphans = std::move(myOrphans);
    myOrphans.clear();
    for (AM_ViewControl *orphan : orphans)
        deleteNewestFirst(orphan);
    myViewMan.getInfoLines().forget(nullptr);
    myViewMan.getSelectionSet().setSelection(nullptr);
    myFallbackLabel = nullptr;
    getScriptReader().resetHints(myViewMan.myRootPane);

    if (!myViewMan.myRootPane)
        return;
    const AM_ControlFactory rootViewFactory = AM_ControlRegistry::getRootViewFactory();
    // Without a factory the editor stays without a root view, so later steps have to test
    // myRootView for null.
    if (!rootViewFactory) {
        AM_STD::debugLog("no root view type installed");
        return;
    }
    const AM_Rect pane = myViewMan.myRootPane->geometry().getBounds();
    const AM_Rect bounds{0, 0, pane.w, pane.h};
    AM_ViewControl *made = rootViewFactory(&myViewMan, &bounds);
    auto *rootView = dynamic_cast<AM_RootViewBase *>(made);
    if (!rootView) {
        // A control of another type has not been added to the tree, so it is deleted here;
        // deleting null does nothing.
        delete made;
        return;
    }
    myViewMan.myRootPane->addChildControl(rootView, -1, true);
    rootView->moveToFront();
    myViewMan.myRootView = rootView;
    myViewMan.myPaint.updateDisplayChain();
}

// Parses the built-in pane and then fills in its labels by name, so the names used here and those
// in kFallbackScript must agree.
void AM_ScriptHost::loadFallbackScript(const char *inMessage, bool inCentre) {
    getScriptReader().resetHints(myViewMan.myRootPane);
    parseScript(kFallbackScript, sizeof kFallbackScript - 1, 0);
    if (!myViewMan.myRootPane)
        return;
    // Gives null when the name is absent or belongs to something other than a label; the uses
    // below test for it.
    auto label = [this](const char *inName) {
        return dynamic_cast<AM_View_LabelBase *>(myViewMan.myRootPane->findByName(inName));
    };
    char support[AM_View_LabelBase::kTextSize];
    if (myViewMan.myCommands.getMakerAddress()[0] != 0)
        AM_STD::sprintv(support, "Please reinstall, or ask the maker's support at %s",
                        myViewMan.myCommands.getMakerAddress());
    else
        AM_STD::sprintv(support, "Please reinstall, or ask the maker's support for help");
    // By their bounds Message3 is on top at y 0, Message follows at 100 and Message2 at 200, so
    // the user reads the product name, the reason, then the advice.
    const struct {
        const char *name, *text;
    } messages[] = {{"Message", inMessage ? inMessage : ""},
                    {"Message2", support},
                    {"Message3", myViewMan.myPluginInfo.productName}};
    for (const auto &message : messages) {
        if (AM_View_LabelBase *found = label(message.name)) {
            found->setText(message.text);
            found->setTextSize(20.0f);
        }
    }
    if (AM_View_LabelBase *top = label("Message3"))
        myFallbackLabel = top;
    if (inCentre)
        if (auto *pane = dynamic_cast<AM_ViewControl *>(myViewMan.myRootPane->findByName("MsgPane"))) {
            const AM_Rect bounds = myViewMan.myRootPane->geometry().getBounds();
            // 600 and 400 repeat the size of MsgPane in the script text and must change with it:
            // in a root pane of 1000 by 700 it moves by 200, 150.
            pane->geometry().moveBy((bounds.w - 600.0f) / 2.0f, (bounds.h - 400.0f) / 2.0f, false, false);
        }
}

// ---- Saving --------------------------------------------------------------------------------------

bool AM_ScriptHost::saveScript() {
    if (myViewMan.myRootView)
        myViewMan.myRootView->notify(AM_GuiType::kControl, AM_Message_AnnounceDisposed, 0, nullptr);
    const std::string path = myCurrentScriptPath;
    AM_STD::debugLog("saving to %s", path.c_str());
    if (path.empty()) {
        AM_STD::debugLog("couldn't save: no script file");
        return false;
    }
    ScriptOutput output;
    FILE *file = output.file();
    if (!file) {
        AM_STD::debugLog("couldn't save to %s", path.c_str());
        return false;
    }
    if (myViewMan.myPrefs.getOwn()) {
        // Oldest first: read back, the lines give the same list, so a second save is the same file.
        std::vector<const AM_Preference *> preferences;
        // Inserting at the front turns the list round: C, B, A is written as A, B, C.
        for (const AM_Preference *preference = myViewMan.myPrefs.getOwn(); preference;
             preference = preference->next)
            preferences.insert(preferences.begin(), preference);
        std::fputs(scriptBanner(AM_ScriptBanner::kPreferences).c_str(), file);
        for (const AM_Preference *preference : preferences)
            std::fprintf(file, "\n\nDEFAULT type='%s' property='%s' id='%d' value='%s'",
                         scriptSafeText(preference->section).c_str(), scriptSafeText(preference->key).c_str(),
                         preference->id, scriptSafeText(preference->value).c_str());
    }
    // Colours come before the controls, as in kFallbackScript, where PROPERTY lines name colours
    // defined above them.
    if (myViewMan.myRegistry.getColours()) {
        std::fputs(scriptBanner(AM_ScriptBanner::kColours).c_str(), file);
        myViewMan.notify(AM_GuiType::kColour, AM_Message_WriteControls, 0, file);
    }
    if (myViewMan.myRegistry.getGraphics()) {
        std::fputs(scriptBanner(AM_ScriptBanner::kGraphics).c_str(), file);
        myViewMan.notify(AM_GuiType::kGraphic, AM_Message_WriteControls, 0, file);
    }
    if (AM_ViewControl *top = myViewMan.myRootView ? myViewMan.myRootView->firstChildControl() : nullptr) {
        std::fputs(scriptBanner(AM_ScriptBanner::kControls).c_str(), file);
        AM_writeControls(top, file);
        // The properties follow once the whole tree is written, so on loading a property finds its
        // control already made.
        std::fputs(scriptBanner(AM_ScriptBanner::kProperties).c_str(), file);
        writePropertiesInTreeOrder(top, myViewMan.myRootView, file);
    }
    // The object counter is stored with the design, so numbering can go on from it after a load.
    std::fprintf(file, "\n\nV_PROPERTY name='ObjectInstance' id='0' value='%d'",
                 myViewMan.getNames().getObjectCounter());
    if (!writeWholeFile(path, output.take())) {
        AM_STD::debugLog("couldn't save to %s", path.c_str());
        return false;
    }
    // Reached only after a successful write: a failed save returns above and keeps the undo list.
    if (myViewMan.myUndo.getList()) {
        myViewMan.myUndo.dropList();
        myViewMan.myPaint.updateTimerChain();
    }
    return true;
}

bool AM_ScriptHost::saveControlScript(AM_ViewControl *inPane) {
    if (!inPane)
        return false;
    // A copy, since the pane is renamed below and gets this name back.
    const std::string paneName = inPane->getName();
    // The pane's name becomes part of a file name beside the script: no folder in it.
    if (paneName.find_first_of("/\\:") != std::string::npos || paneName.find("..") != std::string::npos) {
        AM_STD::debugLog("couldn't save %s: not a file name", paneName.c_str());
        return false;
    }
    const std::string &current = myCurrentScriptPath;
    if (current.size() < 4) {
        AM_STD::debugLog("couldn't save %s: no script file", paneName.c_str());
        return false;
    }
    // The last four characters, the place of .txt, are cut: Foo.txt with a pane Filter gives
    // FooFilter.txt. The length test above keeps the subtraction from wrapping below zero.
    const std::string path = current.substr(0, current.size() - 4) + paneName + ".txt";
    AM_STD::debugLog("saving to %s", path.c_str());
    ScriptOutput output;
    FILE *file = output.file();
    if (!file) {
        AM_STD::debugLog("couldn't save to %s", path.c_str());
        return false;
    }
    if (AM_ViewControl *first = inPane->firstChildControl()) {
        // The children name their parent "*placeholder*", so the file fits any pane.
        inPane->setName("*placeholder*");
        std::fputs(scriptBanner(AM_ScriptBanner::kControls).c_str(), file);
        AM_writeControls(first, file);
        std::fputs(scriptBanner(AM_ScriptBanner::kProperties).c_str(), file);
        AM_writeAllProperties(first, file);
        // Restored before the file is written, so a failed write leaves the pane with its own name
        // too.
        inPane->setName(paneName.c_str());
    }
    if (!writeWholeFile(path, output.take())) {
        AM_STD::debugLog("couldn't save to %s", path.c_str());
        return false;
    }
    return true;
}

// Writes the small file that loadSetup opens for default: a THEME line when a theme is current,
// otherwise an INCLUDE line for the current script.
void AM_ScriptHost::makeDefaultScript() {
    const char *folder = myViewMan.getPaths().getPath(AM_EditorPaths::kScriptsPath);
    const std::string scripts = folder ? folder : "";
    const std::string defaultPath = scripts + myViewMan.myPluginInfo.productName + "default.txt";
    if (myViewMan.getOptions().getCurrentTheme() != 0) {
        if (myScripts.empty()) {
            AM_STD::debugLog("No scripts, can't make default");
            return;
        }
        // Starts from the last entry, which stays the choice if no theme number matches; the list
        // is not empty here, so back() is valid.
        const AM_GuiScriptEntry *entry = &myScripts.back();
        for (const AM_GuiScriptEntry &candidate : myScripts)
            if (candidate.themeNumber == myViewMan.getOptions().getCurrentTheme()) {
                entry = &candidate;
                break;
            }
        const std::string line = "THEME name='" + scriptSafeText(entry->themeName) + "'\n";
        if (writeWholeFile(defaultPath, line))
            AM_STD::debugLog("new default theme: '%s'", entry->themeName);
        else
            AM_STD::debugLog("couldn't write: '%s'", defaultPath.c_str());
        return;
    }
    const std::string mainPath = scripts + myViewMan.myPluginInfo.productName + ".txt";
    if (myCurrentScriptPath == mainPath) {
        AM_STD::debugLog("Couldn't make default: Editor opened on default theme...");
        return;
    }
    // The default file must not include itself, so nothing is written.
    if (myCurrentScriptPath == defaultPath)
        return;
    // Only the file name goes into the line: Scripts/Blue.txt gives Blue.txt. A path without a
    // separator is used whole.
    const size_t cut = myCurrentScriptPath.find_last_of("/\\");
    const std::string name =
        cut == std::string::npos ? myCurrentScriptPath : myCurrentScriptPath.substr(cut + 1);
    if (writeWholeFile(defaultPath, "INCLUDE filename='" + scriptSafeText(name.c_str()) + "'\n"))
        AM_STD::debugLog("new default: '%s'", name.c_str());
    else
        AM_STD::debugLog("couldn't write: '%s'", defaultPath.c_str());
}
