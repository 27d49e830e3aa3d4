// Preferences of the editor (shared by the plug-in's editors, or this editor's own), the author of
// saved presets, V_PROPERTY lines, the UI-preferences file and the default GUI of a module.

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
#include <vector>

namespace {

// Preferences sit in two linked lists, one on the plug-in's instance record and one owned by this
// editor; the scope given when an entry is made picks the list, and lookups go through the
// record's list first. Saving writes the author and the record's list as script lines, and loading
// hands those lines to the script parser, whose properties arrive in setVProperty. Defaults stored
// by the typed getters go to the editor's own list, which is not written to the file. The last
// part lays out controls in rows for the parameters of one module.
constexpr int kAuthorSize = 127; // 126 characters
// One buffer at file scope, so the editors in the process share the author and the text outlives
// each of them.
char theAuthor[kAuthorSize] = {};
bool theAuthorSet = false;

constexpr int kPreferenceValueSize = 255; // 254 characters of a Preference line's value

// A part of a Preference line: safe for the script format, with ":" written as "\:".
std::string escapedPart(const char *inText) {
    std::string part;
    for (const char c : scriptSafeText(inText)) {
        // The backslash lets splitPreference tell this colon from a separator: a key "a:b" is
        // written as "a\:b" and comes back as one part.
        if (c == ':')
            part += '\\';
        part += c;
    }
    return part;
}

// Splits at every ":" that is not the first character and not after a backslash; "\:" in a part
// becomes ":".
std::vector<std::string> splitPreference(const char *inValue) {
    char value[kPreferenceValueSize];
    AM_STD::copyCut(value, sizeof value, inValue);
    // Starting with one empty part keeps parts.back() valid from the first character. "A:B:C"
    // gives three parts, "A::C" gives three with an empty middle one, and an empty value gives a
    // single empty part.
    std::vector<std::string> parts(1);
    for (int i = 0; value[i]; ++i) {
        if (value[i] == ':' && i > 0 && value[i - 1] != '\\') {
            parts.emplace_back();
            continue;
        }
        parts.back() += value[i];
    }
    // After the erase the colon stands at the found position, so the search goes on one place
    // further.
    for (std::string &part : parts)
        for (size_t at = part.find("\\:"); at != std::string::npos; at = part.find("\\:", at + 1))
            part.erase(at, 1);
    return parts;
}

} // namespace

void deletePreferences(AM_Preference *inFirst) {
    while (inFirst) {
        // The link is read before the node is deleted, since it is gone with the node. A null list
        // does nothing.
        AM_Preference *next = inFirst->next;
        delete inFirst;
        inFirst = next;
    }
}

// ---- The store -----------------------------------------------------------------------------------

void AM_ViewMan::setPreference(const char *inSection, const char *inKey, const char *inValue, int32_t inId,
                               int32_t inScope) {
    if (!inSection || !inKey)
        return;
    // Both lists are searched before anything is created. An entry that is found changes only its
    // value: inScope is ignored then, and the entry stays in the list where it was made.
    for (AM_Preference *list :
         {getInstanceRecord() ? getInstanceRecord()->preferences : nullptr, myOwnPreferences})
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
    // Scopes 0 and 1 put the new entry at the head of the record's list, other scopes at the head
    // of the editor's own. Without a record there is no owner for a shared entry, so it is deleted
    // again and the setting is dropped.
    if (inScope == 0 || inScope == 1) {
        AM_ViewInstanceRecord *record = getInstanceRecord();
        if (!record) {
            AM_STD::debugLog("no Inst rec to add prefs into");
            delete made;
            return;
        }
        made->next = record->preferences;
        record->preferences = made;
    } else {
        made->next = myOwnPreferences;
        myOwnPreferences = made;
    }
}

// The result points into the stored entry, so it shows later updates made by setPreference and
// must not be kept longer than the entry. The record's list comes first, so a shared value wins
// over the editor's own under the same section, key and id.
const char *AM_ViewMan::getPreference(const char *inSection, const char *inKey, int32_t inId) {
    AM_ViewInstanceRecord *record = getInstanceRecord();
    if (!record) {
        AM_STD::debugLog("no Inst rec to provide for prefs");
        return nullptr;
    }
    if (!inSection || !inKey)
        return nullptr;
    for (AM_Preference *list : {record->preferences, myOwnPreferences})
        for (AM_Preference *found = list; found; found = found->next)
            if (found->id == inId && std::strcmp(found->section, inSection) == 0 &&
                std::strcmp(found->key, inKey) == 0)
                return found->value;
    return nullptr;
}

// A missing preference is created with the default, under scope 2 and so in the editor's own list.
// A stored text that does not start with a number gives 0, not inDefault.
int AM_ViewMan::getPreferenceInt(const char *inSection, const char *inKey, int32_t inId, int inDefault) {
    if (const char *found = getPreference(inSection, inKey, inId)) {
        int value = 0;
        AM_STD::SScanf(found, "%d", &value);
        return value;
    }
    char text[AM_Preference::kTextSize];
    AM_STD::sprintv(text, "%d", inDefault);
    setPreference(inSection, inKey, text, inId, 2);
    return inDefault;
}

