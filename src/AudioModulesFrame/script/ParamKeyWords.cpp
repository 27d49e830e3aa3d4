/*
 * Connects script names to the engine's modules and parameters. A path is split into mySegments,
 * its first segment is turned into module indices, and the rest selects an attribute, a parameter
 * family or a method. Look-ups by findProperty and findMethod build accessor objects that the
 * keyword manager owns and that work out their target again on each access from the current
 * subscripts. readProperty, writeProperty and callMethod instead act at once on a path. Both
 * routes share mySegments, so a new look-up overwrites the segments of the one before.
 */
#include "AudioModulesFrame/script/ParamKeyWords.h"
#include "AudioModulesFrame/modules/AM_DataGeneration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"

namespace {

constexpr int kMaxFamily = 256;
constexpr float kScriptRate = 44100.0f;

// Casting a float outside the int32 range is undefined in C++, so the value is clamped first. The
// upper bound is the largest float below 2^31, since 2147483647 itself would round up to
// 2147483648 and overflow. So 3e9 gives 2147483520, -2.7 gives -2, and NaN, which clamping would
// let through, gives 0.
int32_t truncated(float x) {
    if (std::isnan(x))
        return 0;
    return static_cast<int32_t>(std::clamp(x, -2147483648.0f, 2147483520.0f));
}

// A trailing '@' marks a segment that takes a subscript, as in "Module@". An empty segment has
// none, and the length test keeps the index from going below zero.
bool endsWithArray(const char *inSegment) {
    const size_t n = std::strlen(inSegment);
    return n > 0 && inSegment[n - 1] == '@';
}

// The segment without its trailing "@".
void baseName(char (&outName)[32], const char *inSegment) {
    std::snprintf(outName, sizeof outName, "%s", inSegment);
    const size_t n = std::strlen(outName);
    if (n > 0 && outName[n - 1] == '@')
        outName[n - 1] = 0;
}

// Attributes that a script reads as integers. The accessors set valueType to 1 for these.
bool isAttributeValueType(int inAttribute) {
    return inAttribute == k_attrType || inAttribute == k_attrId || inAttribute == k_attrModuleId ||
           inAttribute == k_attrModSource;
}

// Shared by the parameter accessors: one attribute of one parameter, or 0 without a target.
float readParameter(const ScriptEngineView &inView, int inIndex, int inAttribute) {
    // The descriptor look-up doubles as the range check, so a resolver may pass -1 here and the
    // script simply reads 0. The current value comes from the parameter manager; the other
    // attributes are read from the descriptor.
    const ParamInfo *info = inView.descriptor(inIndex);
    if (!info)
        return 0.0f;
    if (inAttribute == k_attrValue)
        return inView.paraMan->getParam(inIndex);
    return readParamAttribute(*info, inAttribute);
}

// Only the value attribute can be written. Writes to another attribute, to a missing target, to a
// meter or complex parameter, or to one with either bit of 0x500 set are dropped silently, so the
// script carries on without an error.
void writeParameter(const ScriptEngineView &inView, int inIndex, int inAttribute, float inValue, bool inLog) {
    const ParamInfo *info = inView.descriptor(inIndex);
    if (!info || inAttribute != k_attrValue)
        return;
    const uint32_t kind = paramValueType(*info);
    if (kind == k_meter || kind == k_complex || (info->flags & 0x500))
        return;
    if (inLog)
        AM_STD::debugLog("setting Parameter %d (%s) to %.2f\n", inIndex, info->longName, inValue);
    inView.paraMan->setParam(inIndex, inValue, kScriptRate, true);
}

// Sets the subscript registers to -1, the state of an accessor that no register feeds yet.
void noSubscripts(AMM_ObjectAccessor &ioAccessor) {
    std::fill(std::begin(ioAccessor.subscriptRegisters), std::end(ioAccessor.subscriptRegisters), int8_t{-1});
}

} // namespace

// ---- the engine view --------------------------------------------------------------------------

int ScriptEngineView::moduleCount() const {
    // Counts zero without a context or a module table, which makes module() return null for any
    // index and spares its callers a separate test.
    return context && context->moduleTable ? context->moduleCount : 0;
}

