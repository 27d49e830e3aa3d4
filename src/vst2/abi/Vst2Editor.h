#pragma once
// The editor base of our VST 2.4 effect base (in a kit's place): the effect's dispatcher hands the
// host's editor opcodes (13 rectangle, 14 open, 15 close, 19 idle, 59/60 keys, 61 knob mode) to the
// editor it owns. Registering an editor sets the effect's has-editor flag. All calls come on the
// host's GUI thread.

#include <cstdint>

#include "vst2/abi/Vst2Abi.h"

namespace vst2 {

class Vst2Effect;

class Vst2Editor {
  public:
    // Registers itself as the effect's editor (the effect owns it from then on).
    explicit Vst2Editor(Vst2Effect *inEffect);
    virtual ~Vst2Editor() = default;
    Vst2Editor(const Vst2Editor &) = delete;
    Vst2Editor &operator=(const Vst2Editor &) = delete;

    virtual Vst2Effect *getEffect() { return myEffect; }
    // Points the host's rectangle pointer at the editor's rectangle.
    virtual bool getRect(ERect **outRect) {
        *outRect = nullptr;
        return false;
    }
    // inParent: the host's window (an X11 window id on Linux).
    virtual bool open(void *inParent) {
        mySystemWindow = inParent;
        return false;
    }
    virtual void close() { mySystemWindow = nullptr; }
    virtual bool isOpen() { return mySystemWindow != nullptr; }
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode &ioKey) { return false; }
    virtual bool onKeyUp(VstKeyCode &ioKey) { return false; }
    virtual bool onWheel(float inDistance) { return false; }
    virtual bool setKnobMode(int32_t inMode) { return false; }

  protected:
    Vst2Effect *myEffect;
    void *mySystemWindow = nullptr;
};

} // namespace vst2
