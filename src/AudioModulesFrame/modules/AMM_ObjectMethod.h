#pragma once
// Accessor objects through which scripts reach module data: the common accessor record, the
// method base that the script machine fills with arguments and calls, and the base of methods
// whose targets are audio objects.

#include <cstdint>

class AM_AudioObject;
class AM_ScriptContext;

class AMM_ObjectAccessor {
  public:
    static constexpr int kMaxSubscripts = 8;
    static constexpr int kMaxSlots = 8;
    static constexpr int kMaxTargets = 8;
    static constexpr int kSignatureSize = 12;

    union ArgumentSlot {
        int32_t asInt;
        float asFloat;
        int64_t raw;
    };

    AMM_ObjectAccessor() = default;
    // Destroys the rest of the accessor list too.
    virtual ~AMM_ObjectAccessor();
    AMM_ObjectAccessor(const AMM_ObjectAccessor &) = delete;
    AMM_ObjectAccessor &operator=(const AMM_ObjectAccessor &) = delete;

    AMM_ObjectAccessor *nextAccessor = nullptr; // owned
    int16_t subscripts[kMaxSubscripts] = {};
    int8_t subscriptRegisters[kMaxSubscripts] = {};
    int32_t valueType = 0; // 1 int, 0 float (the result type)
    int32_t signatureLength = 0;
    char signature[kSignatureSize] = {}; // result letter ('I' or 'F'), then one letter per argument
    ArgumentSlot args[kMaxSlots] = {};   // slot i for signature letter i: arguments start at 1
    int32_t targetCount = 1;
    void *targets[kMaxTargets] = {}; // not owned

    // The target a call acts on: the first subscript s picks s - 1 (s = 0 or none: the first),
    // kept within the targets there are.
    int targetIndex() const;
};

class AMM_ObjectMethod : public AMM_ObjectAccessor {
  public:
    // Copies the signature (cut to 11 letters); the result is an int.
    explicit AMM_ObjectMethod(const char *inSignature);
    virtual int32_t callInt(AM_ScriptContext *inContext) = 0;
    virtual float callFloat(AM_ScriptContext *inContext) = 0;
};

class AM_AudioObjectMethod : public AMM_ObjectMethod {
  public:
    using AMM_ObjectMethod::AMM_ObjectMethod;
    AM_AudioObject *target() const { return static_cast<AM_AudioObject *>(targets[targetIndex()]); }
};
