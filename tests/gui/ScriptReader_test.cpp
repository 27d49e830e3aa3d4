// The GUI script interpreter: every line kind, its look-up rules and the faults it must survive.

#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"

#include "gui/AM_Preference.h"
#include "gui/AM_ScriptReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace scriptreadertest {

using namespace scriptrig;

namespace {

// Each test gets its own temporary folder, an editor working in that folder, and captures of the
// log and the console. A test feeds script text to the editor's parse and then looks up what the
// lines left behind by name, in the view tree, the registry, the preferences or the script list.
// Refused lines are checked through the captured text. The folder is declared before the editor
// because members are built in declaration order and destroyed in reverse, so it outlives the
// editor that was given it.
class ScriptReader : public ::testing::Test {
  protected:
    TempFolder myFolder;
    ScriptEditor myEditor{myFolder};
    LogCapture myLog;
    ConsoleCapture myConsole;
};

// Records the script commands (message 151) the view host broadcasts.
class CommandListener : public AM_GuiObject {
  public:
    // The host is set to the view manager's view host, whose broadcasts this object is there to
    // record. A test must therefore create the listener before it parses.
    explicit CommandListener(AM_ViewMan *inViewMan) : AM_GuiObject(inViewMan) {
        setHost(inViewMan->getViewHost());
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        // For this message inValue is the number of tokens and inData points at that many
        // zero-terminated strings laid end to end. A message without data is not recorded.
        if (inMessage == AM_Message_ScriptCommand && inData) {
            std::vector<std::string> tokens;
            const char *text = static_cast<const char *>(inData);
            // Each step skips one string and its terminator. For ".EDITOR YES now" inValue is 3
            // and the strings start at offsets 0, 8 and 12. A count larger than the strings
            // present would read past the data.
            for (int i = 0; i < inValue; ++i, text += std::strlen(text) + 1)
                tokens.push_back(text);
            // The tokens were copied into std::string, so the record does not depend on the
            // sender's buffer after the call returns.
            commands.push_back(tokens);
        }
        // Every message goes on to the base class, the recorded ones too, so that listening does
        // not change how the object otherwise behaves.
        AM_GuiObject::receive(inSender, inMessage, inValue, inData);
    }
    // One entry per command in order of arrival; the first token is the dotted keyword itself.
    std::vector<std::vector<std::string>> commands;
};

} // namespace

TEST_F(ScriptReader, ControlsArePlacedInTheirParentOrUnderTheRootView) {
    myEditor.parse("CONTROL type='Pane' name='P' bounds='100 50 300 200' parent='root'\n"
                   "CONTROL type='Knob' name='K' bounds='50 30 28 28' parent='P' layerMask='3'\n"
                   "CONTROL type='Knob' name='Lost' bounds='5 5 28 28' parent='Nowhere'\n"
                   "CONTROL type='Nothing' name='N'\n"
                   "CONTROL name='NoType'\n");
    auto *pane = myEditor.find("P");
    auto *knob = myEditor.find<PropertyKnob>("K");
    ASSERT_TRUE(pane && knob);
    EXPECT_EQ(pane->parentControl(), myEditor.rootView());
    EXPECT_EQ(knob->parentControl(), pane);
    // Bounds in a script are relative to the parent, while the geometry holds the sum: 100 + 50 =
    // 150 across and 50 + 30 = 80 down.
    EXPECT_FLOAT_EQ(knob->geometry().getBounds().x, 150.0f);
    EXPECT_FLOAT_EQ(knob->geometry().getBounds().y, 80.0f);
    EXPECT_EQ(knob->getLayerMask(), 3);
    EXPECT_EQ(pane->getLayerMask(), -1) << "no layerMask: all layers";
    // This parse uses the default second argument; ANotEditableScriptMakesInactiveImmutableObjects
    // passes 0 and expects the flag to be clear.
    EXPECT_TRUE(knob->getEditState() & AM_ViewControl::kEditMode) << "loaded as editable";

    auto *lost = myEditor.find("Lost");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->parentControl(), myEditor.rootView()) << "part of the design, which a save writes";
    // The message is searched for letter by letter, so a change to its wording has to be made here
    // as well.
    EXPECT_NE(
        myConsole.text().find("CONSISTENCY ERROR: Control Lost wants parent Nowhere, but couldn't fine it"),
        std::string::npos);
    EXPECT_TRUE(myEditor.viewMan->getScripts().getOrphans().empty()) << "it goes with the root view";
    // A type that is not known and a line with no type at all both leave no control behind, and
    // the parse carries on to the end.
    EXPECT_EQ(myEditor.find("N"), nullptr);
    EXPECT_EQ(myEditor.find("NoType"), nullptr);
}