AM_AudioObject *ScriptEngineView::module(int inIndex) const {
    return inIndex >= 0 && inIndex < moduleCount() ? context->moduleTable[inIndex] : nullptr;
}

int ScriptEngineView::parameterCount() const {
    return paraMan ? paraMan->getNumParams() : 0;
}

const ParamInfo *ScriptEngineView::descriptor(int inIndex) const {
    return inIndex >= 0 && inIndex < parameterCount() ? paraMan->getGlobalParamInfo(inIndex) : nullptr;
}

// The module's range is half open: with base 40 and 12 parameters it holds 40 to 51. An unknown
// module or an index outside the parameter table is never inside, so a failed search result of -1
// can be passed in directly.
bool ScriptEngineView::isInModule(int inIndex, int inModule) const {
    AM_AudioObject *m = module(inModule);
    if (!m || inIndex < 0 || inIndex >= parameterCount())
        return false;
    return inIndex >= m->getParamBase() && inIndex < m->getParamBase() + m->getNumParams();
}

// ---- AM_ParamProperty -------------------------------------------------------------------------

AM_ParamProperty::AM_ParamProperty(const ScriptEngineView &inView, int inAttribute)
    : attribute(inAttribute), myView(inView) {
    noSubscripts(*this);
}

// Turns the current subscripts into a global parameter index, or -1 when they select nothing. In
// direct mode the second subscript already is the global index, counted from 0. Otherwise
// subscripts count from 1, and a dimension with a single member ignores its subscript.
int AM_ParamProperty::resolveDescriptor() const {
    if (direct) {
        const int index = subscripts[1];
        return index >= 0 && index < myView.parameterCount() ? index : -1;
    }
    int m = 0, p = 0, s = 0;
    if (moduleCount > 1) {
        m = subscripts[0] - 1;
        AM_STD::debugLog("ModuleIndex %d!\n", m);
    }
    if (parameterCount > 1) {
        p = subscripts[1] - 1;
        AM_STD::debugLog("ParamIndex %d!\n", p);
    }
    if (subCount > 1) {
        s = subscripts[2] - 1;
        AM_STD::debugLog("SubParamIndex %d!\n", s);
    }
    // Subscripts 0 and 1 therefore both select the first member, and negative ones do too; only
    // the upper end can fail.
    m = std::max(m, 0);
    p = std::max(p, 0);
    s = std::max(s, 0);
    if (m >= moduleCount || m >= kMaxModules || p >= parameterCount || s >= subCount ||
        firstDescriptor[m] < 0)
        return -1;
    // With the first parameter at 100, strides 10 and 1 and subscripts 2 and 3, the index is 100 +
    // 1 * 10 + 2 * 1 = 112. It is checked against the module's present range, which is read anew
    // on each access.
    const int index = firstDescriptor[m] + p * parameterStride + s * subStride;
    return myView.isInModule(index, moduleOfDescriptor[m]) ? index : -1;
}

int32_t AM_ParamProperty::getInt() {
    // Goes through the float value, so a parameter at 2.9 reads as 2.
    return truncated(getFloat());
}
float AM_ParamProperty::getFloat() {
    return readParameter(myView, resolveDescriptor(), attribute);
}
void AM_ParamProperty::setFloat(float inValue) {
    writeParameter(myView, resolveDescriptor(), attribute, inValue, true);
}

// ---- AM_AnyParamProperty ----------------------------------------------------------------------

AM_AnyParamProperty::AM_AnyParamProperty(const ScriptEngineView &inView, int inAttribute,
                                         const int *inModules, int inCount)
    : moduleCount(std::clamp(inCount, 0, AM_ParamProperty::kMaxModules)), attribute(inAttribute),
      myView(inView) {
    // The count has been clamped to kMaxModules, so a longer list is cut off and a negative count
    // copies nothing.
    std::copy_n(inModules, moduleCount, modules);
    noSubscripts(*this);
    valueType = isAttributeValueType(inAttribute) ? 1 : 0;
}

