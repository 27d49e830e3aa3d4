/*
 * Turns GUI script text into live objects, one line at a time: controls, colours, graphics,
 * property values, listener links and nested scripts. parse cuts the text into lines and
 * interpretLine passes each to the reader for its keyword, which picks out fields with attribute
 * and acts through the view manager's registry, preferences, options and script host. The readers
 * share the current line, its number lists, the last control made and the last container, so the
 * order of lines in a script matters. INCLUDE and THEME load another script in the middle of a
 * line, after which that line's fields must not be read again.
 */
#include "gui/AM_ScriptReader.h"

#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "platform/NativePath.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
} // namespace

// The position and the comment state are locals, so a script loaded from within a line does not
// disturb the place where the outer script goes on.
void AM_ScriptReader::parse(const char *inText, size_t inLength, int inEditable) {
    if (!inText)
        return;
    size_t position = 0;
    // A script saved by an editor that marks UTF-8 keeps its first line.
    if (inLength >= 3 && std::memcmp(inText, kByteOrderMark, 3) == 0)
        position = 3;
    // Lives outside the loop because a comment may run over several lines: the tokenizer gets the
    // state the previous line left.
    bool inComment = false;
    while (position < inLength) {
        tokenizeScriptLine(inText, inLength, position, inComment, myLine);
        // Cleared for each line, so numbers read from one line can't pass for values of the next.
        myNumbers.clear();
        // Commands for the host are posted and go no further: interpretLine never sees them.
        if (isScriptCommand(myLine)) {
            myOwner.getCommands().postHostMessage(myLine.text, myLine.count);
            continue;
        }
        if (isIgnoredScriptLine(myLine))
            continue;
        interpretLine(inEditable);
    }
}

// The numbers of the field land in myNumbers, which all calls share. Copy a number out before
// asking for the next field, as the readers do with the id before they fetch the value. Text
// results belong to the current line and last only as long as it does.
const char *AM_ScriptReader::attribute(int inRow, int *outCount) {
    return findScriptAttribute(myLine, inRow, myNumbers, outCount);
}

// Must run before a control is destroyed, since both pointers are plain and would dangle. Each
// falls back to the root pane, or to null when the root pane is the one going.
void AM_ScriptReader::forget(AM_ViewControl *inControl) {
    if (myLastControl == inControl) {
        myLastControl = myOwner.getRootPane() != inControl ? myOwner.getRootPane() : nullptr;
        // The old name stood for the control going away. Left in place, findNearLast would hand
        // that name's lines to the root pane.
        myRenamedFrom[0] = 0;
    }
    if (myLastContainer == inControl)
        myLastContainer = myOwner.getRootPane() != inControl ? myOwner.getRootPane() : nullptr;
}

// Returns true when the file may be loaded, and then leaveFile must follow once it is done. After
// false nothing was pushed, so a call to leaveFile would drop the entry of the file around it.
bool AM_ScriptReader::enterFile(const std::string &inPath) {
    for (const std::string &open : myFiles) {
        if (open == inPath) {
            AM_STD::debugLog("Script %s is already being loaded, not loading it again",
                             AM_Platform::toNativeSeparators(inPath).c_str());
            return false;
        }
    }
    // Stops long chains of different files, which the check for a file already open can't catch.
    if (static_cast<int>(myFiles.size()) >= kMaxNesting) {
        AM_STD::debugLog("Scripts nested more than %d deep, not loading %s", kMaxNesting,
                         AM_Platform::toNativeSeparators(inPath).c_str());
        return false;
    }
    myFiles.push_back(inPath);
    return true;
}

void AM_ScriptReader::leaveFile() {
    if (!myFiles.empty())
        myFiles.pop_back();
}

// A null name or start gives null, so callers can chain searches without checks. The cast also
// gives null when the view found is not a control.
AM_ViewControl *AM_ScriptReader::findControl(const char *inName, AM_ViewControl *inFrom) {
    if (!inName || !inFrom)
        return nullptr;
    return dynamic_cast<AM_ViewControl *>(inFrom->findByName(inName));
}

