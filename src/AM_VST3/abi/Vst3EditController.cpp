/*
 * Answers host queries about parameters, units and programs from collections filled through
 * parameters().add, addUnit and addProgramList and emptied by clearPublication. Calls about one
 * parameter find it by id and leave conversion, formatting and parsing to the Parameter object, so
 * a subclass of that can change range or text. Edits travel the other way: beginEdit, performEdit,
 * endEdit and restartComponent go straight to the handler last given to setComponentHandler.
 * Context and handler stay referenced until terminate or, failing that, the destructor releases
 * them.
 */
#include "AM_VST3/abi/Vst3EditController.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vst3 {

void copyText16(String128 outText, std::u16string_view inText) {
    // At most 127 units are copied, which leaves index 127 for the terminator. A 130-unit text
    // with a high surrogate at index 126 is cut to 126 units; a text of exactly 127 units is
    // copied whole.
    size_t count = std::min(inText.size(), size_t(127));
    // A high surrogate whose partner would be cut off goes too.
    if (count > 0 && count < inText.size() && inText[count - 1] >= 0xD800 && inText[count - 1] <= 0xDBFF)
        --count;
    std::copy_n(inText.data(), count, outText);
    outText[count] = 0;
}

// ---- Parameter ----------------------------------------------------------------------------------

Parameter::Parameter(const ParameterInfo &inInfo) : myInfo(inInfo), myValue(0.0) {
    // Goes through setNormalized so that the default is clamped too; a NaN default leaves the 0.0
    // from the initialiser.
    setNormalized(inInfo.defaultNormalizedValue);
}

bool Parameter::setNormalized(ParamValue inValue) {
    // NaN has to be caught first, because std::clamp would hand it back unchanged.
    if (std::isnan(inValue))
        return false;
    const ParamValue value = std::clamp(inValue, 0.0, 1.0);
    // A single atomic exchange stores the value and yields the old one to compare with. Once 1.5
    // has been stored as 1.0, a second 1.5 returns false.
    return myValue.exchange(value, std::memory_order_relaxed) != value;
}

void Parameter::toString(ParamValue inNormalized, String128 outText) const {
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, toPlain(inNormalized), std::chars_format::fixed, 2);
    // A number too long for the 64-byte buffer makes to_chars fail, which gives an empty text; one
    // that fits is cut to 32 characters.
    const size_t length = error == std::errc() ? std::min<size_t>(size_t(end - text), 32) : 0;
    for (size_t i = 0; i < length; ++i)
        outText[i] = char16(text[i]);
    outText[length] = 0;
}

bool Parameter::fromString(const char16 *inText, ParamValue &outNormalized) const {
    if (!inText)
        return false;
    // Numbers are ASCII: a text with anything else in its first 127 units ends there.
    char text[128];
    size_t length = 0;
    while (length < sizeof text - 1 && inText[length] > 0 && inText[length] < 0x80) {
        text[length] = char(inText[length]);
        ++length;
    }
    text[length] = 0;
    const char *start = text;
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r')
        ++start;
    // from_chars takes a minus but no leading plus, so one plus is skipped: "+5" reads as 5. In
    // "+-5" the plus stays, so the parse fails instead of giving -5.
    if (*start == '+' && start[1] != '-')
        ++start;
    double plain = 0.0;
    const auto [end, error] = std::from_chars(start, text + length, plain);
    // Only the start of the text has to be a number: "12.5 dB" gives 12.5 and the rest is ignored.
    // Empty text is an error, and isfinite turns down "inf" and "nan", which from_chars accepts.
    if (error != std::errc() || !std::isfinite(plain))
        return false;
    const ParamValue normalized = toNormalized(plain);
    // Tested before the clamp, which would let NaN through and turn an infinity from an overridden
    // toNormalized into 0 or 1.
    if (!std::isfinite(normalized))
        return false;
    outNormalized = std::clamp(normalized, 0.0, 1.0);
    return true;
}

// ---- ParameterContainer ---------------------------------------------------------------------------

void ParameterContainer::reserve(size_t inCount) {
    myList.reserve(inCount);
    myById.reserve(inCount);
}

