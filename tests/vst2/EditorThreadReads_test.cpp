// The editor's reads of binary values and of the program name while other threads write them: the
// real product through the VST 2.4 entry, its editor open headless, a host thread loading and
// saving states and renaming the program, an audio thread playing MIDI program changes over a bank
// of programs, and this thread as the editor's, reading every binary value and the program name
// through the view interface and ticking. Under ThreadSanitizer the reads race with the writes
// unless they go through the engine's copies; in every build each text read is one a writer wrote.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AM_Files/AM_DataFolder.h"
#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_ViewMan.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "product/Kestrel_AudioMan.h"
#include "support/GuiRig.h"
#include "support/TempFolder.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

namespace editorthreadreads {

namespace {

// Every folder of the product's file system below one temporary folder.
class Folders : public AM_FilesystemFactory {
  public:
    explicit Folders(const TempFolder &inFolder) : myFolder(inFolder) {}
    AM_String getPatchesFolder(const char *) override {
        return AM_String(myFolder.makeFolder("patches").c_str());
    }
    AM_String getSupportFolder(const char *) override {
        return AM_String(myFolder.makeFolder("support").c_str());
    }
    AM_String getDataFolder(const char *) override { return AM_String(myFolder.makeFolder("data").c_str()); }

  private:
    const TempFolder &myFolder;
};

Folders *theFolders = nullptr;

class Product : public Kestrel_AudioMan {
  public:
    explicit Product(PluginId inId) : Kestrel_AudioMan(inId) { createFilesystem(*theFolders); }
};

std::unique_ptr<AM_AudioMan> makeProduct(PluginId inId) {
    return std::make_unique<Product>(inId);
}

std::shared_ptr<AM_Platform::HeadlessWindowSystem> theWindows;

std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows;
}

// A program of the bank: a fresh instance's state with its file name text set.
std::string programText(const std::string &inFileName) {
    Product maker(AM_Edition::kKestrel2);
    maker.init();
    const ParamInfo *file = maker.findParameter("PCore", "PFile");
    std::string text(file ? size_t(file->maxValue) : 0, '\0');
    std::strncpy(text.data(), inFileName.c_str(), text.size() ? text.size() - 1 : 0);
    if (file)
        maker.setParameterValueComplex(file->id, text.data(), 0);
    int size = 0;
    const char *state = maker.getState(&size, nullptr);
    return std::string(state, size_t(size));
}

class EditorThreadReads : public ::testing::Test {
  protected:
    void SetUp() override {
        theFolders = &myFolders;
        for (int p = 0; p < 3; ++p) {
            const std::string name = "p" + std::to_string(p) + ".kpr";
            myFolder.write("patches/MIDI Programs/" + name, programText(name));
        }
        AM_SharedPluginData::clearTable(); // the instance is the first of its id: it scans the bank
        AM_Platform::overrideModulePath(myFolder.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
        theWindows = std::make_shared<AM_Platform::HeadlessWindowSystem>();
        AM_VST_Editor::setWindowSystemOpener(&openHeadless);
        AM_VST_base::setAudioManFactory(&makeProduct);
        std::string error;
        myPlugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        AM_VST_base::setAudioManFactory(nullptr);
        ASSERT_NE(myPlugin, nullptr) << error;
        myHost = theWindows->addHostWindow({0, 0, 1200, 900});
    }
    void TearDown() override {
        myPlugin.reset();
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        theWindows.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls(); // the opening editor installed the real controls
        AM_SharedPluginData::clearTable();
        theFolders = nullptr;
    }
    AM_VST_Edit &effect() {
        return *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(myPlugin->effect()));
    }
    AM_AudioMan &audioMan() { return *effect().getAudioMan(); }

    TempFolder myFolder;
    Folders myFolders{myFolder};
    std::unique_ptr<vsthost::Plugin> myPlugin;
    AM_Platform::NativeWindow myHost = 0;
};

// The state with the stored file name and the program name set to the texts given.
std::vector<char> stateWith(vsthost::Plugin &ioPlugin, AM_AudioMan &ioMan, const char *inFile,
                            const char *inName) {
    const ParamInfo *file = ioMan.findParameter("PCore", "PFile");
    std::string text(file ? size_t(file->maxValue) : 0, '\0');
    std::strncpy(text.data(), inFile, text.size() ? text.size() - 1 : 0);
    if (file)
        ioMan.setParameterValueComplex(file->id, text.data(), 0);
    ioPlugin.dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>(inName));
    return ioPlugin.getChunk(false);
}

