#pragma once
// The reference-counted object base of every VST 3 object we hand out, and a memory stream.
// An object starts at count 1; the release that reaches 0 deletes it. queryInterface answers each
// listed interface and every interface it derives from.

#include "AM_VST3/abi/Vst3Abi.h"

#include <atomic>
#include <utility>
#include <vector>

namespace vst3 {

namespace detail {
template <class I> bool derivesFromIid(const char *inIid) {
    if (I::kIid.matches(inIid))
        return true;
    if constexpr (requires { typename I::Base; })
        return derivesFromIid<typename I::Base>(inIid);
    else
        return false;
}
} // namespace detail

template <class First, class... Rest> class RefCounted : public First, public Rest... {
  public:
    tresult queryInterface(const TUID inIid, void **outObject) override {
        if (!outObject)
            return Result::kInvalidArgument;
        *outObject = nullptr;
        if (!inIid)
            return Result::kInvalidArgument;
        if (!findInterface<First, Rest...>(inIid, outObject) && !queryExtra(inIid, outObject))
            return Result::kNoInterface;
        addRef();
        return Result::kOk;
    }
    uint32_t addRef() override { return myRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() override {
        const uint32_t left = myRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t refCount() const { return myRefCount.load(std::memory_order_relaxed); }

  protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    // Further interfaces an object answers without deriving from them (none by default).
    virtual bool queryExtra(const char * /*inIid*/, void ** /*outObject*/) { return false; }

  private:
    template <class I, class... More> bool findInterface(const char *inIid, void **outObject) {
        if (detail::derivesFromIid<I>(inIid)) {
            *outObject = static_cast<I *>(this);
            return true;
        }
        if constexpr (sizeof...(More) > 0)
            return findInterface<More...>(inIid, outObject);
        else
            return false;
    }

    std::atomic<uint32_t> myRefCount{1};
};

// Drops one reference when it goes out of scope.
template <class T> class Ref {
  public:
    Ref() = default;
    explicit Ref(T *inAdopted) : myObject(inAdopted) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&inOther) noexcept : myObject(std::exchange(inOther.myObject, nullptr)) {}
    ~Ref() {
        if (myObject)
            myObject->release();
    }
    T *get() const { return myObject; }
    T *operator->() const { return myObject; }
    explicit operator bool() const { return myObject != nullptr; }
    T **adopt() { return &myObject; }

  private:
    T *myObject = nullptr;
};

// A stream over a byte vector: the state passed between host and plug-in in tests and tools.
class MemoryStream : public RefCounted<IBStream> {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> inBytes) : myBytes(std::move(inBytes)) {}

    tresult read(void *outBuffer, int32_t inBytes, int32_t *outRead) override;
    tresult write(void *inBuffer, int32_t inBytes, int32_t *outWritten) override;
    tresult seek(int64_t inPos, int32_t inMode, int64_t *outResult) override;
    tresult tell(int64_t *outPos) override;

    const std::vector<char> &bytes() const { return myBytes; }

  private:
    std::vector<char> myBytes;
    int64_t myPosition = 0;
};

} // namespace vst3
