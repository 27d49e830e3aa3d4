// Our VST 3 layer against the published identifiers, reference counting and the memory stream.
#include "AM_VST3/abi/Vst3Factory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace vst3objecttest {

namespace {

using namespace vst3;

// Yields 32 uppercase digits, high half of each byte first, in the order the bytes lie in memory:
// a first byte of 0xE8 opens the text with "E8". Comparing this text therefore checks byte order
// as well as value.
std::string hexOf(const Uid &inId) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : inId.bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// A host finds an interface by comparing these 16 bytes, so one wrong digit makes the interface
// unreachable while everything still compiles. A new interface needs its own row here, since
// nothing else ties its id to the published text.
TEST(Vst3Abi, InterfaceIdsAreTheirWordsBigEndianInOrder) {
    struct Case {
        Uid id;
        const char *text;
    };
    const Case cases[] = {
        {FUnknown::kIid, "0000000000000000C000000000000046"},
        {IPluginBase::kIid, "22888DDB156E45AE8358B34808190625"},
        {IPluginFactory::kIid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {IPluginFactory2::kIid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {IPluginFactory3::kIid, "4555A2ABC1234E579B12291036878931"},
        {IComponent::kIid, "E831FF31F2D54301928EBBEE25697802"},
        {IAudioProcessor::kIid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {IEditController::kIid, "DCD7BBE37742448DA874AACC979C759E"},
        {IComponentHandler::kIid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {IUnitInfo::kIid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {IMidiMapping::kIid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
        {IConnectionPoint::kIid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {IMessage::kIid, "936F033BC6C047DBBB0882F813C1E613"},
        {IAttributeList::kIid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {IHostApplication::kIid, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {IBStream::kIid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {IParameterChanges::kIid, "A47796630BB64A56B44384A8466FEB9D"},
        {IParamValueQueue::kIid, "01263A18ED074F6F98C9D3564686F9BA"},
        {IEventList::kIid, "3A2C4214346349FEB2C4F397B9695A44"},
        {IPlugView::kIid, "5BC32507D06049EAA6151B522B755B29"},
        {IPlugFrame::kIid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {IRunLoop::kIid, "18C3536697764F1A9C5B83857A871389"},
        {IEventHandler::kIid, "561E65C913A0496F813A2C35654D7983"},
        {ITimerHandler::kIid, "10BDD94F41424774821FAD8FECA72CA9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hexOf(c.id), c.text);
    EXPECT_EQ(IComponent::kIid.bytes[0], 0xE8);
    // Words are counted from 0 and read most significant byte first, so word 3 is the last eight
    // digits of the IComponent text above, 25697802.
    EXPECT_EQ(IComponent::kIid.word(3), 0x25697802u);
}

// The slot of a virtual method in its class's table: the Itanium ABI keeps a pointer to a virtual
// member as 1 + the slot's byte offset.
template <class Method> size_t slotOf(Method inMethod) {
    // Mirrors the two-part layout of a member pointer so that its first half can be read as a
    // number. The result only means something for a virtual method; for any other method that half
    // is a code address.
    struct Pointer {
        uintptr_t address;
        ptrdiff_t adjustment;
    } pointer;
    // The copy below fills the whole struct from the argument, so a platform with member pointers
    // of another size must fail to compile here instead of giving wrong slots.
    static_assert(sizeof(Method) == sizeof(Pointer));
    // The language has no cast from a member pointer to an integer, so the bytes are copied.
    std::memcpy(&pointer, &inMethod, sizeof pointer);
    // With 8-byte pointers, slot 3 is stored as 1 + 24 = 25, and (25 - 1) / 8 gives 3 back.
    return (pointer.address - 1) / sizeof(void *);
}

// Host and plug-in are compiled apart and call each other by slot number, not by name. Moving,
// inserting or removing a virtual method shifts those after it, and calls then land in the wrong
// method without any compile error. The records are shared as raw memory, so their sizes and
// offsets are pinned too.
TEST(Vst3Abi, ViewInterfacesKeepThePublishedMethodOrderAndRecordSizes) {
    EXPECT_EQ(sizeof(ViewRect), 16u);
    EXPECT_EQ(offsetof(ViewRect, top), 4u);
    EXPECT_EQ(offsetof(ViewRect, bottom), 12u);
    struct Case {
        const char *name;
        size_t slot;
        size_t want;
    };
    // Slots 0-2 are FUnknown's queryInterface, addRef and release.
    const Case cases[] = {
        {"queryInterface", slotOf(&FUnknown::queryInterface), 0},
        {"release", slotOf(&FUnknown::release), 2},
        {"isPlatformTypeSupported", slotOf(&IPlugView::isPlatformTypeSupported), 3},
        {"attached", slotOf(&IPlugView::attached), 4},
        {"removed", slotOf(&IPlugView::removed), 5},
        {"onWheel", slotOf(&IPlugView::onWheel), 6},
        {"onKeyDown", slotOf(&IPlugView::onKeyDown), 7},
        {"onKeyUp", slotOf(&IPlugView::onKeyUp), 8},
        {"getSize", slotOf(&IPlugView::getSize), 9},
        {"onSize", slotOf(&IPlugView::onSize), 10},
        {"onFocus", slotOf(&IPlugView::onFocus), 11},
        {"setFrame", slotOf(&IPlugView::setFrame), 12},
        {"canResize", slotOf(&IPlugView::canResize), 13},
        {"checkSizeConstraint", slotOf(&IPlugView::checkSizeConstraint), 14},
        {"resizeView", slotOf(&IPlugFrame::resizeView), 3},
        {"registerEventHandler", slotOf(&IRunLoop::registerEventHandler), 3},
        {"unregisterEventHandler", slotOf(&IRunLoop::unregisterEventHandler), 4},
        {"registerTimer", slotOf(&IRunLoop::registerTimer), 5},
        {"unregisterTimer", slotOf(&IRunLoop::unregisterTimer), 6},
        {"onFDIsSet", slotOf(&IEventHandler::onFDIsSet), 3},
        {"onTimer", slotOf(&ITimerHandler::onTimer), 3},
    };
    // The name is added to the failure text, because two bare slot numbers would not tell which
    // method moved.
    for (const Case &c : cases)
        EXPECT_EQ(c.slot, c.want) << c.name;
    // Each modifier is a bit of its own, so keys held together fit in one integer: shift with
    // control is 1 + 8 = 9.
    EXPECT_EQ(kShiftKey, 1);
    EXPECT_EQ(kAlternateKey, 2);
    EXPECT_EQ(kCommandKey, 4);
    EXPECT_EQ(kControlKey, 8);
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
}

// A component that does nothing, with two interfaces so that a query has to return differently
// adjusted pointers. Its only effect is in the destructor, which sets the caller's flag; that flag
// must outlive the object.
class Probe : public RefCounted<IComponent, IAudioProcessor> {
  public:
    explicit Probe(bool *outDeleted) : myDeleted(outDeleted) {}
    ~Probe() override { *myDeleted = true; }
    tresult initialize(FUnknown *) override { return Result::kOk; }
    tresult terminate() override { return Result::kOk; }
    tresult getControllerClassId(TUID) override { return Result::kNotImplemented; }
    tresult setIoMode(int32_t) override { return Result::kOk; }
    int32_t getBusCount(MediaType, BusDirection) override { return 0; }
    tresult getBusInfo(MediaType, BusDirection, int32_t, BusInfo &) override { return Result::kFalse; }
    tresult getRoutingInfo(RoutingInfo &, RoutingInfo &) override { return Result::kFalse; }
    tresult activateBus(MediaType, BusDirection, int32_t, uint8_t) override { return Result::kOk; }
    tresult setActive(uint8_t) override { return Result::kOk; }
    tresult setState(IBStream *) override { return Result::kOk; }
    tresult getState(IBStream *) override { return Result::kOk; }
    tresult setBusArrangements(SpeakerArrangement *, int32_t, SpeakerArrangement *, int32_t) override {
        return Result::kFalse;
    }
    tresult getBusArrangement(BusDirection, int32_t, SpeakerArrangement &) override { return Result::kFalse; }
    tresult canProcessSampleSize(int32_t) override { return Result::kFalse; }
    uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup &) override { return Result::kOk; }
    tresult setProcessing(uint8_t) override { return Result::kOk; }
    tresult process(ProcessData &) override { return Result::kOk; }
    uint32_t getTailSamples() override { return kNoTail; }

  private:
    bool *myDeleted;
};

TEST(Vst3Object, AnswersItsInterfacesAndTheirBasesAndCountsReferences) {
    bool deleted = false;
    auto *probe = new Probe(&deleted);
    // Both interfaces bring in FUnknown, so the conversion has to name a path. The one through
    // IComponent is also the pointer a query for FUnknown must return, since hosts compare that
    // pointer to tell whether two interfaces belong to one object.
    FUnknown *asComponent = static_cast<IComponent *>(probe);
    struct Case {
        Uid iid;
        void *expected;
    };
    const Case cases[] = {
        {IComponent::kIid, static_cast<IComponent *>(probe)},
        {IPluginBase::kIid, static_cast<IPluginBase *>(static_cast<IComponent *>(probe))},
        {FUnknown::kIid, asComponent},
        {IAudioProcessor::kIid, static_cast<IAudioProcessor *>(probe)},
    };
    // A new object starts with one reference and each successful query adds one, hence 2 in every
    // round. The release at the end of the round brings it back to 1; without it the second round
    // would see 3.
    for (const Case &c : cases) {
        void *object = nullptr;
        ASSERT_EQ(probe->queryInterface(c.iid.data(), &object), Result::kOk);
        EXPECT_EQ(object, c.expected);
        EXPECT_EQ(probe->refCount(), 2u);
        static_cast<FUnknown *>(object)->release();
    }
    // Starts from a non-null value, so the null check below proves that a refused query clears the
    // pointer itself.
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(probe->queryInterface(IEditController::kIid.data(), &object), Result::kNoInterface);
    EXPECT_EQ(object, nullptr);
    // Getting 2 here also shows that the refused query took no reference.
    EXPECT_EQ(probe->addRef(), 2u);
    EXPECT_EQ(probe->release(), 1u);
    EXPECT_FALSE(deleted);
    // The last reference is dropped through an interface pointer, as a host would do it, and must
    // still run Probe's destructor. From here on probe and asComponent both dangle.
    EXPECT_EQ(asComponent->release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(Vst3Object, MemoryStreamReadsWhatWasWrittenAndStopsAtItsEnd) {
    Ref<MemoryStream> stream(new MemoryStream);
    char text[] = "kestrel";
    int32_t done = -1;
    // Writes the seven letters without the terminating zero, which leaves the stream 7 bytes long
    // with its position at the end.
    ASSERT_EQ(stream->write(text, 7, &done), Result::kOk);
    EXPECT_EQ(done, 7);
    int64_t position = -1;
    EXPECT_EQ(stream->seek(2, IBStream::kSeekSet, &position), Result::kOk);
    EXPECT_EQ(position, 2);
    // The zeros matter: the stream holds no terminator, so the string comparison below relies on
    // the untouched rest of this buffer.
    char back[16] = {};
    // Asking for more than is left is no error: from position 2 of 7 bytes, a request for 16
    // delivers 5 and reports that count.
    ASSERT_EQ(stream->read(back, 16, &done), Result::kOk);
    EXPECT_EQ(done, 5);
    EXPECT_STREQ(back, "strel");
    // At the end a read still succeeds, with a count of 0, so callers must look at the count and
    // not only at the result.
    EXPECT_EQ(stream->read(back, 4, &done), Result::kOk);
    EXPECT_EQ(done, 0);
    // No position before the start or beyond the end.
    EXPECT_EQ(stream->seek(-1, IBStream::kSeekSet, &position), Result::kInvalidArgument);
    EXPECT_EQ(stream->seek(1, IBStream::kSeekEnd, &position), Result::kInvalidArgument);
    // Offsets from the end are added to the length: 7 - 3 = 4, while the + 1 above would give 8
    // and is refused.
    EXPECT_EQ(stream->seek(-3, IBStream::kSeekEnd, &position), Result::kOk);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(stream->tell(&position), Result::kOk);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(stream->read(back, -1, &done), Result::kInvalidArgument);
}

} // namespace

} // namespace vst3objecttest