// Keywords must match exactly, case included. A line with an unknown keyword is skipped without a
// message.
void AM_ScriptReader::interpretLine(int inEditable) {
    const char *keyword = myLine.tokens[0];
    if (std::strcmp(keyword, "PROPERTY") == 0) {
        readProperty();
    } else if (std::strcmp(keyword, "PARAMETER") == 0) {
        readParameter();
    } else if (std::strcmp(keyword, "CONTROL") == 0) {
        readControl(inEditable);
    } else if (std::strcmp(keyword, "GR_PROPERTY") == 0) {
        readGraphicProperty();
    } else if (std::strcmp(keyword, "GRAPHIC") == 0) {
        readGraphic(inEditable);
    } else if (std::strcmp(keyword, "DEFAULT") == 0) {
        readDefault();
    } else if (std::strcmp(keyword, "V_PROPERTY") == 0) {
        // V_PROPERTY shares the field layout of GR_PROPERTY for name, id and value, hence the rows
        // of that keyword.
        const char *name = attribute(AM_ScriptRow::kGrPropertyName);
        attribute(AM_ScriptRow::kGrPropertyId);
        const int32_t id = myNumbers.ints[0];
        myOwner.getPrefs().setVProperty(name, id, attribute(AM_ScriptRow::kGrPropertyValue));
    } else if (std::strcmp(keyword, "COLOUR") == 0) {
        readColour(inEditable, false);
    } else if (std::strcmp(keyword, "COL_ELEMENT") == 0) {
        readColour(inEditable, true);
    } else if (std::strcmp(keyword, "LISTENER") == 0) {
        readListener();
    } else if (std::strcmp(keyword, "INCLUDE") == 0) {
        if (const char *file = attribute(AM_ScriptRow::kIncludeFile))
            myOwner.getScripts().loadSetup(
                std::string(file).c_str()); // the line buffer is reused by the load
    } else if (std::strcmp(keyword, "ALTERNATIVE") == 0) {
        const char *file = attribute(AM_ScriptRow::kAlternativeFile);
        const char *name = attribute(AM_ScriptRow::kAlternativeName);
        if (file && name) {
            // Theme number 0 marks a plain script, which readTheme later loads by its name in the
            // scripts folder.
            if (isScriptNameInsideFolder(file))
                myOwner.getScripts().addScript(file, name, 0, 0);
            else
                AM_STD::debugLog("ALTERNATIVE %s refused: not inside the scripts folder", file);
        }
    } else if (std::strcmp(keyword, "THEME") == 0) {
        readTheme();
    }
}

