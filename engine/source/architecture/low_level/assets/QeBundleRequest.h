// The counted handle of one bundle load or unload. Callers poll status (36 while pending) or
// wait on the completion event; the loader writes outcome and result before it signals, so a
// caller that sees another status reads a complete answer. Destroyed at the last release.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/threads/QeEvent.h"

#include <atomic>
#include <cstdint>

namespace qevo {

class QeIAllocPool;

enum QeBundleOutcome : uint32_t {
    QE_BUNDLE_PENDING = 0,
    QE_BUNDLE_LOAD_FAILED = 1,       // result holds the error
    QE_BUNDLE_LOAD_CANCELLED = 2,    // result 85
    QE_BUNDLE_LOADED = 3,            // result 0
    QE_BUNDLE_UNLOADED = 4,          // unloaded, or released while still referenced; result 0
    QE_BUNDLE_UNLOAD_NOT_LOADED = 5, // result 2
    QE_BUNDLE_UNLOAD_FAILED = 6,     // result holds the error
};

class QeBundleRequest {
public:
    // Reference count 1, status 36. Null (12 recorded) when the pool refuses.
    static QeBundleRequest* create(QeIAllocPool* pool, uint32_t bundleId);
    QeBundleRequest(const QeBundleRequest&) = delete;
    QeBundleRequest& operator=(const QeBundleRequest&) = delete;

    void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void release();
    uint32_t getRefCount() const { return refCount.load(std::memory_order_acquire); }

    QEerrno status();                   // 36 until completed, then the result
    QEerrno wait(uint32_t milliseconds); // the status; 36 when the wait ran out
    uint32_t getOutcome() const { return outcome; } // valid once status is not 36
    uint32_t getBundleId() const { return bundleId; }
    QeEvent& getEvent() { return completion; }

    // Loader only: stores the answer, then signals. Completing twice keeps the first answer.
    void complete(uint32_t outcome, QEerrno result);

private:
    QeBundleRequest(QeIAllocPool* pool, uint32_t bundleId);
    ~QeBundleRequest() = default;

    std::atomic<uint32_t> refCount;
    QeIAllocPool* pool;
    uint32_t bundleId;
    QeEvent completion; // manual reset
    uint32_t outcome;
    QEerrno result;
    std::atomic<bool> done;
};

// A counted reference; null for none.
class QeBundleRequestRef {
public:
    QeBundleRequestRef() : request(nullptr) {}
    explicit QeBundleRequestRef(QeBundleRequest* adopted) : request(adopted) {} // takes a counted reference
    QeBundleRequestRef(const QeBundleRequestRef& other) : request(other.request)
    {
        if (request != nullptr)
            request->addRef();
    }
    QeBundleRequestRef& operator=(const QeBundleRequestRef& other)
    {
        if (other.request != nullptr)
            other.request->addRef();
        reset();
        request = other.request;
        return *this;
    }
    ~QeBundleRequestRef() { reset(); }
    void reset()
    {
        if (request != nullptr)
            request->release();
        request = nullptr;
    }
    QeBundleRequest* get() const { return request; }
    QeBundleRequest* operator->() const { return request; }
    explicit operator bool() const { return request != nullptr; }

private:
    QeBundleRequest* request;
};

} // namespace qevo
