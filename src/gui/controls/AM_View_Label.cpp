/*
 * Draws one text held in either of two buffers: myText for short texts, myLong for parameters
 * above 32 bytes and for the meta text, with myCapacity deciding which is shown. Values arrive
 * through setParameterValue; typed edits are made by the text editor directly in these buffers and
 * reported to receive with the buffer's address. For long texts draw measures the wrapped height
 * and starts the timer, and timerTick then resizes a meta display and its parent in steps. The
 * rest puts the settings into the edit menu and the GUI script.
 */
#include "gui/controls/AM_View_Label.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ParentGesture.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const PortDescriptor kLabelPorts[] = {{0, "Text", 1, AM_PortTypes::kText}};
// The order gives the slot numbers used below: getColour(0) is the background and getColour(1) the
// text.
const char kLabelColourSlots[2][32] = {"LabelBackground", "Text"};
const char kLabelGraphicSlots[1][32] = {"LabelBackground"};

constexpr int kMaxCapacity = 1 << 20; // a text parameter larger than this is a broken descriptor

// The byte size of a text parameter (its maximum); 0 for a size no buffer should take.
int capacityOf(const ParamInfo &inInfo) {
    const float size = std::trunc(inInfo.maxValue);
    // The finite check comes first because a NaN would pass both range comparisons, and converting
    // it to int is undefined. A maximum of 64.0 gives 64 bytes, while -1 or infinity is logged and
    // gives 0.
    if (!std::isfinite(size) || size < 0.0f || size > static_cast<float>(kMaxCapacity)) {
        AM_STD::debugLog("text parameter %s has no usable size", inInfo.longName);
        return 0;
    }
    return static_cast<int>(size);
}
} // namespace

AM_View_Label::AM_View_Label(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_View_LabelBase(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kLabelType, "Label");
    setup(0, 1, kLabelPorts, 0, nullptr, 2, kLabelColourSlots[0], 1, kLabelGraphicSlots[0], false);
    // Slot 1 is the text colour; a label that has none after setup takes the registry's "black".
    if (!getColour(1) && myViewMan)
        setColour(myViewMan->getRegistry().findColourNamed("black"), 1);
    // A new label shows its own name until a script line, a parameter or its owner sets another
    // text.
    AM_STD::copyCut(myText, kTextSize, myName);
    if (myViewMan) {
        // Without a view manager the field initialisers stay in force: 1 and 1 for the alignments,
        // 9 for the size and -2 for the offset.
        myAlignment = myViewMan->getPrefs().getInt("Label", "labelTextAlignment", 0, 1);
        myVAlignment = myViewMan->getPrefs().getInt("Label", "labelTextVAlignment", 0, 1);
        myTextSize = myViewMan->getPrefs().getFloat("Label", "labelTextSize", 0, 9.0f);
        myVOffset = myViewMan->getPrefs().getFloat("Label", "labelTextVOffset", 0, -2.0f);
    }
}

// ---- Texts -----------------------------------------------------------------------------------------

void AM_View_Label::setText(const char *inText) {
    // Null counts as an empty text. This writes the short buffer alone, so a label that is showing
    // its long text keeps showing it.
    AM_STD::copyCut(myText, kTextSize, inText ? inText : "");
    invalidate();
}

void AM_View_Label::setTextSize(float inSize) {
    myTextSize = inSize;
    invalidate();
}
void AM_View_Label::setAlignment(int inAlignment) {
    myAlignment = inAlignment;
    invalidate();
}
void AM_View_Label::setVAlignment(int inAlignment) {
    myVAlignment = inAlignment;
    invalidate();
}
void AM_View_Label::setVOffset(float inOffset) {
    myVOffset = inOffset;
    invalidate();
}

const char *AM_View_Label::getShownText() const {
    // The capacity test alone would not do: the buffer must also exist before its data can be
    // handed out as a string.
    return (myCapacity > kShortCapacity && !myLong.empty()) ? myLong.data() : myText;
}

void AM_View_Label::reserveLong(int inCapacity) {
    // The buffer grows but does not shrink, so its size stays at or above myCapacity whenever the
    // long text is in use. Growing clears the old text and may move the storage, which makes
    // earlier pointers into myLong invalid.
    if (static_cast<int>(myLong.size()) < inCapacity)
        myLong.assign(static_cast<size_t>(inCapacity), '\0');
}

