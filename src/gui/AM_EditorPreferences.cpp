// Preferences of the editor (shared by the plug-in's editors, or this editor's own), the author of
// saved presets, V_PROPERTY lines, the UI-preferences file and the default GUI of a module.

#include "gui/AM_EditorPreferences.h"
#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_SettingsFile.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_Preference.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "platform/NativeFiles.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int kAuthorSize = 127; // 126 characters
char theAuthor[kAuthorSize] = {};
bool theAuthorSet = false;

constexpr int kPreferenceValueSize = 255; // 254 characters of a Preference line's value

// The stored number ("%d" or "%f"), or the default, which is then set as the editor's own.
template <class Number>
Number numberOrDefault(AM_EditorPreferences &ioPreferences, const char *inSection, const char *inKey,
                       int32_t inId, Number inDefault) {
    // Chosen at compile time, so the scan and print formats match the type of the variable they
    // work on.
    constexpr bool kWhole = std::is_same_v<Number, int>;
    if (const char *found = ioPreferences.get(inSection, inKey, inId)) {
        // Starts at 0, so a stored text that holds no number gives 0; the default serves only when
        // nothing is stored.
        Number value = 0;
        if constexpr (kWhole)
            AM_STD::SScanf(found, "%d", &value);
        else
            AM_STD::SScanf(found, "%f", &value);
        return value;
    }
    char text[AM_Preference::kTextSize];
    if constexpr (kWhole)
        AM_STD::sprintv(text, "%d", inDefault);
    else
        AM_STD::sprintv(text, "%f", inDefault);
    // Scope 2 puts a new entry into this editor's own list, which save() does not write.
    ioPreferences.set(inSection, inKey, text, inId, 2);
    return inDefault;
}

// A part of a Preference line: safe for the script format, with ":" written as "\:".
std::string escapedPart(const char *inText) {
    // "a:b" becomes "a\:b", so splitPreference does not take the colon for a separator when the
    // file is read back.
    std::string part;
    for (const char c : scriptSafeText(inText)) {
        if (c == ':')
            part += '\\';
        part += c;
    }
    return part;
}

// Splits at every ":" that is not the first character and not after a backslash; "\:" in a part
// becomes ":".
std::vector<std::string> splitPreference(const char *inValue) {
    // The example "Back\:Top:Size:12" gives the parts "Back:Top", "Size" and "12".
    char value[kPreferenceValueSize];
    AM_STD::copyCut(value, sizeof value, inValue);
    // Begins with one empty part, so back() is valid from the first character on and an empty
    // value gives one part.
    std::vector<std::string> parts(1);
    for (int i = 0; value[i]; ++i) {
        // Testing i > 0 first also keeps value[i - 1] inside the buffer.
        if (value[i] == ':' && i > 0 && value[i - 1] != '\\') {
            parts.emplace_back();
            continue;
        }
        parts.back() += value[i];
    }
    // Escapes are removed only after the split, since the split needs them. Erasing the backslash
    // moves the colon to position at, so the search goes on one past it.
    for (std::string &part : parts)
        for (size_t at = part.find("\\:"); at != std::string::npos; at = part.find("\\:", at + 1))
            part.erase(at, 1);
    return parts;
}

AM_ViewInstanceRecord *gInstanceRecords = nullptr; // never freed: editors come and go

} // namespace

void deletePreferences(AM_Preference *inFirst) {
    while (inFirst) {
        // Read before the delete, as the node is gone afterwards.
        AM_Preference *next = inFirst->next;
        delete inFirst;
        inFirst = next;
    }
}

// Frees this editor's own list only; the shared preferences belong to the instance record and
// outlive the editor.
AM_EditorPreferences::~AM_EditorPreferences() {
    dropOwn();
}

void AM_EditorPreferences::dropOwn() {
    deletePreferences(myOwn);
    // An empty list makes a second call, or the destructor after an earlier dropOwn, do nothing.
    myOwn = nullptr;
}

void AM_EditorPreferences::lowerLiveCount() {
    if (!myRaisedLiveCount)
        return;
    // Cleared before the count goes down, so closing twice lowers it once. With two editors open,
    // the first to close takes the count from 2 to 1 and logs it, the second reaches 0 and saves.
    myRaisedLiveCount = false;
    AM_ViewInstanceRecord *record = getInstanceRecord();
    if (!record) {
        AM_STD::debugLog("NO RECORD");
    } else if (--record->liveCount == 0) {
        save();
    } else {
        AM_STD::debugLog("Records Still existing: %d", record->liveCount);
    }
}

AM_ViewInstanceRecord *AM_EditorPreferences::getInstanceRecord() {
    // A reference to the whole array, so that sizeof below gives its full size and not that of a
    // pointer.
    const char(&productName)[sizeof AM_PluginInfo::productName] = myOwner.getPluginInfo().productName;
    // Points at the link itself, not at a record: when the search ends, it is the null link at the
    // end of the list, and the new record is hung there without a special case for an empty list.
    AM_ViewInstanceRecord **link = &gInstanceRecords;
    for (; *link; link = &(*link)->next)
        if (std::strncmp((*link)->name, productName, sizeof productName) == 0)
            return *link;
    // The braces zero the record: no live editors, no preferences and no successor.
    auto *record = new AM_ViewInstanceRecord{};
    AM_STD::copyCut(record->name, sizeof record->name, productName);
    *link = record;
    return record;
}

