// MIDI learn from the editor, through the view interface, into the engine's controller map: the
// learn command arms the map, the next controller message sets the parameter, forgetting removes
// the assignment again.

#include "support/GuiRig.h"
#include "support/ProductViewInterface.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace viewmanmidilearntest {

using namespace guirig;

namespace {

// The product's per-user folders inside a temporary folder, so the learned map is written there.
class TempFolderFactory : public AM_FilesystemFactory {
  public:
    explicit TempFolderFactory(const TempFolder &inFolder) : myRoot(inFolder.path().string()) {}
    AM_String getPatchesFolder(const char *) override { return AM_String((myRoot + "/patches").c_str()); }
    AM_String getSupportFolder(const char *) override { return AM_String((myRoot + "/support").c_str()); }
    AM_String getDataFolder(const char *) override { return AM_String((myRoot + "/data").c_str()); }

  private:
    std::string myRoot;
};

class ViewManMidiLearn : public ::testing::Test {
  protected:
    void SetUp() override {
        AM_SharedPluginData::clearTable(); // as a fresh library load
        folder.makeFolder("support");
        folder.makeFolder("patches");
        folder.makeFolder("data");
        audioMan = std::make_unique<testproduct::TestProductAudioMan>();
        audioMan->createFilesystem(factory);
        audioMan->init();
        vi = std::make_unique<ProductViewInterface>(*audioMan);
        viewMan = std::make_unique<HeadlessViewMan>(vi.get());
    }
    void TearDown() override {
        viewMan.reset();
        vi.reset();
        audioMan.reset();
        AM_SharedPluginData::clearTable();
    }
    int assignments() const { return audioMan->getSharedData()->midiMap->numControllers.load(); }

    TempFolder folder;
    TempFolderFactory factory{folder};
    std::unique_ptr<testproduct::TestProductAudioMan> audioMan;
    std::unique_ptr<ProductViewInterface> vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
};

TEST_F(ViewManMidiLearn, LearnedControllerSetsTheParameterUntilForgotten) {
    const int level = audioMan->indexOf("Tone", "Level");
    ASSERT_GE(level, 0);
    const float before = audioMan->getParameter(level, false);

    // Without learning a controller message changes nothing.
    audioMan->processMidiController(0, 7, 127, 0);
    EXPECT_EQ(assignments(), 0);
    EXPECT_EQ(audioMan->getParameter(level, false), before);

    viewMan->midiLearn(level);
    audioMan->processMidiController(0, 7, 127, 0);
    ASSERT_EQ(assignments(), 1);
    EXPECT_EQ(audioMan->getSharedData()->midiMap->controllers[0].parameter, level);
    EXPECT_NEAR(audioMan->getParameter(level, false), 100.0f, 1e-3f); // 127 reaches the top

    viewMan->midiUnLearn(level);
    EXPECT_EQ(assignments(), 0);
    audioMan->processMidiController(0, 7, 0, 0);
    EXPECT_NEAR(audioMan->getParameter(level, false), 100.0f, 1e-3f); // no longer follows
}

} // namespace

} // namespace viewmanmidilearntest