void AM_View_Label::setPortParameter(int inPort, const ParamInfo *inInfo) {
    // Type 0x604 marks a text parameter here. Any other type, or null, leaves the capacity and the
    // buffers as they were.
    if (inPort == 0 && inInfo && inInfo->type == 0x604) {
        // Capacity and buffer are settled before the base class is told, so a value that arrives
        // from then on finds room. A size of 32 stays in myText, 33 already needs myLong.
        myCapacity = capacityOf(*inInfo);
        if (myCapacity > kShortCapacity)
            reserveLong(myCapacity);
    }
    AM_View_LabelBase::setPortParameter(inPort, inInfo);
}

void AM_View_Label::setParameterValue(int inPort, const void *inValue) {
    if (inPort != 0)
        return;
    AM_View_LabelBase::setParameterValue(inPort, inValue);
    const auto *text = static_cast<const char *>(inValue);
    // The value may be one of our own buffers, since the editor works in them and receive passes
    // the same address on. Such a text is already in place, and clearing myLong below would wipe
    // the source before it was copied.
    if (!text || text == myText || (!myLong.empty() && text == myLong.data()))
        return;
    if (myCapacity <= kShortCapacity) {
        // A short text parameter is exactly its bytes; the terminator after them is ours.
        std::memcpy(myText, text, static_cast<size_t>(myCapacity));
        // The index is at most 32, inside myText. With capacity 0 nothing is copied and the text
        // becomes empty.
        myText[myCapacity] = 0;
        return;
    }
    // A full block has no terminator of its own: at most capacity - 1 bytes, then ours.
    std::fill(myLong.begin(), myLong.end(), '\0');
    // For a capacity of 64 the limit is 63, so the terminator lands at index 63 at the latest. The
    // capacity is above 32 here, so the subtraction cannot wrap.
    const size_t limit = static_cast<size_t>(myCapacity) - 1;
    const size_t length = strnlen(text, limit);
    std::memcpy(myLong.data(), text, length);
    myLong[length] = 0;
}

// ---- Meta display -------------------------------------------------------------------------------

void AM_View_Label::updateMetaText() {
    reserveLong(kMetaCapacity);
    // The capacity is raised past the short limit so that getShownText and draw pick the wrapped
    // long text. A larger capacity from a bound parameter is kept, and its buffer already has that
    // size.
    myCapacity = std::max(myCapacity, kMetaCapacity);
    // Cleared before the lookup, so a label whose interface or "MetaA" parameter is absent shows
    // nothing rather than an old preset's text.
    std::fill(myLong.begin(), myLong.end(), '\0');
    AM_View_Interface *vi = viewInterface();
    const ParamInfo *author = vi ? vi->findParameter("PCore", "MetaA") : nullptr;
    if (!author)
        return;
    // Author up to 127 characters, description and usage up to 511 each.
    char texts[3][512] = {};
    const int limits[3] = {128, 512, 512};
    for (int k = 0; k < 3; ++k) {
        // The three texts are found by consecutive ids, counted from the author's. One that has no
        // parameter or no value stays empty and is left out of the result.
        const ParamInfo *info = vi->getParameterInfo(author->id + k);
        const auto *value = info ? static_cast<const char *>(vi->getParameterValue(info->id)) : nullptr;
        if (!value)
            continue;
        // A text parameter may be smaller than our limit, and reading must stop at its end. An
        // author parameter of 64 bytes gives at most 63 characters, one of 1000 bytes is held to
        // 127. The test for at least 1 keeps bytes - 1 from wrapping round.
        const size_t bytes =
            info->type == 0x604 && info->maxValue >= 1.0f
                ? std::min(static_cast<size_t>(limits[k]), static_cast<size_t>(info->maxValue))
                : static_cast<size_t>(limits[k]);
        const size_t length = strnlen(value, bytes - 1);
        std::memcpy(texts[k], value, length);
        texts[k][length] = 0;
        if (texts[k][0])
            AM_STD::unescape(texts[k]);
    }
    // Display order differs from id order: description, usage, then author, with a blank line
    // between those that are present.
    const char *authorText = texts[0], *description = texts[1], *usage = texts[2];
    std::string built = description;
    if (*usage) {
        if (!built.empty())
            built += "\n\n";
        built += usage;
    }
    if (*authorText) {
        if (!built.empty())
            built += "\n\n";
        built += authorText;
    }
    if (built.empty())
        built = "- no information available -";
    // Texts at their limits come to 511 + 511 + 127 characters and two breaks of 2, which is 1153
    // before unescaping and fits the 2048 bytes; anything longer is cut.
    AM_STD::copyCut(myLong.data(), kMetaCapacity, built.c_str());
    invalidate();
}

