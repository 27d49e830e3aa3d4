/*
 * Interleaves separate left and right float buffers and hands them to libsndfile, which converts
 * them to 16-bit samples. A file must be opened before frames are written; opening also resets the
 * count, peak and error left by the previous file. The first failure text stays in myError, so
 * closing reports an earlier failed write as well as its own.
 */
#include "WavWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <vector>

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::fail(const std::string &inWhat) {
    // With a null handle sf_strerror gives the library's last general error, which is how a failed
    // open gets its reason.
    myError = inWhat + " " + myPath + ": " + sf_strerror(myFile);
    return false;
}

bool WavWriter::open(const std::string &inPath, int inSampleRate) {
    close();
    myPath = inPath;
    myRate = inSampleRate;
    myFrames = 0;
    myPeak = 0.0f;
    myError.clear();
    if (inSampleRate <= 0) {
        myError = "can't write " + inPath + ": sample rate " + std::to_string(inSampleRate);
        return false;
    }
    SF_INFO info{};
    info.samplerate = inSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    myFile = sf_open(inPath.c_str(), SFM_WRITE, &info);
    if (!myFile)
        return fail("can't create");
    // Without clipping, samples above full scale would wrap around to the other sign.
    sf_command(myFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return true;
}

bool WavWriter::write(const float *inLeft, const float *inRight, int64_t inFrames) {
    if (!myFile) {
        myError = "no file is open";
        return false;
    }
    if (inFrames <= 0)
        return true;
    std::vector<float> interleaved(static_cast<size_t>(inFrames) * 2);
    for (int64_t i = 0; i < inFrames; ++i) {
        interleaved[2 * i] = inLeft[i];
        interleaved[2 * i + 1] = inRight[i];
        myPeak = std::max({myPeak, std::fabs(inLeft[i]), std::fabs(inRight[i])});
    }
    // The count is in frames, not samples: 100 frames take 200 floats from the buffer.
    const sf_count_t written = sf_writef_float(myFile, interleaved.data(), inFrames);
    if (written > 0)
        myFrames += written;
    return written == inFrames || fail("can't write to");
}

bool WavWriter::close() {
    if (!myFile)
        return myError.empty();
    sf_write_sync(myFile);
    const int result = sf_close(myFile);
    // Cleared so that a later close, such as the destructor's, does not close the handle twice.
    // The message below is looked up by number because the handle is already gone.
    myFile = nullptr;
    if (result != 0) {
        myError = "can't finish " + myPath + ": " + sf_error_number(result);
        return false;
    }
    return myError.empty();
}