// Creates the control, names it, finds its parent and only then adds it to the tree. Until it is
// added it can't be found by name, so it is neither taken for a duplicate of itself nor chosen as
// its own parent.
void AM_ScriptReader::readControl(int inEditable) {
    const char *type = attribute(AM_ScriptRow::kControlType);
    if (!type)
        return;
    AM_ViewControl *root = myOwner.getRootPane();
    if (!root)
        return;
    const AM_ControlTypeInfo *info = myOwner.getRegistry().getControlTypes();
    for (; info && std::strncmp(info->name, type, sizeof info->name) != 0; info = info->next) {
    }
    if (!info || !info->factory)
        return;
    int count = 0;
    attribute(AM_ScriptRow::kControlBounds, &count);
    const float *numbers = myNumbers.floats;
    AM_Rect bounds{0, 0, info->defaultWidth, info->defaultHeight};
    // Four numbers give position and size. With fewer, the first two give the position and the
    // type's default size is used: "10 20" becomes 10, 20, default width, default height, and a
    // third number is ignored.
    if (count >= 4)
        bounds = {numbers[0], numbers[1], numbers[2], numbers[3]};
    else if (count > 0)
        bounds = {numbers[0], numbers[1], info->defaultWidth, info->defaultHeight};
    AM_ViewControl *control = myOwner.getRegistry().createControl(type, &bounds);
    if (!control)
        return;
    if (inEditable) {
        control->setEditState(control->getEditState() | AM_ViewControl::kEditMode);
    } else {
        control->setStates(false, true, false);
        control->setEditState(control->getEditState() & ~AM_ViewControl::kEditMode);
    }
    // Ends the old-name rule of the control before, so that its name again means whichever control
    // really bears it.
    myRenamedFrom[0] = 0;
    if (const char *name = attribute(AM_ScriptRow::kControlName))
        nameUniquely(control, name, root);
    // Without a mask all 32 bits are set. A given mask is read as an unsigned word, so one that
    // uses the top bit keeps its pattern through the cast.
    int32_t layerMask = -1;
    if (attribute(AM_ScriptRow::kControlLayerMask))
        layerMask = static_cast<int32_t>(myNumbers.words[0]);

    const char *parentName = attribute(AM_ScriptRow::kControlParent);
    // The last container is searched first, because consecutive controls often share a pane. The
    // whole tree is searched only when that fails.
    AM_ViewControl *parent = findControl(parentName, myLastContainer);
    if (!parent)
        parent = findControl(parentName, root);
    const bool orphan = !parent;
    if (orphan) {
        AM_Console::print("CONSISTENCY ERROR: Control %s wants parent %s, but couldn't fine it\n",
                          control->getName(), parentName ? parentName : "NULL");
        // Under the root view the control is part of the design: a save writes its CONTROL line
        // with a parent the next load finds. Before the root view exists (the editor's own set-up
        // script) it waits under the root pane until the GUI is cleared.
        AM_ViewControl *rootView = myOwner.getRootView();
        parent = rootView ? rootView : root;
        AM_STD::debugLog("CONTROL %s: parent %s not found, placed under %s", control->getName(),
                         parentName ? parentName : "NULL", parent->getName());
    }
    // Counts the parent and all its ancestors. A parent at exactly kMaxControlDepth still takes
    // children; one level deeper is refused.
    int depth = 0;
    for (AM_ViewControl *level = parent; level; level = level->parentControl())
        ++depth;
    if (depth > kMaxControlDepth) {
        AM_STD::debugLog("CONTROL %s refused: %s is nested too deep", control->getName(), parent->getName());
        // myLastControl still points to the control before this one, so a kept old name would send
        // this control's PROPERTY lines there. The refused control is in no tree yet, so it has to
        // be deleted here.
        myRenamedFrom[0] = 0;
        delete control;
        return;
    }
    parent->addChildControl(control, layerMask, true);
    // Only controls under the root pane are listed for clearGUI. One placed under the root view
    // goes when that view is deleted.
    if (orphan && parent == root)
        myOwner.getScripts().addOrphan(control);
    // Set only once the control is in the tree: the PROPERTY and PARAMETER lines that follow start
    // their search here.
    myLastControl = control;
    if (parent->isRootControl())
        myLastContainer = parent;
}

void AM_ScriptReader::nameUniquely(AM_ViewControl *ioControl, const char *inName, AM_ViewControl *inRoot) {
    // Lines address controls by name: a second control of one name would take the first one's
    // PROPERTY and LISTENER lines, and a save would write both under one name. It gets a free
    // name "<name>_<n>" instead.
    char wanted[kGuiNameSize];
    // The name is cut to its stored length before the search, so two long names that differ only
    // past the cut count as the same.
    AM_STD::copyCut(wanted, sizeof wanted, inName);
    if (!*wanted || !findControl(wanted, inRoot)) {
        ioControl->setName(wanted);
        return;
    }
    char unique[kGuiNameSize];
    // The first free number from 2 up wins: with "Knob" and "Knob_2" taken, the control becomes
    // "Knob_3".
    for (int n = 2;; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        // The base is shortened to leave room for the suffix. With a kGuiNameSize of 32, "_2"
        // would leave 29 characters and "_10" 28. Were the suffix cut off instead, each round
        // would test the same taken name and the loop would not end.
        const std::string base(wanted, strnlen(wanted, kGuiNameSize - 1 - suffix.size()));
        AM_STD::copyCut(unique, sizeof unique, (base + suffix).c_str());
        if (!findControl(unique, inRoot))
            break;
    }
    AM_STD::debugLog("CONTROL %s: the name is taken, renamed %s", wanted, unique);
    ioControl->setName(unique);
    AM_STD::copyCut(myRenamedFrom, sizeof myRenamedFrom, wanted);
}

// After a second "Knob" became "Knob_2", a line for "Knob" means "Knob_2" until the next control
// is created. Other names are looked up from the last control.
AM_ViewControl *AM_ScriptReader::findNearLast(const char *inName) {
    // The lines that follow a renamed control's CONTROL line under its old name are its own.
    if (inName && myRenamedFrom[0] && std::strncmp(inName, myRenamedFrom, kGuiNameSize) == 0)
        return myLastControl;
    return findControl(inName, myLastControl);
}