void AM_View_Label::timerTick() {
    if (!myMetaDisplay)
        return;
    // The goal is a height 4 below the measured text height. At height 100 and measured 150 the
    // difference is 46, so the ticks add 16, 16 and 14 and end at 146.
    float d = myMeasuredHeight - (myGeometry.getBounds().h + 4.0f);
    if (d == 0.0f)
        return;
    // Tested before the clamp, because afterwards each value would lie in this range. A difference
    // of 16 or less is covered by this tick, so it is the last one needed.
    if (d >= -16.0f && d <= 16.0f)
        setTimerEnabled(false);
    d = std::clamp(d, -16.0f, 16.0f);
    AM_ViewControl *parent = parentControl();
    // Parent and label are invalidated both before and after the resize, so the old area and the
    // new one are both repainted when the label shrinks or grows.
    if (parent)
        parent->invalidate();
    invalidate();
    AM_Rect bounds = myGeometry.getBounds();
    bounds.h += d;
    myGeometry.setBounds(bounds);
    if (parent)
        parent->geometry().resizeBy(0, 0, 0, d, false);
    if (parent)
        parent->invalidate();
    invalidate();
}

// ---- Messages and input -------------------------------------------------------------------------

void AM_View_Label::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The address in inData tells whose edit this is: it must be one of our two buffers. An edit
    // of another text goes on to the base class.
    if (inMessage == AM_Message_TextEdited && inData &&
        (inData == myText || (!myLong.empty() && inData == myLong.data()))) {
        if (myEditState & kEditMode) {
            // Edited in place; it must read back from the GUI script as typed.
            makeScriptSafe(myText, kTextSize);
            invalidate();
        } else if (getParamInfo(0)) {
            // Outside edit mode the typed text is a parameter change. It is sent from our own
            // buffer, which is why setParameterValue has to recognise that address.
            setParameterValueFromUser(0, inData);
        }
        return;
    }
    if (inMessage == AM_Message_PresetSaved && myMetaDisplay)
        updateMetaText();
    AM_View_LabelBase::receive(inSender, inMessage, inValue, inData);
}

void AM_View_Label::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (!myViewMan)
        return;
    // In edit mode the fixed short text is edited, whether or not a parameter is bound. Source and
    // destination are the same buffer in all three calls, so receive can recognise the result by
    // its address.
    if (myEditState & kEditMode) {
        myViewMan->openTextEditor(this, kShortCapacity, myText, myText, kShortCapacity, false);
        return;
    }
    if (!getParamInfo(0))
        return;
    if (myCapacity <= kShortCapacity)
        myViewMan->openTextEditor(this, kShortCapacity, myText, myText, kShortCapacity, false);
    else
        myViewMan->openTextEditor(this, myCapacity, myLong.data(), myLong.data(), myCapacity, true);
}

bool AM_View_Label::mouseDown(float inX, float inY, uint32_t inModifiers) {
    AM_ViewControl *parent = parentControl();
    // A parent that is the root control is not offered the click. The answer is kept because
    // mouseDrag and mouseUp need it to treat the rest of the gesture the same way.
    myParentTookClick = parent && !parent->isRootControl() && parent->mouseDown(inX, inY, inModifiers);
    return myParentTookClick;
}

void AM_View_Label::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    AM_ParentGesture::drag(*this, myParentTookClick, inX, inY, inModifiers);
}

void AM_View_Label::mouseUp(float inX, float inY, uint32_t inModifiers) {
    AM_ParentGesture::release(*this, myParentTookClick, inX, inY, inModifiers);
}

