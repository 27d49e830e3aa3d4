/*
 * Plays the plug-in's side towards an editor, so that a test can drive the GUI and then look at
 * what it sent. The constructor turns the rows into three parallel arrays (infos, float values,
 * byte blocks) indexed by parameter id, which keep their length from then on. An editor write
 * enters through setParameter, is logged, stored and then reported back through parameterChanged;
 * a simulated engine change is stored and reported the same way but not logged. State, preset,
 * gesture and resize calls touch no parameter: they fill public lists that the test reads, or
 * answer from public texts that it sets beforehand.
 */
#pragma once
// A view interface over a small parameter table of its own: the "PCore" rows the editor follows
// (ModU1/ModU2 as raw masks, LED, PAGE, PagesOn, one meta source with two target slots, MidiC,
// PFile, PFold, PName, SelMod, GFile, GScale), then two ordinary modules "Osc1" and "Env1" with
// rows of every kind. It stores values and logs setParameter and parameterGesture; engine-side
// changes are simulated with engineSet (which calls parameterChanged as the bridge would).

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "gui/AM_View_Interface.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace guirig {

class FakeViewInterface : public AM_View_Interface {
  public:
    struct Row {
        const char *module;
        const char *key;
        const char *name;
        uint32_t type;
        // For a data block row, max is the payload length in bytes, and def plays no part in the
        // block, which starts as zeros.
        float min, max, def;
        uint32_t flags;
    };
    // For a data block, value is just its first four bytes read as a float, so compare blockOf or
    // textOf there.
    struct Call {
        int id;
        float value;
    };
    struct Gesture {
        int id;
        bool begin;
    };

    // defaultRows is static, which lets it run before the object it initialises exists.
    FakeViewInterface() : FakeViewInterface(defaultRows()) {}
    explicit FakeViewInterface(const std::vector<Row> &inRows) {
        std::vector<std::string> modules;
        for (const Row &row : inRows) {
            // Modules are numbered by first appearance, and a module's rows need not be adjacent.
            // The default rows give PCore 0, Osc1 1 and Env1 2.
            int module = -1;
            for (size_t m = 0; m < modules.size(); ++m)
                if (modules[m] == row.module)
                    module = static_cast<int>(m);
            if (module < 0) {
                module = static_cast<int>(modules.size());
                modules.push_back(row.module);
            }
            ParamInfo info{};
            // The id is the row's position, and the accessors use it directly as an index. The
            // pushes into the three arrays must therefore stay together, one each per row.
            info.id = static_cast<int32_t>(myInfos.size());
            setParamKey(info, row.key);
            setParamLongName(info, row.name);
            info.type = row.type;
            info.minValue = row.min;
            info.maxValue = row.max;
            info.defaultValue = row.def;
            info.flags = row.flags;
            info.moduleIndex = module;
            myInfos.push_back(info);
            myValues.push_back(row.def);
            // An empty block marks a parameter whose value is a float, and the accessors test for
            // that. A complex row gets one byte more than max for a closing zero: MidiC with max 8
            // has 9 bytes, PFile with max 256 has 257. Meters get no block whatever their value
            // type.
            myBlocks.emplace_back(row.type == k_meter || paramValueType(info) != k_complex
                                      ? 0
                                      : static_cast<size_t>(row.max) + 1,
                                  '\0');
        }
        // Built in the order of the numbers given out above, so that each info's moduleIndex finds
        // its own entry.
        std::vector<ModuleInfo> table(modules.size());
        for (size_t m = 0; m < modules.size(); ++m) {
            // Copying one byte less than the array holds keeps the last zero of the
            // value-initialised entry, which ends a name that is too long.
            std::strncpy(table[m].shortName, modules[m].c_str(), sizeof table[m].shortName - 1);
            std::strncpy(table[m].longName, modules[m].c_str(), sizeof table[m].longName - 1);
            table[m].moduleIndex = static_cast<int32_t>(m);
            table[m].group = 0xFF;
        }
        setModuleTable(table.data(), static_cast<int>(table.size()));
    }

