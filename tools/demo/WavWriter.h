#pragma once
// Writes the demo's stereo rendering to a WAV file through libsndfile: 16-bit PCM, samples above
// full scale clipped rather than wrapped. It keeps the count and the peak of what it wrote, so the
// demo reports the file as it is. A tool-side helper: the engine never writes audio files.

#include <cstdint>
#include <string>

struct sf_private_tag; // libsndfile's SNDFILE

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // Creates (or replaces) the file. False with a message naming the path when it cannot.
    bool open(const std::string &inPath, int inSampleRate);
    // Appends inFrames frames of the two channels. False when the file took fewer.
    bool write(const float *inLeft, const float *inRight, int64_t inFrames);
    // Finishes the header. False when the file could not be completed.
    bool close();

    int64_t frames() const { return myFrames; }
    double seconds() const { return myRate > 0 ? double(myFrames) / myRate : 0.0; }
    // The largest magnitude written, before clipping (1.0 is full scale).
    float peak() const { return myPeak; }
    const std::string &error() const { return myError; }

  private:
    bool fail(const std::string &inWhat);

    sf_private_tag *myFile = nullptr;
    std::string myPath;
    int myRate = 0;
    int64_t myFrames = 0;
    float myPeak = 0.0f;
    std::string myError;
};
