// The network send-rate limiter as its users need it: an object joins with a handle, the limiter
// marks handles due once a frame (an urgent handle at once, a normal one when its interval has
// passed), and the owner sends when its handle is due and sets it back to normal. Update thread.
#pragma once
#include <cstdint>

namespace network {

class NetRateLimiter;

class NetRateLimitHandle {
public:
    NetRateLimitHandle() = default;
    ~NetRateLimitHandle() { deactivate(); }
    NetRateLimitHandle(const NetRateLimitHandle&) = delete;
    NetRateLimitHandle& operator=(const NetRateLimitHandle&) = delete;

    // Joins the current limiter; nothing without one or when already joined.
    void activate();
    void deactivate();
    bool isActive() const { return limiter != nullptr; }
    void setUrgent() { level = kUrgent; }
    // Back to the normal level after a send: not due, the interval starts again.
    void setNormal();
    bool isDue() const { return due != 0; }
    bool isUrgent() const { return level == kUrgent; }

private:
    friend class NetRateLimiter;
    enum Level : uint8_t { kNormal = 0, kUrgent = 1 };
    NetRateLimiter* limiter = nullptr;
    NetRateLimitHandle* next = nullptr;
    float sinceSend = 0.0f;
    uint8_t level = kNormal;
    uint8_t due = 0;
};

class NetRateLimiter {
public:
    static constexpr float kDefaultInterval = 0.1f; // s between normal sends of one object

    NetRateLimiter();  // becomes the current limiter
    ~NetRateLimiter(); // every handle leaves; the current limiter becomes null when it was this
    NetRateLimiter(const NetRateLimiter&) = delete;
    NetRateLimiter& operator=(const NetRateLimiter&) = delete;
    static NetRateLimiter* current() { return instance; }

    // Once a frame: marks the handles due.
    void mark(float dt);
    uint32_t getHandleCount() const;
    float normalInterval = kDefaultInterval;

private:
    friend class NetRateLimitHandle;
    void join(NetRateLimitHandle& handle);
    void leave(NetRateLimitHandle& handle);
    NetRateLimitHandle* first = nullptr;
    static NetRateLimiter* instance;
};

} // namespace network
