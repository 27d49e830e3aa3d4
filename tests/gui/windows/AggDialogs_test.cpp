// The editor's own dialogs: text entry, Save Preset and the preset-exists question, typed into
// through the headless layer's keyboard, with their sizes and a picture of Save Preset.

#include "gui/windows/AggViewManRig.h"

#include "gui/windows/AM_AGG_Dialog.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace aggrig;

namespace {

// The item id of the edit field in the text entry dialog and of the name field in Save Preset.
// Both dialogs give it the focus when they open.
constexpr int kField = 1003;

// ---- Sizes -------------------------------------------------------------------------------------------

TEST(AggDialogs, DialogUnitsBecomePixelsAtTheGuiScale) {
    // Fractions are cut off, not rounded: at scale 1.5 the width is 279 × 1.5 = 418.5, which gives
    // 418, and at scale 2 the height is 776.75, which gives 776.
    struct SizeCase {
        float scale;
        int width, height;
    };
    // 186 × 239 dialog units: 186 × 1.5 = 279, 239 × 1.625 = 388.375.
    for (const SizeCase &size :
         {SizeCase{1.0f, 279, 388}, SizeCase{2.0f, 558, 776}, SizeCase{1.5f, 418, 582}}) {
        HeadlessEditor editor(size.scale);
        editor.viewMan->openSavePresetDialog(nullptr);
        ASSERT_NE(editor.viewMan->getSavePresetDialog(), nullptr);
        const AM_Platform::WindowId window = editor.viewMan->getSavePresetDialog()->window();
        const AM_Platform::WindowRect rect = editor.windows.geometry(window);
        EXPECT_EQ(rect.width, size.width) << size.scale;
        EXPECT_EQ(rect.height, size.height) << size.scale;
        // The offset is half of the room left over, in integer division: (600 − 279) / 2 = 160 at
        // scale 1 and 21 at scale 2.
        EXPECT_STREQ(editor.windows.title(window), "Save Preset");
        // Centred over the editor's window (600 × 400 at the host's corner).
        EXPECT_EQ(rect.x, HeadlessEditor::kHostX + (600 - size.width) / 2) << size.scale;
    }
    // The two axes have different factors: 172 × 1.5 = 258 across, but 19 × 1.625 = 30.875 down,
    // cut to 30.
    EXPECT_EQ(AM_AGG_Dialog::toPixels(7, 19, 172, 14, 1.0f).width, 258);
    EXPECT_EQ(AM_AGG_Dialog::toPixels(7, 19, 172, 14, 1.0f).y, 30);
}

// ---- Text entry ---------------------------------------------------------------------------------

struct EntryCase {
    const char *name;
    std::string initial; // the control's buffer
    // Counts the terminating zero, so a capacity of 8 leaves room for 7 bytes of text.
    int capacity;
    bool multiLine;
    std::string typed; // keys after the dialog opened (the whole text is selected then)
    bool cancel;
    std::string field;  // what the field showed when it opened
    std::string result; // the buffer afterwards
    bool edited;        // message 51 reached the control
};

TEST(AggDialogsTextEntry, TheFieldShowsCrLfAndOkGivesLfWithinTheCapacity) {
    // The é in the cases is two UTF-8 bytes. \"ab\" with it and the terminator needs 5 bytes. At
    // capacity 4 one of its bytes would still fit, but the character is dropped whole. An empty
    // text opens as \"...\", and OK without typing stores those dots.
    const EntryCase cases[] = {
        {"unchanged text", "Cutoff", 32, false, "", false, "Cutoff", "Cutoff", true},
        {"typing replaces the selection", "Cutoff", 32, false, "Reso", false, "Cutoff", "Reso", true},
        {"LF to CR LF and back", "a\nb\r\nc\rd", 64, true, "", false, "a\r\nb\r\nc\r\nd", "a\nb\nc\nd", true},
        {"an empty text shows ...", "", 32, false, "", false, "...", "...", true},
        {"the capacity holds", "x", 8, false, "abcdefghij", false, "x", "abcdefg", true},
        {"a character is not cut in half", "x", 5, false, "ab\xC3\xA9", false, "x", "ab\xC3\xA9", true},
        {"one byte less cuts the whole character", "x", 4, false, "ab\xC3\xA9", false, "x", "ab", true},
        {"cancel leaves the buffer", "Cutoff", 32, false, "Other", true, "Cutoff", "Cutoff", false},
        {"return in a multi-line field is a line break", "", 32, true, "a\rb", false, "...", "a\nb", true},
    };
    for (const EntryCase &entry : cases) {
        HeadlessEditor editor;
        // The buffer is exactly as large as the capacity passed on. The copy below includes the
        // terminator, so an initial text must be shorter than its case's capacity.
        std::vector<char> buffer(static_cast<size_t>(entry.capacity), 0);
        std::memcpy(buffer.data(), entry.initial.c_str(), entry.initial.size() + 1);
        editor.viewMan->openTextEditor(editor.control, 99, buffer.data(), buffer.data(), entry.capacity,
                                       entry.multiLine);
        AM_AGG_Dialog *dialog = editor.viewMan->getTextEntryDialog();
        ASSERT_NE(dialog, nullptr) << entry.name;
        // Read before any key is handled, because typing replaces the selected text.
        EXPECT_EQ(dialog->text(kField), entry.field) << entry.name;
        EXPECT_EQ(dialog->focusedItem(), kField) << entry.name;
        editor.windows.pump();
        editor.type(entry.typed);
        // In a multi-line field Return is typed into the text, so OK has to be reached with Tab
        // first. In a single-line field Return confirms directly.
        if (entry.cancel)
            editor.pressEscape();
        else if (entry.multiLine)
            editor.windows.queueKey(0, 0, "\t"), editor.windows.queueKey(0, 0, "\r"); // Tab to OK, press
        else
            editor.pressReturn();
        // The keys have only been queued so far. Handling them here closes the dialog, which is
        // why the buffer is checked afterwards.
        editor.windows.pump();
        EXPECT_EQ(editor.viewMan->getTextEntryDialog(), nullptr) << entry.name;
        EXPECT_EQ(std::string(buffer.data()), entry.result) << entry.name;
        // OK reports one edit even when the text is unchanged, and Cancel reports none.
        EXPECT_EQ(editor.control->edited.size(), entry.edited ? 1u : 0u) << entry.name;
        if (entry.edited && !editor.control->edited.empty()) {
            EXPECT_EQ(editor.control->edited[0], entry.result) << entry.name;
        }
    }
}

TEST(AggDialogsTextEntry, AtMost1023CharactersReachTheField) {
    HeadlessEditor editor;
    std::string text(2000, 'x');
    std::vector<char> buffer(4096, 0);
    // Copied without a terminator; the zeroed rest of the 4096 bytes ends the string.
    std::memcpy(buffer.data(), text.c_str(), text.size());
    editor.viewMan->openTextEditor(editor.control, 0, buffer.data(), buffer.data(), 4096, false);
    ASSERT_NE(editor.viewMan->getTextEntryDialog(), nullptr);
    // The limit comes from the field, not from the buffer, which could hold far more.
    EXPECT_EQ(editor.viewMan->getTextEntryDialog()->text(kField).size(), 1023u);
    editor.type("yz"); // replaces the selection, then the field is full again only at 1023
    editor.pressReturn();
    editor.windows.pump();
    // The comparison also shows that a new terminator was written behind \"yz\", or the old x
    // characters would follow it.
    EXPECT_STREQ(buffer.data(), "yz");
}

TEST(AggDialogsTextEntry, ControlCharactersAreNotTypedAndTheDialogSitsOverTheControl) {
    HeadlessEditor editor;
    char buffer[32] = "";
    editor.viewMan->openTextEditor(editor.control, 0, buffer, buffer, sizeof buffer, false);
    AM_AGG_Dialog *dialog = editor.viewMan->getTextEntryDialog();
    ASSERT_NE(dialog, nullptr);
    const AM_Platform::WindowRect rect = editor.windows.geometry(dialog->window());
    EXPECT_EQ(rect.x, HeadlessEditor::kHostX + 100); // the control's corner
    EXPECT_EQ(rect.y, HeadlessEditor::kHostY + 80);
    EXPECT_EQ(rect.width, 279);
    EXPECT_EQ(rect.height, 74);
    // Replaces the selected dots that stand for the empty text.
    editor.type("a");
    // Sent without the Control modifier, this must neither be inserted nor select the text. If it
    // selected, the delete character that follows would remove the \"a\".
    editor.key(0, "\x01");
    editor.key(0, "\x7F"); // delete after the caret: nothing there
    // The backspace takes the \"b\" away again, leaving \"ac\".
    editor.type("b\bc");
    editor.pressReturn();
    editor.windows.pump();
    EXPECT_STREQ(buffer, "ac");
}

TEST(AggDialogsTextEntry, ANewEntryClosesTheOpenOne) {
    HeadlessEditor editor;
    char first[16] = "one", second[16] = "two";
    editor.viewMan->openTextEditor(editor.control, 0, first, first, sizeof first, false);
    // The id is noted now because the dialog it belongs to is gone once the second entry opens.
    const AM_Platform::WindowId firstWindow = editor.viewMan->getTextEntryDialog()->window();
    editor.viewMan->openTextEditor(editor.control, 0, second, second, sizeof second, false);
    EXPECT_FALSE(editor.windows.exists(firstWindow));
    editor.type("new");
    editor.pressReturn();
    editor.windows.pump();
    // The entry that was pushed aside counts as cancelled: its buffer stays as it was, and the
    // keys went to the new dialog.
    EXPECT_STREQ(first, "one");
    EXPECT_STREQ(second, "new");
}

// ---- Save Preset ------------------------------------------------------------------------------------

void setText(guirig::FakeViewInterface &ioInterface, const char *inKey, const std::string &inText) {
    const int id = ioInterface.idOf("PCore", inKey);
    std::vector<char> block(600, 0);
    std::memcpy(block.data(), inText.c_str(), inText.size());
    ioInterface.setParameter(id, block.data());
}

TEST(AggDialogsSavePreset, TheFieldsShowTheMetaTextsUnescaped) {
    HeadlessEditor editor;
    // The doubled backslashes belong to the C++ literal. The stored text holds a backslash
    // followed by a quote, and the field must show the quote alone.
    setText(editor.vi, "MetaA", "Jo \\'Jay\\' Doe");
    setText(editor.vi, "MetaD", "Warm pad.\\r\\nSlow attack.");
    setText(editor.vi, "MetaH", "Mod wheel: \\tvibrato");
    editor.viewMan->openSavePresetDialog(nullptr);
    AM_AGG_Dialog *dialog = editor.viewMan->getSavePresetDialog();
    ASSERT_NE(dialog, nullptr);
    // No name was set, so the field offers this default.
    EXPECT_EQ(dialog->text(kField), "untitled");
    EXPECT_EQ(dialog->text(1005), "Jo 'Jay' Doe");
    EXPECT_EQ(dialog->text(1004), "Warm pad.\r\nSlow attack.");
    EXPECT_EQ(dialog->text(1006), "Mod wheel: \tvibrato");
    EXPECT_EQ(dialog->focusedItem(), kField);
}

TEST(AggDialogsSavePreset, WithoutAStoredAuthorTheEditorsAuthorIsShown) {
    HeadlessEditor editor;
    // MetaA is left unset here, so the dialog falls back to the preference, which is stored
    // escaped as well.
    AM_EditorPreferences::setAuthor("Stored \\\"Someone\\\"");
    editor.viewMan->openSavePresetDialog(nullptr);
    EXPECT_EQ(editor.viewMan->getSavePresetDialog()->text(1005), "Stored \"Someone\"");
    // The preference is static and outlives this editor, so it is emptied again for the tests that
    // follow.
    AM_EditorPreferences::setAuthor("");
}

TEST(AggDialogsSavePreset, OkStoresTheTextsEscapedAndSavesOnlyWithAName) {
    HeadlessEditor editor;
    editor.viewMan->openSavePresetDialog(nullptr);
    AM_AGG_Dialog *dialog = editor.viewMan->getSavePresetDialog();
    ASSERT_NE(dialog, nullptr);
    // Setting the other fields leaves the focus on the name, so the typing below still replaces
    // \"untitled\".
    dialog->setText(1005, std::string(200, 'a')); // longer than the author's field takes
    dialog->setText(1004, "Line one\r\nLine 'two'");
    dialog->setText(1006, std::string(600, 'u'));
    editor.type("Bright Lead");
    editor.pressReturn();
    editor.windows.pump();
    EXPECT_EQ(editor.viewMan->getSavePresetDialog(), nullptr);
    EXPECT_EQ(editor.vi.saves, std::vector<std::string>{"Bright Lead"});
    // The 200 characters are cut to 127 on the way into the parameter. The 600 of the third text
    // are cut to 511 in the same way.
    EXPECT_EQ(editor.vi.textOf("PCore", "MetaA"), std::string(127, 'a'));
    // The line break comes back as four visible characters, backslash r backslash n, and each
    // quote gains a backslash. This is the reverse of what opening the dialog does.
    EXPECT_EQ(editor.vi.textOf("PCore", "MetaD"), "Line one\\r\\nLine \\'two\\'");
    EXPECT_EQ(editor.vi.textOf("PCore", "MetaH"), std::string(511, 'u'));
    // The editor's author keeps 126 characters.
    EXPECT_EQ(std::string(AM_EditorPreferences::getAuthor()), std::string(126, 'a'));

    // An empty name saves nothing but stores the texts.
    editor.viewMan->openSavePresetDialog(nullptr);
    dialog = editor.viewMan->getSavePresetDialog();
    dialog->setText(1005, "Me");
    editor.key(AM_Platform::kVkDelete); // the selected name goes
    editor.pressReturn();
    editor.windows.pump();
    EXPECT_EQ(editor.viewMan->getSavePresetDialog(), nullptr);
    // Still the one save from the first half of the test, although the dialog closed and the
    // author below was updated.
    EXPECT_EQ(editor.vi.saves.size(), 1u);
    EXPECT_EQ(editor.vi.textOf("PCore", "MetaA"), "Me");
    AM_EditorPreferences::setAuthor("");
}

TEST(AggDialogsSavePreset, ARefusedSaveKeepsTheDialogAndItsTexts) {
    HeadlessEditor editor;
    // Makes the fake interface turn the save down, which has to bring up a message and leave the
    // dialog open for another try.
    editor.vi.saveResult = false;
    editor.viewMan->openSavePresetDialog(nullptr);
    editor.type("Pad");
    editor.pressReturn();
    editor.windows.pump();
    AM_AGG_Dialog *dialog = editor.viewMan->getSavePresetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(kField), "Pad");
    ASSERT_NE(editor.viewMan->getMessageBox(), nullptr);
    EXPECT_STREQ(editor.windows.title(editor.viewMan->getMessageBox()->window()), "Save Preset");

