/*
 * Holds the shapes that controls draw: a base graphic with name, key and use count, a bitmap
 * graphic tied to a file name, and a graphic that shows one or two of its child frames according
 * to a value. Graphics form a tree, and loading, searching, resetting and setting a value travel
 * along its child and sibling links. writeDescription saves a graphic as a GRAPHIC line followed
 * by GR_PROPERTY lines, and setProperty takes such a name and text back. Both use the records from
 * getProperties, whose value pointers lead to the fields themselves.
 */
#include "gui/AM_Graphic.h"

#include "foundation/AM_STD.h"
#include "gui/AM_ScriptText.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {
// Shared by every graphic of the process ("Shape %d", "png %d"); the editor runs on one thread.
int gGraphicCounter = 0;

// Gives null for a null node as well as for one that is no graphic, so callers pass links on
// unchecked.
AM_Graphic *asGraphic(AM_Tree *inNode) {
    return dynamic_cast<AM_Graphic *>(inNode);
}

// A node that is no GUI object counts as "", which sorts before any other name.
const char *nameOf(AM_Tree *inNode) {
    const AM_GuiObject *object = dynamic_cast<const AM_GuiObject *>(inNode);
    return object ? object->getName() : "";
}
} // namespace

// The next graphic made is "Shape 0" again.
void AM_Graphic::resetNameCounter() {
    gGraphicCounter = 0;
}

int AM_Graphic::getNameCounter() {
    return gGraphicCounter;
}

AM_Graphic::AM_Graphic(AM_ViewMan *inViewMan, int32_t inKey) : AM_GuiObject(inViewMan), myKey(inKey) {
    typeFlags |= AM_GuiType::kGraphic;
    char name[kGuiNameSize];
    std::snprintf(name, sizeof name, "Shape %d", gGraphicCounter++);
    // Within this constructor a derived class's setName is out of reach, so a default name never
    // goes through the suffix reading of AM_MultiFrameGraphic.
    AM_GuiObject::setName(name);
}

AM_Graphic::~AM_Graphic() {
    deleteOwnedNodes();
}

void AM_Graphic::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // For this message inData is the open file. The graphic writes itself first, then the base
    // class gets the message like any other.
    if (inMessage == AM_Message_WriteControls && isWrittenWithDesign())
        writeDescription(static_cast<FILE *>(inData));
    AM_GuiObject::receive(inSender, inMessage, inValue, inData);
}

int AM_Graphic::load(AM_GuiObject *inUser) {
    // Only the first user loads the children; later calls just raise the count and return 0.
    // Bitmaps also read this count to decide whether they are saved.
    if (++myUseCount != 1)
        return 0;
    int result = 0;
    for (AM_Tree *node = getFirstChild(); node; node = node->getNextSibling())
        if (AM_Graphic *child = asGraphic(node))
            result = child->load(inUser);
    return result;
}

AM_Graphic *AM_Graphic::findGraphic(const char *inName, int32_t inKey) {
    if (!inName)
        return nullptr;
    // This graphic, its subtree, then its following siblings (looped, as lists run long).
    for (AM_Tree *node = this; node; node = node->getNextSibling()) {
        AM_Graphic *graphic = asGraphic(node);
        if (!graphic)
            continue;
        // Name and key both have to match, so graphics of the same name can differ by key.
        if (graphic->myKey == inKey && sameGuiName(graphic->getName(), inName))
            return graphic;
        // The call starts at the first child and its loop covers that child's siblings, so the
        // recursion is only as deep as the tree.
        if (AM_Graphic *child = asGraphic(graphic->getFirstChild()))
            if (AM_Graphic *found = child->findGraphic(inName, inKey))
                return found;
    }
    return nullptr;
}

void AM_Graphic::reset() {
    // The base has nothing of its own to reset and only passes the call on, to its children and to
    // the siblings after it. Called on the first of a list, it reaches the graphics behind it too.
    if (AM_Graphic *child = asGraphic(getFirstChild()))
        child->reset();
    if (AM_Graphic *next = asGraphic(getNextSibling()))
        next->reset();
}

void AM_Graphic::setValue(float inValue) {
    // Passed along the siblings only; children are not told.
    if (AM_Graphic *next = asGraphic(getNextSibling()))
        next->setValue(inValue);
}

void AM_Graphic::drawDefault(AM_Context *inContext, const AM_Rect &inRect, float inValue) {
    // Angle 0, full alpha and no colours.
    draw(inContext, inRect, inValue, 0.0f, 1.0f, nullptr, nullptr);
}

