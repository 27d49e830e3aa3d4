// The built VST 3 bundle through our own host side: the module loads, enters and hands out its
// factory with the eight classes, carries the editor's data folder beside its module and exports
// the build number.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include "host/Vst3Module.h"

namespace {

TEST(Vst3Bundle, LoadsAndListsTwoInstrumentsAndTwoEffects) {
    std::string error;
    auto module = vsthost::Vst3Module::load(std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.vst3", &error);
    ASSERT_NE(module, nullptr) << error;
    vst3::IPluginFactory *factory = module->factory();
    ASSERT_EQ(factory->countClasses(), 8);
    int instruments = 0, effects = 0;
    void *factory3 = nullptr;
    ASSERT_EQ(factory->queryInterface(vst3::IPluginFactory3::kIid.data(), &factory3), vst3::Result::kOk);
    for (int32_t i = 0; i < 8; ++i) {
        vst3::PClassInfo2 info;
        ASSERT_EQ(static_cast<vst3::IPluginFactory3 *>(factory3)->getClassInfo2(i, &info), vst3::Result::kOk);
        if (std::string(info.category) != vst3::kAudioModuleClass)
            continue;
        const std::string sub = info.subCategories;
        instruments += sub == "Instrument|t-ka";
        effects += sub == "Fx|t-ka";
    }
    static_cast<vst3::FUnknown *>(factory3)->release();
    EXPECT_EQ(instruments, 2);
    EXPECT_EQ(effects, 2);
}

TEST(Vst3Bundle, TheModuleFileIsNamedAfterTheBundle) {
    EXPECT_EQ(vsthost::Vst3Module::modulePath("/x/Kestrel2.vst3/"),
              "/x/Kestrel2.vst3/Contents/x86_64-linux/Kestrel2.so");
    std::string error;
    EXPECT_EQ(vsthost::Vst3Module::load("/nonexistent/None.vst3", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(Vst3Bundle, CarriesTheEditorsDataFolderAndExportsTheBuildNumber) {
    const std::string module = vsthost::Vst3Module::modulePath(std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.vst3");
    const std::filesystem::path data = std::filesystem::path(module).parent_path() / "Kestrel2.data" / "Data";
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Fonts" / "Vera.ttf"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "Scripts"));
    void *library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto *buildNo = reinterpret_cast<int (*)()>(dlsym(library, "getBuildNo"));
    ASSERT_NE(buildNo, nullptr);
    EXPECT_EQ(buildNo(), 1559);
    // Loaded libraries stay, as the host side keeps them.
}

} // namespace