    // The question cancelled: no message, the dialog stays.
    editor.viewMan->getMessageBox()->close();
    editor.vi.askOnSave = true;
    editor.windows.focus(dialog->window());
    // Both keys are queued before the pump. The question comes up while Return is being handled
    // and takes its answer from the same queue, so the Escape must already be there.
    editor.pressReturn(); // OK of Save Preset ...
    editor.pressEscape(); // ... and Cancel of the question it asks
    editor.windows.pump();
    // The fake records each attempt, including the refused one, so the cancelled question makes it
    // two.
    EXPECT_EQ(editor.vi.saves.size(), 2u);
    EXPECT_NE(editor.viewMan->getSavePresetDialog(), nullptr);
    EXPECT_EQ(editor.viewMan->getMessageBox(), nullptr);
}

TEST(AggDialogsSavePreset, APictureOfTheDialog) {
    // The picture depends on the glyphs of this font, so without it the comparison would mean
    // nothing and the test is skipped.
    if (!FontFolder::systemHasVera())
        GTEST_SKIP() << "Vera.ttf (ttf-bitstream-vera) is not installed";
    FontFolder fonts;
    HeadlessEditor editor;
    setText(editor.vi, "MetaA", "Jo Doe");
    setText(editor.vi, "MetaD", "A warm pad\\r\\nwith a slow attack.");
    editor.viewMan->openSavePresetDialog(nullptr);
    AM_AGG_Dialog *dialog = editor.viewMan->getSavePresetDialog();
    ASSERT_NE(dialog, nullptr);
    editor.type("Bright");
    // Lets the typed name reach the field before the frame buffer is read.
    editor.windows.pump();
    const AM_Platform::WindowId window = dialog->window();
    const AM_Platform::WindowRect rect = editor.windows.geometry(window);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("save_preset_dialog", editor.windows.framebuffer(window)->data(), rect.width,
                              rect.height, check));
}

