// The frame's script lines through the landed reader and writer: the root view's LISTENER lines and
// the GUI switch (its bindings to the core parameters), and the inspector rows message 56 binds.

#include "gui/AM_ScriptReader.h"
#include "gui/controls/PaneRig.h"
#include "support/PropertyPanelDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace framescripttest {

using namespace panerig;

namespace {

// These helpers take a script through a full cycle: loaded parses it into an emptied editor, and
// written turns the editor's controls back into text. The round trip test compares the text with
// its source and then runs its own output through both once more. The inspector test goes another
// way: it puts recording rows with fixed names under the root, sends the script-loaded message and
// reads which of the root's fields each row was given. Both start from clearGUI, so nothing an
// editor set up by itself mixes in.
std::unique_ptr<PaneEditor> loaded(const std::string &inText) {
    auto editor = std::make_unique<PaneEditor>();
    editor->viewMan->getScripts().clearGUI();
    editor->viewMan->getScripts().getScriptReader().resetHints(editor->root);
    editor->viewMan->getScripts().parseScript(inText.c_str(), inText.size(), 1);
    return editor;
}

// The controls are written first, then the root answers for itself, then the remaining properties
// follow. A line such as listento='Face' needs Face to exist when it is read, so it has to come
// after the CONTROL lines.
std::string written(PaneEditor &ioEditor) {
    return writtenText([&](FILE *inFile) {
        AM_ViewControl *view = ioEditor.viewMan->getRootView();
        // A root without children has no first control, so both walks over the children are
        // skipped and just the root's own lines are written.
        if (AM_ViewControl *first = view->firstChildControl())
            AM_writeControls(first, inFile);
        view->receive(nullptr, AM_Message_WriteProperties, 0, inFile);
        if (AM_ViewControl *first = view->firstChildControl())
            AM_writeAllProperties(first, inFile);
    });
}

} // namespace

TEST(FrameScript, RootListenersAndSwitchesRoundTripByteForByte) {
    const std::string script =
        "\n\nCONTROL type='Knob' name='Face' bounds='10.00 10.00 20.00 20.00' parent='root' layerMask='ffffffff'"
        "\nPROPERTY control='Face' name='colours' id='0' value='none'"
        "\nPROPERTY control='Face' name='colours' id='1' value='none'"
        "\nPROPERTY control='Face' name='graphics' id='0' value='none'"
        "\nPROPERTY control='Face' name='graphics' id='1' value='none'"
        "\nPROPERTY control='Face' name='graphics' id='2' value='none'"
        "\n\nCONTROL type='GSwitch' name='Skin' bounds='40.00 10.00 16.00 16.00' parent='root' layerMask='ffffffff'"
        "\nPROPERTY control='Skin' name='colours' id='0' value='none'"
        "\nPROPERTY control='Skin' name='colours' id='1' value='none'"
        "\nPROPERTY control='Skin' name='graphics' id='0' value='none'"
        "\nPARAMETER control='Skin' port='File' module='PCore' parameter='GFile'"
        "\nPARAMETER control='Skin' port='Scale' module='PCore' parameter='GScale'"
        "\n\nCONTROL type='Hotspot' name='Spot' bounds='70.00 10.00 24.00 24.00' parent='root' layerMask='ffffffff'"
        "\nPROPERTY control='Spot' name='graphics' id='0' value='none'"
        "\nLISTENER control='root' port='Gamma' listento='Face' extport='Value'"
        "\nLISTENER control='root' port='FontFace' listento='Face' extport='Value'";
    auto first = loaded(script);
    const std::string once = written(*first);
    // Comparing with the source first matters: a line lost in loading would be missing from both
    // later texts, and the second comparison alone would not notice.
    EXPECT_EQ(once, script);
    auto second = loaded(once);
    EXPECT_EQ(written(*second), once);
}

TEST(FrameScript, ScriptLoadedBindsTheInspectorRowsToTheRootsFields) {
    PaneEditor editor;
    editor.viewMan->getScripts().clearGUI();
    auto *view = dynamic_cast<AM_RootView *>(editor.viewMan->getRootView());
    ASSERT_NE(view, nullptr);
    // The log is shared by all the rows, so it is emptied before the message and again at the end,
    // to keep other tests' entries out.
    RecordingRow::log().clear();
    // CloneMode and CloneArray are added before TF_w but are expected after it in the log. The
    // order recorded is therefore the one in which the root binds its rows, not the order of the
    // children.
    for (const char *name : {"*i*GridMenu", "*i*GridSwitch", "*i*CloneMode", "*i*CloneArray", "*i*TF_w"}) {
        auto *row = new RecordingRow(editor.viewMan.get(), {0, 0, 10, 10});
        row->setName(name);
        editor.root->addChildControl(row, -1, false);
    }
    view->receive(nullptr, AM_Message_ScriptLoaded, 0, nullptr);
    const std::vector<std::string> expected = {
        "*i*GridMenu: value root Grid px - 32", "*i*GridSwitch: value root show Grid off 1",
        "*i*TF_w: value root - - 400", "*i*CloneMode: value root - empty instance 17",
        "*i*CloneArray: value root - - 16"};
    EXPECT_EQ(RecordingRow::log(), expected);
    // The row was handed the address of the root's clone count, logged above as 16. Writing 12
    // through boundField must change the root itself, without any message in between.
    auto *array = dynamic_cast<RecordingRow *>(editor.root->findByName("*i*CloneArray"));
    ASSERT_NE(array, nullptr);
    *array->boundField = 12;
    EXPECT_EQ(view->getCloneCount(), 12) << "the row edits the root's own field";
    RecordingRow::log().clear();
}

} // namespace framescripttest
