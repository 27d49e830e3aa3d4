// The VST 3 factory against the published class table: ids, order, names, categories and flags.
#include "AM_VST3/AM_VST3_ClassIds.h"
#include "AM_VST3/AM_VST3_Factory.h"

#include <gtest/gtest.h>

#include <string>

namespace amvst3factorytest {

namespace {

using namespace vst3;

// Converts the 16 id bytes in memory order to 32 digits. The cast to uint8_t matters where char is
// signed: a byte such as 0xC4 would be negative, and its shifted value would index before the
// digit table.
std::string hexOf(const char *inId) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        const auto byte = uint8_t(inId[i]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Cuts each unit to its low byte, which is enough for the plain ASCII names and versions compared
// here but would garble other text.
std::string narrow(const char16 *inText) {
    std::string text;
    for (; *inText; ++inText)
        text += char(*inText);
    return text;
}

// The factory is reference counted, so the smart pointer must give up its reference with release
// and not delete the object.
struct FactoryDeleter {
    void operator()(IPluginFactory *inFactory) const { inFactory->release(); }
};
using FactoryRef = std::unique_ptr<IPluginFactory, FactoryDeleter>;

TEST(Vst3Factory, OneFactoryForEveryCallWithTheVendorAndUnicodeFlag) {
    FactoryRef first(am_vst3::getPluginFactory());
    FactoryRef second(am_vst3::getPluginFactory());
    ASSERT_NE(first, nullptr);
    // Both calls return the same object, and each hands out a reference of its own. That is why
    // there are two smart pointers on one address.
    EXPECT_EQ(first.get(), second.get());
    PFactoryInfo info;
    ASSERT_EQ(first->getFactoryInfo(&info), Result::kOk);
    EXPECT_STREQ(info.vendor, "t-ka");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // It answers the factory interfaces the hosts ask for.
    for (const Uid &iid :
         {IPluginFactory::kIid, IPluginFactory2::kIid, IPluginFactory3::kIid, FUnknown::kIid}) {
        void *object = nullptr;
        ASSERT_EQ(first->queryInterface(iid.data(), &object), Result::kOk);
        // The answer has to be the very same address for all four interfaces, which lets a pointer
        // to one be used as another, as the class table test does. The query adds a reference,
        // released below.
        EXPECT_EQ(object, static_cast<void *>(first.get()));
        static_cast<FUnknown *>(object)->release();
    }
}

TEST(Vst3Factory, ListsTheEightClassesInOrder) {
    struct Row {
        const char *name;
        const char *category;
        const char *cidText;
        uint32_t flags;
        const char *subCategories;
    };
    // Each edition has a processor row followed directly by its controller row. The position is
    // part of the contract, because hosts ask for classes by index.
    const Row rows[] = {
        {"Kestrel2", "Audio Module Class", "6B2E91C43F87D05B1234567851585432", 2, "Instrument|t-ka"},
        {"Kestrel2Controller", "Component Controller Class", "6B2E91C43F87D05B9C41E7A351585432", 0, ""},
        {"Pipit", "Audio Module Class", "6B2E91C43F87D05B1234567851585433", 2, "Instrument|t-ka"},
        {"PipitController", "Component Controller Class", "6B2E91C43F87D05B9C41E7A351585433", 0, ""},
        {"KRev", "Audio Module Class", "6B2E91C43F87D05B1234567876725130", 2, "Fx|t-ka"},
        {"KRevController", "Component Controller Class", "6B2E91C43F87D05B9C41E7A376725130", 0, ""},
        {"Kestrelize", "Audio Module Class", "6B2E91C43F87D05B1234567851584632", 2, "Fx|t-ka"},
        {"KestrelizeController", "Component Controller Class", "6B2E91C43F87D05B9C41E7A351584632", 0, ""},
    };
    FactoryRef factory(am_vst3::getPluginFactory());
    auto *factory3 = static_cast<IPluginFactory3 *>(factory.get());
    ASSERT_EQ(factory->countClasses(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(rows[i].name);
        PClassInfo info;
        // The same class is read through the three generations of the call. They are compared with
        // one row, so a change in one structure alone is noticed.
        PClassInfo2 info2;
        PClassInfoW infoW;
        ASSERT_EQ(factory->getClassInfo(i, &info), Result::kOk);
        ASSERT_EQ(factory3->getClassInfo2(i, &info2), Result::kOk);
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &infoW), Result::kOk);
        EXPECT_EQ(hexOf(info.cid), rows[i].cidText);
        EXPECT_STREQ(info.name, rows[i].name);
        EXPECT_STREQ(info.category, rows[i].category);
        // In VST 3 this value stands for an unlimited number of instances.
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(hexOf(info2.cid), rows[i].cidText);
        EXPECT_STREQ(info2.name, rows[i].name);
        EXPECT_EQ(info2.classFlags, rows[i].flags);
        EXPECT_STREQ(info2.subCategories, rows[i].subCategories);
        // The vendor is given once, in the factory info, and left empty in the class entries.
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "2.6.0");
        EXPECT_STREQ(info2.sdkVersion, "VST 3.5.1");
        EXPECT_EQ(hexOf(infoW.cid), rows[i].cidText);
        EXPECT_EQ(narrow(infoW.name), rows[i].name);
        EXPECT_STREQ(infoW.category, rows[i].category);
        EXPECT_EQ(infoW.classFlags, rows[i].flags);
        EXPECT_STREQ(infoW.subCategories, rows[i].subCategories);
        EXPECT_EQ(narrow(infoW.vendor), "");
        EXPECT_EQ(narrow(infoW.version), "2.6.0");
        EXPECT_EQ(narrow(infoW.sdkVersion), "VST 3.5.1");
    }
    PClassInfo info;
    // Valid indexes are 0 to 7, so these are the nearest ones outside on either side.
    EXPECT_EQ(factory->getClassInfo(8, &info), Result::kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &info), Result::kInvalidArgument);
}

