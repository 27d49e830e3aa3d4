/*
 * Cleans up accessor lists and turns script subscripts into target indexes that stay in range.
 */
#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "foundation/AM_Chain.h"

#include <algorithm>
#include <cstring>

AMM_ObjectAccessor::~AMM_ObjectAccessor() {
    deleteChainAfter(nextAccessor, &AMM_ObjectAccessor::nextAccessor);
}

int AMM_ObjectAccessor::targetIndex() const {
    const int s = subscripts[0];
    const int index = s != 0 ? s - 1 : 0;
    // With targetCount 3, subscript 5 asks for index 4 and gets 2; a targetCount of 0 is treated
    // as 1.
    return std::clamp(index, 0, std::clamp(targetCount, 1, kMaxTargets) - 1);
}

AMM_ObjectMethod::AMM_ObjectMethod(const char *inSignature) {
    const size_t length = inSignature ? strnlen(inSignature, kSignatureSize - 1) : 0;
    std::memcpy(signature, inSignature ? inSignature : "", length);
    signature[length] = 0;
    signatureLength = static_cast<int32_t>(length);
    valueType = 1;
}
