#pragma once

// Sets the processor's flush-to-zero and denormals-are-zero modes for the current thread and
// restores the previous modes when it goes out of scope. Audio threads hold one per block.
class ScopedFlushDenormals {
public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals(const ScopedFlushDenormals &) = delete;
    ScopedFlushDenormals &operator=(const ScopedFlushDenormals &) = delete;

private:
    unsigned int mySavedCsr;
};

// Sets flush-to-zero and denormals-are-zero for the rest of the thread's life (worker threads).
void setThreadFlushDenormals();
