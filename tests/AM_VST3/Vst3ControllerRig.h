/*
 * Plays the host towards one edit controller and keeps what comes back for a test to inspect.
 * Building a Controller installs the audio manager factory, creates and initialises the edition,
 * clears the factory again and only then attaches the handler. From there a test calls the
 * controller through the rig, hands it messages or a view, and reads the vectors and counters
 * these objects fill. The factory and the destruction count are static, so rigs in one test
 * program share them.
 */
#pragma once
// Host-side pieces for driving the VST 3 controller in process: a component handler that records
// what it is told, messages with integer attributes, a stand-in audio manager that counts its
// destruction, a counting editor view, and one initialised controller of an edition.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AM_VST3/AM_VST3_ControllerEditions.h"
#include "AM_VST3/Vst3TestHost.h"

namespace vst3test {

// Accepts whatever the controller reports, so no edit is ever refused. After beginEdit(7),
// performEdit(7, 0.5) and endEdit(7), calls holds b7, p7, e7 while edits holds just {7, 0.5}.
class Handler : public HostObject<IComponentHandler> {
  public:
    tresult beginEdit(ParamID inId) override {
        calls.emplace_back('b', inId);
        return Result::kOk;
    }
    tresult performEdit(ParamID inId, ParamValue inValue) override {
        edits.emplace_back(inId, inValue);
        calls.emplace_back('p', inId);
        return Result::kOk;
    }
    tresult endEdit(ParamID inId) override {
        calls.emplace_back('e', inId);
        return Result::kOk;
    }
    tresult restartComponent(int32_t inFlags) override {
        restarts.push_back(inFlags);
        // The flags are stored first, so the callback already finds this restart in restarts.
        // Calling an empty std::function would throw, hence the test.
        if (onRestart)
            onRestart(inFlags);
        return Result::kOk;
    }
    std::vector<std::pair<ParamID, ParamValue>> edits;
    // Every edit call in order: 'b' beginEdit, 'p' performEdit, 'e' endEdit.
    std::vector<std::pair<char, ParamID>> calls;
    std::vector<int32_t> restarts;
    // Run on each restart: a host reads the controller's values again there.
    std::function<void(int32_t)> onRestart;
};

// Holds integers alone. The other kinds answer kFalse for both set and get and leave the caller's
// out arguments as they were.
class Attributes : public HostObject<IAttributeList> {
  public:
    tresult setInt(const char *inKey, int64_t inValue) override {
        // The key is copied into a std::string, so it must not be null but need not outlive the
        // call. A second set under the same name replaces the first.
        ints[inKey] = inValue;
        return Result::kOk;
    }
    tresult getInt(const char *inKey, int64_t &outValue) override {
        const auto found = ints.find(inKey);
        // find is used rather than operator[], which would insert a 0 and make a missing name look
        // present. On a miss outValue keeps the caller's value.
        if (found == ints.end())
            return Result::kFalse;
        outValue = found->second;
        return Result::kOk;
    }
    tresult setFloat(const char *, double) override { return Result::kFalse; }
    tresult getFloat(const char *, double &) override { return Result::kFalse; }
    tresult setString(const char *, const char16 *) override { return Result::kFalse; }
    tresult getString(const char *, char16 *, uint32_t) override { return Result::kFalse; }
    tresult setBinary(const char *, const void *, uint32_t) override { return Result::kFalse; }
    tresult getBinary(const char *, const void *&, uint32_t &) override { return Result::kFalse; }
    std::map<std::string, int64_t> ints;
};

// Owns its attributes by value, so the pointer from getAttributes lasts as long as the message
// does. The text from getMessageID lasts until setMessageID changes it.
class HostMessage : public HostObject<IMessage> {
  public:
    explicit HostMessage(const char *inId) : id(inId) {}
    const char *getMessageID() override { return id.c_str(); }
    void setMessageID(const char *inId) override { id = inId; }
    IAttributeList *getAttributes() override { return &attributes; }
    std::string id;
    Attributes attributes;
};

// inToken is stored as given, so a test can send 0 or a made-up number as easily as a real one.
inline HostMessage audioPtrMessage(int64_t inToken) {
    HostMessage message("audioPtr");
    message.attributes.setInt("ptr", inToken);
    return message;
}

// A stand-in whose destructions are counted.
class CountedAudioMan : public testproduct::TestProductAudioMan {
  public:
    explicit CountedAudioMan(PluginId inId) : TestProductAudioMan(inId) {}
    ~CountedAudioMan() override { destroyed.fetch_add(1); }
    // Shared by all instances and not reset here, so compare the count before and after a step
    // instead of expecting it to start at 0.
    static inline std::atomic<int> destroyed{0};
};

inline std::unique_ptr<AM_AudioMan> makeCounted(PluginId inId) {
    return std::make_unique<CountedAudioMan>(inId);
}

// An editor view that counts its references and records the notices it gets.
class CountingView : public AM_VST3_EditorView {
  public:
    tresult queryInterface(const TUID, void **outObject) override {
        *outObject = nullptr;
        return Result::kNoInterface;
    }
    uint32_t addRef() override { return ++references; }
    // Reaching zero only raises freed; nothing is deleted, so the test can still read the view
    // afterwards and remains its owner. One addRef and two releases give 2, 1, 0 and freed becomes
    // 1.
    uint32_t release() override {
        const uint32_t left = --references;
        if (left == 0)
            ++freed;
        return left;
    }
    void parameterChanged(int32_t inIndex, float inPlain) override { changes.emplace_back(inIndex, inPlain); }
    void presetChanged() override { ++presetChanges; }
    void stateRestored() override { ++stateRestores; }
    // Keeps a shared reference, so the manager stays alive until the view is rebound or destroyed.
    // Allow for that when checking CountedAudioMan::destroyed.
    void rebind(const std::shared_ptr<AM_AudioMan> &inAudioMan) override { audioMan = inAudioMan; }
    // The window half is not this view's business.
    tresult isPlatformTypeSupported(const char *) override { return Result::kFalse; }
    tresult attached(void *, const char *) override { return Result::kFalse; }
    tresult removed() override { return Result::kFalse; }
    tresult onWheel(float) override { return Result::kFalse; }
    tresult onKeyDown(char16, int16_t, int16_t) override { return Result::kFalse; }
    tresult onKeyUp(char16, int16_t, int16_t) override { return Result::kFalse; }
    tresult getSize(ViewRect *) override { return Result::kFalse; }
    tresult onSize(ViewRect *) override { return Result::kFalse; }
    tresult onFocus(uint8_t) override { return Result::kFalse; }
    tresult setFrame(IPlugFrame *) override { return Result::kFalse; }
    tresult canResize() override { return Result::kFalse; }
    tresult checkSizeConstraint(ViewRect *) override { return Result::kFalse; }

