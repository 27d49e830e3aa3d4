#pragma once
// MIDI learn, the controller map and its pages for one instance: its AM_MidiControllerMap over the
// edition's shared store, and the map file "/support/com.<maker>.<product>.midiassign.txt" with
// the header line this instance builds once. The instance answers what the map needs through
// AM_MidiMapHost.

#include <cstdint>

#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"

class AM_FilePath;
class AM_Filesystem;
class AM_VirtualFile;
struct AM_PluginInfo;

class AM_MidiLearn {
  public:
    // The plug-in info gives the map file its maker and product names; both outlive the part.
    AM_MidiLearn(AM_MidiMapHost &inHost, const AM_PluginInfo &inInfo);
    AM_MidiLearn(const AM_MidiLearn &) = delete;
    AM_MidiLearn &operator=(const AM_MidiLearn &) = delete;

    // The edition's shared store, or null (then the map, pages and learning are inert).
    void attach(AM_MidiMapStore *inStore) { myMap.attach(inStore); }

    // A control change from the host (audio thread; channel 0..15).
    void processMidiController(uint8_t inChannel, uint8_t inController, uint8_t inValue, int32_t inOffset) {
        myMap.processMidiController(inChannel, inController, inValue, inOffset);
    }
    void startMIDILearn(int inParameter) { myMap.startMIDILearn(inParameter); }
    // Only requests the settings save: this runs inside parameter changes, under the state lock or
    // on the audio thread; the caller's thread writes the file once the lock is released.
    void MIDIUnLearn(int inParameter) { myMap.MIDIUnLearn(inParameter); }
    int getCurrentPage() const { return myMap.getCurrentPage(); }
    void selectPage(int inPage) { myMap.selectPage(inPage); }
    const MidiPage *findPage(int inPage) const { return myMap.findPage(inPage); }
    static int midiLearnStepCount(const ParamInfo &inInfo) {
        return AM_MidiControllerMap::midiLearnStepCount(inInfo);
    }
    AM_MidiControllerMap &getMidiMap() { return myMap; }

    // --- the map file -------------------------------------------------------------------------
    void readMidiMap(const char *inText) { myMap.readMidiMap(inText); }
    // Writes the map file (with the header when buildMapHeader built one); false on a short write.
    bool writeMidiMap(AM_VirtualFile &ioFile);
    // "/support/com.<maker>.<product>.midiassign.txt".
    AM_FilePath getMidiAssignPath() const;
    // The header line of the map file, built once.
    void buildMapHeader();
    // Reads the map file once per shared store.
    void loadMidiMap(AM_Filesystem &ioFilesystem);
    // Writes the map file whole (and takes the store's save request; a failed write asks again).
    bool saveMidiMap(AM_Filesystem &ioFilesystem);
    bool isSaveRequested() const { return myMap.isSaveRequested(); }

  private:
    AM_MidiControllerMap myMap;
    const AM_PluginInfo &myInfo;
    char myMapHeader[128] = {}; // first line of the MIDI map file
    int32_t myMapHeaderLength = 0;
};
