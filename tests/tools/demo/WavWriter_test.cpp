// The demo's WAV writer: files it writes are read back by libsndfile's reader and checked byte by
// byte where the WAV layout fixes them.
#include "demo/WavWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Readback {
    // Zeroed because sf_open expects a format of 0 when a file is opened for reading; it then
    // fills in the rest from the header.
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

// The buffer is sized from the header's frame count times its channels, so a file holding less
// audio than its header claims gives a short read and false. Frame i of a stereo file has its left
// sample at 2 * i and its right at 2 * i + 1.
bool readBack(const std::string &inPath, Readback &outRead) {
    SNDFILE *file = sf_open(inPath.c_str(), SFM_READ, &outRead.info);
    if (!file)
        return false;
    outRead.samples.resize(static_cast<size_t>(outRead.info.frames) * outRead.info.channels);
    const sf_count_t got = sf_readf_float(file, outRead.samples.data(), outRead.info.frames);
    sf_close(file);
    return got == outRead.info.frames;
}

// One step of a 16-bit sample on the scale libsndfile reads back, where the highest value, 32767,
// comes out as 0.99997. A tolerance of one step covers both rounding and that missing top step.
constexpr float kPcm16Step = 1.0f / 32768.0f;

TEST(WavWriter, StereoBlocksReadBackAsWritten) {
    TempFolder folder;
    const std::string path = folder.file("tone.wav");
    constexpr int kRate = 48000, kFrames = 1000;
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // At frame 900 the sine has turned 440 * 900 / 48000 = 8.25 times and stands exactly on
        // its crest, so the peak of 0.5 is really reached. The right ramp never goes beyond 0.25
        // and cannot hide a wrong peak.
        left[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / kRate));
        right[i] = -0.25f + 0.5f * i / kFrames;
    }
    WavWriter writer;
    ASSERT_TRUE(writer.open(path, kRate)) << writer.error();
    ASSERT_TRUE(writer.write(left.data(), right.data(), 600));
    // The second call carries on at frame 600, so a writer that started over or lost its place
    // between calls would fail the frame comparison below.
    ASSERT_TRUE(writer.write(left.data() + 600, right.data() + 600, kFrames - 600));
    ASSERT_TRUE(writer.close()) << writer.error();
    EXPECT_EQ(writer.frames(), kFrames);
    EXPECT_DOUBLE_EQ(writer.seconds(), double(kFrames) / kRate);
    EXPECT_NEAR(writer.peak(), 0.5f, 1e-4f);

    Readback read;
    ASSERT_TRUE(readBack(path, read));
    EXPECT_EQ(read.info.samplerate, kRate);
    EXPECT_EQ(read.info.channels, 2);
    EXPECT_EQ(read.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(read.info.frames, kFrames);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_NEAR(read.samples[2 * i], left[i], kPcm16Step) << "frame " << i;
        EXPECT_NEAR(read.samples[2 * i + 1], right[i], kPcm16Step) << "frame " << i;
    }

    // The RIFF layout: "RIFF", the size of what follows, "WAVE"; 2 channels x 1000 frames x 2 bytes.
    const std::string bytes = folder.read("tone.wav");
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    // The size field leaves out the eight bytes of "RIFF" and of itself. The copy above takes it
    // in the machine's byte order, which agrees with the file's on a little-endian machine.
    EXPECT_EQ(riffSize, bytes.size() - 8);
    // 44 bytes of header and 4000 of samples are the least possible; a file with further chunks
    // may be longer.
    EXPECT_GE(bytes.size(), 44u + 4u * kFrames);
}

// Samples beyond full scale are clipped; wrapped they would flip sign and crack.
TEST(WavWriter, OversClipInsteadOfWrapping) {
    TempFolder folder;
    const std::string path = folder.file("loud.wav");
    const float left[] = {1.5f, -3.0f, 0.999f}, right[] = {-1.5f, 2.0f, -1.0f};
    WavWriter writer;
    ASSERT_TRUE(writer.open(path, 44100));
    ASSERT_TRUE(writer.write(left, right, 3));
    ASSERT_TRUE(writer.close());
    // The peak is the largest magnitude before clipping, here from -3.0, so it tells how far the
    // input went over.
    EXPECT_FLOAT_EQ(writer.peak(), 3.0f);

    Readback read;
    ASSERT_TRUE(readBack(path, read));
    ASSERT_EQ(read.info.frames, 3);
    EXPECT_NEAR(read.samples[0], 1.0f, kPcm16Step);
    EXPECT_NEAR(read.samples[1], -1.0f, kPcm16Step);
    EXPECT_NEAR(read.samples[2], -1.0f, kPcm16Step);
    EXPECT_NEAR(read.samples[3], 1.0f, kPcm16Step);
    EXPECT_NEAR(read.samples[4], 0.999f, kPcm16Step);
    EXPECT_NEAR(read.samples[5], -1.0f, kPcm16Step);
}

TEST(WavWriter, UnwritablePathIsAnErrorNamingIt) {
    TempFolder folder;
    // The parent folder does not exist, so the file cannot be created.
    const std::string path = folder.file("no-such-folder/out.wav");
    WavWriter writer;
    EXPECT_FALSE(writer.open(path, 44100));
    EXPECT_NE(writer.error().find(path), std::string::npos) << writer.error();
    const float sample = 0.0f;
    // After a failed open, write must refuse and leave the frame count at zero.
    EXPECT_FALSE(writer.write(&sample, &sample, 1));
    EXPECT_EQ(writer.frames(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WavWriter, RefusesANonPositiveSampleRate) {
    TempFolder folder;
    WavWriter writer;
    EXPECT_FALSE(writer.open(folder.file("zero.wav"), 0));
    EXPECT_FALSE(writer.error().empty());
    // The refusal must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("zero.wav")));
}

// A file with no frames is still a complete WAV file.
TEST(WavWriter, EmptyRenderingGivesAValidFile) {
    TempFolder folder;
    const std::string path = folder.file("empty.wav");
    WavWriter writer;
    ASSERT_TRUE(writer.open(path, 44100));
    ASSERT_TRUE(writer.close());
    Readback read;
    ASSERT_TRUE(readBack(path, read));
    EXPECT_EQ(read.info.frames, 0);
    EXPECT_EQ(writer.peak(), 0.0f);
}

} // namespace