void AM_EditorPreferences::raiseLiveCount() {
    // One editor counts once, however often its set-up runs.
    if (myRaisedLiveCount)
        return;
    if (AM_ViewInstanceRecord *record = getInstanceRecord()) {
        ++record->liveCount;
        myRaisedLiveCount = true;
    }
}

// ---- The store -----------------------------------------------------------------------------------

void AM_EditorPreferences::set(const char *inSection, const char *inKey, const char *inValue, int32_t inId,
                               int32_t inScope) {
    if (!inSection || !inKey)
        return;
    // An entry with the same section, key and id is updated where it stands, shared list first.
    // The scope given then has no effect: a shared entry stays shared even when it is set with
    // scope 2.
    for (AM_Preference *list : {getInstanceRecord() ? getInstanceRecord()->preferences : nullptr, myOwn})
        for (AM_Preference *found = list; found; found = found->next)
            if (found->id == inId && std::strcmp(found->section, inSection) == 0 &&
                std::strcmp(found->key, inKey) == 0) {
                AM_STD::debugLog("Preference exists, updating from %s to %s", found->value,
                                 inValue ? inValue : "");
                AM_STD::copyCut(found->value, AM_Preference::kTextSize, inValue);
                return;
            }
    auto *made = new AM_Preference{};
    AM_STD::copyCut(made->section, AM_Preference::kTextSize, inSection);
    AM_STD::copyCut(made->key, AM_Preference::kTextSize, inKey);
    AM_STD::copyCut(made->value, AM_Preference::kTextSize, inValue);
    made->id = inId;
    made->scope = inScope;
    if (inScope == 0 || inScope == 1) {
        AM_ViewInstanceRecord *record = getInstanceRecord();
        if (!record) {
            AM_STD::debugLog("no Inst rec to add prefs into");
            // Not in a list yet, so nothing else would free it.
            delete made;
            return;
        }
        // New entries go to the front of their list, so save() writes the newest one first.
        made->next = record->preferences;
        record->preferences = made;
    } else {
        made->next = myOwn;
        myOwn = made;
    }
}

const char *AM_EditorPreferences::get(const char *inSection, const char *inKey, int32_t inId) {
    AM_ViewInstanceRecord *record = getInstanceRecord();
    if (!record) {
        AM_STD::debugLog("no Inst rec to provide for prefs");
        return nullptr;
    }
    if (!inSection || !inKey)
        return nullptr;
    // The shared entry wins over the editor's own. Both can exist, because another editor's set()
    // searches the shared list and its own list but not this one. The returned pointer leads into
    // the entry, so a later set() changes the text behind it, and deleting the entry ends it.
    for (AM_Preference *list : {record->preferences, myOwn})
        for (AM_Preference *found = list; found; found = found->next)
            if (found->id == inId && std::strcmp(found->section, inSection) == 0 &&
                std::strcmp(found->key, inKey) == 0)
                return found->value;
    return nullptr;
}

int AM_EditorPreferences::getInt(const char *inSection, const char *inKey, int32_t inId, int inDefault) {
    return numberOrDefault(*this, inSection, inKey, inId, inDefault);
}

float AM_EditorPreferences::getFloat(const char *inSection, const char *inKey, int32_t inId,
                                     float inDefault) {
    return numberOrDefault(*this, inSection, inKey, inId, inDefault);
}

const char *AM_EditorPreferences::getString(const char *inSection, const char *inKey, int32_t inId,
                                            const char *inDefault) {
    // A stored preference comes back as the entry's own text, whereas the default comes back as
    // the caller's pointer and not as the copy that was stored.
    if (const char *found = get(inSection, inKey, inId))
        return found;
    set(inSection, inKey, inDefault, inId, 2);
    return inDefault;
}

// Scope 1 makes a new entry shared by the plug-in's editors and saved with them.
void AM_EditorPreferences::setKeyControl(bool inOn) {
    set("AllViews", "KeyControl", inOn ? "YES" : "NO", 0, 1);
}

// ---- The author and V_PROPERTY -------------------------------------------------------------------

const char *AM_EditorPreferences::getAuthor() {
    return theAuthor;
}

// The author is one text for the whole process, so a change made through one editor shows in the
// others and in what each of them saves.
void AM_EditorPreferences::setAuthor(const char *inText) {
    AM_STD::copyCut(theAuthor, kAuthorSize, inText);
    makeScriptSafe(theAuthor, kAuthorSize); // it is written into the preferences file
    theAuthorSet = true;
}

