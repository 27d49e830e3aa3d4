#pragma once
// Real FFT of N = 2^bits samples with a packed spectrum: index k (0..N/2) holds the cosine part of
// frequency k (0 is DC, N/2 the Nyquist value), index N/2 + k (k = 1..N/2-1) the sine part
// sum x[n] sin(2 pi k n / N), i.e. minus the imaginary part of the usual forward DFT.

#include <cstdint>
#include <memory>

class AM_FFT {
  public:
    // Throws std::invalid_argument for a length that is not a power of two (1, 2, 4, ... 2^30):
    // other lengths would make tables the passes index past.
    explicit AM_FFT(int inLength);
    ~AM_FFT();
    AM_FFT(const AM_FFT &) = delete;
    AM_FFT &operator=(const AM_FFT &) = delete;

    // Unscaled transform of inSamples into outSpectrum; the arrays must be distinct.
    void forward(float *outSpectrum, const float *inSamples);
    // outSamples = N x the signal of the packed spectrum, so inverse(forward(x)) = N x.
    void inverse(const float *inSpectrum, float *outSamples);

    int getLength() const { return myLength; }
    int getBits() const { return myBits; }
    const std::int32_t *getBitReversalTable() const { return myBitReversal.get(); }
    // Null (and size 0) for 8 points or fewer.
    const float *getCosineTable() const { return myCosine.get(); }
    int getCosineTableSize() const { return myBits > 3 ? (1 << (myBits - 1)) - 4 : 0; }
    // Null for 4 points or fewer.
    const float *getWorkBuffer() const { return myWork.get(); }

  private:
    // Four floats on a vector boundary, so the twiddle tables load as whole vectors.
    struct alignas(16) Quad {
        float lane[4];
    };

    void makeBitReversalTable();
    void makeCosineTable();
    void makeVectorTables();
    template <class T> static void freeTable(std::unique_ptr<T[]> &ioTable) { ioTable.reset(); }

    // 16 points or fewer: the plain passes over the bit-reversal and cosine tables.
    void forwardScalar(float *outSpectrum, const float *inSamples);
    void inverseScalar(const float *inSpectrum, float *outSamples);
    void forwardSmall(float *outSpectrum, const float *inSamples) const;
    void inverseSmall(const float *inSpectrum, float *outSamples) const;
    const float *cosineRun(int inLevel) const { return myCosine.get() + (1 << (inLevel - 1)) - 4; }

    std::unique_ptr<std::int32_t[]> myBitReversal;
    std::unique_ptr<float[]> myCosine;
    float mySqrtHalf = 0.70710677f;
    int myLength = 0;
    int myBits = 0;
    std::unique_ptr<float[]> myWork;

    // 32 points and more: a complex transform of N/2 points over the even and odd samples, in
    // radix-4 self-sorting passes on four lanes, then the split into the real spectrum.
    std::unique_ptr<Quad[]> myTwiddles;      // per pass, in the order the passes read them
    std::unique_ptr<float[]> mySplitTwiddle; // cos and sin of 2 pi k / N for k = 0 .. N/4
};