    // Starts at 1 for the reference its creator holds.
    uint32_t references = 1;
    int freed = 0;
    int presetChanges = 0;
    int stateRestores = 0;
    std::vector<std::pair<int32_t, float>> changes;
    std::shared_ptr<AM_AudioMan> audioMan;
};

inline AM_VST3_Controller *makeController(PluginId inEdition) {
    FUnknown *made = nullptr;
    switch (inEdition) {
    case AM_Edition::kPipit:
        made = AM_VST3_ControllerQXT3::create();
        break;
    case AM_Edition::kKRev:
        made = AM_VST3_ControllervrQ0::create();
        break;
    case AM_Edition::kKestrelize:
        made = AM_VST3_ControllerQXF2::create();
        break;
    default:
        made = AM_VST3_ControllerQXT2::create();
        break;
    }
    // Where a class inherits FUnknown through several interfaces, a direct static_cast down from
    // it is ambiguous. Going through IEditController names the path, which must be the one
    // create() used or the address would be wrong.
    return static_cast<AM_VST3_Controller *>(static_cast<IEditController *>(made));
}

// One initialised controller; its temporary audio manager comes from inFactory (null: the
// product's own).
class Controller {
  public:
    explicit Controller(PluginId inEdition = AM_Edition::kKestrel2,
                        AM_VST3_Controller::AudioManFactory inFactory = &makeCounted) {
        // The factory has to be in place before initialize and is cleared right after it, so that
        // a controller made elsewhere does not pick it up.
        AM_VST3_Controller::setAudioManFactory(inFactory);
        controller = makeController(inEdition);
        // Kept rather than checked, so a test can assert on it; the constructor goes on to attach
        // the handler whatever the answer was.
        result = controller->initialize(nullptr);
        AM_VST3_Controller::setAudioManFactory(nullptr);
        controller->setComponentHandler(&handler);
    }
    ~Controller() {
        // terminate comes before the rig gives up its reference. The handler member is destroyed
        // after this body, so it still exists if either call reaches it.
        controller->terminate();
        static_cast<IEditController *>(controller)->release();
    }
    AM_VST3_Controller *operator->() const { return controller; }
    // The cast is unchecked: the controller must have a manager at this moment, and it must derive
    // from TestProductAudioMan.
    testproduct::TestProductAudioMan &man() {
        return *static_cast<testproduct::TestProductAudioMan *>(controller->getAudioMan());
    }

    Handler handler;
    AM_VST3_Controller *controller = nullptr;
    tresult result = Result::kInternalError;
};

} // namespace vst3test
