// The GUI manager's dialogs: text entry, Save Preset, the preset-exists question, message boxes.

#include "gui/windows/AM_AGG_ViewManDialogs.h"

#include "foundation/AM_STD.h"
#include "gui/AM_View_Interface.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/FontSizeScope.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using AM_Platform::WindowPoint;
using AM_Platform::WindowRect;

namespace {

// Bytes of the Save Preset fields: the name as the saver takes it, the author within its stored
// 127 escaped characters, description and usage within 511.
constexpr size_t kNameBytes = 255;
// One less than kStoredAuthor, as kNoteBytes is one less than kStoredNote: the difference is the
// zero.
constexpr size_t kAuthorBytes = 127;
constexpr size_t kNoteBytes = 511;
constexpr size_t kStoredAuthor = 128; // escaped, with the zero
constexpr size_t kStoredNote = 512;

// The longest head within the byte count that ends on a whole UTF-8 character.
std::string_view head(std::string_view inText, size_t inBytes) {
    // The result is a view into inText, which must outlive it.
    if (inText.size() <= inBytes)
        return inText;
    // Steps back while the first byte cut off is a continuation byte. "aé" has 3 bytes; cut at 2,
    // the byte at index 2 belongs to the é, so the length drops to 1 and "a" remains. The index is
    // valid because the text is longer than inBytes.
    size_t length = inBytes;
    while (length > 0 && (static_cast<unsigned char>(inText[length]) & 0xC0) == 0x80)
        --length;
    return inText.substr(0, length);
}

// Every line break (CR LF, a lone CR or a lone LF) as CR LF, at most inBytes bytes of whole
// characters.
std::string toFieldText(const char *inText, size_t inLength, size_t inBytes) {
    // Stops at inLength or at a zero, whichever comes first. "a\rb\n" becomes "a\r\nb\r\n", so the
    // result can be longer than the input, and the limit is tested on the output.
    std::string out;
    for (size_t i = 0; i < inLength && inText[i];) {
        const auto lead = static_cast<unsigned char>(inText[i]);
        if (lead == '\r' || lead == '\n') {
            i += (lead == '\r' && i + 1 < inLength && inText[i + 1] == '\n') ? 2 : 1;
            // Both bytes must fit, so the text does not end in half a line break.
            if (out.size() + 2 > inBytes)
                break;
            out += "\r\n";
            continue;
        }
        // The lead byte tells the character's length; a byte that is no valid lead counts as one
        // byte and is copied as it is.
        const size_t length = (lead & 0xE0) == 0xC0   ? 2
                              : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0 ? 4
                                                      : 1;
        // Tested for the whole character before any of it is copied. The copy loop also stops at
        // the end of the input, so a character cut short there is not read past its end.
        if (out.size() + length > inBytes)
            break;
        for (size_t k = 0; k < length && i < inLength && inText[i]; ++k)
            out += inText[i++];
    }
    return out;
}

// The text of a "PCore" text parameter (empty without one).
std::string readCoreText(AM_View_Interface *inInterface, const char *inKey) {
    const ParamInfo *info = inInterface ? inInterface->findParameter("PCore", inKey) : nullptr;
    if (!info || paramValueType(*info) != k_complex || info->maxValue < 1)
        return std::string();
    // maxValue serves as the text's size in bytes. strnlen keeps the read within it even when the
    // stored block has no zero.
    const auto *text = static_cast<const char *>(inInterface->getParameterValue(info->id));
    return text ? std::string(text, strnlen(text, static_cast<size_t>(info->maxValue))) : std::string();
}

// Writes a text into a "PCore" text parameter's whole block (nothing without the parameter).
void writeCoreText(AM_View_Interface *inInterface, const char *inKey, const char *inText) {
    const ParamInfo *info = inInterface ? inInterface->findParameter("PCore", inKey) : nullptr;
    if (!info || paramValueType(*info) != k_complex || info->maxValue < 1)
        return;
    // Zero-filled and one byte larger than maxValue, so the text ends in a zero and nothing of a
    // longer earlier text remains in the block. With maxValue 127 the block has 128 bytes and
    // takes up to 127 of text. inText must not be null.
    std::vector<char> block(static_cast<size_t>(info->maxValue) + 1, 0);
    std::memcpy(block.data(), inText, std::min(std::strlen(inText), block.size() - 1));
    inInterface->setParameter(info->id, block.data());
}

// Works in place on its own copy. The pushed zero counts in the string's size and unescaping may
// shorten the text, so the result is rebuilt up to its first zero.
std::string unescaped(std::string inText) {
    inText.push_back(0);
    AM_STD::unescape(inText.data()); // never longer than before
    return std::string(inText.c_str());
}

// Gives at least one line, an empty one for null or empty text. "a\r\nb" gives two lines, and
// "a\n" gives "a" and an empty line.
std::vector<std::string> textLines(const char *inText) {
    std::vector<std::string> lines(1);
    for (const char *c = inText ? inText : ""; *c; ++c) {
        if (*c == '\r' || *c == '\n') {
            // Looking one byte ahead is in bounds: at the last character it reads the terminating
            // zero.
            if (*c == '\r' && c[1] == '\n')
                ++c;
            lines.emplace_back();
        } else {
            lines.back() += *c;
        }
    }
    return lines;
}

} // namespace