namespace {

void writeProperty(FILE *inFile, const char *inGraphic, const ControlProperty &inRecord) {
    switch (inRecord.kind) {
    case kPropertyFloat: {
        const float value = *static_cast<const float *>(inRecord.value);
        // A value at its default is left out of the script, so changing a default also changes
        // what designs saved earlier show.
        if (value == inRecord.defaultValue)
            return;
        // A fine step needs more places: 0.123 goes out as 0.12300 when the step is 0.001, but as
        // 0.12 when the step is 0.1.
        std::fprintf(inFile,
                     inRecord.step < 0.01f ? "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%.5f'"
                                           : "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%.2f'",
                     inGraphic, inRecord.name, static_cast<double>(value));
        return;
    }
    case kPropertyInt: {
        const int32_t value = *static_cast<const int32_t *>(inRecord.value);
        if (value == static_cast<int32_t>(inRecord.defaultValue))
            return;
        // A value with an entry in the name table is written as that name, any other as a number.
        const char *name = inRecord.valueNames ? nameTableEntry(inRecord.valueNames, value) : nullptr;
        if (name)
            std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", inGraphic,
                         inRecord.name, name);
        else
            std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%d'", inGraphic,
                         inRecord.name, value);
        return;
    }
    // Texts have no default to compare with, so they are written even when empty.
    case kPropertyText:
        std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", inGraphic,
                     inRecord.name, scriptSafeText(static_cast<const char *>(inRecord.value)).c_str());
        return;
    case kPropertyYesNo: {
        const bool on = *static_cast<const bool *>(inRecord.value);
        // A default of 1 stands for YES, any other for NO.
        if (on == (inRecord.defaultValue == 1.0f))
            return;
        std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", inGraphic,
                     inRecord.name, on ? "YES" : "NO");
        return;
    }
    default:
        return;
    }
}

} // namespace

void AM_Graphic::writeDescription(FILE *inFile) {
    if (!inFile)
        return;
    // Names and texts go out in a form the script reader reads back whole.
    const std::string safeName = scriptSafeText(getName());
    const char *name = safeName.c_str();
    std::fprintf(inFile, "\n\nGRAPHIC name='%s' path='%d' type='%s'", name, getPathId(), getTypeName());
    // Width, height and scalable are no records and have no default test, so they are written for
    // every graphic.
    std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='width' id='0' value='%.2f'", name,
                 static_cast<double>(getWidth()));
    std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='height' id='0' value='%.2f'", name,
                 static_cast<double>(getHeight()));
    // Lower case here, unlike the YES and NO of the records; setProperty compares each in its own
    // spelling, and case matters.
    std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='scalable' id='0' value='%s'", name,
                 isScalable() ? "yes" : "no");
    ControlProperty records[kMaxControlProperties];
    const int count = getProperties(records, kMaxControlProperties);
    // Bounded by the array as well, in case the count returned is larger than the room given.
    for (int i = 0; i < count && i < kMaxControlProperties; ++i) {
        AM_STD::debugLog("%d %s Property %s", i, name, records[i].name);
        writeProperty(inFile, name, records[i]);
    }
}

void AM_Graphic::setProperty(const char *inName, int inId, const char *inValueText) {
    if (!inName)
        return;
    const char *text = inValueText ? inValueText : "";
    if (std::strcmp(inName, "width") == 0 || std::strcmp(inName, "height") == 0) {
        float size = 0.0f;
        AM_STD::SScanf(text, "%f", &size);
        // A zero, negative or unreadable size leaves the old one in place.
        if (size > 0.0f) {
            // Only "width" and "height" get here, so the first letter tells them apart.
            if (inName[0] == 'w')
                setWidth(size);
            else
                setHeight(size);
        }
    } else if (std::strcmp(inName, "scalable") == 0) {
        setScalable(std::strcmp(text, "yes") == 0 ? 1 : 0);
    }
    // The records are searched for the built-in names too, so a record called "width" would also
    // be set.
    ControlProperty records[kMaxControlProperties];
    const int count = getProperties(records, kMaxControlProperties);
    for (int i = 0; i < count && i < kMaxControlProperties; ++i) {
        ControlProperty &record = records[i];
        // Compares no further than the record's name field, so a name that fills the field needs
        // no terminator.
        if (std::strncmp(record.name, inName, sizeof record.name) != 0)
            continue;
        switch (record.kind) {
        case kPropertyFloat:
            AM_STD::SScanf(text, "%f", static_cast<float *>(record.value));
            break;
        case kPropertyInt: {
            int32_t *value = static_cast<int32_t *>(record.value);
            if (record.valueNames) {
                // The text is looked up as a name. An index outside minimum to maximum gives the
                // default: with a range of 0 to 3, an index of 5 does.
                const int index = findNameIndex(record.valueNames, text);
                *value = (index < record.minimum || index > record.maximum)
                             ? static_cast<int32_t>(record.defaultValue)
                             : index;
            } else {
                AM_STD::SScanf(text, "%d", value);
            }
            return;
        }
        case kPropertyText:
            // The record's maximum is the capacity of its buffer, terminator included.
            if (record.maximum >= 1.0f)
                AM_STD::copyCut(static_cast<char *>(record.value), static_cast<int>(record.maximum), text);
            break;
        case kPropertyYesNo:
            *static_cast<bool *>(record.value) = std::strcmp(text, "YES") == 0;
            return;
        default:
            break;
        }
    }
}

