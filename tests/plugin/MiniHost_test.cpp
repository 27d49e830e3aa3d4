// The built plug-in files through our own VST 2.4 host side, as a Linux host loads them: each
// edition plays, is automated, saves and restores its sound, at any block size and rate.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/VstHost.h"

namespace minihosttest {

namespace {

// Loads built plug-in files as shared objects and drives them through the host classes.
// loadEdition turns an edition name into a path and a plug-in instance; play then owns one run
// from start to stop and returns the peak, so a test only picks edition, rate, block size and
// length. Tests that need sound compare that peak; the others drop it and rely on the failures
// play records itself. The edition table pairs a file's base name with the id and kind its effect
// must report.
std::string pluginPath(const char *inEdition) {
    return std::string(KESTREL_PLUGIN_DIR) + "/" + inEdition + ".so";
}

// A failed load is recorded with the loader's text but still returns null, so callers must ASSERT
// on the pointer before they use it.
std::unique_ptr<vsthost::Plugin> loadEdition(const char *inEdition) {
    std::string error;
    auto plugin = vsthost::Plugin::load(pluginPath(inEdition), &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Plays inSeconds in blocks of inBlock: notes for instruments, a noise burst for effects; returns
// the peak, failing on a sample that is not finite.
float play(vsthost::Plugin &ioPlugin, double inRate, int32_t inBlock, double inSeconds,
           bool inAutomate = false) {
    ioPlugin.start(inRate, inBlock);
    // Whole blocks are played until total is reached, so a run can overshoot: 0.1 s at 48000 is
    // 4800 frames, which takes two blocks of 4096.
    const int32_t total = int32_t(inRate * inSeconds);
    // At least two channels are allocated even when the plug-in reports fewer, so the pointer
    // arrays are never empty. The vectors aren't resized later, which keeps the pointers taken
    // below valid.
    std::vector<std::vector<float>> in(size_t(std::max(ioPlugin.numInputs(), 2)),
                                       std::vector<float>(size_t(inBlock)));
    std::vector<std::vector<float>> out(size_t(std::max(ioPlugin.numOutputs(), 2)),
                                        std::vector<float>(size_t(inBlock)));
    std::vector<float *> ins, outs;
    for (auto &c : in)
        ins.push_back(c.data());
    for (auto &c : out)
        outs.push_back(c.data());
    uint32_t noise = 1;
    float peak = 0.0f;
    int32_t block = 0;
    for (int32_t done = 0; done < total; done += inBlock, ++block) {
        if (done == 0)
            for (uint8_t key : {48, 55, 60, 64})
                ioPlugin.queueMidi(0, 0x90, key, 100);
        // True for the one block that reaches the halfway frame: with total 4800 and blocks of 512
        // it is the block starting at 2048. When the first block already spans half the run, as
        // with 4096, note-ons and note-offs are queued before the same process call, note-ons
        // first.
        if (done < total / 2 && done + inBlock >= total / 2)
            for (uint8_t key : {48, 55, 60, 64})
                ioPlugin.queueMidi(0, 0x80, key, 0);
        for (auto &c : in)
            for (float &s : c) {
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits give 0 to just under 2, then -0.25 to just under 0.25 after the
                // shift and scaling. Blocks starting after the first quarter are silent, so an
                // effect's tail is checked as well.
                s = done < total / 4 ? (float(noise >> 8) / 8388608.0f - 1.0f) * 0.25f : 0.0f;
            }
        // Sixteen parameters move per block and the index wraps at the parameter count, so block 3
        // starts at parameter 48 with value 0.3. The count test also keeps the modulo from
        // dividing by zero.
        if (inAutomate && ioPlugin.numParams() > 0)
            for (int k = 0; k < 16; ++k)
                ioPlugin.setParameter((block * 16 + k) % ioPlugin.numParams(),
                                      float((block + k) % 11) / 10.0f);
        ioPlugin.process(ins.data(), outs.data(), inBlock);
        for (int32_t c = 0; c < ioPlugin.numOutputs(); ++c)
            for (float s : out[size_t(c)]) {
                // The check has to be explicit because fmax ignores a NaN and the peak would hide
                // it. Returning at once gives one failure instead of one per sample.
                if (!std::isfinite(s)) {
                    ADD_FAILURE() << "sample not finite at block " << block;
                    return peak;
                }
                peak = std::fmax(peak, std::fabs(s));
            }
    }
    ioPlugin.stop();
    return peak;
}

struct EditionFile {
    const char *file;
    uint32_t id;
    bool synth;
};
constexpr EditionFile kEditions[] = {
    {"Kestrel2", 0x51585432, true},    {"Pipit", 0x51585433, true},     {"KRev", 0x76725130, false},
    {"Kestrelize", 0x51584632, false}, {"KestrelVX", 0x51585658, true},
};

TEST(MiniHost, EachEditionPlaysAutomatesAndKeepsItsSound) {
    for (const EditionFile &e : kEditions) {
        SCOPED_TRACE(e.file);
        auto plugin = loadEdition(e.file);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(uint32_t(plugin->effect()->uniqueID), e.id);
        EXPECT_EQ(plugin->isSynth(), e.synth);
        EXPECT_EQ(plugin->dispatch(vst2::Op::kGetVstVersion), 2400);
        // Automation moves parameters before the save; with an untouched sound, a fresh instance
        // could match without restoring anything.
        play(*plugin, 48000.0, 256, 0.25, true);
        const std::vector<char> saved = plugin->getChunk(false);
        // Must stay an ASSERT ahead of the next line, which reads the first five bytes.
        ASSERT_GT(saved.size(), 8u);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 5), "#pgm=");

        auto fresh = loadEdition(e.file);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->setChunk(saved, false), 1);
        // The restored instance must write back the same bytes, and the loop below then compares
        // up to 64 parameter values one by one.
        EXPECT_EQ(fresh->getChunk(false), saved);
        for (int32_t k = 0; k < std::min(plugin->numParams(), 64); ++k)
            EXPECT_FLOAT_EQ(fresh->getParameter(k), plugin->getParameter(k)) << k;
    }
}

// The editions whose circuits are built make sound: the synthesizer from its notes, the reverb
// from its input.
TEST(MiniHost, BuiltEditionsSound) {
    for (const char *file : {"Kestrel2", "KRev"}) {
        SCOPED_TRACE(file);
        auto plugin = loadEdition(file);
        ASSERT_NE(plugin, nullptr);
        // A peak of 1e-3 is -60 dB relative to full scale.
        EXPECT_GT(play(*plugin, 48000.0, 512, 0.5), 1e-3f);
    }
}

TEST(MiniHost, AnyBlockSizeAndRateStaysFinite) {
    for (const char *file : {"Kestrel2", "KRev"}) {
        SCOPED_TRACE(file);
        auto plugin = loadEdition(file);
        ASSERT_NE(plugin, nullptr);
        // The sizes include 16 and its neighbours on both sides. Single-frame blocks get a shorter
        // run, 960 process calls instead of 4800. One instance serves all sizes and rates, so
        // restarting with new settings is covered too.
        for (int32_t block : {1, 15, 16, 17, 64, 100, 1024, 4096}) {
            SCOPED_TRACE(block);
            play(*plugin, 48000.0, block, block == 1 ? 0.02 : 0.1);
        }
        for (double rate : {22050.0, 44100.0, 96000.0, 192000.0})
            for (int32_t block : {1, 512}) {
                SCOPED_TRACE(rate);
                SCOPED_TRACE(block);
                play(*plugin, rate, block, block == 1 ? 0.01 : 0.1);
            }
    }
}

TEST(MiniHost, TwoEditionsInOneProcess) {
    auto synth = loadEdition("Kestrel2");
    auto reverb = loadEdition("KRev");
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(reverb, nullptr);
    // Both ids are read only after both files are loaded, so a second load that disturbed the
    // first would show here.
    EXPECT_EQ(uint32_t(synth->effect()->uniqueID), 0x51585432u);
    EXPECT_EQ(uint32_t(reverb->effect()->uniqueID), 0x76725130u);
    EXPECT_EQ(synth->effectName(), "Kestrel2");
    EXPECT_EQ(reverb->effectName(), "KRev");
    play(*synth, 44100.0, 128, 0.05);
    play(*reverb, 44100.0, 128, 0.05);
}

TEST(MiniHost, MissingFileOrEntryIsAnError) {
    std::string error;
    EXPECT_EQ(vsthost::Plugin::load(pluginPath("NoSuchEdition"), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace

} // namespace minihosttest