// ---- Placement ------------------------------------------------------------------------------------

WindowPoint AM_AGG_ViewMan::centredOver(int inWidth, int inHeight) const {
    // Needs a window, which callers check first. An owner 800 wide and a dialog 300 wide give an
    // offset of 250; a dialog wider than its owner gets a negative offset and sticks out evenly on
    // both sides.
    const WindowPoint origin = myWindows->originOnScreen(myWindow);
    const WindowRect owner = myWindows->geometry(myWindow);
    return {origin.x + (owner.width - inWidth) / 2, origin.y + (owner.height - inHeight) / 2};
}

// A closed dialog can stay in its slot until it is reaped, so the pointer alone does not tell
// whether it is open. The same holds for the next two getters. The dialog returned stays the
// manager's.
AM_AGG_Dialog *AM_AGG_ViewMan::getTextEntryDialog() const {
    return myDialogs->textEntry && myDialogs->textEntry->isOpen() ? myDialogs->textEntry.get() : nullptr;
}

AM_AGG_Dialog *AM_AGG_ViewMan::getSavePresetDialog() const {
    return myDialogs->savePreset && myDialogs->savePreset->isOpen() ? myDialogs->savePreset.get() : nullptr;
}

AM_AGG_Dialog *AM_AGG_ViewMan::getMessageBox() const {
    return myDialogs->messageBox && myDialogs->messageBox->isOpen() ? myDialogs->messageBox.get() : nullptr;
}

// ---- Text entry ------------------------------------------------------------------------------------

void AM_AGG_ViewMan::openTextEditor(AM_ViewControl *inControl, int32_t inCode, const char *inText,
                                    char *ioBuffer, int inCapacity, bool inMultiLine) {
    // One entry at a time: the OK of an older one would fill the new entry's buffer.
    myDialogs->retire(myDialogs->textEntry);
    AM_ViewMan::openTextEditor(inControl, inCode, inText, ioBuffer, inCapacity, inMultiLine);

    // The buffer wins over inText. It is measured within its capacity, since it may lack a zero,
    // and a negative capacity counts as 0; inText has to be terminated.
    const char *source = ioBuffer ? ioBuffer : inText;
    const size_t length = !source    ? 0
                          : ioBuffer ? strnlen(source, static_cast<size_t>(std::max(inCapacity, 0)))
                                     : std::strlen(source);
    const std::string field = toFieldText(source, length, kTextEntrySize - 1);
    // Filled before the window check and before any dialog exists, because closeTextEditor copies
    // this buffer back. Without a dialog, or after Cancel, it then returns the text the entry
    // started with and not that of an earlier entry. The limit of kTextEntrySize - 1 leaves room
    // for the zero.
    std::memcpy(myDialogs->textEntryBuffer, field.c_str(), field.size() + 1);
    if (!myWindows || !myWindow)
        return;

    auto dialog = std::make_unique<AM_AGG_Dialog>(
        *myWindows, myWindow,
        inMultiLine ? AM_AGG_DialogTemplates::enterTextLines() : AM_AGG_DialogTemplates::enterText(),
        getPages().getGUIScale(), [this](AM_AGG_Dialog &ioDialog, int inId) {
            if (inId == AM_AGG_DialogTemplates::kOk)
                finishTextEntry(ioDialog);
            else if (inId == AM_AGG_DialogTemplates::kCancel)
                ioDialog.close();
        });
    // Over the control: its corner in window pixels.
    const AM_Rect bounds = inControl ? inControl->geometry().getBounds() : AM_Rect{0.0f, 0.0f, 0.0f, 0.0f};
    const WindowPoint origin = myWindows->originOnScreen(myWindow);
    const float *offset = getPages().getViewOffset();
    // The bounds are in editor units and the offset in window pixels, so just the bounds are
    // scaled. A control at x 100 with scale 1.5 and offset 20 puts the dialog 170 pixels right of
    // the window's origin.
    const WindowPoint at{origin.x + static_cast<int32_t>(bounds.x * getPages().getGUIScale() + offset[0]),
                         origin.y + static_cast<int32_t>(bounds.y * getPages().getGUIScale() + offset[1])};
    // On failure the dialog is freed here and the slot is left alone, so getTextEntryDialog does
    // not report one that was not shown.
    if (!dialog->create(at))
        return;
    dialog->setLimit(AM_AGG_DialogTemplates::kTextField, kTextEntrySize - 1);
    dialog->setText(AM_AGG_DialogTemplates::kTextField, field.empty() ? "..." : field);
    dialog->focusItem(AM_AGG_DialogTemplates::kTextField);
    dialog->show();
    myDialogs->textEntry = std::move(dialog);
}