void AM_EditorPreferences::setVProperty(const char *inName, int32_t inId, const char *inValue) {
    if (!inName)
        return;
    const char *value = inValue ? inValue : "";
    if (std::strcmp(inName, "ObjectInstance") == 0) {
        // Stays 0 for a text without a number, which sets the object counter to 0.
        int counter = 0;
        AM_STD::SScanf(value, "%d", &counter);
        myOwner.getNames().setObjectCounter(counter);
    } else if (std::strcmp(inName, "Author") == 0) {
        setAuthor(value);
    } else if (std::strcmp(inName, "Preference") == 0) {
        const std::vector<std::string> parts = splitPreference(value);
        // Section, key and value have to be there, no more and no less: "A:B:C:D" has four parts
        // and is refused, while "A:B:C\:D" has three and stores "C:D".
        if (parts.size() != 3) {
            AM_STD::debugLog("Detected strange number of strings for prefs property '%s'", value);
            return;
        }
        AM_STD::debugLog("Preference: '%s' '%s' '%s'", parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
        set(parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), inId, 0);
    }
}

// ---- The UI-preferences file ---------------------------------------------------------------------

bool AM_EditorPreferences::getUIPrefsPath(std::string &outPath) {
    // An empty maker name gets a fixed one, as both the support folder and the file name are built
    // from it.
    const char *makerName = myOwner.getPluginInfo().maker[0] ? myOwner.getPluginInfo().maker : "t-ka";
    const AM_String maker(makerName), product(myOwner.getPluginInfo().productName);
    AM_Directory support;
    if (support.setToUserFolder(8, 0, &maker, &product) != 0)
        return false;
    char name[128];
    AM_STD::sprintv(name, "com.%s.%s.UIprefs.txt", makerName, myOwner.getPluginInfo().productName);
    const AM_String &folder = support.path();
    // Room for three bytes per character and the terminator: a folder of 20 characters gets 61
    // bytes.
    std::string text(static_cast<size_t>(folder.length()) * 3 + 1, '\0');
    folder.copyToBuffer(text.data(), static_cast<int>(text.size()) - 1);
    // Cuts off the unused zeros, which would otherwise stand between the folder and the file name.
    text.resize(std::strlen(text.c_str()));
    outPath = text + name;
    return true;
}

void AM_EditorPreferences::save() {
    std::string path;
    if (!getUIPrefsPath(path)) {
        AM_STD::debugLog("Can't store UI Preferences");
        return;
    }
    // Each preference with its own id, so a setting is found under the same id however often
    // the editors close and open.
    std::string text = "V_PROPERTY name='Author' id='0' value='" + scriptSafeText(theAuthor) + "'\n";
    AM_ViewInstanceRecord *record = getInstanceRecord();
    if (!record)
        AM_STD::debugLog("no Inst rec to provide for prefs");
    // Only the shared list is written. A key control setting with id 0 goes out as
    // value='AllViews:KeyControl:YES', the form that setVProperty takes apart again.
    for (const AM_Preference *p = record ? record->preferences : nullptr; p; p = p->next)
        text += "V_PROPERTY name='Preference' id='" + std::to_string(p->id) + "' value='" +
                escapedPart(p->section) + ":" + escapedPart(p->key) + ":" + escapedPart(p->value) + "'\n";
    if (!AM_SettingsFile::writeWholeNative(AM_String(path.c_str()), text))
        AM_STD::debugLog("Can't store UI Preferences");
}

void AM_EditorPreferences::load() {
    std::string path;
    if (!getUIPrefsPath(path))
        return;
    AM_File file{AM_String(path.c_str())};
    if (AM_Platform::pathKind(AM_Platform::toNativePath(file.path().chars()).c_str()) !=
        AM_Platform::kPathFile)
        return; // no file yet is no error
    AM_STD::debugLog("DEFAULT FILE %d %X", file.hasDateError() ? 1 : 0, file.getDate());
    // From a successful open on, each way out has to close the file, the early returns included.
    AM_FileErr err = file.open(0);
    if (err != 0) {
        AM_STD::debugLog("Can't open UIprefsFile for reading: %d", err);
        return;
    }
    int64_t size = 0;
    if ((err = file.size(size)) != 0) {
        AM_STD::debugLog("Can't get size of UIprefsFile: %d", err);
        file.close();
        return;
    }
    std::string text;
    if (size > 0) {
        text.assign(static_cast<size_t>(size), '\0');
        uint32_t count = 0;
        err = file.readBytes(text.data(), static_cast<uint32_t>(size), count);
        if (err != 0) {
            AM_STD::debugLog("Can't read bytes of UIprefsFile: %d", err);
            file.close();
            return;
        }
        // Keeps only the bytes that were really read, so no zeros are left at the end to be
        // parsed.
        text.resize(count);
    }
    file.close();
    // Line by line, each at most 255 characters.
    size_t start = 0;
    while (start < text.size()) {
        // Either line-end character ends a line. After "\r\n" the search meets an empty line
        // between the two, which is skipped below; a last line without an end runs to the end of
        // the text.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, std::min<size_t>(end - start, 255));
        if (!line.empty())
            myOwner.getScripts().parseScript(line.c_str(), line.size(), 0);
        // Moves past the whole line, so what exceeds 255 characters is dropped and not read as a
        // line of its own.
        start = end + 1;
    }
}
