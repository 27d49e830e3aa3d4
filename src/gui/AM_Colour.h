#pragma once
// The named colour of the editor. GUI scripts define colours by name, the view manager owns them,
// controls refer to them through their colour slots and hand them to the drawing context. A colour
// with element colours below it in the object tree is a gradient; as a paint the drawing context
// fills with it.

#include "gui/draw/AM_ColourValue.h"
#include "gui/draw/AM_Paint.h"
#include "gui/AM_GuiObject.h"

#include <cstdint>
#include <cstdio>

class AM_Colour : public AM_GuiObject, public AM_Paint {
  public:
    // A temporary or embedded colour: no view manager, no name, no number, no colour type flag,
    // opaque black. It joins no host.
    AM_Colour();
    // A named colour (type flag 0x2000): the given name, "Colour %d" for none, "Gradient %d" for
    // "GRADIENT"; opaque black. Every such construction advances the process-wide counter.
    AM_Colour(AM_ViewMan *inViewMan, const char *inName);
    // The same from a colour word 0xRRGGBBAA ("Colour %d" for no name).
    AM_Colour(AM_ViewMan *inViewMan, const char *inName, uint32_t inWord);
    ~AM_Colour() override;

    // Message 25 (write the GUI script, data = the script's FILE*): a mutable colour, or one of the
    // design (isWrittenWithDesign), writes its line.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

    // A gradient's elements: 0 the colour itself, n ≥ 1 its n-th child; null past the end.
    virtual bool hasElements() const { return getFirstChild() != nullptr; }
    virtual int getElementCount() const { return countChildren() + 1; }
    virtual AM_Colour *getElement(int inIndex);

    virtual void copyColour(const AM_Colour &inColour);
    // This colour's r, g, b, a := the gradient's value at the position.
    virtual void setFromGradient(const AM_Colour &inGradient, float inPosition);
    // The gradient's value at the position; a colour without elements is its own value everywhere.
    ColourValue colourAt(float inPosition) const override;
    virtual void setLocation(float inLocation) { myLocation = inLocation; }
    virtual float getLocation() const { return myLocation; }
    // Premultiplied bytes R, G, B, A of this colour's (gradient) value at the position.
    virtual uint8_t *getBytesAt(uint8_t outBytes[4], float inPosition) const;

    virtual float rgbToHsv() { return ColourMath::rgbToHsv(myValue); }
    virtual void hsvToRgb() { ColourMath::hsvToRgb(myValue); }
    virtual void adjustHsv(float inHueShift, float inSaturationFactor, float inValueFactor) {
        ColourMath::adjustHsv(myValue, inHueShift, inSaturationFactor, inValueFactor);
    }
    virtual void tintWith(const AM_Colour &inTint) { ColourMath::tintWith(myValue, inTint.myValue); }
    virtual void setRGBABytes(int inR, int inG, int inB, int inA) {
        ColourMath::setBytes(myValue, inR, inG, inB, inA);
    }
    virtual void setPacked(uint32_t inWord) { ColourMath::setPacked(myValue, inWord); }
    virtual void unpremultiply() { ColourMath::unpremultiply(myValue); }
    // Writes the colour's COLOUR or COL_ELEMENT line; nothing for a null file.
    virtual void writeDescription(FILE *inFile) const;

    virtual float getRed() const { return myValue.r; }
    virtual float getGreen() const { return myValue.g; }
    virtual float getBlue() const { return myValue.b; }
    virtual float getAlpha() const { return myValue.a; }

    void setRGBA(float inR, float inG, float inB, float inA) {
        myValue.r = inR, myValue.g = inG, myValue.b = inB, myValue.a = inA;
    }
    const ColourValue &getValue() const { return myValue; }
    ColourValue &getValue() { return myValue; }
    // Elements of a gradient are written as COL_ELEMENT lines (the GUI script reader sets this).
    void setElement(bool inElement) { myElement = inElement; }
    bool isElement() const { return myElement; }

    // The counter behind "Colour %d" and "Gradient %d", for tests that check numbers.
    static void resetNameCounter();
    static int getNameCounter();

  private:
    void nameFromCounter(const char *inName, bool inGradientRule);

    ColourValue myValue;
    float myLocation = 0.0f;
    bool myElement = false;
};