void AM_AGG_ViewMan::finishTextEntry(AM_AGG_Dialog &ioDialog) {
    // Cut to 1023 bytes of whole characters, so that with its zero the text takes at most
    // kTextEntrySize bytes.
    const std::string text(head(ioDialog.text(AM_AGG_DialogTemplates::kTextField), kTextEntrySize - 1));
    std::memcpy(myDialogs->textEntryBuffer, text.c_str(), text.size() + 1);
    ioDialog.close();
    // Last, because it reads textEntryBuffer, which has to hold the new text by then.
    closeTextEditor();
}

void AM_AGG_ViewMan::closeTextEditor() {
    // Without a target buffer or room for the zero nothing is copied, and just the base call is
    // made. The test also keeps the capacity minus 1 below from going negative.
    if (myTextEditorBuffer && myTextEditorCapacity > 0) {
        // Line breaks back to LF (CR LF, LF CR and lone ones), within the capacity.
        const char *in = myDialogs->textEntryBuffer;
        std::string out;
        for (size_t i = 0; in[i]; ++i) {
            if (in[i] == '\r' || in[i] == '\n') {
                // A CR and an LF next to each other, in either order, are one break; two equal
                // ones are two. "a\r\nb\n\rc" becomes "a\nb\nc", while "a\n\nb" keeps its empty
                // line.
                if (in[i + 1] == (in[i] == '\r' ? '\n' : '\r'))
                    ++i;
                out += '\n';
            } else {
                out += in[i];
            }
        }
        // Cut after the conversion, so a CR LF costs one byte of the capacity. With a capacity of
        // 16 at most 15 bytes are kept, and the zero lands at index 15 or before.
        const std::string_view kept = head(out, static_cast<size_t>(myTextEditorCapacity) - 1);
        std::memcpy(myTextEditorBuffer, kept.data(), kept.size());
        myTextEditorBuffer[kept.size()] = 0;
    }
    // After the copy, so that the base class closes the entry with the buffer already filled.
    AM_ViewMan::closeTextEditor();
}

// ---- Save Preset ------------------------------------------------------------------------------------