// Searches in widening steps: near the last control, then in the last container, then from the
// root pane.
void AM_ScriptReader::readProperty() {
    const char *controlName = attribute(AM_ScriptRow::kPropertyControl);
    if (!controlName)
        return;
    AM_ViewControl *control = findNearLast(controlName);
    if (!control) {
        // The last container follows the control found, so a run of lines for the controls of
        // one pane after another (as the editor writes them) searches one pane at a time.
        control = findControl(controlName, myLastContainer);
        if (!control)
            control = findControl(controlName, myOwner.getRootPane());
        if (!control)
            return;
        // Climbs from the control itself to the nearest root control, so a control that is one
        // becomes the container.
        AM_ViewControl *container = control;
        while (container && !container->isRootControl())
            container = container->parentControl();
        if (container)
            myLastContainer = container;
    }
    const char *name = attribute(AM_ScriptRow::kPropertyName);
    if (!name)
        return;
    attribute(AM_ScriptRow::kPropertyId);
    const int32_t id = myNumbers.ints[0];
    const char *value = attribute(AM_ScriptRow::kPropertyValue);
    control->readProperty(name, id, value ? value : "");
}

// Skips the container step of readProperty and leaves myLastContainer as it was.
void AM_ScriptReader::readParameter() {
    const char *controlName = attribute(AM_ScriptRow::kParameterControl);
    AM_ViewControl *control = findNearLast(controlName);
    if (!control)
        control = findControl(controlName, myOwner.getRootPane());
    if (!control)
        return;
    control->ports().connectParameter(
        attribute(AM_ScriptRow::kParameterPort), attribute(AM_ScriptRow::kParameterModule),
        attribute(AM_ScriptRow::kParameterParameter), attribute(AM_ScriptRow::kParameterValueString));
}

// Both ends are searched from the root pane, since they may sit in different panes. Nothing is put
// off until later, so both CONTROL lines must come before the LISTENER line.
void AM_ScriptReader::readListener() {
    AM_ViewControl *root = myOwner.getRootPane();
    AM_ViewControl *control = findControl(attribute(AM_ScriptRow::kListenerControl), root);
    AM_ViewControl *source = findControl(attribute(AM_ScriptRow::kListenerListenTo), root);
    if (!control || !source)
        return;
    const char *slotName = attribute(AM_ScriptRow::kListenerPort);
    // The slot belongs to the listening control, the port to the control it listens to.
    const int slot = control->ports().findListener(slotName);
    ControlPort *port = source->ports().findPort(attribute(AM_ScriptRow::kListenerExtPort));
    if (slot < 0) {
        AM_STD::debugLog("LISTENER: %s has no listener slot %s", control->getName(),
                         slotName ? slotName : "NULL");
        return;
    }
    if (port)
        control->ports().setListener(slot, port);
}

// Serves COLOUR and COL_ELEMENT, which differ in their field rows and in the parent an element
// needs. An element whose parent isn't defined yet is dropped, so parents come first in a script.
void AM_ScriptReader::readColour(int inEditable, bool inElement) {
    AM_Colour *parent = nullptr;
    if (inElement) {
        parent = myOwner.getRegistry().findColourNamed(attribute(AM_ScriptRow::kElementParent));
        if (!parent)
            return;
    }
    const char *name = attribute(inElement ? AM_ScriptRow::kElementName : AM_ScriptRow::kColourName);
    if (!name)
        return;
    attribute(inElement ? AM_ScriptRow::kElementRgba : AM_ScriptRow::kColourRgba);
    const uint32_t rgba = myNumbers.words[0];
    if (rgba == 0)
        return; // a fully transparent black can't be defined this way
    AM_Colour *colour = myOwner.getRegistry().findColourNamed(name);
    // A known name gets the new value in the same object, so whatever refers to that colour keeps
    // a valid pointer. Its states stay as they are too.
    if (colour) {
        colour->setPacked(rgba);
    } else {
        colour = new AM_Colour(&myOwner, name, rgba);
        if (parent)
            parent->addChild(colour);
        else
            myOwner.getRegistry().addColour(colour);
        if (!inEditable)
            colour->setStates(true, true, false);
    }
    if (inElement)
        colour->setElement(true);
    // The mark is only ever set here, so a design colour keeps it when the designer's own script
    // names it again.
    if (myOwner.getScripts().isLoadingDesign())
        colour->setFromDesign(true);
    int count = 0;
    attribute(inElement ? AM_ScriptRow::kElementLocation : AM_ScriptRow::kColourLocation, &count);
    // Without a location on the line, an existing colour keeps the one it has.
    if (count > 0)
        colour->setLocation(myNumbers.floats[0]);
}

