// A load goes one way: the reader turns the text into changes and sets nothing; the apply makes
// them in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/AM_Object.h"
#include "support/PresetTestInstrument.h"

namespace {

int count(const AM_PresetChanges &inChanges, AM_PresetChange::Kind inKind) {
    int n = 0;
    for (const AM_PresetChange &change : inChanges)
        n += change.kind == inKind;
    return n;
}

TEST(PresetTextApply, ReaderSetsNothingAndTheApplyMakesTheChanges) {
    PresetTestInstrument a;
    a.set("LFOG", "Rate", 90);
    const int calls = a.model.setParamCalls;
    const std::string text = "/*@meta\n\nAuthor:\n'Ann'\n\n*/\n\n#Vers=20601\n#cm=VCF1\nCut=50\nType='HP'\n";
    AM_PresetTextReader reader(a.model, text.data(), int(text.size()), 0, 1, false);
    AM_PresetChanges changes;
    EXPECT_FALSE(reader.read(changes)); // the whole text, no script on the way
    EXPECT_EQ(a.model.setParamCalls, calls);
    EXPECT_EQ(a.model.hostCalls, 0);
    EXPECT_TRUE(a.model.messages.empty());
    EXPECT_EQ(a.model.meta(0), "");
    EXPECT_EQ(a.get("LFOG", "Rate"), 90);
    EXPECT_EQ(count(changes, AM_PresetChange::kBroadcast), 2);
    EXPECT_EQ(count(changes, AM_PresetChange::kPatchVersion), 1);

    a.text.apply(changes, nullptr);
    EXPECT_EQ(a.get("VCF1", "Cut"), 50);
    EXPECT_EQ(a.get("VCF1", "Type"), 3);
    EXPECT_EQ(a.get("LFOG", "Rate"), 20); // not named: its default
    EXPECT_EQ(a.model.meta(0), "Ann");
    EXPECT_EQ(a.model.patchVersion, 0x20601u);
    ASSERT_EQ(a.model.messages.size(), 2u);
    EXPECT_EQ(a.model.messages[0], std::make_pair(int(AM_Message_StateLoad), 0));
}

// Whether a value differs from the present one is asked where it applies: a value the text gives
// that is already there is neither set again nor told to the host.
TEST(PresetTextApply, UnchangedValuesAreNotSetAgain) {
    PresetTestInstrument a;
    a.set("VCF1", "Cut", 50);
    const std::string text = "#defaults=no\n#cm=VCF1\nCut=50\nSteps=3\n";
    AM_PresetTextReader reader(a.model, text.data(), int(text.size()), 0, 1, false);
    AM_PresetChanges changes;
    reader.read(changes);
    const int calls = a.model.setParamCalls;
    a.text.apply(changes, nullptr);
    EXPECT_EQ(a.model.setParamCalls, calls + 1); // Steps alone
    EXPECT_EQ(a.model.hostCalls, 1);
    EXPECT_EQ(a.get("VCF1", "Steps"), 3);
}

TEST(PresetTextApply, ReadStopsAtAScriptSectionAndGoesOnBehindIt) {
    PresetTestInstrument a;
    const std::string text = "#cm=VCF1\nCut=<? x = 1; ?>22\nSteps=2\n";
    AM_PresetTextReader reader(a.model, text.data(), int(text.size()), 0, 1, true);
    AM_PresetChanges changes;
    ASSERT_TRUE(reader.read(changes));
    const AM_PresetChange &script = changes[changes.size() - 1];
    ASSERT_EQ(script.kind, AM_PresetChange::kScript);
    EXPECT_EQ(std::string(static_cast<const char *>(script.data), 6), " x = 1");
    EXPECT_EQ(script.extra, 2);                          // the module of its section, "VCF1"
    reader.continueAfterScript(10, reader.lineNumber()); // " x = 1; ?>"
    changes.clear();
    EXPECT_FALSE(reader.read(changes));
    a.text.apply(changes, nullptr);
    EXPECT_EQ(a.get("VCF1", "Cut"), 22); // the line goes on behind the section
    EXPECT_EQ(a.get("VCF1", "Steps"), 2);
}

TEST(PresetTextApply, SnapshotIsReadIntoChangesFirst) {
    PresetTestInstrument a;
    a.set("VCF1", "Cut", 12);
    int size = 0;
    const std::uint8_t *image = a.text.getParamSnapshot(&size);
    const std::vector<std::uint8_t> snapshot(image, image + size);
    a.set("VCF1", "Cut", 70);
    AM_PresetChanges changes;
    a.text.readParamSnapshot(snapshot.data(), int(snapshot.size()), changes);
    EXPECT_EQ(a.get("VCF1", "Cut"), 70);
    EXPECT_FALSE(changes.empty());
    a.text.apply(changes, nullptr);
    EXPECT_EQ(a.get("VCF1", "Cut"), 12);
}

} // namespace