bool AM_View_Label::keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) {
    if (!(myEditState & kEditMode))
        return AM_View_LabelBase::keyDown(inKey, inModifiers, inExtra);
    if (inKey == '+') {
        myTextSize += 1.0f;
    } else if (inKey == '-') {
        // The size steps from 9 down to 3 and stays there. The key still counts as handled at the
        // limit, so it does not reach the base class.
        if (myTextSize > 3.0f)
            myTextSize -= 1.0f;
    } else {
        return AM_View_LabelBase::keyDown(inKey, inModifiers, inExtra);
    }
    invalidate();
    return true;
}

// ---- Drawing ------------------------------------------------------------------------------------

float AM_View_Label::shadowOffset(float inTextSize) {
    // Size 9 gives 0.9, raised to 1.2; size 20 gives 2.0; size 30 gives 3.0, lowered to 2.5.
    return std::clamp(inTextSize * 0.1f, 1.2f, 2.5f);
}

void AM_View_Label::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->setFontSize(myTextSize);
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    if (AM_Colour *background = getColour(0)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    const bool wrapped = myCapacity > kShortCapacity && !myLong.empty();
    const char *text = getShownText();
    const float lineHeight = std::trunc(myTextSize * 1.5f);
    // Shadow and text go through the same function so that both break their lines alike. It
    // returns the height used by wrapped text, and 0 for a single draw, which is not measured.
    // Vertical alignment applies to unwrapped text alone.
    auto drawAt = [&](const AM_Rect &inRect) {
        if (wrapped)
            return inContext->drawTextWrapped(text, inRect, myAlignment, lineHeight);
        inContext->drawText(text, inRect, myAlignment, myVAlignment);
        return 0.0f;
    };
    // The shadow is drawn first so that the text lies on top of it.
    if (myHasShadow) {
        const float s = shadowOffset(myTextSize);
        inContext->setColourPacked(176);
        drawAt({myGeometry.getBounds().x + s, myGeometry.getBounds().y + s + myVOffset,
                myGeometry.getBounds().w, myGeometry.getBounds().h});
    }
    if (AM_Colour *colour = getColour(1))
        inContext->setPaint(colour);
    else
        inContext->setColourPacked(0x000000ffu);
    const float used = drawAt({myGeometry.getBounds().x, myGeometry.getBounds().y + myVOffset,
                               myGeometry.getBounds().w, myGeometry.getBounds().h});
    if (wrapped) {
        myMeasuredHeight = used;
        // At height 100 the timer starts below 100 or above 108. timerTick aims for a text 4
        // taller than the label, the middle of that band, so a settled label does not start it
        // again.
        if (used < myGeometry.getBounds().h || used > myGeometry.getBounds().h + 8.0f)
            setTimerEnabled(true);
    }
}

// ---- GUI editor ---------------------------------------------------------------------------------

void AM_View_Label::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    // The numbers given to ownCode must match the cases in menuCommand.
    vm->getMenus().addItem(0, AM_Menu::ownCode(1), "parentClickThrough", 0,
                           AM_Menu::checkFlags(myParentTookClick), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(2), "metaDisplay", 0, AM_Menu::checkFlags(myMetaDisplay),
                           nullptr);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(3), "align left", 0, AM_Menu::checkFlags(myAlignment == 0),
                           nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(4), "align center", 0, AM_Menu::checkFlags(myAlignment == 1),
                           nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(5), "align right", 0, AM_Menu::checkFlags(myAlignment == 2),
                           nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(6), "hasShadow", 0, AM_Menu::checkFlags(myHasShadow), nullptr);
}

bool AM_View_Label::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    // The low 16 bits hold the kind, 5 for a control's own entries, and the high 16 bits the
    // entry's number.
    const auto code = static_cast<uint32_t>(inEntry.id);
    if (inMenuId != AM_Menu::kEditMenuId || (code & 0xffff) != 5)
        return false;
    switch (code >> 16) {
    case 1:
        myParentTookClick = !myParentTookClick;
        break;
    case 2:
        myMetaDisplay = !myMetaDisplay;
        break;
    case 3:
    case 4:
    case 5:
        // Codes 3, 4 and 5 become alignments 0, 1 and 2, so these three must stay consecutive and
        // in this order.
        myAlignment = static_cast<int>(code >> 16) - 3;
        break;
    case 6:
        myHasShadow = !myHasShadow;
        break;
    default:
        // An unknown number of our own kind counts as handled, but changes nothing and needs no
        // repaint.
        return true;
    }
    invalidate();
    return true;
}

