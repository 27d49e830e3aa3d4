// The built-in patches and templates: their header lines, what they switch on, the sources their
// selectors point at, and every edition's state loaded into a new instance that started elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ProductRig.h"
#include "product/EmbeddedPatches.h"

using productrig::code;

namespace {

struct PatchRow {
    const char *name;
    EmbeddedPatch which;
    const char *edition; // the edition it loads into
    const char *am;
    const char *version;
    int sources;
    std::vector<std::string> sections; // a template's whole layout; empty for a default patch
    std::vector<std::string> named;    // sources the list must hold
};

const std::vector<PatchRow> &patchRows() {
    static const std::vector<PatchRow> kRows = {
        {"Full", EmbeddedPatch::kFull, "QXT2", "Kestrel2", "20500", 32, {}, {}},
        {"CutDown", EmbeddedPatch::kCutDown, "QXT3", "Pipit", "10003", 13, {}, {}},
        {"Effect",
         EmbeddedPatch::kEffect,
         "QXF2",
         "Kestrelize",
         "20500",
         32,
         {},
         {"EnvFol1", "PitchTrk", "Pitchness", "Essness", "Transient"}},
        {"PipitTemplate",
         EmbeddedPatch::kPipitTemplate,
         "QXT2",
         "Kestrel2",
         "20009",
         29,
         {"main", "PCore", "VCC", "ENV1", "LFO1", "Grid", "OSC1", "VCA1", "GridFX", "ModFX1", "Delay1",
          "KMas"},
         {}},
        {"KestrelPXTemplate",
         EmbeddedPatch::kKestrelPXTemplate,
         "QXT2",
         "Kestrel2",
         "2000A",
         29,
         {"main", "PCore", "LFOG", "VCC", "ENV1", "ENV2", "LFO1", "Grid", "OSC1", "OSC2", "Noise1", "VCF1",
          "VCA1", "GridFX", "KMas"},
         {}},
    };
    return kRows;
}

std::vector<std::string> linesOf(const std::string &inText) {
    std::vector<std::string> lines;
    std::istringstream stream(inText);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string textOf(const EmbeddedText &inPatch) {
    return inPatch.size > 2 ? std::string(inPatch.text, size_t(inPatch.size - 2)) : std::string();
}

class BuiltInPatch : public ::testing::TestWithParam<PatchRow> {};

} // namespace

// "#AM=", "#Vers=", "#Endian=little" and "#nm=" open the text in that order; exactly that many source
// names follow; the stored size counts the text and two zero bytes.
TEST_P(BuiltInPatch, HeaderLinesAndSizeAsTheProductStoresThem) {
    const PatchRow &row = GetParam();
    const EmbeddedText &patch = embeddedPatch(row.which);
    ASSERT_GT(patch.size, 2) << "data/patches has no text for " << row.name;
    EXPECT_EQ(patch.text[patch.size - 1], 0);
    EXPECT_EQ(patch.text[patch.size - 2], 0);
    EXPECT_EQ(std::strlen(patch.text), size_t(patch.size - 2));
    const std::vector<std::string> lines = linesOf(textOf(patch));
    ASSERT_GT(lines.size(), size_t(4 + row.sources));
    EXPECT_EQ(lines[0], std::string("#AM=") + row.am);
    EXPECT_EQ(lines[1], std::string("#Vers=") + row.version);
    EXPECT_EQ(lines[2], "#Endian=little");
    EXPECT_EQ(lines[3], "#nm=" + std::to_string(row.sources));
    for (int s = 0; s < row.sources; ++s)
        EXPECT_EQ(lines[size_t(4 + s)].rfind("#ms=", 0), 0u) << s;
    EXPECT_EQ(lines[size_t(4 + row.sources)].rfind("#ms=", 0), std::string::npos);
    EXPECT_EQ(lines[4], "#ms=none");
    for (const std::string &name : row.named)
        EXPECT_NE(std::find(lines.begin() + 4, lines.begin() + 4 + row.sources, "#ms=" + name),
                  lines.begin() + 4 + row.sources)
            << name;
    EXPECT_NE(textOf(patch).find("\n$$$$"), std::string::npos);
}

// The listed names are the engine's first sources in its own order, and no selector of the text
// points past them (such a value would read back as "none").
TEST_P(BuiltInPatch, SelectorsPointOnlyAtListedSources) {
    const PatchRow &row = GetParam();
    auto man =
        productrig::makeEdition(code(row.edition), 48000.0, Kestrel_AudioMan::Patch::kWithoutDefaultPatch);
    const std::string engineState = productrig::stateOf(*man);
    const std::vector<std::string> engine = linesOf(engineState),
                                   lines = linesOf(textOf(embeddedPatch(row.which)));
    ASSERT_GE(man->getNumModSources(), row.sources);
    for (int s = 0; s < row.sources; ++s)
        EXPECT_EQ(lines[size_t(4 + s)], engine[size_t(4 + s)]);
    std::string module;
    int selectors = 0;
    for (const std::string &line : lines) {
        const size_t equals = line.find('=');
        if (line.rfind("$$$$", 0) == 0)
            break;
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "#cm") {
            module = value;
            continue;
        }
        const ParamInfo *info = module.empty() ? nullptr : man->findParameter(module.c_str(), key.c_str());
        if (!info || paramValueType(*info) != k_int || !(info->flags & ParamFlag::kSourceSelector) ||
            (info->flags & ParamFlag::kRestricted))
            continue;
        ++selectors;
        EXPECT_LT(std::stoi(value), row.sources) << module << " " << key;
    }
    EXPECT_GT(selectors, 0);
}

