/*
 * Names colours, evaluates gradients and writes colours as script lines. A gradient is a colour
 * with children: the colour itself is the first stop visited and its children follow in sibling
 * order. When there are children, colourAt, setFromGradient and getBytesAt all reach the same walk
 * over those stops, so a fill and a copied colour agree at a position. The named constructors
 * share one counter, which makes default names depend on construction order.
 */
#include "gui/AM_Colour.h"

#include "gui/AM_ScriptText.h"

#include <cstring>
#include <string>

namespace {
// Shared by every named colour of the process; the editor runs on one thread.
int gColourCounter = 0;
} // namespace

void AM_Colour::resetNameCounter() {
    gColourCounter = 0;
}

int AM_Colour::getNameCounter() {
    return gColourCounter;
}

AM_Colour::AM_Colour() : AM_GuiObject(nullptr) {}

AM_Colour::AM_Colour(AM_ViewMan *inViewMan, const char *inName) : AM_GuiObject(inViewMan) {
    typeFlags |= AM_GuiType::kColour;
    nameFromCounter(inName, true);
}

// Passes false for the gradient rule, so the name GRADIENT is kept literally here.
AM_Colour::AM_Colour(AM_ViewMan *inViewMan, const char *inName, uint32_t inWord) : AM_GuiObject(inViewMan) {
    typeFlags |= AM_GuiType::kColour;
    nameFromCounter(inName, false);
    ColourMath::setPacked(myValue, inWord);
}

AM_Colour::~AM_Colour() {
    deleteOwnedNodes();
}

void AM_Colour::nameFromCounter(const char *inName, bool inGradientRule) {
    // The number is used up even when a name is given: from 0, Red followed by an unnamed colour
    // yields Colour 1.
    const int number = gColourCounter++;
    char name[kGuiNameSize];
    if (!inName)
        std::snprintf(name, sizeof name, "Colour %d", number);
    else if (inGradientRule && std::strcmp(inName, "GRADIENT") == 0)
        std::snprintf(name, sizeof name, "Gradient %d", number);
    else {
        setName(inName);
        return;
    }
    setName(name);
}

void AM_Colour::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_WriteControls && isWrittenWithDesign())
        writeDescription(static_cast<FILE *>(inData));
    AM_GuiObject::receive(inSender, inMessage, inValue, inData);
}

AM_Colour *AM_Colour::getElement(int inIndex) {
    if (inIndex < 0)
        return nullptr;
    if (inIndex == 0)
        return this;
    // The children of a colour are its element colours.
    AM_Tree *node = getFirstChild();
    // Starts at 1 because the first child is already element 1; index 3 takes two sibling steps.
    // Running out of children ends the loop with null.
    for (int i = 1; node && i < inIndex; ++i)
        node = node->getNextSibling();
    return static_cast<AM_Colour *>(node);
}

// Only the four channels are taken; name, location, element flag and children stay as they were.
void AM_Colour::copyColour(const AM_Colour &inColour) {
    myValue.r = inColour.myValue.r;
    myValue.g = inColour.myValue.g;
    myValue.b = inColour.myValue.b;
    myValue.a = inColour.myValue.a;
}

namespace {
ColourValue gradientValue(const ColourValue &inGradient, float inLocation, const AM_Tree *inFirstChild,
                          float inPosition) {
    ColourMath::GradientWalk walk(inGradient, inLocation, inPosition);
    walk.visit(inGradient, inLocation);
    for (const AM_Tree *node = inFirstChild; node; node = node->getNextSibling()) {
        // The cast is unchecked, so every child of a gradient must be an AM_Colour.
        const AM_Colour *element = static_cast<const AM_Colour *>(node);
        walk.visit(element->getValue(), element->getLocation());
    }
    return walk.result();
}
} // namespace

void AM_Colour::setFromGradient(const AM_Colour &inGradient, float inPosition) {
    if (!inGradient.hasElements()) {
        copyColour(inGradient);
        return;
    }
    // The result is complete before any channel is written, so a gradient may be evaluated into
    // itself.
    const ColourValue value =
        gradientValue(inGradient.myValue, inGradient.myLocation, inGradient.getFirstChild(), inPosition);
    myValue.r = value.r;
    myValue.g = value.g;
    myValue.b = value.b;
    myValue.a = value.a;
}

ColourValue AM_Colour::colourAt(float inPosition) const {
    // A plain value: no GUI object, number or registration per call (fills ask once per row).
    return getFirstChild() ? gradientValue(myValue, myLocation, getFirstChild(), inPosition) : myValue;
}

uint8_t *AM_Colour::getBytesAt(uint8_t outBytes[4], float inPosition) const {
    ColourMath::premultipliedBytes(colourAt(inPosition), outBytes);
    return outBytes;
}

void AM_Colour::writeDescription(FILE *inFile) const {
    if (!inFile)
        return;
    // Printed below without leading zeros: the word 0x00FF00FF becomes ff00ff.
    const unsigned word = ColourMath::packedWord(myValue);
    const std::string name = scriptSafeText(getName()); // read back whole by the script reader
    if (myElement) {
        // A parent that is missing or no AM_GuiObject is written as an empty name.
        const AM_GuiObject *parent = dynamic_cast<const AM_GuiObject *>(getParent());
        std::fprintf(inFile, "\n\nCOL_ELEMENT name='%s' parent='%s' rgba='%x' location='%f'", name.c_str(),
                     scriptSafeText(parent ? parent->getName() : "").c_str(), word,
                     static_cast<double>(myLocation));
    } else if (myLocation == 0.0f) {
        std::fprintf(inFile, "\n\nCOLOUR name='%s' rgba='%x'", name.c_str(), word);
    } else {
        std::fprintf(inFile, "\n\nCOLOUR name='%s' rgba='%x' location='%f'", name.c_str(), word,
                     static_cast<double>(myLocation));
    }
}
