#pragma once
// What a plug-in entry implements to hear of changed meters (the parameter manager's meter watch).

// Receives changed meter values from the meter watch, on the audio thread; must not block.
class AM_MeterListener {
  public:
    virtual ~AM_MeterListener() = default;
    virtual void parameterChanged(int inIndex, float inValue) = 0;
};
