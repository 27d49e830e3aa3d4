#pragma once
// The editor's preferences: those shared by the plug-in's editors (kept in the plug-in's instance
// record and saved in the UI-preferences file) and this editor's own (DEFAULT lines, written back
// into the script); the author of saved presets and V_PROPERTY lines. Editor thread only.

#include "gui/AM_GuiPart.h"

#include <cstdint>
#include <string>

class AM_ViewMan;
struct AM_Preference;

// One record per plug-in name, shared by every editor of that plug-in in the process.
struct AM_ViewInstanceRecord {
    char name[32];
    int32_t liveCount;
    AM_Preference *preferences;
    AM_ViewInstanceRecord *next;
};

class AM_EditorPreferences : AM_PartOf<AM_ViewMan> {
  public:
    using AM_PartOf<AM_ViewMan>::AM_PartOf;
    ~AM_EditorPreferences();

    // Scope 0 and 1: shared by the plug-in's editors and saved in the UI-preferences file; any
    // other: this editor's own.
    void set(const char *inSection, const char *inKey, const char *inValue, int32_t inId, int32_t inScope);
    const char *get(const char *inSection, const char *inKey, int32_t inId);
    // A preference not set yet is set to the default, as this editor's own.
    int getInt(const char *inSection, const char *inKey, int32_t inId, int inDefault);
    float getFloat(const char *inSection, const char *inKey, int32_t inId, float inDefault);
    const char *getString(const char *inSection, const char *inKey, int32_t inId, const char *inDefault);
    void setKeyControl(bool inOn);
    AM_Preference *getOwn() const { return myOwn; }
    void dropOwn();
    static const char *getAuthor();
    static void setAuthor(const char *inText);
    void setVProperty(const char *inName, int32_t inId, const char *inValue);

    // The record of the plug-in the editor belongs to (made on first use).
    AM_ViewInstanceRecord *getInstanceRecord();
    // The editor's set-up raises its record's live count once; only then does closing lower it,
    // and the last editor of the plug-in closing writes the UI-preferences file.
    void raiseLiveCount();
    bool hasRaisedLiveCount() const { return myRaisedLiveCount; }
    void lowerLiveCount();
    // Reads the UI-preferences file (nothing when it does not exist).
    void load();
    // Writes the UI-preferences file.
    void save();
    // The UI-preferences file's path in the support folder; false when the folder can't be had.
    bool getUIPrefsPath(std::string &outPath);

  private:
    AM_Preference *myOwn = nullptr;
    bool myRaisedLiveCount = false;
};
