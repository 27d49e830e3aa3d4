/*
 * Drives one plug-in effect from the host's side: its entry is found and called, the effect is
 * opened, then audio blocks, events and state go through its dispatcher and function pointers.
 * Calls the other way arrive at the static callback, which finds the Plugin through the effect's
 * user field, or through theLoading while the entry still runs, and hands them to answer. start
 * readies the effect for process, and the destructor stops and closes it. The list of recorded
 * host calls is guarded by a lock, as it may be filled from another thread.
 */
#include "host/VstHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vsthost {

namespace {
// The plug-in asks its first questions from inside its entry, before the host knows the effect.
thread_local Plugin *theLoading = nullptr;
} // namespace

std::unique_ptr<Plugin> Plugin::load(const std::string &inPath, std::string *outError) {
    auto fail = [&](const std::string &inWhy) -> std::unique_ptr<Plugin> {
        if (outError)
            *outError = inWhy;
        return nullptr;
    };
    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->myLibrary = ::dlopen(inPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->myLibrary) {
        const char *why = ::dlerror();
        return fail(why ? why : "dlopen failed");
    }
    auto entry = reinterpret_cast<EntryFn>(::dlsym(plugin->myLibrary, "VSTPluginMain"));
    // The older entry name is tried only when VSTPluginMain is absent.
    if (!entry)
        entry = reinterpret_cast<EntryFn>(::dlsym(plugin->myLibrary, "main"));
    if (!entry)
        return fail("no VSTPluginMain in " + inPath);
    return adopt(std::move(plugin), entry, inPath, outError);
}

std::unique_ptr<Plugin> Plugin::fromEntry(EntryFn inEntry, std::string *outError) {
    return adopt(std::unique_ptr<Plugin>(new Plugin()), inEntry, "the linked entry", outError);
}

std::unique_ptr<Plugin> Plugin::adopt(std::unique_ptr<Plugin> ioPlugin, EntryFn inEntry,
                                      const std::string &inName, std::string *outError) {
    // During the entry no effect carries a user pointer yet, so callback falls back on this one.
    // It is per thread, and cleared as soon as the entry returns.
    theLoading = ioPlugin.get();
    vst2::AEffect *effect = inEntry ? inEntry(&callback) : nullptr;
    theLoading = nullptr;
    // myEffect is still null here, so destroying ioPlugin on this path dispatches nothing.
    if (!effect || effect->magic != vst2::kMagic) {
        if (outError)
            *outError = "the entry of " + inName + " gave no effect";
        return nullptr;
    }
    // Set before kOpen, because the plug-in may call the host while it opens and theLoading is
    // already null by then.
    effect->user = ioPlugin.get();
    ioPlugin->myEffect = effect;
    ioPlugin->dispatch(vst2::Op::kOpen);
    return ioPlugin;
}

Plugin::Rect Plugin::editorRect() {
    vst2::ERect *rect = nullptr;
    // The plug-in hands back a pointer to a rectangle of its own, so the fields are copied out. A
    // zero answer or a null pointer gives the zero rectangle.
    if (!dispatch(vst2::Op::kEditGetRect, 0, 0, &rect) || !rect)
        return {};
    return {rect->top, rect->left, rect->bottom, rect->right};
}

bool Plugin::openEditor(uint64_t inParentWindow) {
    return dispatch(vst2::Op::kEditOpen, 0, 0, reinterpret_cast<void *>(uintptr_t(inParentWindow))) != 0;
}

std::vector<Plugin::HostCall> Plugin::hostCalls() {
    std::lock_guard<std::mutex> lock(myCallsLock);
    return myCalls;
}

void Plugin::clearHostCalls() {
    std::lock_guard<std::mutex> lock(myCallsLock);
    myCalls.clear();
}

void Plugin::record(int32_t inOpcode, int32_t inIndex, intptr_t inValue, float inOpt, const char *inText) {
    if (!recordsCalls)
        return;
    std::lock_guard<std::mutex> lock(myCallsLock);
    myCalls.push_back({inOpcode, inIndex, inValue, inOpt, inText ? inText : ""});
}

Plugin::~Plugin() {
    if (myEffect) {
        stop();
        dispatch(vst2::Op::kClose);
    }
    // The library stays loaded: plug-ins keep process-wide records to the process's end, as they
    // may under hosts that never unload them.
}

intptr_t Plugin::dispatch(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) {
    return myEffect->dispatcher(myEffect, inOpcode, inIndex, inValue, inPtr, inOpt);
}

std::string Plugin::effectName() {
    char name[vst2::kVendorTextSize] = {};
    dispatch(vst2::Op::kGetEffectName, 0, 0, name);
    name[sizeof name - 1] = 0;
    return name;
}

void Plugin::start(double inRate, int32_t inBlock) {
    // A running effect is suspended first, so start can be called again with another rate or block
    // size. Both members are set before the dispatches because the plug-in may ask for them from
    // inside those calls.
    stop();
    sampleRate = inRate;
    blockSize = inBlock;
    dispatch(vst2::Op::kSetSampleRate, 0, 0, nullptr, float(inRate));
    dispatch(vst2::Op::kSetBlockSize, 0, inBlock);
    dispatch(vst2::Op::kMainsChanged, 0, 1);
    dispatch(vst2::Op::kStartProcess);
    myStarted = true;
}

void Plugin::stop() {
    if (!myStarted)
        return;
    // Undoes start in reverse: processing ends before the effect is switched off.
    dispatch(vst2::Op::kStopProcess);
    dispatch(vst2::Op::kMainsChanged, 0, 0);
    myStarted = false;
}