namespace {
// The module a first subscript selects from a list (-1 alone: any module, 0-based), or -1.
int moduleFromList(const ScriptEngineView &inView, const int32_t *inModules, int inCount, int inSubscript) {
    // For the any-module list the subscript is the module index itself, counted from 0. For a real
    // list it counts from 1, with 0 also meaning the first entry: the list 4, 7 gives 4 for
    // subscripts 0 and 1, 7 for 2, and -1 for 3.
    if (inCount == 1 && inModules[0] == -1)
        return inSubscript >= 0 && inSubscript < inView.moduleCount() ? inSubscript : -1;
    if (inSubscript < 0 || inSubscript > inCount || inCount <= 0)
        return -1;
    return inModules[inSubscript == 0 ? 0 : inSubscript - 1];
}
} // namespace

// The second subscript counts from 0 within the module, unlike the family subscripts of
// AM_ParamProperty, which count from 1. With the module's base at 40, subscript 3 gives global
// index 43. Failures give -1, which the shared read and write helpers treat as no target.
int AM_AnyParamProperty::resolve() const {
    AM_AudioObject *m = myView.module(moduleFromList(myView, modules, moduleCount, subscripts[0]));
    const int j = subscripts[1];
    if (!m || j < 0 || j >= m->getNumParams())
        return -1;
    const int index = m->getParamBase() + j;
    const ParamInfo *info = myView.descriptor(index);
    if (!info)
        return -1;
    AM_STD::debugLog("Module '%s' has %d Params, %d is '%s'\n", m->getName(), m->getNumParams(), index,
                     info->longName);
    return index;
}

int32_t AM_AnyParamProperty::getInt() {
    return truncated(getFloat());
}
float AM_AnyParamProperty::getFloat() {
    return readParameter(myView, resolve(), attribute);
}
void AM_AnyParamProperty::setFloat(float inValue) {
    writeParameter(myView, resolve(), attribute, inValue, false);
}

// ---- module and global properties -------------------------------------------------------------

AM_AnyModuleProperty::AM_AnyModuleProperty(const ScriptEngineView &inView, int inKind, const int *inModules,
                                           int inCount)
    : moduleCount(std::clamp(inCount, 0, AM_ParamProperty::kMaxModules)), kind(inKind), myView(inView) {
    std::copy_n(inModules, moduleCount, modules);
    noSubscripts(*this);
    valueType = 1;
}

// May return -1; module() turns that into null, and getInt then logs the subscript and reads 0.
int AM_AnyModuleProperty::resolve() const {
    return moduleFromList(myView, modules, moduleCount, subscripts[0]);
}

int32_t AM_AnyModuleProperty::getInt() {
    AM_AudioObject *m = myView.module(resolve());
    if (!m) {
        AM_STD::debugLog("NO MODULE FOUND! %d\n", static_cast<int>(subscripts[0]));
        return 0;
    }
    switch (kind) {
    case kActive:
        return m->isActive(-1) ? 1 : 0;
    case kId:
        return m->getModuleIndex();
    default:
        return m->countParams(false);
    }
}

AM_GlobalProperty::AM_GlobalProperty(const ScriptEngineView &inView, int inKind)
    : kind(inKind), myView(inView) {
    noSubscripts(*this);
    valueType = 1;
}

int32_t AM_GlobalProperty::getInt() {
    return kind == kNumModules ? myView.moduleCount() : myView.parameterCount();
}

// ---- ParamKeyWords ----------------------------------------------------------------------------

ParamKeyWords::ParamKeyWords(AM_ParaMan *inParaMan, AM_RenderContext *inContext) {
    myView.paraMan = inParaMan;
    myView.context = inContext;
}

int ParamKeyWords::getReadPosition() {
    return myView.paraMan ? myView.paraMan->getReadPosition() : 0;
}

void ParamKeyWords::setReadPosition(int inPosition) {
    if (myView.paraMan)
        myView.paraMan->setReadPosition(inPosition);
}

// Passes ownership to the accessor list and returns the same pointer, so callers use the property
// but must not delete it.
AMM_ObjectProperty *ParamKeyWords::registered(AMM_ObjectProperty *inProperty) {
    addAccessor(inProperty);
    return inProperty;
}