// ---- Bitmap graphic ---------------------------------------------------------------------------

AM_PngGraphic::AM_PngGraphic(AM_ViewMan *inViewMan, const char *inFileName, int32_t inKey)
    : AM_Graphic(inViewMan, inKey) {
    AM_STD::copyCut(myFileName, kFileNameSize, inFileName);
    const int length = static_cast<int>(std::strlen(myFileName));
    // A file name too long for a GUI name is replaced by a number. The base constructor has
    // already raised the counter, so the number is one above that of its "Shape" name: "Shape 0"
    // turns into "png 1".
    if (length >= kGuiNameSize - 1) {
        char name[kGuiNameSize];
        std::snprintf(name, sizeof name, "png %d", gGraphicCounter);
        AM_GuiObject::setName(name);
    } else if (length > 8) {
        // Drops the last four characters, the extension: "button1.png" becomes "button1". Names of
        // up to 8 characters, such as "knob.png", keep theirs.
        char name[kGuiNameSize];
        std::memcpy(name, myFileName, static_cast<size_t>(length - 4));
        name[length - 4] = 0;
        AM_GuiObject::setName(name);
    } else {
        AM_GuiObject::setName(myFileName);
    }
    myKind = 1;
}

void AM_PngGraphic::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // A bitmap no control ever used stays out of the saved script.
    if (inMessage == AM_Message_WriteControls && myUseCount == 0)
        return;
    AM_Graphic::receive(inSender, inMessage, inValue, inData);
}

void AM_PngGraphic::writeDescription(FILE *inFile) {
    if (!inFile)
        return;
    // Comes first because it writes the GRAPHIC line that the file name property refers to by
    // name.
    AM_Graphic::writeDescription(inFile);
    if (myFileName[0])
        std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='filename' id='0' value='%s'",
                     scriptSafeText(getName()).c_str(), scriptSafeText(myFileName).c_str());
}

AM_PngGraphic *AM_PngGraphic::findByFilename(const char *inFileName) {
    for (AM_Tree *node = this; node; node = node->getNextSibling()) {
        AM_PngGraphic *graphic = dynamic_cast<AM_PngGraphic *>(node);
        // A sibling of another class ends the search, so bitmaps have to stand side by side to be
        // found from the first one.
        if (!graphic)
            return nullptr;
        // A null name matches nothing and gives null in the end.
        if (inFileName && std::strcmp(graphic->myFileName, inFileName) == 0)
            return graphic;
    }
    return nullptr;
}

// ---- Multi-frame graphic ----------------------------------------------------------------------

AM_MultiFrameGraphic::AM_MultiFrameGraphic(AM_ViewMan *inViewMan, int32_t inKey)
    : AM_Graphic(inViewMan, inKey) {}

int AM_MultiFrameGraphic::setName(const char *inName) {
    AM_Graphic::setName(inName);
    // The suffixes are read from the stored name. "knob_rot270_LED" gives a rotation of 270 and
    // LED mode; "_rot0" leaves the rotation as it was.
    const char *name = getName();
    const int rotation = AM_STD::find("_rot", name);
    if (rotation >= 0) {
        int degrees = 0;
        AM_STD::SScanf(name + rotation, "_rot%d", &degrees);
        if (degrees != 0)
            myRotation = static_cast<float>(degrees);
    }
    // The LED suffix counts only after the rotation suffix when there is one.
    if (AM_STD::find("_LED", name + (rotation >= 0 ? rotation : 0)) >= 0)
        myLedMode = true;
    return 0;
}

int AM_MultiFrameGraphic::load(AM_GuiObject *inUser) {
    const int result = AM_Graphic::load(inUser);
    // Takes its size from the first frame, and only after the base class has loaded the frames, as
    // loading may set their size.
    if (AM_Graphic *first = asGraphic(getFirstChild())) {
        setWidth(first->getWidth());
        setHeight(first->getHeight());
    }
    return result;
}

void AM_MultiFrameGraphic::setValue(float inValue) {
    // In LED mode the value set here chooses the frame, while the value later given to draw
    // becomes its alpha.
    if (myLedMode) {
        notify(AM_GuiType::kControl, AM_Message_GraphicChanged, 0, this);
        myLedValue = inValue;
    }
    AM_Graphic::setValue(inValue);
}

