/*
 * Runs small modal-style forms described by templates: it lays out the items, draws them itself
 * and handles text editing, focus and buttons. Window events enter through handleEvent and handle,
 * which change the item state, redraw through draw and report buttons by item id to the caller's
 * handler. Create must succeed before show has anything to display, while texts, limits and focus
 * can be set before or after. Layout, hit tests and drawing use window pixels at GUI scale 1, and
 * myScale converts at the edges. Carets and limits are byte offsets into UTF-8 text.
 */
#include "gui/windows/AM_AGG_Dialog.h"

#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/FontSizeScope.h"
#include "gui/windows/OwnWindowContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using AM_Platform::EventType;
using AM_Platform::kModAlt;
using AM_Platform::kModControl;
using AM_Platform::kModShift;
using AM_Platform::kVkA;
using AM_Platform::kVkDelete;
using AM_Platform::kVkDown;
using AM_Platform::kVkEscape;
using AM_Platform::kVkLeft;
using AM_Platform::kVkRight;
using AM_Platform::kVkUp;
using AM_Platform::MouseButton;
using AM_Platform::WindowEvent;
using AM_Platform::WindowId;
using AM_Platform::WindowPoint;
using AM_Platform::WindowRect;
using AM_Platform::WindowSystem;

namespace {

constexpr uint32_t kFace = 0xF0F0F0FF;
constexpr uint32_t kDialogText = 0x000000FF;
constexpr uint32_t kFieldBorder = 0x7A7A7AFF;
constexpr uint32_t kFocusBorder = 0x0078D7FF;
constexpr uint32_t kFieldFace = 0xFFFFFFFF;
constexpr uint32_t kSelection = 0x0078D7FF;
constexpr uint32_t kSelectedText = 0xFFFFFFFF;
constexpr uint32_t kButtonFace = 0xE1E1E1FF;
constexpr uint32_t kButtonPressed = 0xCCE4F7FF;
constexpr uint32_t kButtonBorder = 0xADADADFF;
constexpr size_t kDefaultLimit = 30000; // what a field takes unless told otherwise
constexpr size_t kSegment = 200;        // bytes of a line drawn at once (the context cuts at 255)

// True for the second and later bytes of a UTF-8 character, which have the form 10xxxxxx. The
// caret and cutting functions step over such bytes so that no character is split.
bool continuation(char inByte) {
    return (static_cast<unsigned char>(inByte) & 0xC0) == 0x80;
}

// The caret steps over whole characters, and over CR LF as one.
size_t nextStop(const std::string &inText, size_t inAt) {
    if (inAt >= inText.size())
        return inText.size();
    if (inText.compare(inAt, 2, "\r\n") == 0)
        return inAt + 2;
    size_t next = inAt + 1;
    while (next < inText.size() && continuation(inText[next]))
        ++next;
    return next;
}

// The mirror of nextStop: it goes back one byte, then further while it stands on a continuation
// byte. In "a\r\nb", position 3 steps back to 1, because CR LF counts as one stop.
size_t previousStop(const std::string &inText, size_t inAt) {
    if (inAt == 0)
        return 0;
    if (inAt >= 2 && inText.compare(inAt - 2, 2, "\r\n") == 0)
        return inAt - 2;
    size_t previous = inAt - 1;
    while (previous > 0 && continuation(inText[previous]))
        --previous;
    return previous;
}

// The longest head of the text within the byte limit that ends on a whole character and does not
// split CR LF.
size_t fittingLength(std::string_view inText, size_t inLimit) {
    if (inText.size() <= inLimit)
        return inText.size();
    // The byte at inLimit is the first one left out. If it is a continuation byte the cut would
    // fall inside a character, so the cut moves back to where that character starts.
    size_t length = inLimit;
    while (length > 0 && continuation(inText[length]))
        --length;
    // With "ab\r\n" and a limit of 3 the cut would fall between CR and LF, so the length drops to
    // 2 and the whole break is left out.
    if (length > 0 && inText[length - 1] == '\r' && inText[length] == '\n')
        --length;
    return length;
}

// A line as byte offsets into the item's text. The next line's start lies past the break, so the
// two differ by one byte for a lone CR or LF and by two for CR LF.
struct LineSpan {
    size_t start, end; // end: before the line break
};

// CR LF, a lone CR and a lone LF each end a line. "a\r\nb" gives {0,1} and {3,4}. The last span is
// added after the loop, so empty text still gives one empty line and a trailing break gives an
// empty last line. Callers index the result without checking for empty because of this.
std::vector<LineSpan> lineSpans(const std::string &inText) {
    std::vector<LineSpan> lines;
    size_t start = 0;
    for (size_t i = 0; i < inText.size(); ++i) {
        if (inText[i] != '\r' && inText[i] != '\n')
            continue;
        lines.push_back({start, i});
        if (inText[i] == '\r' && i + 1 < inText.size() && inText[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back({start, inText.size()});
    return lines;
}

// Takes the first line whose end is not before the position, so a caret standing just before a
// break belongs to the line that the break ends. A position past the text gives the last line.
int lineOf(const std::vector<LineSpan> &inLines, size_t inAt) {
    for (size_t i = 0; i < inLines.size(); ++i)
        if (inAt <= inLines[i].end)
            return static_cast<int>(i);
    return static_cast<int>(inLines.size()) - 1;
}

// Decides whether a key's text may be typed into a field. Empty text and text with any control
// character are refused; bytes from 0x80 up pass, so UTF-8 characters get through.
bool printable(const char *inText) {
    for (const char *c = inText; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            return false;
    return *inText != 0;
}

} // namespace

// ---- The four dialogs of the editor --------------------------------------------------------------

namespace AM_AGG_DialogTemplates {

using Kind = AM_AGG_DialogItemKind;

// The order of the items matters: Tab follows it, and show gives the focus to the first button or
// field when nothing has it yet, which here is OK. Labels share the id -1, so they cannot be told
// apart by id. The template is built on the first call and the same object is returned afterwards.
const AM_AGG_DialogTemplate &savePreset() {
    static const AM_AGG_DialogTemplate dialog{
        "Save Preset",
        186,
        239,
        {{kOk, Kind::defaultButton, "OK", 129, 218, 50, 14},
         {kCancel, Kind::button, "Cancel", 73, 218, 50, 14},
         {-1, Kind::label, "Enter Presetname", 7, 7, 172, 8},
         {kTextField, Kind::edit, "", 7, 19, 172, 14},
         {-1, Kind::label, "Author", 7, 41, 172, 8},
         {kAuthorField, Kind::edit, "", 7, 54, 172, 14},
         {-1, Kind::label, "Description - What is it? What does it sound like?", 7, 77, 172, 8},
         {kDescriptionField, Kind::multiLineEdit, "", 7, 90, 172, 49},
         {-1, Kind::label, "Usage - How to use and/or play it. What does MIDI do?", 7, 146, 171, 8},
         {kUsageField, Kind::multiLineEdit, "", 7, 160, 172, 49}}};
    return dialog;
}

const AM_AGG_DialogTemplate &enterText() {
    static const AM_AGG_DialogTemplate dialog{"Enter Text",
                                              186,
                                              46,
                                              {{kOk, Kind::defaultButton, "OK", 128, 26, 50, 14},
                                               {kCancel, Kind::button, "Cancel", 69, 26, 50, 14},
                                               {kTextField, Kind::edit, "", 7, 7, 171, 14}}};
    return dialog;
}

const AM_AGG_DialogTemplate &enterTextLines() {
    static const AM_AGG_DialogTemplate dialog{"Enter Text",
                                              186,
                                              90,
                                              {{kOk, Kind::defaultButton, "OK", 129, 69, 50, 14},
                                               {kCancel, Kind::button, "Cancel", 70, 69, 50, 14},
                                               {kTextField, Kind::multiLineEdit, "", 7, 7, 172, 54}}};
    return dialog;
}

const AM_AGG_DialogTemplate &presetExists() {
    static const AM_AGG_DialogTemplate dialog{
        "Preset exists",
        192,
        62,
        {{kOk, Kind::defaultButton, "Backup + Save", 7, 41, 59, 14},
         {kCancel, Kind::button, "Cancel", 75, 41, 50, 14},
         {kOverwrite, Kind::button, "Overwrite", 135, 41, 50, 14},
         {-1, Kind::label, "A preset with that filename already exists!", 7, 7, 143, 8},
         {-1, Kind::label, "What do you want me to do?", 7, 23, 139, 8}}};
    return dialog;
}

// Builds a template for each call, sized to its text. inTextWidth is in window pixels at scale 1,
// so dividing by 1.5 undoes the factor the constructor applies later. A width of 300 gives 200 +
// 16 = 216 units; short texts get at least 120.
AM_AGG_DialogTemplate messageBox(const char *inTitle, const std::vector<std::string> &inLines,
                                 float inTextWidth) {
    AM_AGG_DialogTemplate dialog{inTitle ? inTitle : "", 0, 0, {}};
    dialog.width = std::max(120.0f, std::ceil(inTextWidth / 1.5f) + 16.0f);
    float y = 8.0f;
    for (const std::string &line : inLines) {
        dialog.items.push_back({-1, Kind::label, line, 8, y, dialog.width - 16, 8});
        y += 10.0f;
    }
    // Two lines leave y at 28, so the height is 54 and the button spans 34 to 48, with 6 units
    // left below it. The height and the button's place both come from y after the last label and
    // must change together.
    dialog.height = y + 26.0f;
    dialog.items.push_back({kOk, Kind::defaultButton, "OK", (dialog.width - 50) / 2, y + 6, 50, 14});
    return dialog;
}

} // namespace AM_AGG_DialogTemplates

// ---- The dialog -----------------------------------------------------------------------------------

struct AM_AGG_Dialog::Item {
    AM_AGG_DialogItem layout;
    float x = 0, y = 0, w = 0, h = 0; // window pixels at GUI scale 1
    std::string text;
    // Counted in bytes, so a text with many non-ASCII characters reaches it sooner. insert,
    // setText and setLimit each apply it.
    size_t limit = kDefaultLimit;
    // A byte offset into text, kept between 0 and its size and on a stop of nextStop and
    // previousStop. Code that shortens text has to move the caret as well, or the next insert
    // would be out of range.
    size_t caret = 0;
    bool selectAll = false;
    // The focus came without a click (the dialog opened, Tab): the first click into the field
    // keeps its whole text selected, so typing replaces it, as a first focus does.
    bool focusFresh = false;
    // How far the text is shifted to the left, in pixels at scale 1. All lines of a multi-line
    // field share it.
    float scrollX = 0.0f;
    int firstLine = 0;

    bool isField() const {
        return layout.kind == AM_AGG_DialogItemKind::edit || layout.kind == AM_AGG_DialogItemKind::multiLineEdit;
    }
    bool isButton() const {
        return layout.kind == AM_AGG_DialogItemKind::button ||
               layout.kind == AM_AGG_DialogItemKind::defaultButton;
    }
    bool multiLine() const { return layout.kind == AM_AGG_DialogItemKind::multiLineEdit; }
    // At least 1 even for a field lower than one line, so that keepCaretVisible can always settle
    // on a first line that shows the caret.
    int visibleLines() const { return std::max(1, static_cast<int>((h - 2 * kInset) / kLineHeight)); }
    void replaceSelection() {
        if (selectAll) {
            text.clear();
            caret = 0;
            selectAll = false;
        }
    }
    // The selection goes first, so the bytes it held count as room for the new text. What does not
    // fit is cut at a whole character: with one byte of room, a CR LF inserts nothing rather than
    // half a break.
    void insert(std::string_view inText) {
        replaceSelection();
        const size_t room = limit > text.size() ? limit - text.size() : 0;
        const size_t length = fittingLength(inText, room);
        text.insert(caret, inText.substr(0, length));
        caret += length;
    }
    // Forward is Delete, backward is Backspace. With a selection either one just clears the text.
    // At the ends of the text from and to are equal, so nothing is removed.
    void erase(bool inForward) {
        if (selectAll) {
            replaceSelection();
            return;
        }
        const size_t from = inForward ? caret : previousStop(text, caret);
        const size_t to = inForward ? nextStop(text, caret) : caret;
        text.erase(from, to - from);
        caret = from;
    }
};

// A scale that is zero, negative or not finite becomes 1, because later code divides by myScale.
// The items are copied from the template once, and their texts then live on their own in myItems.
// inWindows is kept by reference and must outlive the dialog.
AM_AGG_Dialog::AM_AGG_Dialog(WindowSystem &inWindows, WindowId inOwner, AM_AGG_DialogTemplate inTemplate,
                             float inScale, CommandHandler inHandler)
    : myWindows(inWindows), myOwner(inOwner), myTemplate(std::move(inTemplate)),
      myScale(std::isfinite(inScale) && inScale > 0.0f ? inScale : 1.0f), myHandler(std::move(inHandler)) {
    for (const AM_AGG_DialogItem &layout : myTemplate.items) {
        Item item;
        item.layout = layout;
        item.x = layout.x * 1.5f;
        item.y = layout.y * 1.625f;
        item.w = layout.width * 1.5f;
        item.h = layout.height * 1.625f;
        item.text = layout.text;
        myItems.push_back(std::move(item));
    }
}

AM_AGG_Dialog::~AM_AGG_Dialog() {
    close();
}

// Turns template units into real pixels. Each value is cut to a whole number on its own: a width
// of 186 at scale 1.25 is 348.75 and becomes 348. The window size and itemRect both come from
// here.
WindowRect AM_AGG_Dialog::toPixels(float inX, float inY, float inWidth, float inHeight, float inScale) {
    const auto pixel = [inScale](float inUnits, float inFactor) {
        return static_cast<int32_t>(inUnits * inFactor * inScale);
    };
    return {pixel(inX, 1.5f), pixel(inY, 1.625f), pixel(inWidth, 1.5f), pixel(inHeight, 1.625f)};
}

int32_t AM_AGG_Dialog::pixelWidth() const {
    return toPixels(0, 0, myTemplate.width, myTemplate.height, myScale).width;
}

int32_t AM_AGG_Dialog::pixelHeight() const {
    return toPixels(0, 0, myTemplate.width, myTemplate.height, myScale).height;
}

// Closes a window that is still open before making the new one, so one dialog owns at most one
// window. The window system gets this as its user pointer, so the dialog must stay at its address
// while the window lives. The context comes after the window, since attach needs the window's id;
// on failure neither context nor target is made.
bool AM_AGG_Dialog::create(WindowPoint inScreenPoint) {
    close();
    const WindowRect rect{inScreenPoint.x, inScreenPoint.y, pixelWidth(), pixelHeight()};
    myWindow =
        myWindows.createDialog(myOwner, rect, myTemplate.title.c_str(), &AM_AGG_Dialog::handleEvent, this);
    if (myWindow == 0)
        return false;
    myContext = AM_OwnWindow::makeContext(myScale);
    myTarget = AM_OwnWindow::attach(*myContext, myWindows, myWindow, rect);
    return true;
}

void AM_AGG_Dialog::show() {
    if (!isOpen())
        return;
    myWindows.show(myWindow, true);
    myWindows.focus(myWindow);
    // A focus chosen earlier through focusItem is kept; otherwise the first field or button gets
    // it.
    if (myFocus < 0)
        moveFocus(1);
    draw();
}

// Can be called again without effect, because myWindow is 0 after the first call. Item texts are
// left alone, so text still returns what was entered once the window is gone.
void AM_AGG_Dialog::close() {
    if (myWindow != 0)
        myWindows.destroy(myWindow); // its destroy event clears myWindow
    myWindow = 0;
}

int AM_AGG_Dialog::indexOf(int inId) const {
    for (size_t i = 0; i < myItems.size(); ++i)
        if (myItems[i].layout.id == inId)
            return static_cast<int>(i);
    return -1;
}

// Fields are cut to their limit, while labels and buttons take the whole text. The caret goes to
// the end and the scroll positions return to the start. An unknown id is ignored.
void AM_AGG_Dialog::setText(int inId, std::string_view inText) {
    const int index = indexOf(inId);
    if (index < 0)
        return;
    Item &item = myItems[static_cast<size_t>(index)];
    item.text.assign(inText.substr(0, item.isField() ? fittingLength(inText, item.limit) : inText.size()));
    item.caret = item.text.size();
    item.scrollX = 0.0f;
    item.firstLine = 0;
    if (isOpen())
        draw();
}

std::string AM_AGG_Dialog::text(int inId) const {
    const int index = indexOf(inId);
    return index < 0 ? std::string() : myItems[static_cast<size_t>(index)].text;
}

// Shortens text that is already too long, and moves the caret back with it. Raising the limit does
// not bring back bytes cut earlier, so a limit above the default has to be set before a long text
// is passed to setText.
void AM_AGG_Dialog::setLimit(int inId, size_t inBytes) {
    const int index = indexOf(inId);
    if (index < 0)
        return;
    Item &item = myItems[static_cast<size_t>(index)];
    item.limit = inBytes;
    item.text.resize(fittingLength(item.text, inBytes));
    item.caret = std::min(item.caret, item.text.size());
}

// Labels and unknown ids leave the focus where it is. A field gets its whole text selected, so
// typing replaces it. focusFresh is set here for every way of focusing, and the mouse code clears
// it again when the focus came from a click.
void AM_AGG_Dialog::focusItem(int inId) {
    const int index = indexOf(inId);
    if (index < 0 ||
        (!myItems[static_cast<size_t>(index)].isField() && !myItems[static_cast<size_t>(index)].isButton()))
        return;
    myFocus = index;
    Item &item = myItems[static_cast<size_t>(index)];
    if (item.isField()) {
        item.selectAll = true;
        item.focusFresh = true;
        item.caret = item.text.size();
    }
    if (isOpen())
        draw();
}

int AM_AGG_Dialog::focusedItem() const {
    return myFocus >= 0 ? myItems[static_cast<size_t>(myFocus)].layout.id : -1;
}

WindowRect AM_AGG_Dialog::itemRect(int inId) const {
    const int index = indexOf(inId);
    if (index < 0)
        return {};
    const AM_AGG_DialogItem &layout = myItems[static_cast<size_t>(index)].layout;
    return toPixels(layout.x, layout.y, layout.width, layout.height, myScale);
}

// ---- Input -----------------------------------------------------------------------------------------

void AM_AGG_Dialog::handleEvent(const WindowEvent &inEvent, void *inUser) {
    static_cast<AM_AGG_Dialog *>(inUser)->handle(inEvent);
}

// While myBusy is set, clicks, keys and close requests are dropped, but painting, the release of a
// pressed button and the destroy event still work. The handler can run from inside this call and
// members are used after it returns, so the handler may close the dialog but must not delete it.
void AM_AGG_Dialog::handle(const WindowEvent &inEvent) {
    ++myHandling;
    switch (inEvent.type) {
    case EventType::paint:
        // Painting only copies the picture that draw left in the context. The check covers a paint
        // event that arrives while the window is being created, before the context exists.
        if (myContext)
            myContext->blit({0.0f, 0.0f, static_cast<float>(pixelWidth()) / myScale,
                             static_cast<float>(pixelHeight()) / myScale});
        break;
    case EventType::buttonDown: {
        const int index = itemAt(inEvent.x, inEvent.y);
        if (myBusy || index < 0 || inEvent.button != MouseButton::left)
            break;
        Item &item = myItems[static_cast<size_t>(index)];
        if (item.isField()) {
            // A click that gives the field its focus selects the whole text; the next places
            // the caret.
            if (index != myFocus) {
                focusItem(item.layout.id);
                item.focusFresh = false;
            } else if (item.focusFresh && item.selectAll) {
                // This first click after Tab leaves the selection as it is; the next one reaches
                // the branch below and places the caret.
                item.focusFresh = false;
            } else {
                item.selectAll = false;
                placeCaret(item, static_cast<float>(inEvent.x) / myScale,
                           static_cast<float>(inEvent.y) / myScale);
            }
            draw();
        } else if (item.isButton()) {
            myPressed = index;
            myFocus = index;
            draw();
        }
        break;
    }
    case EventType::buttonUp:
        if (myPressed >= 0) {
            const int pressed = myPressed;
            // Cleared before press, because the handler may draw the dialog or close it, and the
            // button must no longer look held down by then.
            myPressed = -1;
            // A button fires when the mouse is released over the same button it was pressed on.
            // Released elsewhere, it is just drawn in its normal state again.
            if (!myBusy && itemAt(inEvent.x, inEvent.y) == pressed)
                press(pressed);
            else if (isOpen())
                draw();
        }
        break;
    case EventType::keyDown:
        if (!myBusy)
            handleKey(inEvent);
        break;
    case EventType::closeRequest:
        // The close box acts as Cancel. The window is not destroyed here; that is left to the
        // handler.
        if (!myBusy)
            command(AM_AGG_DialogTemplates::kCancel);
        break;
    case EventType::destroy:
        myWindow = 0;
        break;
    default:
        break;
    }
    --myHandling;
}

// The order of the tests decides who gets a key: Escape and Tab work whatever has the focus, then
// Enter, then Space for a focused button, and the rest goes to the focused field. Control
// characters are matched by their text as well as by key code where both can occur.
void AM_AGG_Dialog::handleKey(const WindowEvent &inEvent) {
    const std::string typed = inEvent.text;
    const bool shortcut = (inEvent.modifiers & (kModControl | kModAlt)) != 0;
    if (inEvent.virtualKey == kVkEscape || typed == "\x1B") {
        command(AM_AGG_DialogTemplates::kCancel);
        return;
    }
    if (typed == "\t") {
        moveFocus((inEvent.modifiers & kModShift) ? -1 : 1);
        draw();
        return;
    }
    Item *focused = myFocus >= 0 ? &myItems[static_cast<size_t>(myFocus)] : nullptr;
    if (typed == "\r" || typed == "\n") {
        // Enter makes a new line in a multi-line field and presses a focused button. In a
        // single-line field, or without a focus, it presses the default button.
        if (focused && focused->multiLine()) {
            focused->insert("\r\n");
        } else if (focused && focused->isButton()) {
            press(myFocus);
            return;
        } else {
            for (size_t i = 0; i < myItems.size(); ++i)
                if (myItems[i].layout.kind == AM_AGG_DialogItemKind::defaultButton) {
                    press(static_cast<int>(i));
                    return;
                }
        }
    } else if (focused && focused->isButton()) {
        if (typed == " ") {
            press(myFocus);
            return;
        }
    } else if (focused) {
        Item &item = *focused;
        item.focusFresh = false;
        // Taken before the branches below may change the text. Only the Up and Down branch uses
        // them, and it moves the caret without editing, so the offsets still hold there.
        const std::vector<LineSpan> lines = lineSpans(item.text);
        const int line = lineOf(lines, item.caret);
        if (shortcut && (inEvent.virtualKey == kVkA || typed == "\x01")) {
            item.selectAll = true;
            item.caret = item.text.size();
        } else if (typed == "\b") {
            item.erase(false);
        } else if (inEvent.virtualKey == kVkDelete || typed == "\x7F") {
            item.erase(true);
        } else if (inEvent.virtualKey == kVkLeft || inEvent.virtualKey == kVkRight) {
            const bool left = inEvent.virtualKey == kVkLeft;
            // With everything selected, an arrow key drops the selection and goes to that end of
            // the text: Left to 0, Right to the size. Without a selection it moves by one stop.
            if (item.selectAll)
                item.caret = left ? 0 : item.text.size();
            else
                item.caret = left ? previousStop(item.text, item.caret) : nextStop(item.text, item.caret);
            item.selectAll = false;
        } else if ((inEvent.virtualKey == kVkUp || inEvent.virtualKey == kVkDown) && item.multiLine()) {
            const int target = line + (inEvent.virtualKey == kVkUp ? -1 : 1);
            item.selectAll = false;
            if (target >= 0 && target < static_cast<int>(lines.size())) {
                // The same number of characters into the other line, or its end.
                size_t column = 0;
                for (size_t at = lines[static_cast<size_t>(line)].start; at < item.caret;
                     at = nextStop(item.text, at))
                    ++column;
                // In "hello\r\nhi" with the caret at 4, Down counts four characters, starts at 7
                // and stops at 9, the end of "hi". The column is not remembered, so going Up again
                // lands after "he".
                size_t at = lines[static_cast<size_t>(target)].start;
                while (column-- > 0 && at < lines[static_cast<size_t>(target)].end)
                    at = nextStop(item.text, at);
                item.caret = at;
            }
        } else if (!shortcut && printable(inEvent.text)) {
            item.insert(typed);
        } else {
            // Keys that change nothing leave here, without scrolling or a redraw.
            return;
        }
        keepCaretVisible(item);
    }
    if (isOpen())
        draw();
}

// The handler may have closed the window, so the state is checked again before drawing.
void AM_AGG_Dialog::press(int inIndex) {
    command(myItems[static_cast<size_t>(inIndex)].layout.id);
    if (isOpen())
        draw();
}

void AM_AGG_Dialog::command(int inId) {
    ++myHandling;
    if (myHandler)
        myHandler(*this, inId);
    --myHandling;
}

// Walks the items in template order, wraps at both ends and skips labels. In a dialog of ten
// items, going back from index 0 gives (0 - 1 + 10) % 10 = 9. The number of tries is bounded, so a
// dialog with labels alone ends the loop with the focus unchanged.
void AM_AGG_Dialog::moveFocus(int inDirection) {
    const int count = static_cast<int>(myItems.size());
    int index = myFocus;
    for (int tries = 0; tries < count; ++tries) {
        index = index < 0 ? (inDirection > 0 ? 0 : count - 1) : (index + inDirection + count) % count;
        const Item &item = myItems[static_cast<size_t>(index)];
        if (item.isField() || item.isButton()) {
            focusItem(item.layout.id);
            return;
        }
    }
}

// Event positions are real pixels and are divided by the scale to match the items. The right and
// bottom edges are outside, so items that touch do not both claim a point. Labels are passed over
// and give -1, like empty space.
int AM_AGG_Dialog::itemAt(int32_t inX, int32_t inY) const {
    const float x = static_cast<float>(inX) / myScale, y = static_cast<float>(inY) / myScale;
    for (size_t i = 0; i < myItems.size(); ++i) {
        const Item &item = myItems[i];
        if ((item.isField() || item.isButton()) && x >= item.x && x < item.x + item.w && y >= item.y &&
            y < item.y + item.h)
            return static_cast<int>(i);
    }
    return -1;
}

// The context measures in real pixels, so the result is divided back to scale 1. Without a context
// it is 0, which lets the caret code run before create. The copy is needed because the view may
// end in the middle of a text and the context wants a terminated string.
float AM_AGG_Dialog::textWidth(std::string_view inText) {
    if (!myContext || inText.empty())
        return 0.0f;
    FontSizeScope size(*myContext, kFontSize);
    return myContext->getTextWidth(std::string(inText).c_str()) / myScale;
}

void AM_AGG_Dialog::placeCaret(Item &ioItem, float inX, float inY) {
    const std::vector<LineSpan> lines = lineSpans(ioItem.text);
    int line = 0;
    if (ioItem.multiLine())
        line = std::clamp(ioItem.firstLine + static_cast<int>((inY - ioItem.y - kInset) / kLineHeight), 0,
                          static_cast<int>(lines.size()) - 1);
    const LineSpan span = lines[static_cast<size_t>(line)];
    const float wanted = inX - ioItem.x - kInset + ioItem.scrollX;
    size_t best = span.start;
    float bestDistance = std::fabs(wanted);
    // Measures the text from the line's start to each stop and keeps the nearest. With stops at 0,
    // 8 and 16 and a click at 11, the distances are 11, 3 and 5, so the caret goes after the first
    // character. The loop ends before the line break, so a click cannot put the caret behind it.
    for (size_t at = span.start; at < span.end;) {
        at = nextStop(ioItem.text, at);
        const float distance =
            std::fabs(textWidth(std::string_view(ioItem.text).substr(span.start, at - span.start)) - wanted);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = at;
        }
    }
    ioItem.caret = best;
    keepCaretVisible(ioItem);
}

void AM_AGG_Dialog::keepCaretVisible(Item &ioItem) {
    const std::vector<LineSpan> lines = lineSpans(ioItem.text);
    const int line = lineOf(lines, ioItem.caret);
    if (ioItem.multiLine()) {
        if (line < ioItem.firstLine)
            ioItem.firstLine = line;
        if (line >= ioItem.firstLine + ioItem.visibleLines())
            ioItem.firstLine = line - ioItem.visibleLines() + 1;
    }
    const LineSpan span = lines[static_cast<size_t>(line)];
    const float caretX =
        textWidth(std::string_view(ioItem.text).substr(span.start, ioItem.caret - span.start));
    // One pixel is kept free at the right for the caret itself. With room for 250, a caret at 300
    // sets scrollX to 50; moving it back to 30 then sets scrollX to 30.
    const float room = std::max(1.0f, ioItem.w - 2 * kInset - 1.0f);
    if (caretX - ioItem.scrollX > room)
        ioItem.scrollX = caretX - room;
    if (caretX < ioItem.scrollX)
        ioItem.scrollX = caretX;
}

// ---- Drawing ---------------------------------------------------------------------------------------

void AM_AGG_Dialog::draw() {
    if (!myContext || !isOpen())
        return;
    AM_AGG_Context &context = *myContext;
    FontSizeScope size(context, kFontSize);
    const float width = static_cast<float>(pixelWidth()) / myScale;
    const float height = static_cast<float>(pixelHeight()) / myScale;
    context.beginDraw();
    context.setColourPacked(kFace);
    context.fillRectBlended({0.0f, 0.0f, width, height});
    for (size_t i = 0; i < myItems.size(); ++i) {
        Item &item = myItems[i];
        if (item.isField()) {
            drawField(item, static_cast<int>(i) == myFocus);
        } else if (item.isButton()) {
            drawButton(item, static_cast<int>(i));
        } else {
            context.setColourPacked(kDialogText);
            // Labels are not cut to their own width: a long one runs on over the dialog's face.
            drawLine(item.text, item.x, item.y, item.h, 0.0f, width);
        }
    }
    context.endDraw();
    context.blit({0.0f, 0.0f, width, height});
}

void AM_AGG_Dialog::drawLine(std::string_view inText, float inX, float inY, float inHeight, float inFrom,
                             float inTo) {
    // In pieces, each at its measured place: the context draws at most 255 characters at once.
    float x = inX;
    for (size_t start = 0; start < inText.size() && x < inTo;) {
        size_t end = std::min(inText.size(), start + kSegment);
        // Moves the cut back to the start of a character, so no piece begins or ends inside one. A
        // line of 450 ASCII bytes is drawn as 200, 200 and 50.
        while (end < inText.size() && continuation(inText[end]))
            --end;
        const std::string piece(inText.substr(start, end - start));
        const float pieceWidth = textWidth(piece);
        // A piece that lies wholly to the left of the visible part is not drawn, but its width
        // still has to be measured to place the next one.
        if (x + pieceWidth >= inFrom)
            myContext->drawText(piece.c_str(), {x, inY, pieceWidth + 64.0f, inHeight}, 0, 1);
        x += pieceWidth;
        start = end;
    }
}

void AM_AGG_Dialog::drawField(Item &ioItem, bool inFocused) {
    AM_AGG_Context &context = *myContext;
    // One real pixel at any scale, since the context works in units of scale 1. Borders and the
    // caret stay thin on large scales this way.
    const float onePixel = 1.0f / myScale;
    context.setColourPacked(inFocused ? kFocusBorder : kFieldBorder);
    context.fillRectBlended({ioItem.x, ioItem.y, ioItem.w, ioItem.h});
    context.setColourPacked(kFieldFace);
    context.fillRectBlended(
        {ioItem.x + onePixel, ioItem.y + onePixel, ioItem.w - 2 * onePixel, ioItem.h - 2 * onePixel});
    const AM_Rect inner{ioItem.x + kInset, ioItem.y + 2 * onePixel, ioItem.w - 2 * kInset,
                        ioItem.h - 4 * onePixel};
    // Scrolled text starts to the left of the field, and long lines run past its right side; the
    // clip keeps both off the border and the neighbouring items. The loop below leaves with break,
    // not return, so that popClip is reached.
    context.pushClip();
    context.intersectClip(inner);
    const std::vector<LineSpan> lines = lineSpans(ioItem.text);
    const float lineHeight = ioItem.multiLine() ? kLineHeight : ioItem.h - 2 * kInset;
    const float top = ioItem.multiLine() ? ioItem.y + kInset : ioItem.y + kInset;
    const int caretLine = lineOf(lines, ioItem.caret);
    for (int line = ioItem.multiLine() ? ioItem.firstLine : 0; line < static_cast<int>(lines.size());
         ++line) {
        const float y =
            top + static_cast<float>(line - (ioItem.multiLine() ? ioItem.firstLine : 0)) * lineHeight;
        if (y > ioItem.y + ioItem.h)
            break;
        const LineSpan span = lines[static_cast<size_t>(line)];
        const std::string_view text = std::string_view(ioItem.text).substr(span.start, span.end - span.start);
        const float x = ioItem.x + kInset - ioItem.scrollX;
        // The selection shows just while the field has the focus. An unfocused field keeps its
        // selectAll flag but is drawn as plain text.
        if (inFocused && ioItem.selectAll && !text.empty()) {
            context.setColourPacked(kSelection);
            context.fillRectBlended({x, y, textWidth(text), lineHeight});
        }
        context.setColourPacked(inFocused && ioItem.selectAll ? kSelectedText : kDialogText);
        drawLine(text, x, y, lineHeight, inner.x, inner.x + inner.w);
        if (inFocused && !ioItem.selectAll && line == caretLine) {
            // On caretLine the caret lies within the span, so the subtraction cannot go below
            // zero. The text before it is measured the same way as in placeCaret, so the caret
            // appears where a click put it.
            const float caretX = x + textWidth(text.substr(0, ioItem.caret - span.start));
            context.setColourPacked(kDialogText);
            context.fillRectBlended({caretX, y + 1.0f, onePixel, lineHeight - 2.0f});
        }
    }
    context.popClip();
}

// The border is made by filling the whole rectangle and then a smaller face over it. The default
// button has a border of two pixels in the focus colour whether focused or not; the focus itself
// is the inner frame.
void AM_AGG_Dialog::drawButton(const Item &inItem, int inIndex) {
    AM_AGG_Context &context = *myContext;
    const float onePixel = 1.0f / myScale;
    const bool isDefault = inItem.layout.kind == AM_AGG_DialogItemKind::defaultButton;
    const float border = isDefault ? 2.0f * onePixel : onePixel;
    context.setColourPacked(isDefault ? kFocusBorder : kButtonBorder);
    context.fillRectBlended({inItem.x, inItem.y, inItem.w, inItem.h});
    context.setColourPacked(inIndex == myPressed ? kButtonPressed : kButtonFace);
    context.fillRectBlended(
        {inItem.x + border, inItem.y + border, inItem.w - 2 * border, inItem.h - 2 * border});
    if (inIndex == myFocus) {
        // The focus: a thin frame inside the face.
        const float inset = 3.0f;
        const AM_Rect frame{inItem.x + inset, inItem.y + inset, inItem.w - 2 * inset, inItem.h - 2 * inset};
        context.setColourPacked(kDialogText);
        context.fillRectBlended({frame.x, frame.y, frame.w, onePixel});
        context.fillRectBlended({frame.x, frame.y + frame.h - onePixel, frame.w, onePixel});
        context.fillRectBlended({frame.x, frame.y, onePixel, frame.h});
        context.fillRectBlended({frame.x + frame.w - onePixel, frame.y, onePixel, frame.h});
    }
    context.setColourPacked(kDialogText);
    context.drawText(inItem.text.c_str(), {inItem.x, inItem.y, inItem.w, inItem.h}, 1, 1);
}