// ---- Preset exists -------------------------------------------------------------------------------

TEST(AggDialogsPresetExists, TheButtonsAnswerOneTwoAndNothingIsCancel) {
    using namespace AM_Platform;
    // The answers also pin down the Tab order: the focus starts on backup and save (1), moves to
    // cancel (0) and then to overwrite (2).
    const struct {
        const char *name;
        std::vector<std::pair<int32_t, const char *>> keys;
        int answer;
    } cases[] = {
        {"return: backup and save", {{0, "\r"}}, 1},
        {"tab twice and return: overwrite", {{0, "\t"}, {0, "\t"}, {0, "\r"}}, 2},
        {"tab and space: cancel", {{0, "\t"}, {0, " "}}, 0},
        {"escape", {{kVkEscape, "\x1B"}}, 0},
        {"no events", {}, 0},
    };
    // The keys are queued first because askPresetExists() returns only with an answer. With an
    // empty queue it must give 0 and not wait.
    for (const auto &answerCase : cases) {
        HeadlessEditor editor;
        for (const auto &[virtualKey, text] : answerCase.keys)
            editor.key(virtualKey, text);
        EXPECT_EQ(editor.viewMan->askPresetExists("Pad"), answerCase.answer) << answerCase.name;
    }
}

TEST(AggDialogsTextEntry, ClicksPlaceTheCaretAndPressTheButtons) {
    HeadlessEditor editor;
    char buffer[32] = "abc";
    editor.viewMan->openTextEditor(editor.control, 0, buffer, buffer, sizeof buffer, false);
    AM_AGG_Dialog *dialog = editor.viewMan->getTextEntryDialog();
    ASSERT_NE(dialog, nullptr);
    const AM_Platform::WindowId window = dialog->window();
    // Item rectangles are relative to the dialog's window, as the queued mouse positions are, so
    // they can be used without conversion.
    const AM_Platform::WindowRect field = dialog->itemRect(kField);
    // The first click keeps the text selected (see below); the second, left of the text, puts
    // the caret before it; typing inserts there.
    for (int click = 0; click < 2; ++click) {
        editor.windows.queueButtonDown(window, MouseButton::left, field.x + 1, field.y + field.height / 2);
        editor.windows.queueButtonUp(window, MouseButton::left, field.x + 1, field.y + field.height / 2);
    }
    editor.type("<");
    // A press on OK released elsewhere does nothing; pressed and released on it, it is OK.
    const AM_Platform::WindowRect ok = dialog->itemRect(1);
    // The release at (2, 2) is off the button, so the press must be forgotten. The pump between
    // the two attempts shows that the dialog is still open.
    editor.windows.queueButtonDown(window, MouseButton::left, ok.x + 5, ok.y + 5);
    editor.windows.queueButtonUp(window, MouseButton::left, 2, 2);
    editor.windows.pump();
    EXPECT_NE(editor.viewMan->getTextEntryDialog(), nullptr);
    editor.windows.queueButtonDown(window, MouseButton::left, ok.x + 5, ok.y + 5);
    // The release is one pixel away from the press but still on the button, which is enough to
    // count as a click.
    editor.windows.queueButtonUp(window, MouseButton::left, ok.x + 6, ok.y + 6);
    editor.windows.pump();
    EXPECT_EQ(editor.viewMan->getTextEntryDialog(), nullptr);
    EXPECT_STREQ(buffer, "<abc");
}