AM_Graphic *AM_MultiFrameGraphic::frameAt(int inIndex) const {
    if (inIndex < 0)
        return nullptr;
    // Walks the siblings; an index past the last frame ends at null and gives no graphic.
    AM_Tree *node = getFirstChild();
    for (int i = 0; node && i < inIndex; ++i)
        node = node->getNextSibling();
    return asGraphic(node);
}

namespace {
// ⌊p⌋ as a frame index; positions outside every frame (or not finite) give -1, which draws nothing.
int frameIndex(float inPosition, int inFrameCount) {
    const float index = std::floor(inPosition);
    // Tested as a float before the cast, because converting a float that does not fit an int is
    // undefined. With 4 frames, 2.7 gives 2 and 4.0 gives -1; a NaN fails both tests.
    return (index >= 0.0f && index < static_cast<float>(inFrameCount)) ? static_cast<int>(index) : -1;
}
} // namespace

void AM_MultiFrameGraphic::draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float inAngle,
                                float inAlpha, const AM_Colour *, const AM_Colour *) {
    const int frames = myFrameCount > 1 ? myFrameCount : 1;
    // The index of the last frame, 4 for five frames; a value from 0 to 1 is spread over 0 to n.
    const float n = static_cast<float>(frames - 1);
    if (myLedMode) {
        // With five frames and an LED value of 0.6, p is 2.4: frame 2 is drawn at the full inValue
        // and frame 3 over it at 0.4 of that. At 1.0 the last frame is drawn alone, as it has no
        // next one.
        const float p = n * myLedValue;
        const int i = frameIndex(p, myFrameCount);
        const float f = p - std::floor(p);
        if (AM_Graphic *frame = frameAt(i)) {
            frame->draw(inContext, inRect, 1.0f, 0.0f, inValue, nullptr, nullptr);
            if (AM_Graphic *next = asGraphic(frame->getNextSibling()))
                next->draw(inContext, inRect, 1.0f, 0.0f, f * inValue, nullptr, nullptr);
        }
        return;
    }
    // At exactly 0 and 1 the first or last frame is drawn unturned by the plain path below. More
    // than one frame also means that n is not 0 in the division.
    if (myFrameCount > 1 && myRotation != 0.0f && inValue != 0.0f && inValue != 1.0f) {
        const float p = n * inValue;
        const int i = frameIndex(p, myFrameCount);
        const float f = p - std::floor(p);
        // Degrees between two frames. Four frames and a rotation of 270 give 90; at value 0.5, p
        // is 1.5, so frame 1 is drawn at -45 and frame 2 over it at +45 with alpha 0.5. The two
        // turns meet at the same position, and the fade hides the change of frame.
        const float step = myRotation / n;
        if (AM_Graphic *frame = frameAt(i)) {
            frame->draw(inContext, inRect, inValue, -step * f, 1.0f, nullptr, nullptr);
            if (AM_Graphic *next = asGraphic(frame->getNextSibling()))
                next->draw(inContext, inRect, inValue, step * (1.0f - f), f, nullptr, nullptr);
        }
        return;
    }
    // Adding 0.5 picks the nearest frame: with five frames, 0.6 gives 2.9 and frame 2, 0.7 gives
    // 3.3 and frame 3. Without frames the index is -1 and nothing is drawn.
    if (AM_Graphic *frame = frameAt(frameIndex(n * inValue + 0.5f, myFrameCount)))
        frame->drawDefault(inContext, inRect);
}

void AM_MultiFrameGraphic::insertFrameSorted(AM_Graphic *inFrame) {
    AM_Tree *frame = getFirstChild();
    if (!inFrame || !frame) {
        if (inFrame)
            addChild(inFrame);
        return;
    }
    // The walk stops at the first frame whose name is not before the new one, or at the last
    // frame. Names compare as text, so "f10" comes before "f2" and numbered frames need leading
    // zeros.
    const char *name = inFrame->getName();
    // std::strcmp compares as unsigned bytes.
    while (frame->getNextSibling() && std::strcmp(nameOf(frame), name) < 0)
        frame = frame->getNextSibling();
    // The side still has to be decided, as the last frame may come before the new one. Adding "b"
    // to "a", "c" stops at "c" and goes before it; adding "d" stops there too and goes after it.
    // An equal name goes after the frame it met.
    if (std::strcmp(name, nameOf(frame)) < 0)
        inFrame->moveBefore(frame);
    else
        inFrame->moveAfter(frame);
}

void AM_MultiFrameGraphic::addFrame(AM_Graphic *inFrame) {
    if (!inFrame)
        return;
    if (getFirstChild())
        insertFrameSorted(inFrame);
    else
        addChild(inFrame);
    // draw works out its positions from this count and not from the child list, so the two have to
    // grow together.
    ++myFrameCount;
}
