#pragma once
// The GUI script interpreter of one view manager: it reads a script text line by line into
// colours, graphics, controls, bindings, listeners, properties and preferences. Its look-up hints,
// line buffer and number lists belong to the manager and are shared by nested loads (INCLUDE,
// THEME), which also keeps the chain of files being loaded so that no file loads inside itself.
// Editor thread only.
//
// Scripts are outside input: a file already in the chain or a 17th level is refused, INCLUDE and
// ALTERNATIVE names stay inside the scripts folder, and controls nest at most 64 levels below the
// root pane, so no script can exhaust the stack of the recursive walks over the tree.

#include "gui/AM_GuiPart.h"
#include "gui/AM_ScriptText.h"

#include <cstddef>
#include <string>
#include <vector>

class AM_ViewControl;
class AM_ViewMan;

class AM_ScriptReader : AM_PartOf<AM_ViewMan> {
  public:
    static constexpr int kMaxNesting = 16;
    // Controls a script may nest below the root pane; deeper trees would exhaust the stack of
    // every walk over the tree (painting, hit tests, deletion).
    static constexpr int kMaxControlDepth = 64;

    using AM_PartOf<AM_ViewMan>::AM_PartOf;

    void parse(const char *inText, size_t inLength, int inEditable);
    // The value of a schema row in the current line (see findScriptAttribute).
    const char *attribute(int inRow, int *outCount = nullptr);
    const AM_ScriptNumbers &numbers() const { return myNumbers; }
    const AM_ScriptLine &line() const { return myLine; }

    // Both look-up hints become the control (the root pane when a file starts loading).
    void resetHints(AM_ViewControl *inControl) { myLastControl = myLastContainer = inControl; }
    AM_ViewControl *getLastControl() const { return myLastControl; }
    AM_ViewControl *getLastContainer() const { return myLastContainer; }
    // Drops every hint to a control that is going away.
    void forget(AM_ViewControl *inControl);

    // The chain of files being loaded: false (with a log line) when the path is already in it or
    // the chain is full; otherwise the path joins it until leaveFile.
    bool enterFile(const std::string &inPath);
    void leaveFile();
    int getNesting() const { return static_cast<int>(myFiles.size()); }

  private:
    void interpretLine(int inEditable);
    void readControl(int inEditable);
    void readProperty();
    void readParameter();
    void readListener();
    void readColour(int inEditable, bool inElement);
    void readGraphic(int inEditable);
    void readGraphicProperty();
    void readDefault();
    void readTheme();
    AM_ViewControl *findControl(const char *inName, AM_ViewControl *inFrom);
    // Names a new control, or gives it a free name (with a log line) when another control has it.
    // A control by name from the last control on (see nameUniquely for a renamed one).
    AM_ViewControl *findNearLast(const char *inName);
    void nameUniquely(AM_ViewControl *ioControl, const char *inName, AM_ViewControl *inRoot);

    AM_ScriptLine myLine;
    AM_ScriptNumbers myNumbers;
    AM_ViewControl *myLastControl = nullptr;
    AM_ViewControl *myLastContainer = nullptr;
    std::vector<std::string> myFiles;
    // The name in the script of the last control made when it had to take another one, else "".
    char myRenamedFrom[32] = {};
};