// The result of the name search is accepted only if it lies in the module's own range; a miss and
// a hit elsewhere both come back as -1.
int ParamKeyWords::findNamedParameter(int inModule, const char *inName) {
    if (!myView.paraMan || !myView.module(inModule))
        return -1;
    const int index = myView.paraMan->findParameterInModule(inModule, inName);
    return myView.isInModule(index, inModule) ? index : -1;
}

// Fills outModules, which must have room for kMaxModules entries, and returns how many were found;
// 0 means the name leads nowhere. A plain name gives one module. "Module@" gives the single entry
// -1, which stands for any module and must not be used as an index.
int ParamKeyWords::collectModules(const char *inSegment, int *outModules) {
    if (!myView.paraMan)
        return 0;
    if (!endsWithArray(inSegment)) {
        const int m = myView.paraMan->getModuleIdByName(inSegment);
        if (!myView.module(m))
            return 0;
        outModules[0] = m;
        return 1;
    }
    AM_STD::debugLog("found Object Array: %s\n", inSegment);
    if (std::strcmp(inSegment, "Module@") == 0) {
        outModules[0] = -1;
        return 1;
    }
    char name[32];
    baseName(name, inSegment);
    int count = 0;
    // "Osc@" is tried as "Osc1", "Osc2" and so on, and the first gap ends the list: if "Osc3" is
    // missing, "Osc4" is not looked for. Index 0 or below also ends it.
    for (int k = 1; k <= AM_ParamProperty::kMaxModules; ++k) {
        char numbered[48];
        std::snprintf(numbered, sizeof numbered, "%s%d", name, k);
        const int m = myView.paraMan->getModuleIdByName(numbered);
        if (m <= 0 || !myView.module(m))
            break;
        outModules[count++] = m;
    }
    return count;
}

namespace {
struct Family {
    int first = -1, count = 0, stride = 0;
};

// Names made by inMake(k) for k = 1, 2, ... while found at the family's regular spacing (at most
// 256); a member out of step ends the family, so no subscript reaches a parameter of another name.
template <class Find, class Make> Family searchFamily(Find inFind, Make inMake) {
    // Members at 40, 44, 48 and 53 give first 40, stride 4 and count 3, because the fourth would
    // have to be at 52. If the second name leads to the same index as the first, the stride is 0
    // and the family keeps one member. Without a first member the count stays 0, which the caller
    // rejects.
    Family f;
    for (int k = 1; k <= kMaxFamily; ++k) {
        char name[80];
        inMake(name, sizeof name, k);
        const int index = inFind(name);
        if (index < 0)
            break;
        if (k == 1)
            f.first = index;
        else if (k == 2)
            f.stride = index - f.first;
        if (k > 1 && (f.stride == 0 || index != f.first + (k - 1) * f.stride))
            break;
        f.count = k;
    }
    return f;
}
} // namespace

