#pragma once
// The edit-controller base every VST 3 controller of ours derives from: host parameters in a
// container keyed by id, units and program lists, the host's component handler (kept with a
// reference), the connection to the component and the MIDI-controller mapping (no assignment by
// default).
//
// Hosts call a controller on their main thread. A parameter's normalised value is an atomic, so a
// reader on another thread never sees half a value.

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AM_VST3/abi/Vst3Object.h"

namespace vst3 {

// Fills a 128-unit text from UTF-16, cut to fit without splitting a surrogate pair.
void copyText16(String128 outText, std::u16string_view inText);

// One host parameter: its information record and its normalised value (0..1).
class Parameter {
  public:
    explicit Parameter(const ParameterInfo &inInfo);
    virtual ~Parameter() = default;
    Parameter(const Parameter &) = delete;
    Parameter &operator=(const Parameter &) = delete;

    const ParameterInfo &info() const { return myInfo; }
    ParamID id() const { return myInfo.id; }
    ParamValue normalized() const { return myValue.load(std::memory_order_relaxed); }
    // Stores the value clamped to 0..1 (NaN stores nothing); true when it changed.
    bool setNormalized(ParamValue inValue);

    // Plain values are the normalised ones unless a subclass has a range.
    virtual ParamValue toPlain(ParamValue inNormalized) const { return inNormalized; }
    virtual ParamValue toNormalized(ParamValue inPlain) const { return inPlain; }
    // "%.2f" of the plain value, in the C locale, at most 32 characters.
    virtual void toString(ParamValue inNormalized, String128 outText) const;
    // Reads a number (leading blanks and a sign allowed, C locale) as a plain value and gives its
    // normalised value, clamped to 0..1; false for text that is no finite number.
    virtual bool fromString(const char16 *inText, ParamValue &outNormalized) const;

  protected:
    ParameterInfo myInfo;

  private:
    std::atomic<double> myValue;
};

// Parameters in the order they were added, found by id in constant time.
class ParameterContainer {
  public:
    void reserve(size_t inCount);
    // Takes the parameter; null (and the parameter dropped) when its id is taken.
    Parameter *add(std::unique_ptr<Parameter> inParameter);
    Parameter *find(ParamID inId) const {
        const auto found = myById.find(inId);
        return found == myById.end() ? nullptr : found->second;
    }
    Parameter *at(int32_t inIndex) const {
        return inIndex >= 0 && size_t(inIndex) < myList.size() ? myList[size_t(inIndex)].get() : nullptr;
    }
    int32_t count() const { return int32_t(myList.size()); }
    void clear();

  private:
    std::vector<std::unique_ptr<Parameter>> myList;
    std::unordered_map<ParamID, Parameter *> myById;
};

struct ProgramList {
    ProgramListInfo info;
    std::vector<std::u16string> names;
};

class EditController : public RefCounted<IEditController, IConnectionPoint, IUnitInfo, IMidiMapping> {
  public:
    // IPluginBase: keeps the host's context with a reference; terminate lets go of everything.
    tresult initialize(FUnknown *inContext) override;
    tresult terminate() override;

    // IEditController
    tresult setComponentState(IBStream *inState) override;
    tresult setState(IBStream *inState) override;
    tresult getState(IBStream *outState) override;
    int32_t getParameterCount() override;
    tresult getParameterInfo(int32_t inIndex, ParameterInfo &outInfo) override;
    tresult getParamStringByValue(ParamID inId, ParamValue inNormalized, String128 outText) override;
    tresult getParamValueByString(ParamID inId, char16 *inText, ParamValue &outNormalized) override;
    ParamValue normalizedParamToPlain(ParamID inId, ParamValue inNormalized) override;
    ParamValue plainParamToNormalized(ParamID inId, ParamValue inPlain) override;
    ParamValue getParamNormalized(ParamID inId) override;
    tresult setParamNormalized(ParamID inId, ParamValue inNormalized) override;
    tresult setComponentHandler(IComponentHandler *inHandler) override;
    IPlugView *createView(const char *inName) override;

    // IConnectionPoint: one peer, not owned (the host connects and disconnects both sides).
    tresult connect(IConnectionPoint *inOther) override;
    tresult disconnect(IConnectionPoint *inOther) override;
    tresult notify(IMessage *inMessage) override;

    // IUnitInfo
    int32_t getUnitCount() override;
    tresult getUnitInfo(int32_t inIndex, UnitInfo &outInfo) override;
    int32_t getProgramListCount() override;
    tresult getProgramListInfo(int32_t inIndex, ProgramListInfo &outInfo) override;
    tresult getProgramName(int32_t inListId, int32_t inIndex, String128 outName) override;
    tresult getProgramInfo(int32_t inListId, int32_t inIndex, const char *inAttribute,
                           String128 outValue) override;
    tresult hasProgramPitchNames(int32_t inListId, int32_t inIndex) override;
    tresult getProgramPitchName(int32_t inListId, int32_t inIndex, int16_t inPitch,
                                String128 outName) override;
    int32_t getSelectedUnit() override;
    tresult selectUnit(int32_t inUnitId) override;
    tresult getUnitByBus(MediaType inType, BusDirection inDir, int32_t inBusIndex, int32_t inChannel,
                         int32_t &outUnitId) override;
    tresult setUnitProgramData(int32_t inListOrUnitId, int32_t inIndex, IBStream *inData) override;

    // IMidiMapping
    tresult getMidiControllerAssignment(int32_t inBusIndex, int16_t inChannel, int16_t inController,
                                        ParamID &outId) override;

    // Edits the controller hands to the host (false without a handler).
    tresult beginEdit(ParamID inId);
    tresult performEdit(ParamID inId, ParamValue inNormalized);
    tresult endEdit(ParamID inId);
    tresult restartComponent(int32_t inFlags);

    ParameterContainer &parameters() { return myParameters; }
    IComponentHandler *componentHandler() const { return myHandler; }
    IConnectionPoint *peer() const { return myPeer; }

  protected:
    EditController() = default;
    ~EditController() override;

    void addUnit(int32_t inId, int32_t inParentId, std::u16string_view inName, int32_t inProgramListId);
    void addProgramList(int32_t inId, std::u16string_view inName, std::vector<std::u16string> inNames);
    void clearPublication();

  private:
    const ProgramList *findProgramList(int32_t inId) const;

    ParameterContainer myParameters;
    std::vector<UnitInfo> myUnits;
    std::vector<ProgramList> myProgramLists;
    int32_t mySelectedUnit = kRootUnitId;
    IComponentHandler *myHandler = nullptr; // one reference held
    FUnknown *myContext = nullptr;          // one reference held
    IConnectionPoint *myPeer = nullptr;
};

} // namespace vst3