    // The order fixes the ids: ModU1 is 0, PFile 13 and the first Osc1 row 19, so a row put in the
    // middle shifts the ids after it. Pitch and Vol occur in both Osc1 and Env1, so a key
    // identifies a row only together with its module.
    static std::vector<Row> defaultRows() {
        return {
            {"PCore", "ModU1", "Mod usage1", k_meter, 1, 2, 1, 0},
            {"PCore", "ModU2", "Mod usage2", k_meter, 1, 2, 1, 0},
            {"PCore", "LED", "LED", k_float, 0, 1, 0, 0},
            {"PCore", "PAGE", "Page", k_int, 0, 8, 0, 0},
            {"PCore", "PagesOn", "Pages On", k_int, 0, 1, 1, 0},
            {"PCore", "X_1", "X1", k_xy, -100, 100, 0, 0x7},
            {"PCore", "MT11", "XY1 TargetX1", k_target, -1, 0, -1, 0x10080},
            {"PCore", "ML11", "XY1 Right1", k_float, -100, 100, 50, 0x81},
            {"PCore", "MR11", "XY1 Left1", k_float, -100, 100, -50, 0x81},
            {"PCore", "MT12", "XY1 TargetX2", k_target, -1, 0, -1, 0x10080},
            {"PCore", "ML12", "XY1 Right2", k_float, -100, 100, 50, 0x81},
            {"PCore", "MR12", "XY1 Left2", k_float, -100, 100, -50, 0x81},
            {"PCore", "MidiC", "Midi Command", paramType(k_complex, k_layoutPlain), 0, 8, 0, 0},
            {"PCore", "PFile", "Preset File", paramType(k_complex, k_layoutText), 0, 256, 0, 0x8000000},
            {"PCore", "PFold", "Preset Folder", paramType(k_complex, k_layoutText), 0, 256, 0, 0x8000000},
            {"PCore", "PName", "Patch Named", k_int, 0, 1, 1, 0x100},
            {"PCore", "SelMod", "Selected Module", k_int, 0, 100, 0, 0x400},
            {"PCore", "GFile", "GUI File", paramType(k_complex, k_layoutText), 0, 64, 0, 0x8008000},
            {"PCore", "GScale", "GUI Scale", k_int, -3, 3, 0, 0x8000},
            {"Osc1", "Wave", "Osc1 Wave", k_int, 0, 3, 0, 0x4},
            {"Osc1", "Pitch", "Osc1 Pitch", k_float, -48, 48, 0, 0x4 | 0x8 | 0x1},
            {"Osc1", "Vol", "Osc1 Volume", k_float, 0, 100, 70, 0x4 | 0x8 | 0x1},
            {"Osc1", "Level", "Osc1 Level", k_meter, 0, 1, 0, 0},
            {"Osc1", "Table", "Osc1 Table", 0x104, 0, 64, 0, 0},
            {"Osc1", "Src", "Osc1 Source", k_int, 0, 4, 0, 0x10},
            {"Osc1", "Hidden", "Osc1 Hidden", k_float, 0, 1, 0, 0x100},
            {"Env1", "Pitch", "Env1 Pitch", k_float, -48, 48, 0, 0x4 | 0x8 | 0x1},
            {"Env1", "Vol", "Env1 Volume", k_float, 0, 100, 70, 0x4 | 0x8 | 0x1},
            {"Env1", "Marks", "Env1 Marks", k_int, 0, 1, 0, 0x40},
            {"Env1", "NoUndo", "Env1 No Undo", k_float, 0, 1, 0, 0x20000000},
        };
    }

    int getNumParameters() override { return static_cast<int>(myInfos.size()); }
    const ParamInfo *getParameterInfo(int inIndex) override {
        return (inIndex >= 0 && inIndex < getNumParameters()) ? &myInfos[static_cast<size_t>(inIndex)]
                                                              : nullptr;
    }
    // Data blocks (texts included) keep their bytes; every other kind a float.
    const void *getParameterValue(int inId) override {
        if (inId < 0 || inId >= getNumParameters())
            return nullptr;
        // Both returns point into live storage, so a reader that keeps the pointer sees later
        // changes. It stays valid because neither array grows after construction.
        if (!myBlocks[static_cast<size_t>(inId)].empty())
            return myBlocks[static_cast<size_t>(inId)].data();
        return &myValues[static_cast<size_t>(inId)];
    }
    void setParameter(int inId, const void *inValue) override {
        if (inId < 0 || inId >= getNumParameters() || !inValue)
            return;
        // inValue must hold at least four bytes, as they are read for the log before the kind of
        // row is known.
        float value;
        std::memcpy(&value, inValue, sizeof value);
        // Logged before parameterChanged runs, so writes made from inside that callback come later
        // in the list.
        setCalls.push_back({inId, value});
        std::vector<char> &block = myBlocks[static_cast<size_t>(inId)];
        if (!block.empty()) {
            // Takes max bytes whatever the length of a text, so the caller's buffer must be that
            // large: 256 bytes for PFile. The block's last byte is left alone and stays zero,
            // which lets textOf read up to it. The float of such a row is not updated here.
            std::memcpy(block.data(), inValue, block.size() - 1);
            parameterChanged(inId, block.data());
            return;
        }
        myValues[static_cast<size_t>(inId)] = value;
        parameterChanged(inId, &myValues[static_cast<size_t>(inId)]);
    }
    // The text of a text parameter.
    std::string textOf(const char *inModule, const char *inKey) {
        // An unknown name gives an empty string. A known one must be a row with a block, since the
        // text is read from the block up to its first zero.
        const int id = idOf(inModule, inKey);
        return id < 0 ? std::string() : std::string(myBlocks[static_cast<size_t>(id)].data());
    }
    // The bytes of a data block.
    const std::vector<char> &blockOf(int inId) const { return myBlocks[static_cast<size_t>(inId)]; }
    void getPluginInfo(AM_PluginInfo *outInfo) override {
        *outInfo = AM_PluginInfo{};
        std::strcpy(outInfo->maker, "t-ka");
        std::strcpy(outInfo->componentName, "Kestrel2");
        std::strcpy(outInfo->productName, "Kestrel2");
    }
    // Gestures and values go to separate lists, so the order of a gesture relative to a
    // setParameter call is not recorded.
    void parameterGesture(int inId, bool inBegin) override { gestures.push_back({inId, inBegin}); }
    void resizeWindow(int inWidth, int inHeight) override { resizes.push_back({inWidth, inHeight}); }