// Works like the integer getter, but "%f" keeps six decimals: a default of 0.1234567 is returned
// unchanged the first time, then read back from the stored text as 0.123457.
float AM_ViewMan::getPreferenceFloat(const char *inSection, const char *inKey, int32_t inId,
                                     float inDefault) {
    if (const char *found = getPreference(inSection, inKey, inId)) {
        float value = 0.0f;
        AM_STD::SScanf(found, "%f", &value);
        return value;
    }
    char text[AM_Preference::kTextSize];
    AM_STD::sprintv(text, "%f", inDefault);
    setPreference(inSection, inKey, text, inId, 2);
    return inDefault;
}

// The pointer has two possible owners: a stored entry when the preference exists, or the caller's
// own inDefault on the call that creates it.
const char *AM_ViewMan::getPreferenceString(const char *inSection, const char *inKey, int32_t inId,
                                            const char *inDefault) {
    if (const char *found = getPreference(inSection, inKey, inId))
        return found;
    setPreference(inSection, inKey, inDefault, inId, 2);
    return inDefault;
}

// Scope 1 puts a new entry in the record's list, so it is shared between the plug-in's editors and
// written by saveUIPrefs.
void AM_ViewMan::setKeyControl(bool inOn) {
    setPreference("AllViews", "KeyControl", inOn ? "YES" : "NO", 0, 1);
}

// ---- The author and V_PROPERTY -------------------------------------------------------------------

const char *AM_ViewMan::getAuthor() {
    return theAuthor;
}

void AM_ViewMan::setAuthor(const char *inText) {
    AM_STD::copyCut(theAuthor, kAuthorSize, inText);
    makeScriptSafe(theAuthor, kAuthorSize); // it is written into the preferences file
    theAuthorSet = true;
}

// Takes the properties by name and ignores names it does not know. inId matters for "Preference"
// alone, where it becomes part of the entry's identity.
void AM_ViewMan::setVProperty(const char *inName, int32_t inId, const char *inValue) {
    if (!inName)
        return;
    const char *value = inValue ? inValue : "";
    if (std::strcmp(inName, "ObjectInstance") == 0) {
        int counter = 0;
        // The counter starts at 0, so a value without a number resets myObjectCounter to 0.
        AM_STD::SScanf(value, "%d", &counter);
        myObjectCounter = counter;
    } else if (std::strcmp(inName, "Author") == 0) {
        setAuthor(value);
    } else if (std::strcmp(inName, "Preference") == 0) {
        const std::vector<std::string> parts = splitPreference(value);
        // Exactly section, key and value are accepted, as in "AllViews:KeyControl:YES". One more
        // colon without a backslash gives four parts, and the whole line is dropped.
        if (parts.size() != 3) {
            AM_STD::debugLog("Detected strange number of strings for prefs property '%s'", value);
            return;
        }
        AM_STD::debugLog("Preference: '%s' '%s' '%s'", parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
        setPreference(parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), inId, 0);
    }
}

// ---- The UI-preferences file ---------------------------------------------------------------------

bool AM_ViewMan::getUIPrefsPath(std::string &outPath) {
    // An empty maker is replaced here, since the name goes into both the folder and the file name.
    const char *makerName = myPluginInfo.maker[0] ? myPluginInfo.maker : "t-ka";
    const AM_String maker(makerName), product(myPluginInfo.productName);
    AM_Directory support;
    if (support.setToUserFolder(8, 0, &maker, &product) != 0)
        return false;
    char name[128];
    AM_STD::sprintv(name, "com.%s.%s.UIprefs.txt", makerName, myPluginInfo.productName);
    const AM_String &folder = support.path();
    // Room for three bytes a character and the terminator, so a folder of 20 characters gets 61
    // bytes. The resize after the copy cuts the unused zeros, which would otherwise stand between
    // folder and file name.
    std::string text(static_cast<size_t>(folder.length()) * 3 + 1, '\0');
    folder.copyToBuffer(text.data(), static_cast<int>(text.size()) - 1);
    text.resize(std::strlen(text.c_str()));
    outPath = text + name;
    return true;
}

void AM_ViewMan::saveUIPrefs() {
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
    // The scope is not written: on loading, setVProperty creates entries with scope 0, which leads
    // to the record's list again.
    for (const AM_Preference *p = record ? record->preferences : nullptr; p; p = p->next)
        text += "V_PROPERTY name='Preference' id='" + std::to_string(p->id) + "' value='" +
                escapedPart(p->section) + ":" + escapedPart(p->key) + ":" + escapedPart(p->value) + "'\n";
    if (!AM_SettingsFile::writeWholeNative(AM_String(path.c_str()), text))
        AM_STD::debugLog("Can't store UI Preferences");
}

