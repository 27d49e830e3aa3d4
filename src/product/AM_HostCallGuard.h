#pragma once
// The one guard around every call a host makes into a plug-in entry (VST 2.4 dispatcher, process
// and parameter calls; the VST 3 interfaces reuse it): flush-to-zero and denormals-are-zero are on
// for the call, the caller's floating-point control word comes back whole afterwards, and no
// exception crosses into the host. A call that throws answers the neutral value it was given;
// processing calls pass an onFailure that writes silence.

#include <utility>

#include "platform/FloatingPointMode.h"

template <class Result, class Call> Result guardHostCall(Result inNeutral, Call &&inCall) noexcept {
    ScopedFlushDenormals flush;
    try {
        return std::forward<Call>(inCall)();
    } catch (...) {
        return inNeutral;
    }
}

template <class Call, class OnFailure>
void guardHostCallVoid(Call &&inCall, OnFailure &&inOnFailure) noexcept {
    ScopedFlushDenormals flush;
    try {
        std::forward<Call>(inCall)();
    } catch (...) {
        try {
            std::forward<OnFailure>(inOnFailure)();
        } catch (...) {
        }
    }
}