void Plugin::queueMidi(int32_t inDelta, uint8_t inStatus, uint8_t inData1, uint8_t inData2) {
    vst2::VstMidiEvent event{};
    event.type = vst2::EventType::kMidi;
    event.byteSize = sizeof event;
    event.deltaFrames = inDelta;
    event.midiData[0] = char(inStatus);
    event.midiData[1] = char(inData1);
    event.midiData[2] = char(inData2);
    myEvents.push_back(event);
}

void Plugin::process(float *const *inInputs, float *const *outOutputs, int32_t inFrames) {
    if (!myEvents.empty()) {
        // The list: a count, a reserved word, then as many pointers as events.
        const size_t bytes = offsetof(vst2::VstEvents, events) + sizeof(vst2::VstEvent *) * myEvents.size();
        // Built in raw bytes because the number of pointers varies, and at least as large as the
        // struct itself. Three events need the offset of events plus 24 bytes on a 64-bit build.
        // The zero fill also clears the reserved word.
        myEventList.assign(std::max(bytes, sizeof(vst2::VstEvents)), 0);
        auto *list = reinterpret_cast<vst2::VstEvents *>(myEventList.data());
        list->numEvents = int32_t(myEvents.size());
        // The pointers aim into myEvents, so it is cleared only after the dispatch has returned.
        for (size_t k = 0; k < myEvents.size(); ++k)
            list->events[k] = reinterpret_cast<vst2::VstEvent *>(&myEvents[k]);
        dispatch(vst2::Op::kProcessEvents, 0, 0, list);
        myEvents.clear();
    }
    myEffect->processReplacing(myEffect, const_cast<float **>(inInputs), const_cast<float **>(outOutputs),
                               inFrames);
    // Moved on after the block, so a plug-in that asks during it sees the position of its first
    // frame. At 44100 Hz and tempo 120, 441 frames add 441 / 44100 * 120 / 60 = 0.02 to ppqPos.
    // samplePos moves even when the playing flag is off.
    if (giveTime) {
        time.samplePos += inFrames;
        if (time.flags & vst2::TimeFlag::kPlaying)
            time.ppqPos += double(inFrames) / sampleRate * time.tempo / 60.0;
    }
}

std::vector<char> Plugin::getChunk(bool inPreset) {
    void *data = nullptr;
    const intptr_t size = dispatch(vst2::Op::kGetChunk, inPreset ? 1 : 0, 0, &data);
    // data points at memory the plug-in holds, hence the copy below. A size of 0 or less, or a
    // null pointer, gives an empty vector.
    if (size <= 0 || !data)
        return {};
    const auto *bytes = static_cast<const char *>(data);
    return std::vector<char>(bytes, bytes + size);
}

intptr_t Plugin::setChunk(const std::vector<char> &inChunk, bool inPreset) {
    return dispatch(vst2::Op::kSetChunk, inPreset ? 1 : 0, intptr_t(inChunk.size()),
                    const_cast<char *>(inChunk.data()));
}

intptr_t Plugin::callback(vst2::AEffect *inEffect, int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                          void *inPtr, float inOpt) {
    // Answered before a host is looked up, so it works even when neither the effect nor theLoading
    // leads to one.
    if (inOpcode == vst2::HostOp::kVersion)
        return vst2::kVstVersion;
    Plugin *host = inEffect && inEffect->user ? static_cast<Plugin *>(inEffect->user) : theLoading;
    return host ? host->answer(inOpcode, inIndex, inValue, inPtr, inOpt) : 0;
}

intptr_t Plugin::answer(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) {
    switch (inOpcode) {
    case vst2::HostOp::kGetTime:
        if (!giveTime)
            return 0;
        // Copied in on each request, so the time info agrees with kGetSampleRate. The plug-in gets
        // a pointer to the member itself, not a copy.
        time.sampleRate = sampleRate;
        return reinterpret_cast<intptr_t>(&time);
    case vst2::HostOp::kGetSampleRate:
        return intptr_t(sampleRate);
    case vst2::HostOp::kGetBlockSize:
        return blockSize;
    case vst2::HostOp::kGetCurrentProcessLevel: {
        const std::thread::id named = audioThread.load();
        // A default-constructed id means that no thread has been named.
        if (named == std::thread::id())
            return processLevel;
        return named == std::this_thread::get_id() ? vst2::ProcessLevel::kRealtime
                                                   : vst2::ProcessLevel::kUser;
    }
    case vst2::HostOp::kGetVendorString:
    case vst2::HostOp::kGetProductString:
        if (inPtr)
            std::snprintf(static_cast<char *>(inPtr), vst2::kVendorTextSize, "%s", productName.c_str());
        return 1;
    case vst2::HostOp::kGetVendorVersion:
        return 1;
    case vst2::HostOp::kWantMidi:
    case vst2::HostOp::kIOChanged:
        return 1;
    case vst2::HostOp::kUpdateDisplay:
        record(inOpcode, inIndex, inValue, inOpt);
        // record has released the lock by now, so the handler may call hostCalls or clearHostCalls
        // without blocking itself.
        if (onUpdateDisplay)
            onUpdateDisplay(*this);
        return 1;
    case vst2::HostOp::kAutomate:
    case vst2::HostOp::kBeginEdit:
    case vst2::HostOp::kEndEdit:
        record(inOpcode, inIndex, inValue, inOpt);
        return 1;
    case vst2::HostOp::kCanDo: {
        const char *text = static_cast<const char *>(inPtr);
        record(inOpcode, inIndex, inValue, inOpt, text);
        // A null question, and every question other than sizeWindow, gets -1.
        return text && std::strcmp(text, "sizeWindow") == 0 && canSizeWindow ? 1 : -1;
    }
    case vst2::HostOp::kSizeWindow:
        // Only an answer is given and no window changes here; the size asked for is in the
        // recorded index and value.
        record(inOpcode, inIndex, inValue, inOpt);
        return agreesToSize ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace vsthost
