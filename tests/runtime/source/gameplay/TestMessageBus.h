// A game message bus for tests that delivers at once, as the game's does, to every subscription
// of the name in subscription order.
#pragma once
#include "gameplay/base/GameMessageBus.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gametest {

struct ImmediateBus final : game::GameMessageBus {
    std::vector<game::MessageSubscription*> subscriptions;
    uint32_t sent = 0;
    qevo::QEerrno subscribe(const char* name, game::MessageSubscription* s) override
    {
        s->name = name;
        subscriptions.push_back(s);
        return qevo::QE_OK;
    }
    void unsubscribe(uint32_t, game::MessageSubscription* s) override { std::erase(subscriptions, s); }
    void send(game::GameMessageHeader* record, const char* name, uint32_t size) override
    {
        ++sent;
        record->size = size;
        for (game::MessageSubscription* s : std::vector<game::MessageSubscription*>(subscriptions)) {
            if (std::strcmp(s->name, name) == 0)
                s->handler(s->target, record);
        }
    }
    // A record without payload under `name`.
    void post(const char* name)
    {
        game::GameMessageHeader header = {0, 0};
        send(&header, name, sizeof(header));
    }
    size_t countOf(const char* name) const
    {
        return size_t(std::count_if(subscriptions.begin(), subscriptions.end(),
                                    [&](const game::MessageSubscription* s) { return std::strcmp(s->name, name) == 0; }));
    }
};

} // namespace gametest
