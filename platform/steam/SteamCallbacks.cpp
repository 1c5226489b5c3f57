// Platform notifications: a fixed handler table and a queue, both under one lock; handlers run
// outside it so they may register or post in turn.
#include "platform/steam/SteamCallbacks.h"

#include <mutex>

namespace steam {

namespace {

struct Registration {
    int id;
    CallbackHandler handler;
    void* context;
};

std::mutex g_lock;
Registration g_handlers[32];
int g_handlerCount = 0;
int g_queue[64];
int g_queued = 0;

} // namespace

bool SteamAPI_RegisterCallback(int id, CallbackHandler handler, void* context)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_handlerCount == 32 || handler == nullptr)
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

bool SteamAPI_PostCallback(int id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_queued == 64)
        return false;
    g_queue[g_queued++] = id;
    return true;
}

void SteamAPI_RunCallbacks()
{
    int pending[64];
    int count;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        count = g_queued;
        for (int i = 0; i < count; ++i)
            pending[i] = g_queue[i];
        g_queued = 0;
    }
    for (int n = 0; n < count; ++n) {
        Registration matching[32];
        int found = 0;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            for (int i = 0; i < g_handlerCount; ++i)
                if (g_handlers[i].id == pending[n])
                    matching[found++] = g_handlers[i];
        }
        for (int i = 0; i < found; ++i)
            matching[i].handler(matching[i].context, pending[n]);
    }
}

} // namespace steam