TEST_F(ScriptReader, ALineKindTable) {
    // Each case runs on a fresh editor; the check looks at what the lines left behind.
    struct Case {
        const char *what;
        std::string script;
        // The check returns void because the ASSERT macros need that. A failed ASSERT leaves only
        // this check, so the remaining cases still run.
        std::function<void(ScriptEditor &, LogCapture &)> check;
    };
    // In the byte-order mark case the mark is a string literal of its own: a hex escape swallows
    // all hex digits that follow it, and the C of CONTROL is one.
    const Case cases[] = {
        {"a PROPERTY line reaches readProperty with its id",
         "CONTROL type='Knob' name='K'\nPROPERTY control='K' name='colours' id='1' value='red'",
         [](ScriptEditor &e, LogCapture &) {
             auto *knob = e.find<PropertyKnob>("K");
             ASSERT_EQ(knob->seen.size(), 1u);
             EXPECT_EQ(knob->seen[0].name, "colours");
             EXPECT_EQ(knob->seen[0].id, 1);
             // Pointers are compared, so the slot must refer to the very object the registry finds
             // under that name, not to an equal colour.
             EXPECT_EQ(knob->getColour(1), e.viewMan->getRegistry().findColour("red"));
         }},
        {"a PROPERTY line without id addresses slot 0, not the last line's id",
         "CONTROL type='Knob' name='K'\nPROPERTY control='K' name='colours' id='1' value='red'\n"
         "PROPERTY control='K' name='colours' value='blue'",
         [](ScriptEditor &e, LogCapture &) {
             auto *knob = e.find<PropertyKnob>("K");
             // If the id of the line before were kept, blue would land in slot 1 and replace red.
             // Both slots are checked to rule that out.
             EXPECT_EQ(knob->getColour(0), e.viewMan->getRegistry().findColour("blue"));
             EXPECT_EQ(knob->getColour(1), e.viewMan->getRegistry().findColour("red"));
         }},
        {"colour and graphic ids outside the slots are ignored",
         "CONTROL type='Knob' name='K'\nPROPERTY control='K' name='colours' id='2' value='red'\n"
         "PROPERTY control='K' name='colours' id='-1' value='red'\n"
         "PROPERTY control='K' name='graphics' id='3' value='x'",
         [](ScriptEditor &e, LogCapture &) {
             auto *knob = e.find<PropertyKnob>("K");
             // The ids 2 and -1 lie just outside either end of the colour slots. Both slots
             // staying empty shows that an id is neither clamped nor wrapped into range.
             EXPECT_EQ(knob->getColour(0), nullptr);
             EXPECT_EQ(knob->getColour(1), nullptr);
         }},
        {"a control named 'name' keeps the line's other attributes",
         "CONTROL type='Pane' name='P'\nCONTROL type='Knob' name='name' parent='P' bounds='1 2 3 4'",
         [](ScriptEditor &e, LogCapture &) {
             // Here a value has the same text as an attribute key. The parent and bounds come
             // after it on the line, so they would be lost if the value were taken for a key.
             auto *knob = e.find("name");
             ASSERT_NE(knob, nullptr);
             EXPECT_EQ(knob->parentControl(), e.find("P"));
             EXPECT_FLOAT_EQ(knob->geometry().getBounds().w, 3.0f);
         }},
        {"bounds with fewer than four numbers take the type's default size",
         "CONTROL type='Knob' name='K' bounds='10 20'\nCONTROL type='Display' name='D' bounds='1 2 3 4'\n"
         "CONTROL type='Display' name='E' bounds='7'",
         [](ScriptEditor &e, LogCapture &) {
             const AM_Rect k = e.find("K")->geometry().getBounds();
             // Two numbers give only the position, so the width and height are the Knob's default
             // 28 by 28.
             EXPECT_EQ((std::vector<float>{k.x, k.y, k.w, k.h}), (std::vector<float>{10, 20, 28, 28}));
             // D exists only to put four numbers through the reader first. If they stayed, E would
             // come out as 7, 2, 3, 4 instead of 7, 0, 64, 12.
             const AM_Rect d = e.find("E")->geometry().getBounds();
             EXPECT_EQ((std::vector<float>{d.x, d.y, d.w, d.h}), (std::vector<float>{7, 0, 64, 12}))
                 << "the earlier line's numbers do not stay";
         }},
        {"a COLOUR of rgba 0 defines nothing, 000000ff opaque black",
         "COLOUR name='none1' rgba='00000000'\nCOLOUR name='black1' rgba='000000ff'\nCOLOUR name='norgba'",
         [](ScriptEditor &e, LogCapture &) {
             // A missing rgba and an rgba of all zeros have the same result, so a script cannot
             // define fully transparent black. Opaque black passes because its alpha byte makes
             // the word non-zero.
             EXPECT_EQ(e.viewMan->getRegistry().findColour("none1"), nullptr);
             EXPECT_EQ(e.viewMan->getRegistry().findColour("norgba"), nullptr);
             AM_Colour *black = e.viewMan->getRegistry().findColour("black1");
             ASSERT_NE(black, nullptr);
             EXPECT_EQ(ColourMath::packedWord(black->getValue()), 0x000000ffu);
         }},
        {"a second COLOUR of the same name changes the first",
         "COLOUR name='c' rgba='ff0000ff'\nCOLOUR name='c' rgba='00ff00ff' location='0.5'",
         [](ScriptEditor &e, LogCapture &) {
             AM_Colour *colour = e.viewMan->getRegistry().findColour("c");
             EXPECT_EQ(ColourMath::packedWord(colour->getValue()), 0x00ff00ffu);
             EXPECT_FLOAT_EQ(colour->getLocation(), 0.5f);
             // findColour gives back a single colour and would not show a duplicate, so the whole
             // sibling list is walked and entries of that name are counted.
             int count = 0;
             for (AM_Tree *node = e.viewMan->getRegistry().getColours(); node; node = node->getNextSibling())
                 count += std::strcmp(static_cast<AM_Colour *>(node)->getName(), "c") == 0;
             EXPECT_EQ(count, 1);
         }},
        {"COL_ELEMENT joins an existing gradient",
         "COLOUR name='g' rgba='ff0000ff'\nCOL_ELEMENT name='e1' parent='g' rgba='0000ffff' location='1'\n"
         "COL_ELEMENT name='e2' parent='missing' rgba='0000ffff'",
         [](ScriptEditor &e, LogCapture &) {
             AM_Colour *gradient = e.viewMan->getRegistry().findColour("g");
             // One COL_ELEMENT line makes a count of 2, because the gradient's own colour counts
             // too; e1 is then found at index 1.
             ASSERT_EQ(gradient->getElementCount(), 2);
             EXPECT_TRUE(gradient->getElement(1)->isElement());
             EXPECT_FLOAT_EQ(gradient->getElement(1)->getLocation(), 1.0f);
             // An element whose parent is not found is dropped; it does not turn into a colour of
             // its own.
             EXPECT_EQ(e.viewMan->getRegistry().findColour("e2"), nullptr);
         }},
        {"two identical GRAPHIC lines make one graphic; GR_PROPERTY reaches it",
         "GRAPHIC name='s' path='2' type='circ'\nGRAPHIC name='s' path='2' type='circ'\n"
         "GRAPHIC name='p' type='png'\nGRAPHIC name='q' type='unknown'\n"
         "GR_PROPERTY graphic='s' name='radius' id='0' value='4.5'",
         [](ScriptEditor &e, LogCapture &) {
             int count = 0;
             for (AM_Tree *node = e.viewMan->getRegistry().getGraphics(); node; node = node->getNextSibling())
                 ++count;
             // All graphics are counted, whatever their name, so the 1 also proves that the png
             // line and the line of unknown type made nothing.
             EXPECT_EQ(count, 1);
             auto *shape = dynamic_cast<StubShape *>(e.viewMan->getRegistry().findGraphic("s"));
             ASSERT_NE(shape, nullptr);
             EXPECT_EQ(shape->getPathId(), 2);
             EXPECT_FLOAT_EQ(shape->radius, 4.5f);
             EXPECT_EQ(shape->properties, (std::vector<std::string>{"radius=4.5"}));
         }},
        {"a DEFAULT line without value logs which is missing",
         "DEFAULT type='Display' property='align' id='0'\nDEFAULT property='x' value='1'\n"
         "DEFAULT type='Display' property='align' id='3' value='2'",
         [](ScriptEditor &e, LogCapture &log) {
             // The first line lacks its value and the second its type, and each is logged by the
             // missing part. The third is complete and must still be stored, under its id 3.
             EXPECT_TRUE(log.contains("value NULL"));
             EXPECT_TRUE(log.contains("type NULL"));
             EXPECT_STREQ(e.viewMan->getPrefs().get("Display", "align", 3), "2");
             ASSERT_NE(e.viewMan->getPrefs().getOwn(), nullptr);
             EXPECT_EQ(e.viewMan->getPrefs().getOwn()->scope, 2);
         }},
        {"commented and numbered lines create nothing, indented ones do",
         "//CONTROL type='Knob' name='A'\n#CONTROL type='Knob' name='B'\n \t CONTROL type='Knob' name='C'",
         [](ScriptEditor &e, LogCapture &) {
             // Both comment marks hide a line only from the reader's point of view of its start;
             // blanks and a tab before the keyword are skipped, so C is still created.
             EXPECT_EQ(e.find("A"), nullptr);
             EXPECT_EQ(e.find("B"), nullptr);
             EXPECT_NE(e.find("C"), nullptr);
         }},
        {"a leading byte-order mark keeps the first line",
         "\xEF\xBB\xBF"
         "CONTROL type='Knob' name='First'",
         [](ScriptEditor &e, LogCapture &) { EXPECT_NE(e.find("First"), nullptr); }},
        {"a quoted equals sign arrives as a blank",
         "CONTROL type='Knob' name='K'\nPROPERTY control='K' name='label' value='a=b'",
         [](ScriptEditor &e, LogCapture &) { EXPECT_STREQ(e.find<PropertyKnob>("K")->label, "a b"); }},
        {"a text property is cut to its buffer",
         "CONTROL type='Knob' name='K'\nPROPERTY control='K' name='label' value='0123456789abcdefghij'",
         [](ScriptEditor &e, LogCapture &) {
             // Of the 20 characters given, 15 remain, which leaves room for the terminator in a
             // buffer of 16.
             EXPECT_STREQ(e.find<PropertyKnob>("K")->label, "0123456789abcde");
         }},
        {"a web address in a value is cut at its double slash",
         "CONTROL type='Knob' name='K'\nPROPERTY control='K' name='label' value='http://x.example'",
         [](ScriptEditor &e, LogCapture &) { EXPECT_STREQ(e.find<PropertyKnob>("K")->label, "http:"); }},
        {"an empty quoted value is a value",
         "CONTROL type='Knob' name='K'\n"
         "PROPERTY control='K' name='label' value='x'\n"
         "PROPERTY control='K' name='label' value='' id='0'",
         [](ScriptEditor &e, LogCapture &) { EXPECT_STREQ(e.find<PropertyKnob>("K")->label, ""); }},
        {"PARAMETER binds a port, LISTENER follows one; an unknown slot is refused",
         "CONTROL type='Knob' name='A'\nPARAMETER control='A' port='Value' module='Osc1' parameter='Vol'\n"
         "CONTROL type='Knob' name='B'\nLISTENER control='B' port='Follow' listento='A' extport='Value'\n"
         "LISTENER control='A' port='Nope' listento='B' extport='Value'",
         [](ScriptEditor &e, LogCapture &log) {
             auto *a = e.find<PropertyKnob>("A");
             ASSERT_NE(a->getParamInfo(0), nullptr);
             EXPECT_STREQ(a->getParamInfo(0)->shortName, "Vol");
             // The control named in a LISTENER line is the follower and listento names the one
             // followed, so the count rises on A's port and not on B's.
             EXPECT_EQ(a->ports().findPort("Value")->followers, 1);
             EXPECT_EQ(e.find<PropertyKnob>("B")->ports().findPort("Value")->followers, 0);
             EXPECT_TRUE(log.contains("has no listener slot Nope"));
         }},
        {"V_PROPERTY sets the object counter", "V_PROPERTY name='ObjectInstance' id='0' value='4711'",
         [](ScriptEditor &e, LogCapture &) { EXPECT_EQ(e.viewMan->getNames().nextObjectInstance(), 4711); }},
        {"THEME without any known script", "THEME name='A'",
         [](ScriptEditor &, LogCapture &log) { EXPECT_TRUE(log.contains("No scripts, can't load Theme")); }},
        {"ALTERNATIVE registers a script inside the folder only",
         "ALTERNATIVE filename='Alt.txt' name='Alt'\nALTERNATIVE filename='../Out.txt' name='Out'\n"
         "ALTERNATIVE name='NoFile'\nTHEME name='Missing'",
         [](ScriptEditor &e, LogCapture &log) {
             // Only the first of three ALTERNATIVE lines counts: the second path climbs out of the
             // folder and the third has no filename.
             ASSERT_EQ(e.viewMan->getScripts().getScriptCount(), 1);
             EXPECT_STREQ(e.viewMan->getScripts().getScript(0)->path, "Alt.txt");
             EXPECT_STREQ(e.viewMan->getScripts().getScript(0)->themeName, "Alt");
             EXPECT_EQ(e.viewMan->getScripts().getScript(0)->themeNumber, 0);
             // With one script registered, an unknown theme gives a different message from the
             // case before, where the script list was empty.
             EXPECT_TRUE(log.contains("Script doesn't exist, can't load Theme"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses these locals and not the fixture's editor, so names such as K can be
        // reused. The folder comes first so that it is destroyed after the editor.
        TempFolder folder;
        ScriptEditor editor(folder);
        LogCapture log;
        editor.parse(c.script);
        c.check(editor, log);
    }
}

TEST_F(ScriptReader, ANotEditableScriptMakesInactiveImmutableObjects) {
    myEditor.parse("COLOUR name='c' rgba='ff0000ff'\nGRAPHIC name='s' type='circ'\n"
                   "CONTROL type='Knob' name='K'",
                   0);
    auto *knob = myEditor.find("K");
    EXPECT_FALSE(knob->isActive());
    EXPECT_FALSE(knob->isMutable());
    EXPECT_FALSE(knob->getEditState() & AM_ViewControl::kEditMode);
    // The flag passed to parse reaches colours and graphics as well as controls. The objects are
    // still created and can be found by name.
    EXPECT_FALSE(myEditor.viewMan->getRegistry().findColour("c")->isMutable());
    EXPECT_FALSE(myEditor.viewMan->getRegistry().findGraphic("s")->isActive());
    EXPECT_FALSE(myEditor.viewMan->getRegistry().findGraphic("s")->isMutable());
}

TEST_F(ScriptReader, PropertyLookUpsStartAtTheHints) {
    // Two panes hold a knob of the same name; a PROPERTY line finds the one near the last control.
    myEditor.parse("CONTROL type='Pane' name='P1' parent='root'\nCONTROL type='Knob' name='K' parent='P1'\n"
                   "CONTROL type='Pane' name='P2' parent='root'\nCONTROL type='Knob' name='K' parent='P2'\n"
                   "PROPERTY control='K' name='count' value='7'\n");
    // Both knobs are called K, so a look-up by name could not tell them apart; each is reached
    // through its own pane.
    auto *first = dynamic_cast<PropertyKnob *>(myEditor.find("P1")->firstChildControl());
    auto *second = dynamic_cast<PropertyKnob *>(myEditor.find("P2")->firstChildControl());
    // 3 is the count a knob has when no PROPERTY line sets it, so the first knob was left alone.
    EXPECT_EQ(first->count, 3);
    EXPECT_EQ(second->count, 7);
    // The last CONTROL line made a knob, yet the last container is the pane that holds it.
    EXPECT_EQ(myEditor.viewMan->getScripts().getScriptReader().getLastContainer(), myEditor.find("P2"));
}

TEST_F(ScriptReader, DotLinesAreScriptCommands) {
    CommandListener listener(myEditor.viewMan.get());
    myEditor.parse(".EDITOR YES now\nCONTROL type='Knob' name='K'");
    // Only the dotted line is broadcast; the CONTROL line after it is handled as usual, as the
    // look-up of K shows.
    ASSERT_EQ(listener.commands.size(), 1u);
    EXPECT_EQ(listener.commands[0], (std::vector<std::string>{".EDITOR", "YES", "now"}));
    EXPECT_NE(myEditor.find("K"), nullptr);
}

TEST_F(ScriptReader, ReadPropertyByKind) {
    // The last line returns to K after L was created, so the look-up must also reach controls
    // other than the newest. The unknown property name has to pass without disturbing the rest.
    myEditor.parse("CONTROL type='Knob' name='K'\n"
                   "PROPERTY control='K' name='gain' value='0.25'\n"
                   "PROPERTY control='K' name='mode' value='Exp'\n"
                   "PROPERTY control='K' name='count' value='9'\n"
                   "PROPERTY control='K' name='lit' value='NO'\n"
                   "PROPERTY control='K' name='unknown' value='1'\n"
                   "CONTROL type='Knob' name='L'\n"
                   "PROPERTY control='L' name='mode' value='Square'\n"
                   "PROPERTY control='L' name='lit' value='yes'\n"
                   "PROPERTY control='L' name='prototype' value='K'\n"
                   "PROPERTY control='K' name='prototype' value='Missing'\n");
    auto *k = myEditor.find<PropertyKnob>("K");
    auto *l = myEditor.find<PropertyKnob>("L");
    EXPECT_FLOAT_EQ(k->gain, 0.25f);
    // A list property is written by name and stored as its index; Exp is at index 2.
    EXPECT_EQ(k->mode, 2);
    EXPECT_EQ(k->count, 9);
    EXPECT_FALSE(k->lit);
    EXPECT_EQ(l->mode, 0) << "a name not in the list gives the default";
    // The comparison is case-sensitive: the script says yes in small letters, which does not count
    // as YES.
    EXPECT_FALSE(l->lit) << "only YES sets a yes/no property";
    EXPECT_EQ(l->getPrototype(), k);
    // A prototype is looked up by control name, and a name that is not found leaves the pointer
    // null.
    EXPECT_EQ(k->getPrototype(), nullptr);
}

TEST_F(ScriptReader, ControlsNestAtMost64LevelsBelowTheRootPane) {
    std::string script = "CONTROL type='Pane' name='P2' parent='root'\n";
    // Each pane's number equals its level, so P64 is the deepest one allowed. The script goes on
    // to P70 so that lines naming a refused parent are read as well.
    for (int level = 3; level <= 70; ++level)
        script += "CONTROL type='Pane' name='P" + std::to_string(level) + "' parent='P" +
                  std::to_string(level - 1) + "'\n";
    myEditor.parse(script);
    // The root pane is level 0 and the root view level 1.
    EXPECT_NE(myEditor.find("P64"), nullptr);
    EXPECT_EQ(myEditor.find("P65"), nullptr);
    // The message names both the refused control and the parent that is already at the limit.
    EXPECT_TRUE(myLog.contains("CONTROL P65 refused: P64 is nested too deep"));
}

} // namespace scriptreadertest
