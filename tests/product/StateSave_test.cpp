// A host's state save of each edition: the bytes it stores for the default patch (plain, verbose,
// one module, inactive modules left out), and the state lock while the text is formatted (not held:
// a program change or a load waits only for the copy of the values).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/AM_StateLock.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "ProductRig.h"

namespace statesavetest {

using productrig::code;

namespace {

void setCore(AM_AudioMan &ioMan, const char *inKey, float inValue) {
    const ParamInfo *info = ioMan.findParameter("PCore", inKey);
    ASSERT_NE(info, nullptr) << inKey;
    ioMan.setParameter(info->id, inValue, false);
}

int moduleNamed(AM_AudioMan &inMan, const char *inShortName) {
    for (int m = 0; m < inMan.getNumModules(); ++m)
        if (const ModuleInfo *info = inMan.getModuleInfo(m); info && std::strcmp(info->shortName, inShortName) == 0)
            return m;
    return -1;
}

struct SavedCase {
    const char *name; // the file's name in fixtures/product/states
    const char *edition;
    std::function<void(AM_AudioMan &)> shape; // the settings of the save
};

void savePlain(AM_AudioMan &) {}
void saveVerbose(AM_AudioMan &ioMan) {
    setCore(ioMan, "PForm", 2);
}
void saveOneModule(AM_AudioMan &ioMan) {
    const int module = moduleNamed(ioMan, "OSC1");
    ASSERT_GT(module, 0);
    setCore(ioMan, "SelMod", float(module));
}
void saveCompressed(AM_AudioMan &ioMan) {
    setCore(ioMan, "PComp", 1);
}

const SavedCase kSavedCases[] = {
    {"QXT2", "QXT2", savePlain},
    {"QXT3", "QXT3", savePlain},
    {"QXF2", "QXF2", savePlain},
    {"vrQ0", "vrQ0", savePlain},
    {"QXVX", "QXVX", savePlain},
    {"QXT2-verbose", "QXT2", saveVerbose},
    {"QXT2-OSC1", "QXT2", saveOneModule},
    {"QXT3-compressed", "QXT3", saveCompressed},
};

std::string storedState(const char *inName) {
    std::ifstream file(std::string(KESTREL_TEST_FIXTURE_DIR) + "/product/states/" + inName + ".state",
                       std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class SavedState : public ::testing::TestWithParam<SavedCase> {};

} // namespace

// Everything a host stores (the program line, the text, the binary section and the zeros behind
// it), through getChunk's copy and through getState, byte for byte as the files hold it: the saves
// of the writer that formatted the text in one pass under the lock.
TEST_P(SavedState, IsByteForByteTheStoredOne) {
    const std::string stored = storedState(GetParam().name);
    ASSERT_FALSE(stored.empty()) << GetParam().name;
    auto man = productrig::makeEdition(code(GetParam().edition));
    GetParam().shape(*man);
    std::string copied;
    ASSERT_TRUE(man->copyState(copied, "#pgm=Default"));
    EXPECT_EQ(copied.size(), stored.size());
    EXPECT_TRUE(copied == stored) << "first difference at " << std::mismatch(copied.begin(), copied.end(),
                                                                            stored.begin(), stored.end())
                                                                      .first -
                                                                  copied.begin();
    int size = 0;
    const char *text = man->getState(&size, "#pgm=Default");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(std::string(text, size_t(size)) == stored);
}

INSTANTIATE_TEST_SUITE_P(Editions, SavedState, ::testing::ValuesIn(kSavedCases),
                         [](const auto &inInfo) {
                             std::string name = inInfo.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

namespace {

// The edition's state with every float parameter moved off its default.
std::string movedState(PluginId inEdition) {
    auto man = productrig::makeEdition(inEdition, 48000.0, Kestrel_AudioMan::Patch::kWithoutDefaultPatch);
    for (int i = 0; i < man->getNumParameters(false); ++i) {
        const ParamInfo *info = man->getParameterInfo(i, false);
        if (info && paramValueType(*info) == k_float && info->maxValue > info->minValue &&
            !(info->flags & (ParamFlag::kHidden | ParamFlag::kModuleSwitch)))
            man->setParameter(i, info->minValue + 0.37f * (info->maxValue - info->minValue), false);
    }
    std::string text;
    man->copyState(text, nullptr);
    return text;
}

struct SaveWay {
    const char *name;
    std::string (*save)(AM_AudioMan &);
};

std::string saveByCopy(AM_AudioMan &ioMan) {
    std::string text;
    ioMan.copyState(text, nullptr);
    return text;
}
std::string saveByGetState(AM_AudioMan &ioMan) {
    int size = 0;
    const char *text = ioMan.getState(&size, nullptr);
    return text ? std::string(text, size_t(size)) : std::string();
}

class SaveWhileLoading : public ::testing::TestWithParam<std::tuple<const char *, SaveWay>> {};

} // namespace

// While a save formats its text, the saving thread holds no state lock and another thread takes it
// and loads another sound, as a program change would. The save stores the sound whose values it
// copied; the load is not lost.
TEST_P(SaveWhileLoading, FormatsWithoutTheLockAndStoresTheCopiedSound) {
    const PluginId edition = code(std::get<0>(GetParam()));
    const SaveWay way = std::get<1>(GetParam());
    auto man = productrig::makeEdition(edition);
    const std::string before = way.save(*man);
    const std::string other = movedState(edition);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(other == before);

    AM_ParaMan &paraMan = *man->getParaMan();
    int formats = 0;
    bool heldWhileFormatting = true, otherTookLock = false;
    paraMan.getPresetText().setFormatHook([&] {
        ++formats;
        heldWhileFormatting = paraMan.getStateLock().heldByThisThread();
        std::thread loader([&] {
            // Only with the lock free: were the save still holding it, this thread would wait for ever.
            if (!paraMan.getStateLock().try_lock())
                return;
            otherTookLock = true;
            man->setState(other.data(), int(other.size()), 0);
            paraMan.getStateLock().unlock();
        });
        loader.join();
    });
    const std::string saved = way.save(*man);
    paraMan.getPresetText().setFormatHook(nullptr);

    EXPECT_EQ(formats, 1);
    EXPECT_FALSE(heldWhileFormatting);
    EXPECT_TRUE(otherTookLock);
    EXPECT_TRUE(saved == before);
    EXPECT_TRUE(way.save(*man) == other);
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveWhileLoading,
                         ::testing::Combine(::testing::Values("QXT2", "vrQ0"),
                                            ::testing::Values(SaveWay{"copyState", saveByCopy},
                                                              SaveWay{"getState", saveByGetState})),
                         [](const auto &inInfo) {
                             return std::string(std::get<0>(inInfo.param)) + "_" + std::get<1>(inInfo.param).name;
                         });

} // namespace statesavetest