// Builds the accessor for a path of two to four segments: module, parameter, then optionally a
// subparameter and an attribute. The name family is measured in the first module only; the other
// modules are then held to the same counts and strides. Returns null when the path fits nothing,
// and in that case registers nothing.
AMM_ObjectProperty *ParamKeyWords::findParameterFamily(int n, const int *inModules, int inModuleCount) {
    const bool anyModule = inModules[0] == -1;
    const char *pSeg = mySegments[1];
    const bool anyParam = std::strcmp(pSeg, "Parameter@") == 0;
    const char *sSeg = nullptr;
    int attribute = k_attrValue;
    if (n == 4) {
        AM_STD::debugLog("woah, numStrings == 4\n");
        if (anyModule || anyParam) {
            AM_STD::debugLog("Cannot directly access parameters of Module[] or Parameter[]/n");
            return nullptr;
        }
        sSeg = mySegments[2];
        attribute = parseParamAttribute(mySegments[3]);
    } else if (n == 3) {
        AM_STD::debugLog("woah, numStrings = %d\n", n);
        // The third of three segments may be either kind: it is tried as an attribute first, and
        // only if that fails is it taken as a subparameter whose value is meant. An attribute name
        // therefore wins over a subparameter of the same name.
        attribute = parseParamAttribute(mySegments[2]);
        if (attribute == k_attrNone) {
            if (anyParam)
                return nullptr;
            sSeg = mySegments[2];
            attribute = k_attrValue;
        }
    } else if (n != 2) {
        return nullptr;
    }
    if (attribute == k_attrNone)
        return nullptr;
    // This comes before the any-module test because "Module@.Parameter@" is allowed: both parts
    // are then chosen by subscript at run time. A named parameter under "Module@" is refused,
    // since no single module exists in which to look it up.
    if (anyParam)
        return registered(new AM_AnyParamProperty(myView, attribute, inModules, inModuleCount));
    if (anyModule) {
        AM_STD::debugLog("Cannot directly access parameters of Module[]/n");
        return nullptr;
    }

    char P[32], S[32];
    baseName(P, pSeg);
    const bool pArray = endsWithArray(pSeg);
    baseName(S, sSeg ? sSeg : "");
    const bool sArray = sSeg && endsWithArray(sSeg);
    if (sSeg)
        AM_STD::debugLog("%s must be subparametized\n", P);
    const int m0 = inModules[0];
    auto find = [this, m0](const char *inName) { return findNamedParameter(m0, inName); };
    char firstName[80];
    // A dimension without '@' keeps these defaults, one member and stride 0, so its term adds
    // nothing to the index. A search that finds nothing replaces the count with 0, and the path is
    // refused below.
    Family params{-1, 1, 0}, subs{-1, 1, 0};
    if (!sSeg) {
        if (pArray) {
            AM_STD::debugLog("found Object Param Array: %s\n", P);
            params = searchFamily(find, [&](char *o, size_t z, int k) { std::snprintf(o, z, "%s%d", P, k); });
        }
        std::snprintf(firstName, sizeof firstName, pArray ? "%s1" : "%s", P);
    } else {
        // Parameter and subparameter names are joined by a space, and each dimension is measured
        // with the other held at its first member. "Env@" with "Time@" tries "Env1 Time1", "Env2
        // Time1" for the parameters and "Env1 Time1", "Env1 Time2" for the subparameters;
        // firstName becomes "Env1 Time1".
        if (pArray)
            params = searchFamily(find, [&](char *o, size_t z, int k) {
                std::snprintf(o, z, sArray ? "%s%d %s1" : "%s%d %s", P, k, S);
            });
        if (sArray)
            subs = searchFamily(find, [&](char *o, size_t z, int k) {
                std::snprintf(o, z, pArray ? "%s1 %s%d" : "%s %s%d", P, S, k);
            });
        std::snprintf(firstName, sizeof firstName, "%s%s %s%s", P, pArray ? "1" : "", S, sArray ? "1" : "");
    }
    const int first = findNamedParameter(m0, firstName);
    AM_STD::debugLog("found %d x %s, striding %d [%d x %d], in %d * %s\n", params.count, P, params.stride,
                     subs.count, subs.stride, inModuleCount, mySegments[0]);
    if (first < 0 || params.count < 1 || subs.count < 1)
        return nullptr;

    auto *property = new AM_ParamProperty(myView, attribute);
    property->moduleCount = inModuleCount;
    property->parameterCount = params.count;
    property->parameterStride = params.stride;
    property->subCount = subs.count;
    property->subStride = subs.stride;
    // Every module of the list must hold the whole family, or the path names nothing.
    for (int k = 0; k < inModuleCount; ++k) {
        const int base = findNamedParameter(inModules[k], firstName);
        // Together with base these are the four corners of the grid, and as the index grows
        // linearly along both dimensions, nothing inside lies beyond them, even with negative
        // strides. For base 100, three parameters at stride 10 and two subparameters at stride 1,
        // the corners are 100, 120, 101 and 121.
        const int last = base + (params.count - 1) * params.stride + (subs.count - 1) * subs.stride;
        const int lastParam = base + (params.count - 1) * params.stride;
        const int lastSub = base + (subs.count - 1) * subs.stride;
        if (base < 0 || !myView.isInModule(last, inModules[k]) ||
            !myView.isInModule(lastParam, inModules[k]) || !myView.isInModule(lastSub, inModules[k])) {
            AM_STD::debugLog("ERROR: %s.%s does not name a parameter in every module\n", mySegments[0], pSeg);
            // The property is not in the accessor list yet, so it has to be deleted here.
            delete property;
            return nullptr;
        }
        property->firstDescriptor[k] = base;
        property->moduleOfDescriptor[k] = inModules[k];
    }
    const ParamInfo *info = myView.descriptor(first);
    const uint32_t kind = info ? paramValueType(*info) : k_float;
    // An int or target parameter makes the property an integer one whichever attribute is read;
    // without a descriptor the kind counts as float.
    property->valueType = (isAttributeValueType(attribute) || kind == k_int || kind == k_target) ? 1 : 0;
    return registered(property);
}

