// The offline renderer as a program: a MIDI file written with libsmf renders through it, its WAV is
// read back with libsndfile; bad arguments and silent instruments end with their exit codes.
#include "support/TempFolder.h"

#include <boost/process.hpp>
#include <gtest/gtest.h>
#include <smf.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace bp = boost::process;

namespace {

struct RenderRun {
    int exitCode;
    std::string output;
};

class KestrelRender : public ::testing::Test {
  protected:
    // Runs the renderer with its special folders inside the test's own folder.
    RenderRun run(const std::vector<std::string> &inArguments) {
        const std::string out = myFolder.file("stdout.txt"), err = myFolder.file("stderr.txt");
        ScopedEnv programFiles("KESTREL_PROGRAM_FILES", myFolder.file("ProgramFiles"));
        ScopedEnv documents("KESTREL_DOCUMENTS", myFolder.file("Documents"));
        ScopedEnv publicDocuments("KESTREL_PUBLIC_DOCUMENTS", myFolder.file("Public"));
        bp::child renderer(KESTREL_RENDER_PROGRAM, bp::args(inArguments),
                           bp::start_dir(myFolder.path().string()), bp::std_out > out, bp::std_err > err);
        renderer.wait();
        return {renderer.exit_code(), myFolder.read("stdout.txt") + myFolder.read("stderr.txt")};
    }

    // A file of one track: note 69 held from 0.1 s to 0.6 s, a controller and a pitch bend.
    std::string writeMidiFile() {
        const std::string path = myFolder.file("phrase.mid");
        smf_t *smf = smf_new();
        smf_track_t *track = smf_track_new();
        smf_add_track(smf, track);
        const unsigned char on[] = {0x90, 69, 100}, off[] = {0x80, 69, 0}, cc[] = {0xB0, 1, 64},
                            bend[] = {0xE0, 0x00, 0x40};
        smf_track_add_event_seconds(track, smf_event_new_from_pointer(const_cast<unsigned char *>(cc), 3),
                                    0.05);
        smf_track_add_event_seconds(track, smf_event_new_from_pointer(const_cast<unsigned char *>(on), 3),
                                    0.1);
        smf_track_add_event_seconds(track, smf_event_new_from_pointer(const_cast<unsigned char *>(bend), 3),
                                    0.3);
        smf_track_add_event_seconds(track, smf_event_new_from_pointer(const_cast<unsigned char *>(off), 3),
                                    0.6);
        EXPECT_EQ(smf_save(smf, path.c_str()), 0);
        smf_delete(smf);
        return path;
    }

    TempFolder myFolder;
};

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;
};

bool readWav(const std::string &inPath, Wav &outWav) {
    SNDFILE *file = sf_open(inPath.c_str(), SFM_READ, &outWav.info);
    if (!file)
        return false;
    outWav.samples.resize(size_t(outWav.info.frames) * size_t(outWav.info.channels));
    const sf_count_t got = sf_readf_float(file, outWav.samples.data(), outWav.info.frames);
    sf_close(file);
    return got == outWav.info.frames;
}

// The reverb edition takes the file's messages beside its test signal and writes the whole length.
TEST_F(KestrelRender, MidiFileRendersToAWavFile) {
    const std::string midi = writeMidiFile(), wavPath = myFolder.file("out.wav");
    const RenderRun result = run(
        {"vrQ0", "--midi", midi, "--seconds", "1.5", "--rate", "48000", "--block", "256", "--out", wavPath});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("peak"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("x real time"), std::string::npos) << result.output;
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    EXPECT_EQ(wav.info.samplerate, 48000);
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_EQ(wav.info.frames, 72000);
    double energy = 0.0;
    for (float s : wav.samples) {
        ASSERT_TRUE(std::isfinite(s));
        energy += double(s) * s;
    }
    EXPECT_GT(energy, 0.0);
}

// The effect edition processes the built-in test signal: noise bursts and a sweep pass through it
// and come out finite; its default patch carries the header the product expects.
TEST_F(KestrelRender, EffectEditionProcessesTheTestSignal) {
    const std::string wavPath = myFolder.file("fx.wav");
    const RenderRun result = run({"QXF2", "--seconds", "2", "--rate", "48000", "--out", wavPath});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Kestrelize"), std::string::npos) << result.output;
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    EXPECT_EQ(wav.info.frames, 96000);
    float peak = 0.0f;
    for (float s : wav.samples) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::fmax(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 1e-2f);

    const std::string patch = myFolder.file("Kestrelize.kpr");
    const RenderRun made = run({"--init-patch", "QXF2", patch});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::ifstream file(patch);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const char *line : {"#AM=Kestrelize\n", "#Vers=20500\n", "#Endian=little\n", "#nm=32\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// 'QXVX' builds nothing below its parameter core: there is nothing to render.
TEST_F(KestrelRender, EditionWithoutCircuitRendersNothing) {
    const RenderRun result = run({"QXVX", "--seconds", "0.5", "--out", myFolder.file("vx.wav")});
    EXPECT_EQ(result.exitCode, 4) << result.output;
    EXPECT_NE(result.output.find("no circuit"), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(myFolder.file("vx.wav")));
}

TEST_F(KestrelRender, BadArgumentsAreRefused) {
    EXPECT_EQ(run({"XXXX"}).exitCode, 2);
    EXPECT_EQ(run({"vrQ0", "--rate", "0"}).exitCode, 2);
    EXPECT_EQ(run({"vrQ0", "--block"}).exitCode, 2);
    EXPECT_EQ(run({"vrQ0", "--midi", myFolder.file("missing.mid"), "--out", myFolder.file("m.wav")}).exitCode,
              1);
}

// A patch is refused when the edition's circuit does not give the header the product expects.
TEST_F(KestrelRender, InitPatchOfAnUnknownKindIsRefused) {
    EXPECT_EQ(run({"--init-patch", "vrQ0", myFolder.file("p.kpr")}).exitCode, 1);
}

TEST_F(KestrelRender, PluginFileRendersThroughTheHostSide) {
    const std::string wavPath = myFolder.file("krev.wav");
    const RenderRun result =
        run({"--plugin", std::string(KESTREL_PLUGIN_DIR) + "/KRev.so", "--seconds", "1", "--out", wavPath});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("KRev"), std::string::npos) << result.output;
    Wav wav;
    ASSERT_TRUE(readWav(wavPath, wav));
    EXPECT_EQ(wav.info.frames, 44100);
    float peak = 0.0f;
    for (float s : wav.samples)
        peak = std::fmax(peak, std::fabs(s));
    EXPECT_GT(peak, 1e-3f); // the reverb answers the built-in test signal
    EXPECT_EQ(run({"--plugin", myFolder.file("missing.so"), "--out", myFolder.file("m.wav")}).exitCode, 1);
}

} // namespace