void AM_View_Label::copySettingsTo(AM_ViewControl *inOther) {
    auto *copy = dynamic_cast<AM_View_Label *>(inOther);
    if (!copy)
        return;
    copy->myTextSize = myTextSize;
    copy->myAlignment = myAlignment;
    copy->myVAlignment = myVAlignment;
    copy->myVOffset = myVOffset;
    // The flag refers to a parent control, so it is handed on only to a copy that has one.
    if (copy->parentControl())
        copy->myParentLabel = myParentLabel;
    AM_STD::copyCut(copy->myText, kTextSize, myText);
}

// ---- GUI script ---------------------------------------------------------------------------------

int AM_View_Label::getProperties(ControlProperty *outRecords) {
    // The base class fills the first records and returns their number; the writer goes on from
    // there, and the returned count covers both. The records point at the live fields, so they
    // must not outlive the label.
    PropertyRecordWriter writer{outRecords, AM_View_LabelBase::getProperties(outRecords)};
    writer.addFloat("labelTextSize", &myTextSize, 7, 100, 9, 1);
    writer.addFloat("labelTextVOffset", &myVOffset, -20, 20, -2, 1);
    return writer.count;
}

void AM_View_Label::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    // With a bound parameter the text comes from its value, so no fixed text is stored.
    if (!getParamInfo(0))
        propertyline::write(inFile, inName, "labeltext", 0, scriptSafeText(myText).c_str());
    // Alignments are written only where they differ from the preference new labels take.
    auto writeAlignment = [&](const char *inKey, int inValue) {
        char text[16];
        AM_STD::sprintv(text, "%d", inValue);
        // The comparison is between strings: a preference "0" and an alignment of 0 write nothing.
        // Without a view manager or a stored preference the line is written.
        const char *preference = myViewMan ? myViewMan->getPrefs().get("Label", inKey, 0) : nullptr;
        if (!preference || std::strcmp(preference, text) != 0)
            propertyline::write(inFile, inName, inKey, 0, text);
    };
    writeAlignment("labelTextAlignment", myAlignment);
    writeAlignment("labelTextVAlignment", myVAlignment);
    if (myParentLabel)
        propertyline::write(inFile, inName, "parentLabel", 0, "yes");
    if (myMetaDisplay)
        propertyline::write(inFile, inName, "metaDisplay", 0, "yes");
    if (myHasShadow)
        propertyline::write(inFile, inName, "hasShadow", 0, "yes");
}

void AM_View_Label::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    const bool yes = std::strcmp(inValue, "yes") == 0;
    if (std::strcmp(inName, "labeltext") == 0) {
        if (!myTextLocked)
            setText(inValue); // cut to the 255 characters of the short text
    } else if (std::strcmp(inName, "labelTextAlignment") == 0) {
        AM_STD::SScanf(inValue, "%d", &myAlignment);
    } else if (std::strcmp(inName, "labelTextVAlignment") == 0) {
        AM_STD::SScanf(inValue, "%d", &myVAlignment);
    } else if (std::strcmp(inName, "parentLabel") == 0) {
        // The three switches are only turned on here. Another value leaves them as they are, which
        // matches a writer that puts out "yes" lines alone.
        if (yes)
            myParentLabel = true;
    } else if (std::strcmp(inName, "metaDisplay") == 0) {
        if (yes) {
            myMetaDisplay = true;
            // The text is fetched at once, since otherwise it would appear only after the next
            // saved preset.
            updateMetaText();
        }
    } else if (std::strcmp(inName, "hasShadow") == 0) {
        if (yes)
            myHasShadow = true;
    } else {
        // A name that is not ours changes nothing, so the repaint below is skipped.
        return;
    }
    invalidate();
}
