// The default-patch maker: a state's source list cut to the count the product's patches carry, and
// refused where a selector would lose its source.
#include "demo/InitPatches.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "product/Kestrel_AudioMan.h"

namespace {

PluginId fullEdition() {
    return makePluginId("QXT2");
}

std::string stateOf(Kestrel_AudioMan &inMan) {
    int size = 0;
    const char *text = inMan.getState(&size, nullptr);
    return text ? std::string(text, strnlen(text, size_t(size))) : std::string();
}

// The "#ms=" names in order, and the text with them (and the "#nm=" line) taken out.
struct SourceList {
    std::vector<std::string> names;
    std::string rest;
};

SourceList splitSources(const std::string &inText) {
    SourceList list;
    std::istringstream stream(inText);
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind("#ms=", 0) == 0)
            list.names.push_back(line.substr(4));
        else if (line.rfind("#nm=", 0) != 0)
            list.rest += line + "\n";
    }
    return list;
}

class SourceListCut : public ::testing::Test {
  protected:
    void SetUp() override { man.init(); }
    void select(const char *inModule, const char *inKey, const char *inSource) {
        const ParamInfo *info = man.findParameter(inModule, inKey);
        ASSERT_NE(info, nullptr);
        man.setParameter(info->id, float(man.getModSourceIndex(inSource)), false);
    }
    Kestrel_AudioMan man{fullEdition(), Kestrel_AudioMan::Patch::kWithoutDefaultPatch};
    std::string error;
};

} // namespace

// The full edition's 34 sources cut to 32: the first 32 names stay in order, nothing else changes.
TEST_F(SourceListCut, KeepsTheFirstNamesAndEverythingElse) {
    select("VCF1", "FS1", "MMix2"); // the last source kept
    const std::string state = stateOf(man);
    std::string text = state;
    ASSERT_TRUE(truncateSourceList(man, text, 32, error)) << error;
    const SourceList before = splitSources(state), after = splitSources(text);
    ASSERT_EQ(before.names.size(), 34u);
    EXPECT_EQ(after.names, std::vector<std::string>(before.names.begin(), before.names.begin() + 32));
    EXPECT_EQ(after.rest, before.rest);
    EXPECT_NE(text.find("\n#nm=32\n#ms=none\n"), std::string::npos);
}

TEST_F(SourceListCut, SelectorPastTheCutIsRefused) {
    select("VCF1", "FS1", "MMix3");
    const std::string state = stateOf(man);
    std::string text = state;
    EXPECT_FALSE(truncateSourceList(man, text, 32, error));
    EXPECT_NE(error.find("VCF1 FS1"), std::string::npos) << error;
    EXPECT_NE(error.find("MMix3"), std::string::npos) << error;
    EXPECT_EQ(text, state);
}

TEST_F(SourceListCut, MoreNamesThanTheEditionHasAreRefused) {
    std::string text = stateOf(man);
    EXPECT_FALSE(truncateSourceList(man, text, 40, error));
    EXPECT_NE(error.find("34"), std::string::npos) << error;
}

// Every built-in text can be made: default patches and templates with the headers they must carry.
TEST(InitPatch, EveryBuiltInTextIsMade) {
    const struct {
        const char *what, *header;
    } kRows[] = {
        {"QXT2", "#AM=Kestrel2\n#Vers=20500\n#Endian=little\n#nm=32\n"},
        {"QXT3", "#AM=Pipit\n#Vers=10003\n#Endian=little\n#nm=13\n"},
        {"QXF2", "#AM=Kestrelize\n#Vers=20500\n#Endian=little\n#nm=32\n"},
        {"PipitTemplate", "#AM=Kestrel2\n#Vers=20009\n#Endian=little\n#nm=29\n"},
        {"KestrelPXTemplate", "#AM=Kestrel2\n#Vers=2000A\n#Endian=little\n#nm=29\n"},
    };
    for (const auto &row : kRows) {
        std::string text, error;
        ASSERT_TRUE(makeInitPatch(row.what, text, error)) << row.what << ": " << error;
        EXPECT_EQ(text.rfind(row.header, 0), 0u) << row.what;
    }
    std::string text, error;
    EXPECT_FALSE(makeInitPatch("vrQ0", text, error));
    EXPECT_FALSE(error.empty());
}