// A name already registered reuses that graphic, whatever type the line gives; its path id is then
// left alone. The states are set in both cases, unlike those of a colour.
void AM_ScriptReader::readGraphic(int inEditable) {
    const char *type = attribute(AM_ScriptRow::kGraphicType);
    if (!type)
        return;
    const char *name = attribute(AM_ScriptRow::kGraphicName);
    AM_Graphic *graphic = name ? myOwner.getRegistry().findGraphic(name) : nullptr;
    if (!graphic) {
        // Bitmaps ("png") come from the image folders; the line only lets their properties follow.
        if (AM_GraphicFactory factory = AM_ControlRegistry::findGraphicFactory(type)) {
            graphic = factory(&myOwner, myOwner.getOptions().getCurrentTheme());
            if (graphic) {
                if (name)
                    graphic->setName(name);
                myOwner.getRegistry().addGraphic(graphic);
                attribute(AM_ScriptRow::kGraphicPath);
                graphic->setPathId(myNumbers.ints[0]);
            }
        }
    }
    if (graphic) {
        graphic->setStates(inEditable != 0, inEditable == 0, false);
        if (myOwner.getScripts().isLoadingDesign())
            graphic->setFromDesign(true);
    }
}

// Finds the graphic by name in the registry, so it must be there before its property lines are
// read.
void AM_ScriptReader::readGraphicProperty() {
    AM_Graphic *graphic = myOwner.getRegistry().findGraphic(attribute(AM_ScriptRow::kGrPropertyGraphic));
    if (!graphic)
        return;
    const char *name = attribute(AM_ScriptRow::kGrPropertyName);
    attribute(AM_ScriptRow::kGrPropertyId);
    const int32_t id = myNumbers.ints[0];
    const char *value = attribute(AM_ScriptRow::kGrPropertyValue);
    if (name)
        graphic->setProperty(name, id, value ? value : "");
}

void AM_ScriptReader::readDefault() {
    const char *type = attribute(AM_ScriptRow::kDefaultType);
    const char *property = attribute(AM_ScriptRow::kDefaultProperty);
    const char *value = attribute(AM_ScriptRow::kDefaultValue);
    // The id is read last, so no later field lookup can replace it in the shared number lists.
    attribute(AM_ScriptRow::kDefaultId);
    const int32_t id = myNumbers.ints[0];
    if (!type) {
        AM_STD::debugLog("type NULL");
        return;
    }
    if (!property) {
        AM_STD::debugLog("property NULL");
        return;
    }
    if (!value) {
        AM_STD::debugLog("value NULL");
        return;
    }
    myOwner.getPrefs().set(type, property, value, id, 2);
}

void AM_ScriptReader::readTheme() {
    const char *name = attribute(AM_ScriptRow::kThemeName);
    if (!name)
        return;
    if (myOwner.getScripts().getScriptCount() == 0) {
        AM_STD::debugLog("No scripts, can't load Theme");
        return;
    }
    const AM_GuiScriptEntry *chosen = nullptr;
    // The first entry with the name wins. The comparison stops at the size of the themeName field;
    // sizeof only uses the type, so chosen being null does no harm there.
    for (int i = 0; i < myOwner.getScripts().getScriptCount() && !chosen; ++i)
        if (std::strncmp(myOwner.getScripts().getScript(i)->themeName, name, sizeof chosen->themeName) == 0)
            chosen = myOwner.getScripts().getScript(i);
    if (!chosen) {
        AM_STD::debugLog("Script doesn't exist, can't load Theme");
        return;
    }
    // The entry may move when the nested load registers scripts: keep what is needed.
    const std::string path = chosen->path;
    const int32_t theme = chosen->themeNumber;
    // Set before the load, because readGraphic hands the current theme to each graphic it creates.
    myOwner.getOptions().setCurrentTheme(theme);
    // A theme's entry holds a full path and is loaded as a file, not editable. An entry with
    // number 0 holds a name relative to the scripts folder, which loadSetup resolves.
    if (theme != 0)
        myOwner.getScripts().loadScriptFile(path.c_str(), 0);
    else
        myOwner.getScripts().loadSetup(path.c_str());
}
