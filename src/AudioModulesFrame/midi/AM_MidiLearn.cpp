// MIDI learn, the controller map and pages of one instance, and its map file.

#include "AudioModulesFrame/midi/AM_MidiLearn.h"

#include <algorithm>
#include <cstring>

#include "AM_Files/AM_FilePath.h"
#include "AM_Files/AM_Filesystem.h"
#include "AM_Files/AM_SettingsFile.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "foundation/AM_STD.h"

AM_MidiLearn::AM_MidiLearn(AM_MidiMapHost &inHost, const AM_PluginInfo &inInfo)
    : myMap(inHost), myInfo(inInfo) {}

bool AM_MidiLearn::writeMidiMap(AM_VirtualFile &ioFile) {
    if (myMapHeaderLength <= 0)
        return myMap.writeMidiMap(ioFile, nullptr);
    char header[sizeof myMapHeader + 1] = {};
    std::memcpy(header, myMapHeader, size_t(std::min<int32_t>(myMapHeaderLength, sizeof myMapHeader)));
    return myMap.writeMidiMap(ioFile, header);
}

AM_FilePath AM_MidiLearn::getMidiAssignPath() const {
    char path[160];
    AM_STD::sprintv(path, "/support/com.%s.%s.midiassign.txt", myInfo.maker, myInfo.productName);
    return AM_FilePath(path);
}

void AM_MidiLearn::buildMapHeader() {
    if (myMapHeaderLength == 0)
        myMapHeaderLength = AM_STD::sprintv(myMapHeader, "// %s %s %s\n\n\n", "Global", "MidiCC", "Map");
}

void AM_MidiLearn::loadMidiMap(AM_Filesystem &ioFilesystem) {
    // Once per shared record: a map read again on every reopening would double each time.
    if (!myMap.claimLoad())
        return;
    AM_VirtualFilePtr file = ioFilesystem.open(getMidiAssignPath(), AM_Filesystem::kRead);
    const char *text = file->hasError() ? nullptr : file->getContentBuffer();
    if (text && *text) {
        AM_STD::debugLog("READING midiAssignFile");
        readMidiMap(text);
    } else {
        AM_STD::debugLog("No midiassign-file");
    }
}

bool AM_MidiLearn::saveMidiMap(AM_Filesystem &ioFilesystem) {
    myMap.takeSaveRequest(); // what changes from here on asks again
    // Whole or not at all: a crash while writing leaves the previous map, never an empty one.
    const bool written =
        AM_SettingsFile::writeWhole(ioFilesystem, getMidiAssignPath(), [this](AM_VirtualFile &ioFile) {
            AM_STD::debugLog("WRITING midiAssignFile");
            return writeMidiMap(ioFile);
        });
    if (!written) {
        AM_STD::debugLog("Can't open midiAssignFile for writing");
        myMap.requestSave();
    }
    return written;
}
