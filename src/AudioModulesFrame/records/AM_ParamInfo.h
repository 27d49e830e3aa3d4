#pragma once
// Parameter descriptors: the fixed 104-byte record every parameter of the engine is described by,
// the value types and flag bits, value-name lists and the attribute words scripts read.

#include <cmath>
#include <cstddef>
#include <cstdint>

// Low byte of ParamInfo::type.
enum ParamValueType : uint32_t {
    k_int = 0,     // whole numbers (a list when the module names the values); set as floor(value + 0.5)
    k_float = 1,   // continuous
    k_xy = 2,      // one axis of an XY pad, -100 .. 100; only the parameter manager has them
    k_meter = 3,   // produced by the engine, never set from outside, never stored
    k_complex = 4, // a block of maxValue bytes, stored in the binary section
    k_target = 5,  // a global parameter index, or -1 for none
};

// Second byte of ParamInfo::type for k_complex parameters.
enum ComplexLayout : uint32_t {
    k_layoutPlain = 0,
    k_layoutArray = 1,
    k_layoutCurve = 2,
    k_layoutZones = 3,
    k_layoutWavetable = 4,
    k_layoutRecord = 5,
    k_layoutText = 6,
};

// Bits of ParamInfo::flags.
namespace ParamFlag {
constexpr uint32_t kContinuous = 0x1;
constexpr uint32_t kRamped = 0x2;
constexpr uint32_t kAutomatable = 0x4;
constexpr uint32_t kModTarget = 0x8;
constexpr uint32_t kSourceSelector = 0x10;
constexpr uint32_t kStructural = 0x20;
constexpr uint32_t kModMarks = 0x40;
constexpr uint32_t kNotify = 0x80;
constexpr uint32_t kHidden = 0x100;
constexpr uint32_t kCyclic = 0x200;
constexpr uint32_t kDisplayOnly = 0x400;
constexpr uint32_t kModuleSwitch = 0x800; // the on/off row a circuit adds for a switchable child
constexpr uint32_t kPresetChange = 0x1000;
constexpr uint32_t kQuotedName = 0x4000;
constexpr uint32_t kHostSetting = 0x8000;
constexpr uint32_t kSourceKindMask = 0xF0000; // kind number of a selector's default source
constexpr int kSourceKindShift = 16;
constexpr uint32_t kRestrictedDefault = 0x100000;
constexpr uint32_t kRestricted = 0x400000;
constexpr uint32_t kFirstMarkedDefault = 0x800000;
constexpr uint32_t kTransient = 0x4000000;
constexpr uint32_t kTextData = 0x8000000;
constexpr uint32_t kNoRefresh = 0x10000000;
constexpr uint32_t kNoUndo = 0x20000000;
} // namespace ParamFlag

// One parameter. Modules keep static tables of these; the parameter manager keeps the global table,
// whose position is the global index. Stored and exchanged byte for byte, so the layout is fixed.
struct ParamInfo {
    int32_t id;        // row in a static table; global index in the global table
    char shortName[8]; // key, at most 7 characters; zero-padded in the global table
    char longName[60]; // display name
    uint32_t type;     // low byte ParamValueType, second byte ComplexLayout
    float minValue;
    float maxValue; // for k_complex: byte size of the block
    float defaultValue;
    uint32_t flags;      // ParamFlag bits
    int32_t moduleIndex; // -1 in static tables
    int32_t indexInModule;
    int32_t publishedId; // position among the automatable parameters, or -1; 0 in static tables
};
static_assert(sizeof(ParamInfo) == 104, "ParamInfo is a 104-byte record");
static_assert(offsetof(ParamInfo, type) == 72);
static_assert(offsetof(ParamInfo, publishedId) == 100);

constexpr int kParamKeyLength = 7;
constexpr int kParamLongNameLength = 59;

inline uint32_t paramValueType(const ParamInfo &inInfo) {
    return inInfo.type & 0xFF;
}
inline uint32_t paramComplexLayout(const ParamInfo &inInfo) {
    return (inInfo.type >> 8) & 0xFF;
}
inline bool paramHasFlags(const ParamInfo &inInfo, uint32_t inFlags) {
    return (inInfo.flags & inFlags) != 0;
}

// How k_int and k_target values are set: floor(value + 0.5), so 2.5 -> 3 and -1.5 -> -1.
// The caller keeps NaN away; values beyond the int32 range saturate.
int32_t roundParamInt(float inValue);

// Writes a key so that every byte after its terminator is zero (keys then compare byte for byte);
// longer keys are cut to 7 characters.
void setParamKey(ParamInfo &outInfo, const char *inKey);
// Copies a display name, cut to the field.
void setParamLongName(ParamInfo &outInfo, const char *inName);

// Value names of a list parameter: consecutive 32-byte entries, entry k names minValue + k.
// The modulation-source tables use the same entry size, so a selector's names are those tables.
constexpr int kValueNameSize = 32;
struct ValueNameList {
    char name[kValueNameSize]; // zero-terminated, at most 31 characters
};
static_assert(sizeof(ValueNameList) == kValueNameSize);

// Entry k of a list of inCount entries, or nullptr outside the list.
const char *valueNameAt(const ValueNameList *inFirst, int inCount, int inEntry);
// The name of inValue of a list parameter (entry value - minValue), or nullptr.
const char *valueNameOf(const ParamInfo &inInfo, const ValueNameList *inFirst, int inCount, float inValue);

// Attribute words under which scripts read a parameter's fields ("Param.min", ...).
enum ParamAttribute : int {
    k_attrNone = -1, // not an attribute word
    k_attrValue = 0, // no word: the current value
    k_attrType = 1,
    k_attrId = 2,
    k_attrMin = 3,
    k_attrMax = 4,
    k_attrModuleId = 5,
    k_attrModSource = 6,
};

// The code of an attribute word; nullptr or "" is the value itself, an unknown word (the comparison
// is exact, "Type" is not "type") is k_attrNone.
int parseParamAttribute(const char *inWord);

// The field an attribute reads (k_attrValue excluded: the value is the parameter manager's).
float readParamAttribute(const ParamInfo &inInfo, int inAttribute);

// Whether scripts may set the parameter's value: not meters, blobs, hidden or display-only rows.
bool isParamScriptWritable(const ParamInfo &inInfo);