// Tries the fixed "Global" names first, then the module attributes, then parameters. A "Global"
// path that matches none of the fixed names goes on to the module search like any other.
AMM_ObjectProperty *ParamKeyWords::findProperty(const char *inPath) {
    if (!inPath || !myView.paraMan)
        return nullptr;
    const int n = AM_STD::splitObjectPath(mySegments, inPath);
    if (n < 2)
        return nullptr;
    if (std::strcmp(mySegments[0], "Global") == 0) {
        if (std::strcmp(mySegments[1], "numModules") == 0)
            return registered(new AM_GlobalProperty(myView, AM_GlobalProperty::kNumModules));
        if (std::strcmp(mySegments[1], "numParameters") == 0)
            return registered(new AM_GlobalProperty(myView, AM_GlobalProperty::kNumParameters));
        if (std::strcmp(mySegments[1], "Parameter@") == 0) {
            const int attribute = n == 3 ? parseParamAttribute(mySegments[2]) : k_attrValue;
            if (n > 3 || attribute == k_attrNone)
                return nullptr;
            auto *property = new AM_ParamProperty(myView, attribute);
            property->parameterCount = myView.parameterCount();
            // Direct mode makes the subscript a global index from 0, so no module or stride is
            // needed.
            property->direct = 1;
            property->valueType = isAttributeValueType(attribute) ? 1 : 0;
            return registered(property);
        }
    }
    int modules[AM_ParamProperty::kMaxModules];
    const int count = collectModules(mySegments[0], modules);
    if (count <= 0)
        return nullptr;
    if (n == 2) {
        // The position in this array is passed on as the property's kind, so the order must match
        // the kind constants of AM_AnyModuleProperty. These names are tested before parameters and
        // hide a parameter called the same.
        static const char *const kModuleAttributes[3] = {"active", "id", "numParameters"};
        for (int k = 0; k < 3; ++k)
            if (std::strcmp(mySegments[1], kModuleAttributes[k]) == 0)
                return registered(new AM_AnyModuleProperty(myView, k, modules, count));
    }
    return findParameterFamily(n, modules, count);
}

AMM_ObjectMethod *ParamKeyWords::findMethod(const char *inPath) {
    if (!inPath || !myView.paraMan)
        return nullptr;
    const int n = AM_STD::splitObjectPath(mySegments, inPath);
    if (n < 2)
        return nullptr;
    int modules[AM_ParamProperty::kMaxModules];
    const int count = collectModules(mySegments[0], modules);
    // "Module@" is refused here, because a method has to be fetched from a concrete module.
    if (count <= 0 || modules[0] < 0)
        return nullptr;
    // The first module of the list supplies the method object, from the segments after the module
    // name. The modules of the list are then entered as its targets, up to kMaxTargets; further
    // ones are left out.
    AMM_ObjectMethod *method = myView.module(modules[0])->getMethod(&mySegments[1], n - 1);
    if (!method)
        return nullptr;
    for (int k = 0; k < count && k < AMM_ObjectAccessor::kMaxTargets; ++k) {
        method->targets[k] = myView.module(modules[k]);
        AM_STD::debugLog("Adding to AM_AudioObjectMethod: '%s'\n", myView.module(modules[k])->getName());
    }
    method->targetCount = std::min(count, AMM_ObjectAccessor::kMaxTargets);
    // From here the accessor list owns the method and deletes it with the other accessors.
    addAccessor(method);
    return method;
}

