/*
 * Reads, writes and seeks over one byte vector share a single position, so a read straight after a
 * write starts behind the written bytes unless the caller seeks back.
 */
#include "AM_VST3/abi/Vst3Object.h"

#include <algorithm>
#include <cstring>

namespace vst3 {

tresult MemoryStream::read(void *outBuffer, int32_t inBytes, int32_t *outRead) {
    if (outRead)
        *outRead = 0;
    if (inBytes < 0 || (inBytes > 0 && !outBuffer))
        return Result::kInvalidArgument;
    // Asking past the end gives a short read, not an error: with 10 bytes and position 8, a
    // request for 4 copies 2.
    const int64_t available = std::max<int64_t>(0, int64_t(myBytes.size()) - myPosition);
    const int32_t count = int32_t(std::min<int64_t>(inBytes, available));
    if (count > 0)
        std::memcpy(outBuffer, myBytes.data() + myPosition, size_t(count));
    myPosition += count;
    if (outRead)
        *outRead = count;
    return Result::kOk;
}

tresult MemoryStream::write(void *inBuffer, int32_t inBytes, int32_t *outWritten) {
    if (outWritten)
        *outWritten = 0;
    if (inBytes < 0 || (inBytes > 0 && !inBuffer))
        return Result::kInvalidArgument;
    const size_t end = size_t(myPosition) + size_t(inBytes);
    // Bytes are overwritten in place and the vector grows only past its end: 4 bytes at position 8
    // of 10 make 12.
    if (end > myBytes.size())
        myBytes.resize(end);
    if (inBytes > 0)
        std::memcpy(myBytes.data() + myPosition, inBuffer, size_t(inBytes));
    myPosition = int64_t(end);
    if (outWritten)
        *outWritten = inBytes;
    return Result::kOk;
}

tresult MemoryStream::seek(int64_t inPos, int32_t inMode, int64_t *outResult) {
    int64_t base = 0;
    switch (inMode) {
    case kSeekSet:
        base = 0;
        break;
    case kSeekCur:
        base = myPosition;
        break;
    case kSeekEnd:
        base = int64_t(myBytes.size());
        break;
    default:
        return Result::kInvalidArgument;
    }
    // Positions stay within the bytes: a stream never grows by seeking.
    const int64_t size = int64_t(myBytes.size());
    // The offset is checked before it is added, so a huge one cannot overflow: with 10 bytes and
    // position 4, kSeekCur accepts -4 to 6. A refused seek leaves the position unchanged.
    if (inPos < -base || inPos > size - base)
        return Result::kInvalidArgument;
    myPosition = base + inPos;
    if (outResult)
        *outResult = myPosition;
    return Result::kOk;
}

tresult MemoryStream::tell(int64_t *outPos) {
    if (!outPos)
        return Result::kInvalidArgument;
    *outPos = myPosition;
    return Result::kOk;
}

} // namespace vst3