INSTANTIATE_TEST_SUITE_P(Patches, BuiltInPatch, ::testing::ValuesIn(patchRows()),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// A template's text holds its layout's sections and no other.
TEST(BuiltInTemplate, HoldsOnlyItsLayout) {
    for (const PatchRow &row : patchRows()) {
        if (row.sections.empty())
            continue; // a default patch carries every module of its edition
        std::vector<std::string> sections;
        for (const std::string &line : linesOf(textOf(embeddedPatch(row.which))))
            if (line.rfind("#cm=", 0) == 0)
                sections.push_back(line.substr(4));
        EXPECT_EQ(sections, row.sections) << row.name;
    }
}

namespace {

class EditionState : public ::testing::TestWithParam<const char *> {};

} // namespace

// The state of an instance with its default patch, loaded into a new instance that started
// elsewhere, comes back byte for byte.
TEST_P(EditionState, RoundTripIntoANewInstanceIsByteIdentical) {
    auto source = productrig::makeEdition(code(GetParam()));
    const std::string state = productrig::stateOf(*source);
    auto target =
        productrig::makeEdition(code(GetParam()), 44100.0, Kestrel_AudioMan::Patch::kWithoutDefaultPatch);
    // Move one value of every module off its default so nothing matches by chance.
    for (int i = 0; i < target->getNumParameters(false); ++i) {
        const ParamInfo *info = target->getParameterInfo(i, false);
        if (info && paramValueType(*info) == k_float && info->maxValue > info->minValue &&
            !(info->flags & (ParamFlag::kHidden | ParamFlag::kModuleSwitch)))
            target->setParameter(i, info->minValue + 0.37f * (info->maxValue - info->minValue), false);
    }
    ASSERT_NE(productrig::stateOf(*target), state);
    target->setState(state.c_str(), int(state.size()) + 1, 0);
    EXPECT_EQ(productrig::stateOf(*target), state);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionState, ::testing::Values("QXT2", "QXT3", "QXF2", "QXVX", "vrQ0"));

// What the default patches set: concert pitch, and the version that chooses the algorithms (the
// cut-down edition's master keeps the older spectrum convention).
TEST(DefaultPatch, InstrumentsStartAtConcertPitchWithThePatchesVersion) {
    const struct {
        const char *edition;
        const char *version;
    } kRows[] = {{"QXT2", "20500"}, {"QXT3", "10003"}, {"QXF2", "20500"}, {"QXVX", "20500"}};
    for (const auto &row : kRows) {
        auto man = productrig::makeEdition(code(row.edition));
        EXPECT_EQ(productrig::headerValue(productrig::stateOf(*man), "#Vers="), row.version) << row.edition;
        const ParamInfo *transpose = man->findParameter("VCC", "Trsp");
        if (transpose) {
            EXPECT_EQ(man->getParameter(transpose->id, false), 0.0f) << row.edition;
        }
    }
    auto cutDown = productrig::makeEdition(code("QXT3"));
    EXPECT_EQ(cutDown->getPluginInfo()->newPatchVersion, 0);
}
