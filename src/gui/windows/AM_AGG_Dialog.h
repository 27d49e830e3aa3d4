#pragma once
// Dialog windows drawn by the editor itself (in Vera, with the drawing context), so they work in
// every host without a toolkit. A dialog is laid out from a table in dialog units (x × 1.5 and
// y × 1.625 give window pixels at GUI scale 1) and holds labels, buttons and one-line or
// multi-line text fields with a caret. Tab and Shift+Tab move the focus through the fields and
// buttons in table order; Return presses the focused button, else inserts a line break in a
// multi-line field, else presses the default button; Escape and the frame's close box press
// Cancel (id 2). Whatever a button does is the owner's: the dialog reports its id. A field that
// gets the focus has its whole text selected, so typing replaces it: by Tab, by the owner, by the
// click that focuses it (or the first click after a focus without one); Ctrl+A selects it again.
// A further click places the caret.
//
// Typed text is outside input: it is kept within each field's byte limit (never cutting a UTF-8
// character) and control characters are not inserted. Line breaks in fields are CR LF.
// Editor thread only.

#include "platform/WindowSystem.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AM_AGG_Context;

enum class AM_AGG_DialogItemKind { label, button, defaultButton, edit, multiLineEdit };

struct AM_AGG_DialogItem {
    int id; // -1 for labels without one
    AM_AGG_DialogItemKind kind;
    std::string text;
    float x, y, width, height; // dialog units
};

struct AM_AGG_DialogTemplate {
    std::string title;
    float width, height; // dialog units
    std::vector<AM_AGG_DialogItem> items;
};

namespace AM_AGG_DialogTemplates {
// The ids of the templates' buttons and fields; a dialog answers Escape and its close box as kCancel.
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kTextField = 1003; // the text entered, the preset's name in Save Preset
constexpr int kDescriptionField = 1004;
constexpr int kAuthorField = 1005;
constexpr int kUsageField = 1006;
constexpr int kOverwrite = 1006; // in Preset exists

const AM_AGG_DialogTemplate &savePreset();     // "Save Preset"
const AM_AGG_DialogTemplate &enterText();      // "Enter Text", one line
const AM_AGG_DialogTemplate &enterTextLines(); // "Enter Text", several lines
const AM_AGG_DialogTemplate &presetExists();   // "Preset exists"
// A message: its lines (CR LF, CR or LF break them) and an OK button.
AM_AGG_DialogTemplate messageBox(const char *inTitle, const std::vector<std::string> &inLines,
                                 float inTextWidth);
} // namespace AM_AGG_DialogTemplates

class AM_AGG_Dialog {
  public:
    static constexpr float kFontSize = 9.0f;    // window pixels at GUI scale 1
    static constexpr float kLineHeight = 13.0f; // of multi-line fields
    static constexpr float kInset = 3.0f;       // text inside a field's border

    // Called with the pressed button's id (kCancel of the templates for Escape and the close box).
    using CommandHandler = std::function<void(AM_AGG_Dialog &ioDialog, int inId)>;

    AM_AGG_Dialog(AM_Platform::WindowSystem &inWindows, AM_Platform::WindowId inOwner,
                  AM_AGG_DialogTemplate inTemplate, float inScale, CommandHandler inHandler);
    // Destroys the window when it is still there.
    ~AM_AGG_Dialog();
    AM_AGG_Dialog(const AM_AGG_Dialog &) = delete;
    AM_AGG_Dialog &operator=(const AM_AGG_Dialog &) = delete;

    // Window pixels of dialog units at a GUI scale.
    static AM_Platform::WindowRect toPixels(float inX, float inY, float inWidth, float inHeight,
                                            float inScale);
    // The dialog's size in window pixels.
    int32_t pixelWidth() const;
    int32_t pixelHeight() const;
    // Makes the (hidden) window with its top-left corner at the screen point; false when the layer
    // refuses it.
    bool create(AM_Platform::WindowPoint inScreenPoint);
    // Shows the window, gives it the keyboard and draws it.
    void show();
    // Destroys the window (the owner reports nothing more).
    void close();
    bool isOpen() const { return myWindow != 0; }
    AM_Platform::WindowId window() const { return myWindow; }
    // True while the dialog's own event handling runs (it must not be deleted then).
    bool isHandling() const { return myHandling > 0; }
    // While busy (its owner works on a button), the dialog takes no input.
    void setBusy(bool inBusy) { myBusy = inBusy; }

    // A field's text (CR LF line breaks) and its byte limit; a label's or button's text.
    void setText(int inId, std::string_view inText);
    std::string text(int inId) const;
    void setLimit(int inId, size_t inBytes);
    // Moves the keyboard focus to the item; a field's whole text is then selected.
    void focusItem(int inId);
    int focusedItem() const;
    // An item's rectangle in window pixels.
    AM_Platform::WindowRect itemRect(int inId) const;

  private:
    struct Item;

    static void handleEvent(const AM_Platform::WindowEvent &inEvent, void *inUser);
    void handle(const AM_Platform::WindowEvent &inEvent);
    void handleKey(const AM_Platform::WindowEvent &inEvent);
    void press(int inIndex);
    void command(int inId);
    void moveFocus(int inDirection);
    int indexOf(int inId) const;
    int itemAt(int32_t inX, int32_t inY) const;
    void placeCaret(Item &ioItem, float inX, float inY);
    void keepCaretVisible(Item &ioItem);
    float textWidth(std::string_view inText);
    void draw();
    void drawField(Item &ioItem, bool inFocused);
    void drawButton(const Item &inItem, int inIndex);
    void drawLine(std::string_view inText, float inX, float inY, float inHeight, float inFrom, float inTo);

    AM_Platform::WindowSystem &myWindows;
    AM_Platform::WindowId myOwner;
    AM_AGG_DialogTemplate myTemplate;
    float myScale;
    CommandHandler myHandler;
    std::vector<Item> myItems;
    AM_Platform::WindowId myWindow = 0;
    std::unique_ptr<AM_AGG_Context> myContext;
    std::unique_ptr<AM_Platform::WindowBlitTarget> myTarget;
    int myFocus = -1;   // index of the focused item
    int myPressed = -1; // index of the button the pointer pressed
    int myHandling = 0;
    bool myBusy = false;
};