// The Save Preset name comes selected: whatever the user does first to type a name of their own
// (click into the field, click again, Ctrl+A, Tab back to it), typing replaces the whole name.
struct SelectCase {
    const char *name;
    // "click", "click right", "ctrl+a", "ctrl+a text", "tab", "shift+tab", "end"
    std::vector<const char *> steps;
    const char *want;
};
class AggDialogsSelectAll : public ::testing::TestWithParam<SelectCase> {};
TEST_P(AggDialogsSelectAll, TypingAfterwardsReplacesOrAppends) {
    const SelectCase &c = GetParam();
    HeadlessEditor editor;
    editor.viewMan->openSavePresetDialog(nullptr);
    AM_AGG_Dialog *dialog = editor.viewMan->getSavePresetDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->text(kField), "untitled");
    const AM_Platform::WindowId window = dialog->window();
    const AM_Platform::WindowRect field = dialog->itemRect(kField);
    // Each step is turned into a std::string so that == compares the characters and not the
    // pointers.
    for (const std::string step : c.steps) {
        if (step == "click" || step == "click right") {
            // One position is just inside the left edge and the other just inside the right edge,
            // so a click that places the caret puts it before or after the text.
            const int x = step == "click" ? field.x + 1 : field.x + field.width - 2;
            editor.windows.queueButtonDown(window, MouseButton::left, x, field.y + field.height / 2);
            editor.windows.queueButtonUp(window, MouseButton::left, x, field.y + field.height / 2);
        } else if (step == "ctrl+a" || step == "ctrl+a text") {
            // The modifiers are state of the window layer and not part of a queued key. The pump
            // must therefore run before they are reset, or the key would be handled without
            // Control.
            editor.windows.setKeyModifiers(AM_Platform::kModControl);
            // The window layer gives the letter's key, and X11 the control character as text.
            editor.key(step == "ctrl+a" ? AM_Platform::kVkA : 0, step == "ctrl+a" ? "a" : "\x01");
            editor.windows.pump();
            editor.windows.setKeyModifiers(0);
        } else if (step == "tab" || step == "shift+tab") {
            editor.windows.setKeyModifiers(step == "tab" ? 0 : AM_Platform::kModShift);
            // Shift+Tab sends the same character as Tab; the modifier alone reverses the
            // direction.
            editor.key(0, "\t");
            editor.windows.pump();
            editor.windows.setKeyModifiers(0);
        } else if (step == "end") {
            // The right arrow drops the selection and leaves the caret behind the last character,
            // so typing appends and gives \"untitledPad\".
            editor.key(AM_Platform::kVkRight);
        }
    }
    editor.type("Pad");
    editor.windows.pump();
    EXPECT_EQ(dialog->text(kField), c.want);
}
// The selection made on gaining the focus survives one click, and the second click places the
// caret. The last case shows that coming back by Tab starts this over.
INSTANTIATE_TEST_SUITE_P(
    Table, AggDialogsSelectAll,
    ::testing::Values(SelectCase{"as opened", {}, "Pad"}, SelectCase{"a first click", {"click"}, "Pad"},
                      SelectCase{"a second click places the caret", {"click", "click"}, "Paduntitled"},
                      SelectCase{"then Ctrl+A", {"click", "click", "ctrl+a"}, "Pad"},
                      SelectCase{
                          "Ctrl+A as X11 types it", {"click right", "click right", "ctrl+a text"}, "Pad"},
                      SelectCase{"the caret moved, then Ctrl+A", {"end", "ctrl+a"}, "Pad"},
                      SelectCase{"the caret moved", {"end"}, "untitledPad"},
                      SelectCase{"away and back by Tab", {"click", "click", "tab", "shift+tab"}, "Pad"},
                      SelectCase{"back by Tab, then a click", {"tab", "shift+tab", "click"}, "Pad"}),
    [](const ::testing::TestParamInfo<SelectCase> &inInfo) {
        // Test names may hold only letters, digits and underscores, so \"then Ctrl+A\" becomes
        // \"then_Ctrl_A\". The names must still differ from one another after this replacement.
        std::string name;
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can have.
        for (const char *c = inInfo.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(AggDialogsTextEntry, TheCloseBoxIsCancel) {
    HeadlessEditor editor;
    char buffer[32] = "abc";
    editor.viewMan->openTextEditor(editor.control, 0, buffer, buffer, sizeof buffer, false);
    // Changes the field first, so that an unchanged buffer proves the typed text was discarded.
    editor.type("x");
    // The request is queued behind the key and handled in the same pump, so the \"x\" is already
    // in the field when the dialog closes.
    editor.windows.queueCloseRequest(editor.viewMan->getTextEntryDialog()->window());
    editor.windows.pump();
    EXPECT_EQ(editor.viewMan->getTextEntryDialog(), nullptr);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(editor.control->edited.empty());
}

} // namespace
