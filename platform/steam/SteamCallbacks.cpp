// Platform events and answers: fixed handler tables and one queue, all under one lock; handlers
// run outside it so they may register, unregister or post in turn.
#include "platform/steam/SteamCallbacks.h"

#include <cstring>
#include <mutex>

namespace steam {

namespace {

constexpr int kMaxHandlers = 32;
constexpr int kMaxQueued = 64;

struct Registration {
    int id;
    CallbackHandler handler;
    void* context;
};

struct ResultRegistration {
    SteamAPICall_t call;
    CallResultHandler handler;
    void* context;
};

struct Pending {
    int id;               // the event's id; 0 for an answer
    SteamAPICall_t call;  // the answer's request; 0 for an event
    bool ioFailure;
    uint32_t size;
    uint8_t data[kMaxCallbackData];
};

std::mutex g_lock;
Registration g_handlers[kMaxHandlers];
int g_handlerCount = 0;
ResultRegistration g_results[kMaxHandlers];
int g_resultCount = 0;
Pending g_queue[kMaxQueued];
int g_queued = 0;
SteamAPICall_t g_lastCall = 0;

bool enqueue(int id, SteamAPICall_t call, const void* data, uint32_t size, bool ioFailure)
{
    if (size > kMaxCallbackData || (size > 0 && data == nullptr))
        return false;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_queued == kMaxQueued)
        return false;
    Pending& entry = g_queue[g_queued++];
    entry.id = id;
    entry.call = call;
    entry.ioFailure = ioFailure;
    entry.size = size;
    if (size > 0)
        memcpy(entry.data, data, size);
    return true;
}

void deliver(const Pending& entry)
{
    const void* data = entry.size > 0 ? entry.data : nullptr;
    if (entry.call == 0) {
        Registration matching[kMaxHandlers];
        int found = 0;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            for (int i = 0; i < g_handlerCount; ++i)
                if (g_handlers[i].id == entry.id)
                    matching[found++] = g_handlers[i];
        }
        for (int i = 0; i < found; ++i)
            matching[i].handler(matching[i].context, entry.id, data, entry.size);
        return;
    }
    ResultRegistration matching[kMaxHandlers];
    int found = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (int i = 0; i < g_resultCount; ++i)
            if (g_results[i].call == entry.call)
                matching[found++] = g_results[i];
    }
    for (int i = 0; i < found; ++i)
        matching[i].handler(matching[i].context, entry.call, data, entry.size, entry.ioFailure);
}

} // namespace

bool SteamAPI_RegisterCallback(int id, CallbackHandler handler, void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_handlerCount == kMaxHandlers || handler == nullptr)
        return false;
    g_handlers[g_handlerCount++] = Registration{id, handler, context};
    return true;
}

void SteamAPI_UnregisterCallback(int id, CallbackHandler handler, void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (int i = 0; i < g_handlerCount; ++i) {
        const Registration& r = g_handlers[i];
        if (r.id == id && r.handler == handler && r.context == context) {
            g_handlers[i] = g_handlers[--g_handlerCount];
            return;
        }
    }
}

bool SteamAPI_RegisterCallResult(SteamAPICall_t call, CallResultHandler handler, void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (call == 0 || handler == nullptr || g_resultCount == kMaxHandlers)
        return false;
    g_results[g_resultCount++] = ResultRegistration{call, handler, context};
    return true;
}

void SteamAPI_UnregisterCallResult(SteamAPICall_t call, CallResultHandler handler, void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (int i = 0; i < g_resultCount; ++i) {
        const ResultRegistration& r = g_results[i];
        if (r.call == call && r.handler == handler && r.context == context) {
            g_results[i] = g_results[--g_resultCount];
            return;
        }
    }
}

bool SteamAPI_PostCallback(int id, const void* data, uint32_t size)
{
    return enqueue(id, 0, data, size, false);
}

SteamAPICall_t SteamAPI_BeginCall()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return ++g_lastCall;
}

bool SteamAPI_CompleteCall(SteamAPICall_t call, const void* data, uint32_t size, bool ioFailure)
{
    return call != 0 && enqueue(0, call, data, size, ioFailure);
}

void SteamAPI_RunCallbacks()
{
    // What is waiting now: what handlers post meanwhile waits for the next run. On the stack, so
    // a handler that runs the callbacks itself does not overwrite what this run delivers.
    Pending pending[kMaxQueued];
    int count;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        count = g_queued;
        for (int i = 0; i < count; ++i)
            pending[i] = g_queue[i];
        g_queued = 0;
    }
    for (int n = 0; n < count; ++n)
        deliver(pending[n]);
}

} // namespace steam