Parameter *ParameterContainer::add(std::unique_ptr<Parameter> inParameter) {
    if (!inParameter)
        return nullptr;
    // The id index decides first: try_emplace leaves an existing entry alone, so a duplicate never
    // reaches the list. The index keeps a plain pointer taken before the move; only the owning
    // pointer moves, so pointers from add and find stay valid while the list grows, until clear.
    const auto [slot, added] = myById.try_emplace(inParameter->id(), inParameter.get());
    if (!added)
        return nullptr;
    myList.push_back(std::move(inParameter));
    return myList.back().get();
}

void ParameterContainer::clear() {
    myById.clear();
    myList.clear();
}

// ---- EditController -------------------------------------------------------------------------------

EditController::~EditController() {
    if (myHandler)
        myHandler->release();
    if (myContext)
        myContext->release();
}

tresult EditController::initialize(FUnknown *inContext) {
    if (myContext)
        return Result::kFalse; // once
    myContext = inContext;
    if (myContext)
        myContext->addRef();
    return Result::kOk;
}

tresult EditController::terminate() {
    clearPublication();
    // exchange empties the field before release runs, so anything called back from release finds
    // no handler, and the destructor later has nothing left to release.
    if (myHandler)
        std::exchange(myHandler, nullptr)->release();
    if (myContext)
        std::exchange(myContext, nullptr)->release();
    myPeer = nullptr;
    return Result::kOk;
}

// Destroys the Parameter objects, so pointers obtained from add, find or at must not be used
// afterwards. The selected unit id is kept.
void EditController::clearPublication() {
    myParameters.clear();
    myUnits.clear();
    myProgramLists.clear();
}

void EditController::addUnit(int32_t inId, int32_t inParentId, std::u16string_view inName,
                             int32_t inProgramListId) {
    UnitInfo unit{};
    unit.id = inId;
    unit.parentUnitId = inParentId;
    copyText16(unit.name, inName);
    unit.programListId = inProgramListId;
    myUnits.push_back(unit);
}

void EditController::addProgramList(int32_t inId, std::u16string_view inName,
                                    std::vector<std::u16string> inNames) {
    ProgramList list{};
    list.info.id = inId;
    copyText16(list.info.name, inName);
    // Counted before the move below, which takes the entries out of inNames.
    list.info.programCount = int32_t(inNames.size());
    list.names = std::move(inNames);
    myProgramLists.push_back(std::move(list));
}

const ProgramList *EditController::findProgramList(int32_t inId) const {
    for (const ProgramList &list : myProgramLists)
        if (list.info.id == inId)
            return &list;
    return nullptr;
}

tresult EditController::setComponentState(IBStream *) {
    return Result::kNotImplemented;
}

tresult EditController::setState(IBStream *) {
    return Result::kNotImplemented;
}

tresult EditController::getState(IBStream *) {
    return Result::kNotImplemented;
}

int32_t EditController::getParameterCount() {
    return myParameters.count();
}

tresult EditController::getParameterInfo(int32_t inIndex, ParameterInfo &outInfo) {
    const Parameter *parameter = myParameters.at(inIndex);
    if (!parameter)
        return Result::kFalse;
    outInfo = parameter->info();
    return Result::kOk;
}

// Formats the value passed in, not the current one, so a host can ask for a text without changing
// the parameter.
tresult EditController::getParamStringByValue(ParamID inId, ParamValue inNormalized, String128 outText) {
    const Parameter *parameter = myParameters.find(inId);
    if (!parameter || !outText)
        return Result::kFalse;
    parameter->toString(inNormalized, outText);
    return Result::kOk;
}

tresult EditController::getParamValueByString(ParamID inId, char16 *inText, ParamValue &outNormalized) {
    const Parameter *parameter = myParameters.find(inId);
    if (!parameter || !parameter->fromString(inText, outNormalized))
        return Result::kFalse;
    return Result::kOk;
}

ParamValue EditController::normalizedParamToPlain(ParamID inId, ParamValue inNormalized) {
    const Parameter *parameter = myParameters.find(inId);
    return parameter ? parameter->toPlain(inNormalized) : inNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID inId, ParamValue inPlain) {
    const Parameter *parameter = myParameters.find(inId);
    return parameter ? parameter->toNormalized(inPlain) : inPlain;
}

