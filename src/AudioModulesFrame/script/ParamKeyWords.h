#pragma once
// The parameter manager's keyword manager: turns object paths such as VCF1.Cutoff, LFO[i].Rate,
// Module[i].Parameter[j].min or Global.numModules into accessor objects once, at compile time, and
// module method paths into method objects. Accessors hold parameter indices and module numbers;
// every subscript is checked at run time, and a path that would reach outside its module or to a
// missing parameter gives no accessor at all.

#include <cstdint>

#include "AudioModulesFrame/script/AMM_ObjectProperty.h"
#include "AudioModulesFrame/script/KeyWordMan.h"

class AM_AudioObject;
class AM_ParaMan;
struct AM_RenderContext;

// Where accessors find the modules and the parameter table.
struct ScriptEngineView {
    AM_ParaMan *paraMan = nullptr;
    AM_RenderContext *context = nullptr; // the module table

    int moduleCount() const;
    AM_AudioObject *module(int inIndex) const;
    int parameterCount() const;
    // The parameter's descriptor, or null outside the table.
    const struct ParamInfo *descriptor(int inIndex) const;
    // Whether a global index lies among the parameters of that module.
    bool isInModule(int inIndex, int inModule) const;
};

class AM_ParamProperty : public AMM_ObjectProperty {
  public:
    static constexpr int kMaxModules = 8;
    AM_ParamProperty(const ScriptEngineView &inView, int inAttribute);

    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t inValue) override { setFloat(static_cast<float>(inValue)); }
    void setFloat(float inValue) override;
    // The global index the subscripts select, or -1.
    int resolveDescriptor() const;

    int32_t moduleCount = 1, parameterCount = 1, parameterStride = 1, subCount = 1, subStride = 1;
    int32_t direct = 0;
    int32_t attribute = 0;
    int32_t firstDescriptor[kMaxModules] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t moduleOfDescriptor[kMaxModules] = {-1, -1, -1, -1, -1, -1, -1, -1};

  private:
    ScriptEngineView myView;
};

class AM_AnyParamProperty : public AMM_ObjectProperty {
  public:
    AM_AnyParamProperty(const ScriptEngineView &inView, int inAttribute, const int *inModules, int inCount);
    int32_t getInt() override;
    float getFloat() override;
    void setInt(int32_t inValue) override { setFloat(static_cast<float>(inValue)); }
    void setFloat(float inValue) override;
    int resolve() const;

    int32_t moduleCount;
    int32_t attribute;
    int32_t modules[AM_ParamProperty::kMaxModules] = {};

  private:
    ScriptEngineView myView;
};

class AM_AnyModuleProperty : public AMM_ObjectProperty {
  public:
    enum Kind { kActive = 0, kId = 1, kNumParameters = 2 };
    AM_AnyModuleProperty(const ScriptEngineView &inView, int inKind, const int *inModules, int inCount);
    int32_t getInt() override;
    float getFloat() override { return static_cast<float>(getInt()); }
    void setInt(int32_t) override {}
    void setFloat(float) override {}
    // The module the first subscript selects, or -1.
    int resolve() const;

    int32_t moduleCount;
    int32_t kind;
    int32_t modules[AM_ParamProperty::kMaxModules] = {};

  private:
    ScriptEngineView myView;
};

class AM_GlobalProperty : public AMM_ObjectProperty {
  public:
    enum Kind { kNumModules = 0, kNumParameters = 1 };
    AM_GlobalProperty(const ScriptEngineView &inView, int inKind);
    int32_t getInt() override;
    float getFloat() override { return static_cast<float>(getInt()); }
    void setInt(int32_t) override {}
    void setFloat(float) override {}

    int32_t kind;

  private:
    ScriptEngineView myView;
};

class ParamKeyWords : public KeyWordMan {
  public:
    // The render context gives the module table; the audio manager sets it once the circuit exists.
    explicit ParamKeyWords(AM_ParaMan *inParaMan, AM_RenderContext *inContext = nullptr);
    void setRenderContext(AM_RenderContext *inContext) { myView.context = inContext; }

    AMM_ObjectProperty *findProperty(const char *inPath) override;
    AMM_ObjectMethod *findMethod(const char *inPath) override;
    int getReadPosition() override;
    void setReadPosition(int inPosition) override;
    bool readProperty(const char *inPath, float *outValue) override;
    bool writeProperty(const char *inPath, float inValue) override;
    int callMethod(const char *inPath, int inA, int inB, int inC) override;

  private:
    // Modules of segment 0: a name, "Module@" (any: -1 alone) or "X@" (X1 .. X8). Returns the count.
    int collectModules(const char *inSegment, int *outModules);
    AMM_ObjectProperty *findParameterFamily(int n, const int *inModules, int inModuleCount);
    AMM_ObjectProperty *registered(AMM_ObjectProperty *inProperty);
    int findNamedParameter(int inModule, const char *inSegment);

    ScriptEngineView myView;
};