void AM_ViewMan::loadDefaults() {
    std::string path;
    if (!getUIPrefsPath(path))
        return;
    AM_File file{AM_String(path.c_str())};
    if (AM_Platform::pathKind(AM_Platform::toNativePath(file.path().chars()).c_str()) !=
        AM_Platform::kPathFile)
        return; // no file yet is no error
    AM_STD::debugLog("DEFAULT FILE %d %X", file.hasDateError() ? 1 : 0, file.getDate());
    // Once the open has succeeded, the early returns below close the file before they leave.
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
        // A short read leaves zeros at the end of the buffer; cutting to the count read keeps them
        // from the parser.
        text.resize(count);
    }
    file.close();
    // Line by line, each at most 255 characters.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        // Characters past the 255th are dropped, not passed on as another line, because start
        // moves behind the whole line. In "ab\r\ncd" the pieces start at 0, 3 and 4, and the one
        // between "\r" and "\n" is empty and skipped.
        const std::string line = text.substr(start, std::min<size_t>(end - start, 255));
        if (!line.empty())
            parseScript(line.c_str(), line.size(), 0);
        start = end + 1;
    }
}

// ---- The default GUI of a module -----------------------------------------------------------------

void AM_ViewMan::buildDefaultGUI(AM_ViewControl *inPane, int32_t inModuleIndex) {
    // Starts 12 units below the top of the pane; neither the made controls nor the height reached
    // are handed back.
    layoutModuleControls(inPane, inModuleIndex, 12.0f, nullptr);
}

// Fills rows from left to right and returns the bottom of the last row, so a caller can place
// something below it. If no control is made, the result is inTop. Controls are also appended to
// outMade when it is given.
float AM_ViewMan::layoutModuleControls(AM_ViewControl *inPane, int32_t inModuleIndex, float inTop,
                                       std::vector<AM_ViewControl *> *outMade) {
    if (!inPane || !myViewInterface)
        return inTop;
    float x = 12.0f, y = inTop, rowHeight = 0.0f;
    const float paneWidth = inPane->getBounds().w;
    // Remembers the latest control of both types: the first comes from the type's factory, and
    // later ones are clones of the one before.
    struct Made {
        const char *type;
        AM_ViewControl *last;
    } made[2] = {{"Display", nullptr}, {"Knob", nullptr}};
    const int count = myViewInterface->getNumParameters();
    for (int i = 0; i < count; ++i) {
        AM_STD::debugLog("ParamID %d", i);
        const ParamInfo *info = myViewInterface->getParameterInfo(i);
        if (!info || (info->flags & 0x100) || info->moduleIndex != inModuleIndex)
            continue;
        // One byte longer than the field, so a short name that fills the field still gets its
        // terminator.
        char key[sizeof info->shortName + 1];
        AM_STD::copyCut(key, sizeof key, info->shortName);
        AM_STD::debugLog("Parameter %s", key);
        const uint32_t kind = paramValueType(*info);
        if (kind > 2)
            continue;
        // Value type 0 gets a "Display", types 1 and 2 get a "Knob"; higher types were skipped
        // above.
        Made &slot = made[kind == 0 ? 0 : 1];
        const AM_ControlTypeInfo *type = getControlTypes();
        for (; type && std::strncmp(type->name, slot.type, sizeof type->name) != 0; type = type->next) {
        }
        if (!type || !type->factory)
            continue;
        const float w = type->defaultWidth, h = type->defaultHeight;
        // With a pane 200 wide and controls 60 wide, x runs 12, 84, 156; the third would end at
        // 216, past the limit of 188, so it starts a new row at 12.
        if (x + w > paneWidth - 12.0f) {
            x = 12.0f;
            y += rowHeight + 24.0f; // the largest height so far, as the rule has it
        }
        AM_ViewControl *control = nullptr;
        if (!slot.last) {
            const AM_Rect bounds{x, y, w, h};
            control = type->factory(this, &bounds);
            if (!control)
                continue;
            inPane->addChildControl(control, -1, true);
            if (type->labelOptions & 0x3F00)
                control->addLabel(type->labelOptions & 0x3F00);
        } else {
            control = slot.last->clone(false, inPane, 0, 0);
            if (!control)
                continue;
            // The clone is moved by the difference between its position and the wanted one: from x
            // 12 to x 84 it moves by 72.
            control->moveBy(x - control->getRelativeX(), y - control->getRelativeY(), false, false);
        }
        slot.last = control;
        control->setPortParameter(0, info);
        control->setEditMode(true);
        control->setVisible(true, -1, false);
        if (outMade)
            outMade->push_back(control);
        x += w + 12.0f;
        rowHeight = std::max(rowHeight, h);
    }
    return y + rowHeight;
}