ParamValue EditController::getParamNormalized(ParamID inId) {
    const Parameter *parameter = myParameters.find(inId);
    return parameter ? parameter->normalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID inId, ParamValue inNormalized) {
    Parameter *parameter = myParameters.find(inId);
    // NaN is checked here as well because setNormalized also returns false for an unchanged value,
    // which must still count as success.
    if (!parameter || std::isnan(inNormalized))
        return Result::kFalse;
    parameter->setNormalized(inNormalized);
    return Result::kOk;
}

tresult EditController::setComponentHandler(IComponentHandler *inHandler) {
    if (inHandler == myHandler)
        return Result::kOk;
    // The new handler gets its reference before the old one loses its own, in case releasing the
    // old one would otherwise end the new one too.
    if (inHandler)
        inHandler->addRef();
    if (myHandler)
        myHandler->release();
    myHandler = inHandler;
    return Result::kOk;
}

IPlugView *EditController::createView(const char *) {
    return nullptr;
}

tresult EditController::connect(IConnectionPoint *inOther) {
    if (!inOther)
        return Result::kInvalidArgument;
    myPeer = inOther;
    return Result::kOk;
}

tresult EditController::disconnect(IConnectionPoint *inOther) {
    if (inOther && inOther == myPeer)
        myPeer = nullptr;
    return Result::kOk;
}

tresult EditController::notify(IMessage *inMessage) {
    return inMessage ? Result::kFalse : Result::kInvalidArgument;
}

tresult EditController::beginEdit(ParamID inId) {
    return myHandler ? myHandler->beginEdit(inId) : Result::kFalse;
}

// Only reports the edit: the controller's own value changes through setParamNormalized. VST 3
// hosts expect this call between beginEdit and endEdit for the same id.
tresult EditController::performEdit(ParamID inId, ParamValue inNormalized) {
    return myHandler ? myHandler->performEdit(inId, inNormalized) : Result::kFalse;
}

tresult EditController::endEdit(ParamID inId) {
    return myHandler ? myHandler->endEdit(inId) : Result::kFalse;
}

tresult EditController::restartComponent(int32_t inFlags) {
    return myHandler ? myHandler->restartComponent(inFlags) : Result::kFalse;
}

// ---- units and program lists ----------------------------------------------------------------------

int32_t EditController::getUnitCount() {
    return int32_t(myUnits.size());
}

tresult EditController::getUnitInfo(int32_t inIndex, UnitInfo &outInfo) {
    if (inIndex < 0 || size_t(inIndex) >= myUnits.size())
        return Result::kFalse;
    outInfo = myUnits[size_t(inIndex)];
    return Result::kOk;
}

int32_t EditController::getProgramListCount() {
    return int32_t(myProgramLists.size());
}

tresult EditController::getProgramListInfo(int32_t inIndex, ProgramListInfo &outInfo) {
    if (inIndex < 0 || size_t(inIndex) >= myProgramLists.size())
        return Result::kFalse;
    outInfo = myProgramLists[size_t(inIndex)].info;
    return Result::kOk;
}

// Takes the list's id, where getProgramListInfo takes an index. Names longer than 127 units are
// cut by copyText16.
tresult EditController::getProgramName(int32_t inListId, int32_t inIndex, String128 outName) {
    const ProgramList *list = findProgramList(inListId);
    if (!list || !outName || inIndex < 0 || size_t(inIndex) >= list->names.size())
        return Result::kFalse;
    copyText16(outName, list->names[size_t(inIndex)]);
    return Result::kOk;
}

tresult EditController::getProgramInfo(int32_t, int32_t, const char *, String128) {
    return Result::kFalse;
}

tresult EditController::hasProgramPitchNames(int32_t, int32_t) {
    return Result::kFalse;
}

tresult EditController::getProgramPitchName(int32_t, int32_t, int16_t, String128) {
    return Result::kFalse;
}

int32_t EditController::getSelectedUnit() {
    return mySelectedUnit;
}

tresult EditController::selectUnit(int32_t inUnitId) {
    mySelectedUnit = inUnitId;
    return Result::kOk;
}

tresult EditController::getUnitByBus(MediaType, BusDirection, int32_t, int32_t, int32_t &) {
    return Result::kFalse;
}

tresult EditController::setUnitProgramData(int32_t, int32_t, IBStream *) {
    return Result::kFalse;
}

// kFalse tells the host that no parameter is assigned, and the out id is not written.
tresult EditController::getMidiControllerAssignment(int32_t, int16_t, int16_t, ParamID &) {
    return Result::kFalse;
}

} // namespace vst3
