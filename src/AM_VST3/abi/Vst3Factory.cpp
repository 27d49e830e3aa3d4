/*
 * Describes the plug-in's classes to a host and creates them on request, both from one table. A
 * host counts the classes, reads a record for each index and passes the class id from it to
 * createInstance, which searches the table by that id. The factory only views the table through a
 * span, so the table has to outlive it.
 */
#include "AM_VST3/abi/Vst3Factory.h"

#include <cstring>

namespace vst3 {

PluginFactory::PluginFactory(FactoryVendor inVendor, std::span<const FactoryClass> inClasses)
    : myVendor(inVendor), myClasses(inClasses) {}

const FactoryClass *PluginFactory::classAt(int32_t inIndex) const {
    if (inIndex < 0 || size_t(inIndex) >= myClasses.size())
        return nullptr;
    return &myClasses[size_t(inIndex)];
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo *outInfo) {
    if (!outInfo)
        return Result::kInvalidArgument;
    std::memset(outInfo, 0, sizeof(*outInfo));
    copyText(outInfo->vendor, myVendor.vendor);
    copyText(outInfo->url, myVendor.url);
    copyText(outInfo->email, myVendor.email);
    outInfo->flags = PFactoryInfo::kUnicode;
    return Result::kOk;
}

int32_t PluginFactory::countClasses() {
    return int32_t(myClasses.size());
}

namespace {

// The fields every class record has; the newer records add flags, sub-categories and versions.
template <class Info> void fillClassInfo(const FactoryClass &inEntry, Info *outInfo) {
    // Zeroed before any field is set, so fields the table has no value for read as zero or empty.
    std::memset(outInfo, 0, sizeof(*outInfo));
    inEntry.cid.copyTo(outInfo->cid);
    outInfo->cardinality = kManyInstances;
    copyText(outInfo->category, inEntry.category);
    copyText(outInfo->name, inEntry.name);
}

template <class Info> void fillClassInfo2(const FactoryClass &inEntry, Info *outInfo) {
    // Has to come first, since it zeroes the whole record and would wipe the fields set below.
    fillClassInfo(inEntry, outInfo);
    outInfo->classFlags = inEntry.classFlags;
    copyText(outInfo->subCategories, inEntry.subCategories);
    copyText(outInfo->version, inEntry.version);
    copyText(outInfo->sdkVersion, inEntry.sdkVersion);
}

} // namespace

tresult PluginFactory::getClassInfo(int32_t inIndex, PClassInfo *outInfo) {
    const FactoryClass *entry = classAt(inIndex);
    if (!outInfo || !entry)
        return Result::kInvalidArgument;
    fillClassInfo(*entry, outInfo);
    return Result::kOk;
}

// The class vendor stays empty: the factory's applies.
tresult PluginFactory::getClassInfo2(int32_t inIndex, PClassInfo2 *outInfo) {
    const FactoryClass *entry = classAt(inIndex);
    if (!outInfo || !entry)
        return Result::kInvalidArgument;
    fillClassInfo2(*entry, outInfo);
    return Result::kOk;
}

tresult PluginFactory::getClassInfoUnicode(int32_t inIndex, PClassInfoW *outInfo) {
    const FactoryClass *entry = classAt(inIndex);
    if (!outInfo || !entry)
        return Result::kInvalidArgument;
    fillClassInfo2(*entry, outInfo);
    return Result::kOk;
}

tresult PluginFactory::setHostContext(FUnknown * /*inContext*/) {
    return Result::kOk;
}

tresult PluginFactory::createInstance(const char *inCid, const char *inIid, void **outObject) {
    // The out pointer is cleared before the ids are checked, so a caller sees null after an
    // unknown class or a failed creation.
    if (!outObject)
        return Result::kInvalidArgument;
    *outObject = nullptr;
    if (!inCid || !inIid)
        return Result::kInvalidArgument;
    for (const FactoryClass &entry : myClasses) {
        if (!entry.cid.matches(inCid))
            continue;
        // The first entry with the id settles the outcome; an entry that yields no object ends the
        // search with kNotImplemented.
        FUnknown *object = entry.create ? entry.create() : nullptr;
        if (!object)
            return Result::kNotImplemented;
        // On success queryInterface adds a reference for the caller, and release then drops the
        // one from create, leaving a count of 1. If the interface is not supported, that release
        // is the last one and destroys the object.
        const tresult result = object->queryInterface(inIid, outObject);
        object->release();
        return result;
    }
    return Result::kNoInterface;
}

} // namespace vst3
