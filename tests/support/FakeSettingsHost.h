#pragma once
// A stand-in for the instance behind the MIDI programs, the published table and the settings
// files. Its "state" is a text: setState keeps the text it is given, getState returns it, and a
// snapshot is a copy of the present text, so tests can see which preset a program applies.
// Files live below a temporary folder: "/patches" and "/support" are mounted from it.
#include <cstring>
#include <string>
#include <vector>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/params/AM_SettingsHost.h"
#include "support/TempFolder.h"

class FakeSettingsHost : public AM_SettingsHost {
  public:
    // Without a folder the host has no file system.
    explicit FakeSettingsHost(const TempFolder *inFolder = nullptr) {
        if (!inFolder)
            return;
        myFilesystem = AM_Filesystem::create();
        myFilesystem->mount("/patches", makePlatformFilesystem(inFolder->makeFolder("patches").c_str()));
        myFilesystem->mount("/support", makePlatformFilesystem(inFolder->makeFolder("support").c_str()));
    }

    // Parameters: each gets the next index; automatable ones the next published id.
    int addParameter(const char *inModule, const char *inShortName, const char *inLongName,
                     bool inAutomatable) {
        ParamInfo info{};
        info.id = int32_t(myParams.size());
        std::strncpy(info.shortName, inShortName, 7);
        std::strncpy(info.longName, inLongName, 59);
        info.type = k_float;
        info.maxValue = 1.0f;
        info.flags = inAutomatable ? ParamFlag::kAutomatable : 0;
        info.publishedId = inAutomatable ? int32_t(myPublished.size()) : -1;
        if (inAutomatable)
            myPublished.push_back(info.id);
        myParams.push_back(info);
        myModules.emplace_back(inModule);
        return info.id;
    }

    AM_Filesystem *getFilesystem() override { return myFilesystem.get(); }
    const char *getMakerName() override { return "t-ka"; }
    const char *getProductName() override { return "Kestrel2"; }

    const char *getState(int *outSize, const char *) override {
        myStateOut = myState;
        *outSize = int(myStateOut.size());
        return myStateOut.data();
    }
    void setState(const char *inText, int inSize, int) override {
        myState.assign(inText, size_t(inSize));
        myLoads.push_back(myState);
    }
    const uint8_t *getParamSnapshot(int *outSize) override {
        mySnapshotOut.assign(myState.begin(), myState.end());
        *outSize = int(mySnapshotOut.size());
        return mySnapshotOut.data();
    }
    void setParamSnapshot(const uint8_t *inSnapshot, int inSize) override {
        myState.assign(reinterpret_cast<const char *>(inSnapshot), size_t(inSize));
        myApplied.push_back(myState);
    }

    int getNumParameters(bool inPublished) override {
        return int(inPublished ? myPublished.size() : myParams.size());
    }
    const ParamInfo *getParameterInfo(int inIndex, bool inPublished) override {
        if (inPublished)
            return inIndex >= 0 && size_t(inIndex) < myPublished.size()
                       ? &myParams[size_t(myPublished[size_t(inIndex)])]
                       : nullptr;
        return inIndex >= 0 && size_t(inIndex) < myParams.size() ? &myParams[size_t(inIndex)] : nullptr;
    }
    const ParamInfo *findParameter(const char *inModule, const char *inParameter) override {
        for (size_t i = 0; i < myParams.size(); ++i)
            if (myModules[i] == inModule && std::strcmp(myParams[i].shortName, inParameter) == 0)
                return &myParams[i];
        return nullptr;
    }

    std::string myState;
    std::vector<std::string> myLoads;   // every text given to setState
    std::vector<std::string> myApplied; // every snapshot applied

  private:
    AM_FilesystemPtr myFilesystem;
    std::vector<ParamInfo> myParams;
    std::vector<std::string> myModules;
    std::vector<int32_t> myPublished;
    std::string myStateOut;
    std::vector<uint8_t> mySnapshotOut;
};