void AM_AGG_ViewMan::openSavePresetDialog(const char *inModuleName) {
    AM_ViewMan::openSavePresetDialog(inModuleName);
    if (!myWindows || !myWindow)
        return;
    // An earlier dialog is retired before its slot is reused: the move at the end destroys
    // whatever the slot still holds.
    myDialogs->retire(myDialogs->savePreset);
    auto dialog =
        std::make_unique<AM_AGG_Dialog>(*myWindows, myWindow, AM_AGG_DialogTemplates::savePreset(),
                                        getPages().getGUIScale(), [this](AM_AGG_Dialog &ioDialog, int inId) {
                                            if (inId == AM_AGG_DialogTemplates::kOk)
                                                finishSavePreset(ioDialog);
                                            else if (inId == AM_AGG_DialogTemplates::kCancel)
                                                ioDialog.close();
                                        });
    // The size has to be known before the window exists, since the centred position is worked out
    // from it.
    if (!dialog->create(centredOver(dialog->pixelWidth(), dialog->pixelHeight())))
        return;
    dialog->setLimit(AM_AGG_DialogTemplates::kTextField, kNameBytes);
    dialog->setLimit(AM_AGG_DialogTemplates::kAuthorField, kAuthorBytes);
    dialog->setLimit(AM_AGG_DialogTemplates::kDescriptionField, kNoteBytes);
    dialog->setLimit(AM_AGG_DialogTemplates::kUsageField, kNoteBytes);
    // The name of the given module's preset; a null or empty one is replaced, so the field does
    // not start out blank.
    const char *name = myViewInterface ? myViewInterface->getPresetName(inModuleName) : nullptr;
    dialog->setText(AM_AGG_DialogTemplates::kTextField, name && *name ? name : "untitled");
    fillSavePresetFields(*dialog);
    dialog->focusItem(AM_AGG_DialogTemplates::kTextField);
    dialog->show();
    myDialogs->savePreset = std::move(dialog);
}

// Texts are stored escaped, so they are read, unescaped, and then given CR LF breaks within the
// field's byte limit. An empty text leaves its field untouched.
void AM_AGG_ViewMan::fillSavePresetFields(AM_AGG_Dialog &ioDialog) {
    const ParamInfo *author = myViewInterface ? myViewInterface->findParameter("PCore", "MetaA") : nullptr;
    AM_STD::debugLog("PCore:MetaA is id %d", author ? author->id : -1);
    std::string stored = readCoreText(myViewInterface, "MetaA");
    // The author from the preferences stands in when the preset has none. It is escaped as well,
    // as finishSavePreset stores it that way, so both sources go through the same unescaping.
    if (stored.empty())
        stored = AM_EditorPreferences::getAuthor() ? AM_EditorPreferences::getAuthor() : "";
    stored = unescaped(std::string(head(stored, 126)));
    AM_STD::debugLog("storedAuthor %s", stored.c_str());
    if (!stored.empty())
        ioDialog.setText(AM_AGG_DialogTemplates::kAuthorField,
                         toFieldText(stored.c_str(), stored.size(), kAuthorBytes));
    const std::string description = unescaped(readCoreText(myViewInterface, "MetaD"));
    if (!description.empty())
        ioDialog.setText(AM_AGG_DialogTemplates::kDescriptionField,
                         toFieldText(description.c_str(), description.size(), kNoteBytes));
    const std::string usage = unescaped(readCoreText(myViewInterface, "MetaH"));
    if (!usage.empty())
        ioDialog.setText(AM_AGG_DialogTemplates::kUsageField,
                         toFieldText(usage.c_str(), usage.size(), kNoteBytes));
}

void AM_AGG_ViewMan::finishSavePreset(AM_AGG_Dialog &ioDialog) {
    // The name is passed on as typed, without escaping, unlike the three texts below.
    const std::string name(head(ioDialog.text(AM_AGG_DialogTemplates::kTextField), kNameBytes));
    char author[kStoredAuthor] = {};
    char description[kStoredNote] = {};
    char usage[kStoredNote] = {};
    AM_STD::copyCut(author, sizeof author, ioDialog.text(AM_AGG_DialogTemplates::kAuthorField).c_str());
    AM_STD::copyCut(description, sizeof description,
                    ioDialog.text(AM_AGG_DialogTemplates::kDescriptionField).c_str());
    AM_STD::copyCut(usage, sizeof usage, ioDialog.text(AM_AGG_DialogTemplates::kUsageField).c_str());
    // Escaped in place, within the array's full size, after the copy. fillSavePresetFields undoes
    // this when the dialog opens again.
    AM_STD::escape(author, sizeof author);
    AM_STD::escape(description, sizeof description);
    AM_STD::escape(usage, sizeof usage);
    AM_STD::debugLog("MetaA'%s'\n", author);
    AM_STD::debugLog("MetaD'%s'\n", description);
    AM_STD::debugLog("MetaU'%s'\n", usage);
    // Stored before the save is asked for, and not undone when it is refused. They are also stored
    // when the name is empty, in which case the dialog closes without saving.
    writeCoreText(myViewInterface, "MetaA", author);
    writeCoreText(myViewInterface, "MetaD", description);
    writeCoreText(myViewInterface, "MetaH", usage);
    AM_EditorPreferences::setAuthor(author);
    if (!name.empty() && myViewInterface) {
        ioDialog.setBusy(true); // the save may ask whether to overwrite, in a loop of its own
        // -1 stands for "not asked". askPresetExists, when called during the save, replaces it
        // with 0, 1 or 2.
        myDialogs->existsAnswer = -1;
        const bool saved = myViewInterface->saveSelectedModulePreset(name.c_str(), false);
        ioDialog.setBusy(false);
        if (!saved) {
            // Nothing is lost: the dialog stays with its texts, to try another name.
            if (myDialogs->existsAnswer != 0)
                showMessageBox("Save Preset", ("The preset '" + name + "' could not be saved.").c_str());
            // Returns before close(), which is what keeps the dialog open.
            return;
        }
    }
    ioDialog.close();
}

