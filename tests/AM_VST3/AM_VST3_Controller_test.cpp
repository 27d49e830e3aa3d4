// The VST 3 controller: what it publishes per edition, the host parameter's conversions and texts,
// MIDI-controller mapping, the shared audio manager, the component state and the editor view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "AM_VST3/AM_VST3_ClassIds.h"
#include "AM_VST3/AM_VST3_Factory.h"
#include "AM_VST3/AM_VST3_InstanceRegistry.h"
#include "AM_VST3/Vst3ControllerRig.h"
#include "platform/TextConversion.h"

namespace amvst3controllertest {

namespace {

using namespace vst3;
using namespace vst3test;

// The text is read up to its first zero, so the array passed in must be terminated.
std::string narrow(const char16 *inText) {
    return AM_Platform::utf16ToUtf8(std::u16string_view(inText));
}

std::u16string wide(const char *inText) {
    return AM_Platform::utf8ToUtf16(inText);
}

// ---- publication ----------------------------------------------------------------------------------

std::string codeText(PluginId inId) {
    // The shift runs 24, 16, 8, 0 and the cast keeps the low byte, so the code comes out as four
    // characters, most significant byte first. The result becomes part of a test name, and gtest
    // accepts just letters, digits and underscores there.
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char(inId >> shift);
    return text;
}

// Carries the edition under test as its parameter. The body below runs once per edition named in
// the instantiation, with GetParam() choosing the manager that the controller is built on.
class Publication : public ::testing::TestWithParam<PluginId> {};

// The edition's own audio manager as the host sees it, checked against the engine's tables.
TEST_P(Publication, UnitsEngineParametersThenTheHostParametersAndTheProgramList) {
    // The expected counts are read from the controller's own manager and not written down, because
    // editions differ in modules and parameters. What is fixed are the extra units, the id bases
    // and the program list.
    Controller fx(GetParam(), nullptr);
    ASSERT_EQ(fx.result, Result::kOk);
    AM_AudioMan &man = *fx->getAudioMan();
    ASSERT_TRUE(fx->usesTemporaryAudioMan());
    const int modules = man.getNumModules();
    const int count = man.getNumParameters(false);
    ASSERT_GT(count, 0);

    // Units: one per module, then the program list's and the MIDI controllers'.
    ASSERT_EQ(fx->getUnitCount(), modules + 2);
    // Unit ids are one-based because 0 is the root unit in VST 3: module 0 becomes unit 1, and so
    // on. The parameters below name the same unit through moduleIndex + 1, so both sides have to
    // keep the offset.
    for (int m = 0; m < modules; ++m) {
        UnitInfo unit{};
        ASSERT_EQ(fx->getUnitInfo(m, unit), Result::kOk);
        EXPECT_EQ(unit.id, m + 1);
        EXPECT_EQ(unit.parentUnitId, kRootUnitId);
        EXPECT_EQ(unit.programListId, kNoProgramListId);
        const std::string longName(man.getModuleInfo(m)->longName);
        // Unit names are held to 24 characters. substr returns a shorter name whole, so the one
        // comparison serves both cases.
        EXPECT_EQ(narrow(unit.name), longName.substr(0, 24));
    }
    struct UnitRow {
        int32_t id;
        const char *name;
    };
    // These two ids are constants that do not follow the module count, while their positions do:
    // with 5 modules they sit at unit indexes 5 and 6 but still answer 999 and 1000.
    const UnitRow extra[] = {{999, "ProgramList0Unit"}, {1000, "midi"}};
    for (int k = 0; k < 2; ++k) {
        UnitInfo unit{};
        ASSERT_EQ(fx->getUnitInfo(modules + k, unit), Result::kOk);
        EXPECT_EQ(unit.id, extra[k].id);
        EXPECT_EQ(narrow(unit.name), extra[k].name);
        EXPECT_EQ(unit.parentUnitId, kRootUnitId);
        // Both extra units point at program list 0. Zero is a real list id here, which is why the
        // module units above have to say kNoProgramListId instead.
        EXPECT_EQ(unit.programListId, 0);
    }

    // Engine parameters by the id rule, in internal order.
    ASSERT_EQ(fx->getParameterCount(), count + 1 + 16 * 130);
    for (int i = 0; i < count; ++i) {
        const ParamInfo &d = *man.getParameterInfo(i, false);
        ParameterInfo info{};
        ASSERT_EQ(fx->getParameterInfo(i, info), Result::kOk);
        const bool automatable = (d.flags & ParamFlag::kAutomatable) != 0;
        // An automatable parameter keeps its published id, which stays the same if the internal
        // order changes. The others get 100000 plus their index, so index 7 becomes 100007 and
        // cannot collide with a published id below 100000.
        EXPECT_EQ(info.id, automatable ? uint32_t(d.publishedId) : uint32_t(i) + 100000) << i;
        EXPECT_EQ(info.unitId, d.moduleIndex + 1);
        // longName is a fixed array that may be filled to its last byte without a terminator, so
        // the length is bounded by the array size.
        EXPECT_EQ(narrow(info.title), std::string(d.longName, strnlen(d.longName, sizeof d.longName)));
        EXPECT_EQ((info.flags & ParameterInfo::kCanAutomate) != 0, automatable);
    }
    ParameterInfo info{};
    ASSERT_EQ(fx->getParameterInfo(count, info), Result::kOk);
    EXPECT_EQ(info.id, 300000u);
    EXPECT_EQ(narrow(info.title), "ProgramChange");
    EXPECT_EQ(narrow(info.shortTitle), "ProgramChange");
    // The step count is one less than the number of choices: three programs lie at the normalised
    // values 0, 0.5 and 1.
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_EQ(info.flags, ParameterInfo::kIsProgramChange | ParameterInfo::kIsList) << "a list of the programs";
    EXPECT_EQ(info.unitId, 999);
    // The id grows with the position: k = channel x 130 + controller. The last one, channel 15
    // with controller 129, is 200000 + 2079 = 202079.
    for (int k = 0; k < 16 * 130; ++k) {
        ASSERT_EQ(fx->getParameterInfo(count + 1 + k, info), Result::kOk);
        // A fatal check, so a shifted id range stops at the first mismatch and does not report
        // some two thousand failures.
        ASSERT_EQ(info.id, 200000u + uint32_t(k));
        EXPECT_EQ(info.unitId, 1000);
        EXPECT_EQ(info.flags, 0);
        EXPECT_EQ(info.stepCount, 0);
    }
    // info still holds the last parameter read by the loop, so the title and unit text are checked
    // on that one alone.
    EXPECT_EQ(narrow(info.title), "MidiController");
    EXPECT_EQ(narrow(info.units), "Midi");
    // No bypass parameter, and nothing after the last channel's pitch bend.
    EXPECT_NE(fx->getParameterInfo(count + 1 + 16 * 130, info), Result::kOk);
    // An id outside the published ranges reads as 0.0, which looks like a valid value. A caller
    // can tell the difference through setParamNormalized, which answers kFalse.
    EXPECT_EQ(fx->getParamNormalized(400000), 0.0);
    EXPECT_EQ(fx->setParamNormalized(400000, 1.0), Result::kFalse);

    ASSERT_EQ(fx->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(fx->getProgramListInfo(0, list), Result::kOk);
    EXPECT_EQ(list.id, 0);
    EXPECT_EQ(narrow(list.name), "MyFirstProgramList");
    ASSERT_EQ(list.programCount, 3);
    const char *programs[] = {"MyFirstProgram", "MySecondProgram", "MyThirdProgram"};
    for (int p = 0; p < 3; ++p) {
        String128 name{};
        ASSERT_EQ(fx->getProgramName(0, p, name), Result::kOk);
        EXPECT_EQ(narrow(name), programs[p]);
    }
    String128 name{};
    // Program index 3 is one past the last of three, and list 1 does not exist. Both are answered
    // with kFalse.
    EXPECT_EQ(fx->getProgramName(0, 3, name), Result::kFalse);
    EXPECT_EQ(fx->getProgramName(1, 0, name), Result::kFalse);
}

// The name generator replaces gtest's running number with the edition's four-character code, so a
// failure names the edition. The codes must differ, since gtest requires unique names within a
// suite.
INSTANTIATE_TEST_SUITE_P(Editions, Publication,
                         ::testing::Values(AM_Edition::kKestrel2, AM_Edition::kPipit, AM_Edition::kKRev,
                                           AM_Edition::kKestrelize),
                         [](const auto &inInfo) { return codeText(inInfo.param); });

// The two ways to address a parameter share one number space: from 100000 on, an id is an internal
// index; below that it is a published id. Ids of 200000 and 300000 belong to the controller's MIDI
// and program parameters, so the engine-side lookup must not build anything for them.
TEST(Vst3Controller, HostIdsAddressPublishedIdsAndInternalIndexes) {
    Controller fx;
    AM_AudioMan &man = *fx->getAudioMan();
    // 100007: internal parameter 7, whatever its published id.
    auto internal = TkaParameter::createParameterFromHostId(&man.getHostParameters(), 100007);
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->index(), 7);
    // 7: the parameter whose published id is 7.
    auto published = TkaParameter::createParameterFromHostId(&man.getHostParameters(), 7);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->descriptor().publishedId, 7);
    EXPECT_EQ(published->id(), 7u);
    // The position is compared with the manager's own lookup, since a published id of 7 says
    // nothing about the internal index.
    EXPECT_EQ(published->index(), man.getInternalIDFromPublished(7));
    // Unknown and out-of-range ids build nothing; without a manager nothing is built either.
    for (ParamID id :
         {uint32_t(man.getNumParameters(false)) + 100000u, 99999u, 200000u, 300000u, 0xFFFFFFFFu})
        EXPECT_EQ(TkaParameter::createParameterFromHostId(&man.getHostParameters(), id), nullptr) << id;
    EXPECT_EQ(TkaParameter::createParameterFromHostId(nullptr, 7), nullptr);
    // The controller answers false for ids it never published.
    EXPECT_EQ(fx->setParamNormalized(99999, 0.5), Result::kFalse);
    EXPECT_EQ(fx->getParamNormalized(99999), 0.0);
    String128 text{};
    EXPECT_EQ(fx->getParamStringByValue(99999, 0.5, text), Result::kFalse);
    ParameterInfo info{};
    // The valid indexes run from 0 to the count less one. The two values tried here are the
    // nearest ones outside on either side.
    EXPECT_EQ(fx->getParameterInfo(-1, info), Result::kFalse);
    EXPECT_EQ(fx->getParameterInfo(fx->getParameterCount(), info), Result::kFalse);
}

// ---- the host parameter ---------------------------------------------------------------------------

ParamInfo descriptor(uint32_t inKind, float inMin, float inMax, float inDefault, uint32_t inFlags = 0) {
    // Starts from a zeroed descriptor, then gives id, module and published id different numbers
    // (12, 3 and 5). A test can thus tell which field a result came from: 5 is the published id,
    // 100012 the internal one and 4 the unit.
    ParamInfo d{};
    d.id = 12;
    setParamKey(d, "Key");
    setParamLongName(d, "Long Name");
    d.type = inKind;
    d.minValue = inMin;
    d.maxValue = inMax;
    d.defaultValue = inDefault;
    d.flags = inFlags;
    d.moduleIndex = 3;
    d.publishedId = 5;
    return d;
}

// Plain = minimum + (maximum - minimum) x normalised, and back, in double: the engine's one pair,
// which the processor uses too.
TEST(TkaParameterTest, ConversionsFollowTheLinearMap) {
    struct Case {
        float min, max, def;
    };
    // The ranges cover a negative minimum, a default that sits on the minimum, a default inside
    // the range and, last, a range of zero width.
    const Case cases[] = {{0, 100, 50}, {-2, 4, 0}, {20, 2000, 220}, {-100, 100, -100}, {3, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.min);
        TkaParameter p(descriptor(k_float, c.min, c.max, c.def));
        const float range = c.max - c.min;
        // With equal limits the inverse map would divide by zero. The rule is that any normalised
        // value gives the minimum and that the way back, like the default, gives 0: 0.7 becomes 3,
        // and 3 becomes 0.
        if (range == 0.0f) {
            EXPECT_EQ(p.toPlain(0.7), c.min);
            EXPECT_EQ(p.toNormalized(c.min), 0.0);
            EXPECT_EQ(p.info().defaultNormalizedValue, 0.0);
            continue;
        }
        EXPECT_EQ(p.toPlain(0.0), c.min);
        EXPECT_EQ(p.toPlain(1.0), c.max);
        // The expected value is worked out in double and rounded to float once. For -2 to 4 this
        // is -2 + 6 x 0.5 = 1. Doing the sum in float could round differently and fail the exact
        // comparison.
        EXPECT_EQ(p.toPlain(0.5), double(float(double(c.min) + (double(c.max) - c.min) * 0.5)));
        EXPECT_EQ(p.toNormalized(c.min), 0.0);
        EXPECT_EQ(p.toNormalized(c.max), 1.0);
        EXPECT_EQ(p.toNormalized(c.min + range * 0.5f), 0.5);
        // For 20 to 2000 with default 220 this is 200 / 1980, about 0.101. The comparison is
        // exact, so the parameter must divide in double too and not go through a float quotient.
        EXPECT_EQ(p.info().defaultNormalizedValue, (double(c.def) - c.min) / (double(c.max) - c.min));
        EXPECT_EQ(p.normalized(), p.info().defaultNormalizedValue); // it starts at its default
    }
}

// Runs one descriptor per kind through the constructor and checks what the host would see. The id
// follows from the automatable flag, the step count from the kind and range, and the read-only
// flag from the meter kind.
TEST(TkaParameterTest, IdStepCountFlagsAndUnitByKind) {
    struct Case {
        uint32_t kind, flags;
        float min, max;
        uint32_t id;
        int32_t steps, hostFlags;
    };
    // An integer from -2 to 4 has seven values and so 6 steps; the list from 0 to 22 has 22. The
    // other kinds report 0 steps, which VST 3 takes as continuous, even where the range is as wide
    // as 0 to 512.
    const Case cases[] = {
        {k_int, ParamFlag::kAutomatable, -2, 4, 5, 6, ParameterInfo::kCanAutomate}, // integer: max - min
        {k_int, 0, 0, 22, 100012, 22, 0},                                           // a list, not automatable
        {k_float, ParamFlag::kContinuous | ParamFlag::kAutomatable, 0, 150, 5, 0,
         ParameterInfo::kCanAutomate},
        {k_xy, 0, -100, 100, 100012, 0, 0},
        {k_meter, 0, 0, 1, 100012, 0, ParameterInfo::kIsReadOnly}, // read-only
        {k_complex, 0, 0, 512, 100012, 0, 0},
        {k_target, 0, -1, 400, 100012, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The minimum doubles as the default, since the default plays no part in the fields
        // checked here.
        TkaParameter p(descriptor(c.kind, c.min, c.max, c.min, c.flags));
        EXPECT_EQ(p.id(), c.id);
        EXPECT_EQ(p.info().stepCount, c.steps);
        EXPECT_EQ(p.info().flags, c.hostFlags);
        // The descriptor sets module index 3, and units are one-based.
        EXPECT_EQ(p.info().unitId, 4);
        EXPECT_EQ(narrow(p.info().title), "Long Name");
        EXPECT_EQ(narrow(p.info().shortTitle), "Key");
        EXPECT_EQ(p.info().units[0], 0);
    }
}

TEST(TkaParameterTest, TextOutAndBackGivesTheSameValue) {
    TkaParameter level(descriptor(k_float, 0, 100, 50, ParamFlag::kAutomatable));
    TkaParameter octave(descriptor(k_int, -2, 4, 0, ParamFlag::kAutomatable));
    struct Case {
        const TkaParameter *p;
        double normalized;
        const char *text;
    };
    // The values are picked to survive two decimals: 0.25 of 0 to 100 is written "25.00" and reads
    // back as exactly 0.25. A third would be written "33.33" and come back as 0.3333, failing the
    // exact comparison. The octave shows the offset: -2 + 6 x 0.5 = 1.
    const Case cases[] = {
        {&level, 0.25, "25.00"}, {&level, 1.0, "100.00"}, {&level, 0.0, "0.00"},
        {&octave, 0.0, "-2.00"}, {&octave, 0.5, "1.00"},  {&octave, 1.0, "4.00"},
    };
    for (const Case &c : cases) {
        String128 text{};
        c.p->toString(c.normalized, text);
        EXPECT_EQ(narrow(text), c.text);
        // Lies outside 0 to 1, so a parser that reports success without storing a value is
        // noticed.
        double back = -1.0;
        ASSERT_TRUE(c.p->fromString(text, back)) << c.text;
        EXPECT_EQ(back, c.normalized) << c.text;
    }
    // Numbers in the C locale with blanks and a sign; other texts are refused and leave the value.
    double value = -1.0;
    EXPECT_TRUE(level.fromString(wide("  +75.5 %").c_str(), value));
    EXPECT_FLOAT_EQ(float(value), 0.755f);
    // "nan" and "inf" are in the list because common number parsers accept them, yet they have no
    // place on the 0 to 1 scale. "75,5x" is the exception: reading stops at the comma, leaving 75
    // and so 0.75.
    for (const char *bad : {"", "abc", "75,5x", "nan", "inf", "-"}) {
        value = -1.0;
        const bool read = level.fromString(wide(bad).c_str(), value);
        if (std::strcmp(bad, "75,5x") == 0) { // reads the number up to the comma
            EXPECT_TRUE(read);
            EXPECT_FLOAT_EQ(float(value), 0.75f);
            continue;
        }
        EXPECT_FALSE(read) << bad;
        EXPECT_EQ(value, -1.0) << bad;
    }
    // Out of range texts are held to the range.
    EXPECT_TRUE(level.fromString(wide("250").c_str(), value));
    // 250 lies above the maximum of 100 and becomes the top of the range, not 2.5 and not a
    // refusal.
    EXPECT_EQ(value, 1.0);
    // A long value is cut to 32 characters.
    TkaParameter huge(descriptor(k_float, 0, 3e38f, 0));
    String128 text{};
    huge.toString(1.0, text);
    EXPECT_EQ(narrow(text).size(), 32u);
}

// Checks the same conversions through the host's entry points, where the controller must first
// find the parameter by its host id. Level runs from 0 to 100, so 0.25 is 25 as text and as plain
// value, in both directions.
TEST(Vst3Controller, TextsGoThroughTheControllersParameters) {
    Controller fx;
    const ParamInfo *level = fx.man().findParameter("Tone", "Level");
    ASSERT_NE(level, nullptr);
    const ParamID id = TkaParameter::hostIdOf(*level);
    String128 text{};
    ASSERT_EQ(fx->getParamStringByValue(id, 0.25, text), Result::kOk);
    EXPECT_EQ(narrow(text), "25.00");
    double value = 0.0;
    ASSERT_EQ(fx->getParamValueByString(id, text, value), Result::kOk);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(fx->normalizedParamToPlain(id, 0.25), 25.0);
    EXPECT_EQ(fx->plainParamToNormalized(id, 25.0), 0.25);
}

// ---- MIDI-controller mapping ----------------------------------------------------------------------

TEST(Vst3Controller, MidiControllersMapToTheIdsTheProcessorDecodes) {
    Controller fx;
    ParamID id = 0;
    // 200000 + 2 x 130 + 129 = 200389. The two divisions below undo the sum, giving channel 2 and
    // controller 129.
    ASSERT_EQ(fx->getMidiControllerAssignment(0, 2, 129, id), Result::kOk);
    EXPECT_EQ(id, 200389u);
    EXPECT_EQ((id - 200000) / 130, 2u);   // channel 2
    EXPECT_EQ((id - 200000) % 130, 129u); // pitch bend
    // The bus number leaves no trace in the id: bus 1 is accepted, and channel 15 with controller
    // 0 gives 200000 + 1950 = 201950.
    ASSERT_EQ(fx->getMidiControllerAssignment(1, 15, 0, id), Result::kOk);
    EXPECT_EQ(id, 200000u + 15 * 130);
    struct Bad {
        int16_t channel, controller;
    };
    for (const Bad &bad : {Bad{16, 0}, Bad{0, 130}, Bad{-1, 7}, Bad{0, -1}}) {
        // A marker value, used to show that a refused request leaves the caller's id as it was.
        id = 12345;
        EXPECT_EQ(fx->getMidiControllerAssignment(0, bad.channel, bad.controller, id), Result::kFalse);
        EXPECT_EQ(id, 12345u);
    }

    // The processor turns that id into a pitch bend.
    Processor processor;
    Changes changes;
    // One point at sample offset 0 with the value 1.0. The id is written out as a number, so this
    // half fails if the processor's decoding drifts from the controller's mapping.
    changes.add(200389, {{0, 1.0}});
    ASSERT_EQ(processor.run(16, &changes), Result::kOk);
    ASSERT_EQ(processor.man().received.size(), 1u);
    EXPECT_EQ(processor.man().received[0].type, AM_EventType::kPitchBend);
    EXPECT_FLOAT_EQ(processor.man().received[0].value, 1.0f);
}

// ---- the audio manager ----------------------------------------------------------------------------

TEST(Vst3Controller, ATokenTheRegistryKnowsReplacesTheTemporaryManager) {
    // The counter is static and shared between tests, so it is cleared before any manager of this
    // test can be destroyed.
    CountedAudioMan::destroyed = 0;
    auto shared = std::shared_ptr<AM_AudioMan>(makeCounted(AM_Edition::kKestrel2));
    shared->init();
    // The registry hands out an integer token for the manager and does not count as an owner. That
    // is why the use count below is 2, for the test and the controller, and why the manager can go
    // while its token is still listed.
    const auto token = AM_VST3_InstanceRegistry::add(shared);
    {
        Controller fx;
        ASSERT_TRUE(fx->usesTemporaryAudioMan());
        // A foreign integer (here an address) and a message without the attribute are refused.
        HostMessage foreign = audioPtrMessage(reinterpret_cast<int64_t>(shared.get()));
        EXPECT_EQ(fx->notify(&foreign), Result::kFalse);
        HostMessage empty("audioPtr");
        EXPECT_EQ(fx->notify(&empty), Result::kFalse);
        EXPECT_TRUE(fx->usesTemporaryAudioMan());
        EXPECT_EQ(CountedAudioMan::destroyed, 0);
        // Other messages are not ours.
        HostMessage other("TextMessage");
        // An unrelated message id is answered with kOk, whereas an "audioPtr" message that cannot
        // be used gives kFalse.
        EXPECT_EQ(fx->notify(&other), Result::kOk);

        HostMessage own = audioPtrMessage(token);
        ASSERT_EQ(fx->notify(&own), Result::kOk);
        EXPECT_FALSE(fx->usesTemporaryAudioMan());
        EXPECT_EQ(fx->getAudioMan(), shared.get());
        // Adopting the shared manager releases the temporary one during notify itself, not at
        // terminate.
        EXPECT_EQ(CountedAudioMan::destroyed, 1); // the temporary one, at once
        EXPECT_EQ(shared.use_count(), 2);
    }
    // The controller's share went with it; the manager lives while its other holder does.
    EXPECT_EQ(CountedAudioMan::destroyed, 1);
    EXPECT_EQ(shared.use_count(), 1);
    shared.reset();
    // The temporary manager was the first and the shared one is the second. The test held the last
    // reference, so the reset destroys it.
    EXPECT_EQ(CountedAudioMan::destroyed, 2);
    // A forgotten token resolves to nothing.
    Controller late;
    HostMessage stale = audioPtrMessage(token);
    EXPECT_EQ(late->notify(&stale), Result::kFalse);
    EXPECT_TRUE(late->usesTemporaryAudioMan());
    AM_VST3_InstanceRegistry::remove(token);
}

// A registered token is not enough: the manager behind it must be of the controller's own edition.
// The parameters were built from this edition's tables and would not match another's indexes.
TEST(Vst3Controller, AManagerOfAnotherEditionIsRefused) {
    auto shared = std::shared_ptr<AM_AudioMan>(makeCounted(AM_Edition::kPipit));
    shared->init();
    const auto token = AM_VST3_InstanceRegistry::add(shared);
    Controller fx(AM_Edition::kKestrel2);
    HostMessage message = audioPtrMessage(token);
    EXPECT_EQ(fx->notify(&message), Result::kFalse);
    EXPECT_TRUE(fx->usesTemporaryAudioMan());
    AM_VST3_InstanceRegistry::remove(token);
}

// Without "audioPtr" the temporary manager serves: its engine-side changes reach the parameters
// and the view, and host values reach the view as plain values.
TEST(Vst3Controller, ANeverConnectedControllerEditsThroughItsTemporaryManager) {
    Controller fx;
    AM_AudioMan &man = *fx->getAudioMan();
    const ParamInfo *level = man.findParameter("Tone", "Level");
    ASSERT_NE(level, nullptr);
    const ParamID id = TkaParameter::hostIdOf(*level);
    // Sets the plain value 80 on a 0 to 100 range, so the host parameter should end at 0.8. The
    // value reaches the controller through the callHost notification that follows.
    man.setParameter(level->id, 80.0f, false);
    man.callHost(1, level->id); // as a module does after changing its own parameter
    EXPECT_FLOAT_EQ(float(fx->getParamNormalized(id)), 0.8f);
}

// The host may end processor and controller in either order. In both, the first to go must leave
// the manager alive for the other, so the count stays at 1 (the temporary manager) until the
// second share is dropped and then reaches 2.
TEST(Vst3Controller, BothTerminateOrdersFreeTheSharedManagerOnce) {
    for (bool controllerFirst : {true, false}) {
        SCOPED_TRACE(controllerFirst);
        CountedAudioMan::destroyed = 0;
        auto processorShare = std::shared_ptr<AM_AudioMan>(makeCounted(AM_Edition::kKestrel2));
        processorShare->init();
        const auto token = AM_VST3_InstanceRegistry::add(processorShare);
        // Held by pointer so that the controller can be destroyed at a chosen moment within the
        // pass.
        auto fx = std::make_unique<Controller>();
        HostMessage message = audioPtrMessage(token);
        ASSERT_EQ((*fx)->notify(&message), Result::kOk);
        EXPECT_EQ(CountedAudioMan::destroyed, 1); // the temporary manager
        if (controllerFirst) {
            fx.reset();
            EXPECT_EQ(CountedAudioMan::destroyed, 1);
            processorShare.reset();
        } else {
            processorShare.reset();
            EXPECT_EQ(CountedAudioMan::destroyed, 1);
            fx.reset();
        }
        EXPECT_EQ(CountedAudioMan::destroyed, 2);
        AM_VST3_InstanceRegistry::remove(token);
    }
}

// ---- component state ------------------------------------------------------------------------------

std::vector<char> stateStream(AM_AudioMan &inMan) {
    int size = 0;
    const char *text = inMan.getState(&size, nullptr);
    // The stream starts with the text length in four bytes, lowest first, and the text follows. A
    // size of 300 is 0x12C and is written as 2C 01 00 00. The text is copied, so the result does
    // not depend on the manager afterwards.
    std::vector<char> bytes = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    bytes.insert(bytes.end(), text, text + size);
    return bytes;
}

// Compares the controller with the engine, parameter by parameter, and names the one that differs.
// Complex and meter kinds are skipped, so a difference in those is not reported here.
void expectParametersEqualTheEngine(AM_VST3_Controller &inController, AM_AudioMan &inMan) {
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo &d = *inMan.getParameterInfo(i, false);
        if (paramValueType(d) == k_complex || paramValueType(d) == k_meter)
            continue;
        // Built from the descriptor just for its id and its conversion; the current value comes
        // from the engine. The clamp is needed because an engine value outside its range would
        // otherwise convert to less than 0 or more than 1.
        const TkaParameter p(d);
        EXPECT_EQ(inController.getParamNormalized(p.id()),
                  std::clamp(p.toNormalized(inMan.getParameter(i, false)), 0.0, 1.0))
            << d.shortName;
    }
}

TEST(Vst3Controller, ComponentStateRefreshesFromTheSharedManager) {
    auto shared = std::shared_ptr<AM_AudioMan>(makeCounted(AM_Edition::kKestrel2));
    shared->init();
    const auto token = AM_VST3_InstanceRegistry::add(shared);
    // Declared before the controller and so destroyed after it, because the controller keeps a
    // reference to the view until it is torn down.
    CountingView view;
    static CountingView *theView = &view;
    AM_VST3_Controller::setViewFactory(
        [](AM_VST3_Controller &, const std::shared_ptr<AM_AudioMan> &) -> AM_VST3_EditorView * {
            return theView;
        });
    Controller fx;
    IPlugView *opened = fx->createView("editor");
    ASSERT_EQ(opened, &view);
    // The view is already open when the token arrives, so the switch has to reach the view as well
    // as the controller.
    HostMessage message = audioPtrMessage(token);
    ASSERT_EQ(fx->notify(&message), Result::kOk);
    EXPECT_EQ(view.audioMan, shared); // the view moved over before the temporary manager went

    // The processor loads a sound into the shared manager.
    auto source = makeCounted(AM_Edition::kKestrel2);
    source->init();
    auto &stand = static_cast<testproduct::TestProductAudioMan &>(*source);
    source->setParameter(stand.indexOf("Tone", "Level"), 12.0f, false);
    source->setParameter(stand.indexOf("Tone", "Octave"), 3.0f, false);
    source->setParameter(stand.indexOf("Noise", "Level"), 40.0f, false);
    int size = 0;
    const char *text = source->getState(&size, nullptr);
    // The sound goes straight into the shared manager, bypassing the controller, whose parameters
    // are stale from here until setComponentState.
    shared->setState(text, size, 0);

    // Streams are reference counted, so the test creates one on the heap and gives up its
    // reference with release instead of delete.
    auto *stream = new MemoryStream; // the controller does not read it
    ASSERT_EQ(fx->setComponentState(stream), Result::kOk);
    stream->release();
    expectParametersEqualTheEngine(*fx.controller, *shared);
    EXPECT_FLOAT_EQ(
        float(fx->getParamNormalized(TkaParameter::hostIdOf(*shared->findParameter("Tone", "Level")))),
        0.12f);
    // One restart request covers the whole refresh. kParamValuesChanged asks the host to read the
    // parameter values again; a request per parameter would make it do so many times over.
    ASSERT_EQ(fx.handler.restarts.size(), 1u);
    EXPECT_EQ(fx.handler.restarts[0], IComponentHandler::kParamValuesChanged);
    EXPECT_EQ(view.presetChanges, 1);
    opened->release();
    // The view factory is static and outlives the controller, so it is cleared to keep this test's
    // view out of the tests that follow.
    AM_VST3_Controller::setViewFactory(nullptr);
    AM_VST3_InstanceRegistry::remove(token);
}

// With no shared manager there is nobody else to load the sound, so the controller has to read the
// stream itself. The frequency of 440 must show up in the engine first and then in the host
// parameters.
TEST(Vst3Controller, ComponentStateLoadsIntoTheTemporaryManager) {
    Controller fx;
    auto source = makeCounted(AM_Edition::kKestrel2);
    source->init();
    auto &stand = static_cast<testproduct::TestProductAudioMan &>(*source);
    source->setParameter(stand.indexOf("Tone", "Freq"), 440.0f, false);
    source->setParameter(stand.indexOf("Tone", "Wave"), 1.0f, false);
    auto *stream = new MemoryStream(stateStream(*source));
    ASSERT_EQ(fx->setComponentState(stream), Result::kOk);
    stream->release();
    EXPECT_EQ(fx.man().getParameter(fx.man().indexOf("Tone", "Freq"), false), 440.0f);
    expectParametersEqualTheEngine(*fx.controller, *fx->getAudioMan());
    ASSERT_EQ(fx.handler.restarts.size(), 1u);

    // A stream shorter than its length, or over the cap, loads nothing and answers false.
    std::vector<char> shortBytes = stateStream(*source);
    // The four length bytes stay intact and still promise the full text, while half of the stream
    // is missing.
    shortBytes.resize(shortBytes.size() / 2);
    // Lowest byte first, this is a length of 0x7F000000, about 2.1 billion bytes, with no text
    // behind it. The cap has to refuse it before a buffer of that size is asked for.
    std::vector<char> huge = {0, 0, 0, 0x7F};
    for (auto *bad : {new MemoryStream(shortBytes), new MemoryStream(huge), new MemoryStream()}) {
        EXPECT_EQ(fx->setComponentState(bad), Result::kFalse);
        bad->release();
    }
    // Still the one restart from the good load: a refused stream must not make the host read the
    // values again.
    EXPECT_EQ(fx.handler.restarts.size(), 1u);
    EXPECT_EQ(fx->setComponentState(nullptr), Result::kInvalidArgument);
}

// ---- the editor view ------------------------------------------------------------------------------

TEST(Vst3Controller, OneViewForEveryEditorRequestReleasedAtTerminate) {
    CountingView view;
    static CountingView *theView = &view;
    static int made = 0;
    made = 0;
    AM_VST3_Controller::setViewFactory(
        [](AM_VST3_Controller &, const std::shared_ptr<AM_AudioMan> &) -> AM_VST3_EditorView * {
            ++made;
            return theView;
        });
    {
        Controller fx;
        // The view name is matched exactly, including its case and length, and a null name gives
        // no view.
        EXPECT_EQ(fx->createView("Editor"), nullptr);
        EXPECT_EQ(fx->createView("editor2"), nullptr);
        EXPECT_EQ(fx->createView(nullptr), nullptr);
        IPlugView *first = fx->createView("editor");
        ASSERT_EQ(first, &view);
        // The host owns the reference that createView returns, and the controller keeps one of its
        // own. Each further request adds one for the host, so a second call gives 3 without making
        // a second view.
        EXPECT_EQ(view.references, 2u); // the controller's and the host's
        IPlugView *second = fx->createView("editor");
        EXPECT_EQ(second, first);
        EXPECT_EQ(view.references, 3u);
        EXPECT_EQ(made, 1);
        first->release();
        second->release(); // the host let go of both; the controller still holds it
        // The controller's own reference keeps the view alive between two openings, so the next
        // request returns the same object.
        EXPECT_EQ(view.references, 1u);
        EXPECT_EQ(fx->createView("editor"), &view);
        view.release();

        // Host values reach the view as plain values by engine index.
        const ParamInfo *level = fx.man().findParameter("Tone", "Level");
        // 0.5 on the 0 to 100 range reaches the view as 50, addressed by the engine index and not
        // by the host id.
        ASSERT_EQ(fx->setParamNormalized(TkaParameter::hostIdOf(*level), 0.5), Result::kOk);
        ASSERT_EQ(view.changes.size(), 1u);
        EXPECT_EQ(view.changes[0].first, level->id);
        EXPECT_FLOAT_EQ(view.changes[0].second, 50.0f);
        // 200005 is channel 0, controller 5. The controller accepts the value but does not pass it
        // on, so the list of changes keeps its length.
        ASSERT_EQ(fx->setParamNormalized(200005, 0.5), Result::kOk); // controllers are not the view's
        EXPECT_EQ(view.changes.size(), 1u);
        // A null stream is accepted here, unlike in setComponentState, and the view is still told
        // that a state was restored.
        EXPECT_EQ(fx->setState(nullptr), Result::kOk);
        EXPECT_EQ(view.stateRestores, 1);
        // Terminate gives back the controller's reference, the last one. The rig is torn down at
        // the end of the block, and the count of 1 after it shows that the view is not freed a
        // second time.
        EXPECT_EQ(fx->terminate(), Result::kOk);
        EXPECT_EQ(view.references, 0u);
        EXPECT_EQ(view.freed, 1);
    }
    EXPECT_EQ(view.freed, 1);
    AM_VST3_Controller::setViewFactory(nullptr);
}

// Depends on the view factory being unset, which is why the tests that set one clear it again.
TEST(Vst3Controller, NoViewBeforeTheEditorExists) {
    Controller fx;
    EXPECT_EQ(fx->createView("editor"), nullptr);
}

// ---- factory --------------------------------------------------------------------------------------

TEST(Vst3Controller, TheFactoryMakesEachEditionsControllerWithItsInterfaces) {
    // Goes through the real factory and not the test rig, so the class id must lead to a
    // controller of the matching edition.
    IPluginFactory *factory = am_vst3::getPluginFactory();
    for (const PluginId edition : am_vst3::kVst3Editions) {
        void *object = nullptr;
        ASSERT_EQ(factory->createInstance(am_vst3::controllerClassId(edition).data(),
                                          IEditController::kIid.data(), &object),
                  Result::kOk);
        auto *controller = static_cast<IEditController *>(object);
        EXPECT_EQ(static_cast<AM_VST3_Controller *>(controller)->getPluginId(), edition);
        for (const Uid &iid :
             {IUnitInfo::kIid, IMidiMapping::kIid, IConnectionPoint::kIid, IPluginBase::kIid}) {
            void *other = nullptr;
            // A successful query adds a reference, which the next line gives back. Without that,
            // the release after the loop would not be the last one and the controller would leak.
            ASSERT_EQ(controller->queryInterface(iid.data(), &other), Result::kOk);
            static_cast<FUnknown *>(other)->release();
        }
        controller->release();
    }
    factory->release();
}

} // namespace

} // namespace amvst3controllertest