// ---- immediate access by path ----------------------------------------------------------------

namespace {
// "Parameter" followed by a decimal number n > 0: n; "Parameter0": 0; otherwise -1.
int parameterNumber(const char *inSegment) {
    if (std::strncmp(inSegment, "Parameter", 9) != 0 || !inSegment[9])
        return -1;
    int n = 0;
    for (const char *c = inSegment + 9; *c; ++c) {
        // The limit is tested before the next digit is added, so n never exceeds 100000000 * 10 +
        // 9, which fits an int. "Parameter12" gives 12, while "Parameter1a" gives -1 and is then
        // looked up as a name.
        if (*c < '0' || *c > '9' || n > 100000000)
            return -1;
        n = n * 10 + (*c - '0');
    }
    return n;
}
} // namespace

// Reads a path at once, without creating an accessor. A true result does not mean that the target
// exists: an unknown parameter reads as 0, and a path that names neither a module nor "Modulator"
// reads as 1. False is returned for missing arguments, "Parameter0" and unknown "Modulator" names,
// and may also come from a complex parameter's field read.
bool ParamKeyWords::readProperty(const char *inPath, float *outValue) {
    if (!inPath || !outValue || !myView.paraMan)
        return false;
    const int n = AM_STD::splitObjectPath(mySegments, inPath);
    const int m = n > 0 ? myView.paraMan->getModuleIdByName(mySegments[0]) : -1;
    AM_AudioObject *module = myView.module(m);
    if (module && n >= 2) {
        if (std::strcmp(mySegments[1], "id") == 0) {
            *outValue = static_cast<float>(m);
            return true;
        }
        if (std::strcmp(mySegments[1], "NumParameters") == 0) {
            *outValue = static_cast<float>(module->getNumParams());
            return true;
        }
        const int number = parameterNumber(mySegments[1]);
        if (number == 0)
            return false;
        // A number addresses the whole table, which must still be checked against it.
        const int index = number > 0 ? (number < myView.parameterCount() ? number : -1)
                                     : findNamedParameter(m, mySegments[1]);
        const ParamInfo *info = myView.descriptor(index);
        if (!info) {
            AM_STD::debugLog("Couldn't find ParameterID\n");
            *outValue = 0.0f;
            return true;
        }
        const uint32_t kind = paramValueType(*info);
        // The module counts its parameters from its own base: global index 43 with base 40 is
        // local index 3.
        const int local = index - module->getParamBase();
        if (n == 2) {
            // A complex parameter has no single number, so the module itself interprets the
            // segments from the parameter name on. A meter reads as 0 here.
            if (kind == k_complex)
                return module->readBinaryParamField(local, &mySegments[1], n - 1, outValue);
            *outValue = kind == k_meter ? 0.0f : myView.paraMan->getParam(index);
            return true;
        }
        const char *attr = mySegments[2];
        // "id" and "type" are answered for any kind of parameter, so they must come before the
        // complex case, which passes the remaining names to the module.
        if (std::strcmp(attr, "id") == 0)
            *outValue = static_cast<float>(index);
        else if (std::strcmp(attr, "type") == 0)
            *outValue = static_cast<float>(kind);
        else if (kind == k_complex)
            return module->readBinaryParamField(local, &mySegments[1], n - 1, outValue);
        else if (std::strcmp(attr, "min") == 0)
            *outValue = info->minValue;
        else if (std::strcmp(attr, "max") == 0)
            *outValue = info->maxValue;
        else if (std::strcmp(attr, "isModSource") == 0)
            *outValue = (info->flags & 0x100010) == 0x10 ? 1.0f : 0.0f;
        return true;
    }
    if (n >= 2 && std::strcmp(mySegments[0], "Modulator") == 0) {
        if (std::strcmp(mySegments[1], "count") == 0) {
            *outValue = static_cast<float>(myView.paraMan->getNumModSources());
            return true;
        }
        AM_STD::debugLog("ERROR: No Modulator with that name: %s\n", mySegments[1]);
        return false;
    }
    *outValue = 1.0f;
    return true;
}