// ---- The preset-exists question and message boxes -----------------------------------------------

int AM_AGG_ViewMan::askPresetExists(const char *inName) {
    // Stays 0, cancel, when there is no window, when the dialog cannot be created, and when the
    // loop ends without a button.
    int answer = 0;
    if (myWindows && myWindow) {
        // Dialog and answer both live on this stack frame; the handler writes to answer by
        // reference, which holds because runModal returns before either goes away.
        AM_AGG_Dialog dialog(*myWindows, myWindow, AM_AGG_DialogTemplates::presetExists(),
                             getPages().getGUIScale(), [&answer](AM_AGG_Dialog &ioDialog, int inId) {
                                 // Any button other than these two, Cancel included, answers 0.
                                 answer = inId == AM_AGG_DialogTemplates::kOk          ? 1
                                          : inId == AM_AGG_DialogTemplates::kOverwrite ? 2
                                                                                       : 0;
                                 ioDialog.close();
                             });
        if (dialog.create(centredOver(dialog.pixelWidth(), dialog.pixelHeight()))) {
            dialog.focusItem(AM_AGG_DialogTemplates::kOk);
            dialog.show();
            myWindows->runModal(dialog.window()); // a loop that ends without a button: cancel
        }
    }
    // Kept besides the return value because the saver reports just success or failure, and
    // finishSavePreset needs to tell a cancelled save from a failed one.
    myDialogs->existsAnswer = answer;
    return answer;
}

void AM_AGG_ViewMan::showMessageBox(const char *inTitle, const char *inText) {
    if (!myWindows || !myWindow)
        return;
    if (myDialogs->messageBoxOpen()) {
        // The texts are copied, so the caller's strings need not outlive the call.
        // showWaitingUserMessage takes them out in the order they came.
        myDialogs->waitingBoxes.emplace_back(inTitle ? inTitle : "", inText ? inText : "");
        return;
    }
    myDialogs->retire(myDialogs->messageBox); // a closed one not yet reaped
    const std::vector<std::string> lines = textLines(inText);
    float widest = 0.0f;
    {
        // A throwaway context that serves for measuring alone, set to the dialog's font size. The
        // widest line is passed to the template together with the lines. The size scope is
        // declared after the context, so it ends before the context is destroyed.
        AM_AGG_Context measure;
        measure.setFontFace("Vera.ttf");
        FontSizeScope size(measure, AM_AGG_Dialog::kFontSize);
        for (const std::string &line : lines)
            widest = std::max(widest, measure.getTextWidth(line.c_str()));
    }
    auto dialog = std::make_unique<AM_AGG_Dialog>(
        *myWindows, myWindow, AM_AGG_DialogTemplates::messageBox(inTitle, lines, widest),
        getPages().getGUIScale(), [](AM_AGG_Dialog &ioDialog, int) { ioDialog.close(); });
    // If the window cannot be made the message is given up here; it is not put back among the
    // waiting boxes.
    if (!dialog->create(centredOver(dialog->pixelWidth(), dialog->pixelHeight())))
        return;
    dialog->focusItem(AM_AGG_DialogTemplates::kOk);
    dialog->show();
    // From here on the box is found open, so further messages wait until it has closed.
    myDialogs->messageBox = std::move(dialog);
}