// A text some writer wrote whole: one of the known ones, or a program of the bank.
bool isWhole(const std::string &inText, const std::set<std::string> &inKnown) {
    if (inKnown.count(inText))
        return true;
    const bool bankName =
        inText.rfind("0:", 0) == 0 && inText.size() > 4 && inText.compare(inText.size() - 4, 4, ".kpr") == 0;
    return bankName;
}

} // namespace

TEST_F(EditorThreadReads, BinaryValuesAndTheProgramNameAreReadWholeWhileAHostLoadsAndChangesPrograms) {
    ASSERT_TRUE(myPlugin->openEditor(myHost));
    AM_VST_Editor &editor = *effect().getVSTEditor();
    ASSERT_NE(editor.getViewMan(), nullptr);
    auto *vi = static_cast<AM_VST_View_Interface *>(editor.getViewMan()->getViewInterface());
    ASSERT_NE(vi, nullptr);

    std::vector<int> blocks;
    for (int i = 0; i < vi->getNumParameters(); ++i)
        if (const ParamInfo *info = vi->getParameterInfo(i); info && paramValueType(*info) == k_complex)
            blocks.push_back(i);
    const ParamInfo *file = audioMan().findParameter("PCore", "PFile");
    ASSERT_NE(file, nullptr);
    ASSERT_FALSE(blocks.empty());

    const std::vector<char> states[2] = {stateWith(*myPlugin, audioMan(), "alpha.kpr", "State alpha"),
                                         stateWith(*myPlugin, audioMan(), "beta.kpr", "State beta")};
    const char *const hostNames[2] = {"Renamed by the host", "Another name of the host's"};
    const std::set<std::string> names = {"initialize", "State alpha", "State beta", hostNames[0],
                                         hostNames[1]};
    const std::set<std::string> files = {"alpha.kpr", "beta.kpr", "p0.kpr", "p1.kpr", "p2.kpr"};

    std::atomic<bool> hostDone{false}, audioStop{false};
    myPlugin->start(48000.0, 128);
    std::thread audio([&] {
        std::vector<float> in(128, 0.0f), outL(128), outR(128);
        float *ins[2] = {in.data(), in.data()}, *outs[2] = {outL.data(), outR.data()};
        for (int b = 0; !audioStop.load(); ++b) {
            if (b % 4 == 0)
                myPlugin->queueMidi(0, 0xC0, uint8_t((b / 4) % 3));
            myPlugin->process(ins, outs, 128);
        }
    });
    std::thread host([&] {
        for (int k = 0; k < 60; ++k) {
            myPlugin->setChunk(states[k % 2], false);
            myPlugin->dispatch(vst2::Op::kSetProgramName, 0, 0, const_cast<char *>(hostNames[k % 2]));
            myPlugin->getChunk(false);
        }
        hostDone.store(true);
    });

    int reads = 0, torn = 0;
    std::vector<uint8_t> copy;
    while (!hostDone.load()) {
        for (int id : blocks) {
            const ParamInfo *info = vi->getParameterInfo(id);
            const auto *bytes = static_cast<const uint8_t *>(vi->getParameterValue(id));
            if (bytes && info->maxValue >= 1)
                copy.assign(bytes, bytes + size_t(info->maxValue));
            ++reads;
        }
        const auto *text = static_cast<const char *>(vi->getParameterValue(file->id));
        if (text && !isWhole(std::string(text, strnlen(text, size_t(file->maxValue))), files))
            ++torn;
        if (!isWhole(vi->hostProgramName(), names))
            ++torn;
        myPlugin->idleEditor(); // the tick shows the renamed program through the same read
    }
    audioStop.store(true);
    host.join();
    audio.join();
    myPlugin->stop();
    myPlugin->idleEditor();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "every text read is one a writer wrote whole";
    EXPECT_TRUE(isWhole(vi->hostProgramName(), names));
    myPlugin->closeEditor();
}

} // namespace editorthreadreads