// A class id is four 32-bit words. The first two are shared, the third tells processor (12345678)
// from controller (9C41E7A3), and the fourth is the edition. Two classes of one edition thus
// differ in the third word alone.
TEST(Vst3Factory, ProcessorAndControllerDifferOnlyInTheThirdWordAndNoClassIsTheCutDownVx) {
    for (const PluginId edition : am_vst3::kVst3Editions) {
        const Uid processor = am_vst3::processorClassId(edition);
        const Uid controller = am_vst3::controllerClassId(edition);
        EXPECT_EQ(processor.word(0), controller.word(0));
        EXPECT_EQ(processor.word(1), controller.word(1));
        EXPECT_EQ(processor.word(2), 0x12345678u);
        EXPECT_EQ(controller.word(2), 0x9C41E7A3u);
        EXPECT_EQ(processor.word(3), edition);
        EXPECT_EQ(controller.word(3), edition);
    }
    // Walks the table itself and not the edition list, so a stray entry for this edition would be
    // caught as well.
    for (const FactoryClass &entry : am_vst3::factoryClasses())
        EXPECT_NE(entry.cid.word(3), AM_Edition::kKestrelVX);
}

TEST(Vst3Factory, UnknownClassIdsAnswerNoInterface) {
    FactoryRef factory(am_vst3::getPluginFactory());
    const Uid unknown = am_vst3::processorClassId(AM_Edition::kKestrelVX);
    // A non-null marker, so the check for null below proves that a failed call clears the caller's
    // pointer.
    void *object = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->createInstance(unknown.data(), IComponent::kIid.data(), &object),
              Result::kNoInterface);
    EXPECT_EQ(object, nullptr);
    // A null class id is a bad argument, answered differently from an id that is well formed but
    // not in the table.
    EXPECT_EQ(factory->createInstance(nullptr, IComponent::kIid.data(), &object), Result::kInvalidArgument);
}

// Two entries need two exits, and a third exit has nothing left to close and answers false. The
// count must be zero at the start: an entry left open elsewhere in the process would let the third
// exit succeed.
TEST(Vst3Factory, ModuleEntryAndExitArePairedByACount) {
    int handle = 0;
    EXPECT_TRUE(am_vst3::moduleEntry(&handle));
    EXPECT_TRUE(am_vst3::moduleEntry(&handle));
    // The address of a local variable serves as the handle; the test compares it and does not
    // treat it as a real library.
    EXPECT_EQ(am_vst3::libraryHandle(), &handle);
    EXPECT_TRUE(am_vst3::moduleExit());
    EXPECT_TRUE(am_vst3::moduleExit());
    EXPECT_FALSE(am_vst3::moduleExit());
}

} // namespace

} // namespace amvst3factorytest
