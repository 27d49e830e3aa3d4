#pragma once
// The editor's standard commands (next and previous preset, undo, redo, transform, array, the
// alignments, the web site), MIDI learn and the script's host messages. Editor thread only.

#include "gui/AM_GuiPart.h"

#include <cstdint>
#include <string>

class AM_ViewMan;

class AM_EditorCommands : AM_PartOf<AM_ViewMan> {
  public:
    using AM_PartOf<AM_ViewMan>::AM_PartOf;

    void performCommand(int32_t inCode, const char *inText, int32_t inExtra);
    // The maker's web site that '_web' opens without a text (a product setting).
    void setMakerAddress(const char *inAddress);
    const char *getMakerAddress() const { return myMakerAddress.c_str(); }
    // Starts or ends MIDI learn for the parameter through the "MidiC" parameter.
    void midiLearn(int32_t inParameterId);
    void midiUnLearn(int32_t inParameterId);
    // Broadcasts the script command (151) to every object of the view host.
    void postHostMessage(const char *inText, int32_t inNumber);

  private:
    // Web addresses only (the platform's opener); false for anything else.
    bool openWebAddress(const char *inAddress);
    void arrayClones();
    void sendMidiCommand(int32_t inParameterId, int32_t inLearn);

    std::string myMakerAddress;
};