    // An engine-side change, delivered on the editor thread as the bridge does.
    void engineSet(int inId, float inValue) {
        // There is no range check here, so the id must be valid, and the -1 of idOf must not be
        // passed on. setCalls stays untouched, which lets a test tell the editor's own writes from
        // engine changes.
        myValues[static_cast<size_t>(inId)] = inValue;
        parameterChanged(inId, &myValues[static_cast<size_t>(inId)]);
    }
    // Writes a raw 32-bit word (the ModU masks).
    void engineSetBits(int inId, uint32_t inBits) {
        // The bits are copied, not converted, because a float has just 24 bits of precision: the
        // mask 0x01000001 would come back as 0x01000000. The receiver has to copy the word out the
        // same way.
        std::memcpy(&myValues[static_cast<size_t>(inId)], &inBits, sizeof inBits);
        parameterChanged(inId, &myValues[static_cast<size_t>(inId)]);
    }
    int idOf(const char *inModule, const char *inKey) {
        const ParamInfo *info = findParameter(inModule, inKey);
        return info ? info->id : -1;
    }
    float valueOf(int inId) const { return myValues[static_cast<size_t>(inId)]; }

    // The editor back end's state side, answered by the rig: getStateInfo hands out stateText
    // (none when empty), createFxpData fxpData; setStateInfo and nativePresetChanged are recorded.
    void nativePresetChanged(const char *inName) override { presetNames.push_back(inName ? inName : ""); }
    void *createFxpData(const char *inFile, int *outLength) override { return copyOut(fxpData, outLength); }
    char *getStateInfo(const char *inModuleName, int *outLength) override {
        stateRequests.push_back(inModuleName ? inModuleName : "");
        return copyOut(stateText, outLength);
    }
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override {
        // The length decides what is copied, so zero bytes inside the data survive. A null module
        // name is recorded as an empty string, like a name that is empty.
        loads.push_back(
            {std::string(inData, static_cast<size_t>(inLength)), inModuleName ? inModuleName : ""});
    }
    struct Load {
        std::string data, module;
    };
    std::string stateText;
    std::string fxpData;
    std::vector<std::string> stateRequests;
    std::vector<Load> loads;
    std::vector<std::string> presetNames;
    void *getWindowHandle() override { return nullptr; }

    std::vector<Call> setCalls;
    std::vector<Gesture> gestures;
    struct Size {
        int width, height;
    };
    std::vector<Size> resizes;

  private:
    std::vector<ParamInfo> myInfos;
    std::vector<float> myValues;
    std::vector<std::vector<char>> myBlocks;

    // The caller owns the result, which comes from malloc and so has to be released with free. The
    // reported length leaves out the closing zero, and an empty text sets it to 0 before null is
    // returned.
    static char *copyOut(const std::string &inText, int *outLength) {
        if (outLength)
            *outLength = static_cast<int>(inText.size());
        if (inText.empty())
            return nullptr;
        auto *copy = static_cast<char *>(std::malloc(inText.size() + 1));
        std::memcpy(copy, inText.c_str(), inText.size() + 1);
        return copy;
    }
};

} // namespace guirig