// Writes a path at once. An unknown module or parameter is passed over and still returns true;
// false is returned for missing arguments, "Parameter0" and a plain value written to a kind that
// takes none.
bool ParamKeyWords::writeProperty(const char *inPath, float inValue) {
    if (!inPath || !myView.paraMan)
        return false;
    const int n = AM_STD::splitObjectPath(mySegments, inPath);
    const int m = n > 0 ? myView.paraMan->getModuleIdByName(mySegments[0]) : -1;
    AM_AudioObject *module = myView.module(m);
    if (!module || n < 2)
        return true;
    const int number = parameterNumber(mySegments[1]);
    if (number == 0)
        return false;
    const int index =
        number > 0 ? (number < myView.parameterCount() ? number : -1) : findNamedParameter(m, mySegments[1]);
    ParamInfo *table = myView.paraMan->getParamInfoTable();
    // Index 0 is refused along with -1, so the first table entry cannot be written by path.
    if (index <= 0 || !table) {
        AM_STD::debugLog("ERROR: Can't find writable Parameter %s in Module %s\n", mySegments[1],
                         mySegments[0]);
        return true;
    }
    ParamInfo &info = table[index];
    const uint32_t kind = paramValueType(info);
    if (n < 3) {
        // An int parameter gets the value cut toward zero, so 3.9 is stored as 3; float, xy and
        // target parameters take it unchanged.
        float value = inValue;
        if (kind == k_int)
            value = static_cast<float>(truncated(inValue));
        else if (kind != k_float && kind != k_xy && kind != k_target) {
            AM_STD::debugLog("ERROR: Can't write numerical value to  %s.%s\n", mySegments[0], mySegments[1]);
            return false;
        }
        info.flags &= ~ParamFlag::kTransient;
        myView.paraMan->setParam(index, value, kScriptRate, true);
        return true;
    }
    // Called before the field write is attempted, whether or not that write then succeeds.
    AM_DataGeneration::written(myView.paraMan->getRenderContext());
    // Three or more segments address a field inside a complex parameter, and the module decides
    // whether it accepts the write. The transient flag is cleared only after success.
    if (kind == k_complex &&
        module->writeBinaryParamField(index - module->getParamBase(), &mySegments[1], n - 1, inValue))
        info.flags &= ~ParamFlag::kTransient;
    else
        AM_STD::debugLog("ERROR: Can't write to %s.%s.%s\n", mySegments[0], mySegments[1], mySegments[2]);
    return true;
}

// Calls a method of a complex parameter named by at least three segments: module, parameter,
// method. Returns 1 when the module accepts the call and 0 otherwise. The parameter is found by
// name only; the number form that the read and write paths accept is not parsed here.
int ParamKeyWords::callMethod(const char *inPath, int inA, int inB, int inC) {
    if (!inPath || !myView.paraMan)
        return 0;
    const int n = AM_STD::splitObjectPath(mySegments, inPath);
    if (n < 3)
        return 0;
    const int m = myView.paraMan->getModuleIdByName(mySegments[0]);
    AM_AudioObject *module = myView.module(m);
    if (!module)
        return 0;
    const int index = findNamedParameter(m, mySegments[1]);
    ParamInfo *table = myView.paraMan->getParamInfoTable();
    if (index <= 0 || !table) {
        AM_STD::debugLog("ERROR: Can't find method for %s in Module %s\n", mySegments[1], mySegments[0]);
        return 0;
    }
    AM_DataGeneration::written(myView.paraMan->getRenderContext());
    if (paramValueType(table[index]) == k_complex &&
        module->callBinaryParamMethod(index - module->getParamBase(), &mySegments[1], n - 1,
                                      static_cast<float>(inC), static_cast<float>(inA),
                                      static_cast<float>(inB))) {
        table[index].flags &= ~ParamFlag::kTransient;
        return 1;
    }
    AM_STD::debugLog("ERROR: No method for %s.%s.%s\n", mySegments[0], mySegments[1], mySegments[2]);
    AM_STD::debugLog("ERROR: No method for %s.%s\n", mySegments[0], mySegments[1]);
    return 0;
}
