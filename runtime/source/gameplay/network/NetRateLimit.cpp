// The send-rate limiter's handle list and its marking.
#include "gameplay/network/NetRateLimit.h"

namespace network {

// Keeps joined handles in a singly linked list threaded through the handles themselves, so joining
// allocates nothing. Once a frame mark adds the elapsed time and sets due, which stays set until
// the owner calls setNormal after sending, or the handle joins or leaves.
NetRateLimiter* NetRateLimiter::instance = nullptr;

void NetRateLimitHandle::activate()
{
    if (limiter == nullptr && NetRateLimiter::current() != nullptr)
        NetRateLimiter::current()->join(*this);
}

void NetRateLimitHandle::deactivate()
{
    if (limiter != nullptr)
        limiter->leave(*this);
}

void NetRateLimitHandle::setNormal()
{
    level = kNormal;
    due = 0;
    sinceSend = 0.0f;
}

NetRateLimiter::NetRateLimiter()
{
    instance = this;
}

NetRateLimiter::~NetRateLimiter()
{
    // Each leave moves first on, so the loop ends, and no handle keeps a pointer to a dead
    // limiter.
    while (first != nullptr)
        leave(*first);
    if (instance == this)
        instance = nullptr;
}

void NetRateLimiter::mark(float dt)
{
    for (NetRateLimitHandle* h = first; h != nullptr; h = h->next) {
        h->sinceSend += dt;
        if (h->level == NetRateLimitHandle::kUrgent || h->sinceSend >= normalInterval)
            h->due = 1;
    }
}

uint32_t NetRateLimiter::getHandleCount() const
{
    uint32_t n = 0;
    for (const NetRateLimitHandle* h = first; h != nullptr; h = h->next)
        ++n;
    return n;
}

void NetRateLimiter::join(NetRateLimitHandle& handle)
{
    handle.limiter = this;
    handle.next = first;
    handle.due = 0;
    handle.sinceSend = 0.0f;
    first = &handle;
}

void NetRateLimiter::leave(NetRateLimitHandle& handle)
{
    // Walks the links rather than the handles, so removing the first needs no special case.
    for (NetRateLimitHandle** at = &first; *at != nullptr; at = &(*at)->next)
        if (*at == &handle) {
            *at = handle.next;
            break;
        }
    handle.limiter = nullptr;
    handle.next = nullptr;
    handle.due = 0;
}

} // namespace network
