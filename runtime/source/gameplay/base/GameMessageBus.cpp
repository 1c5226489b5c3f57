// The current bus and the subscription's cancel.
#include "gameplay/base/GameMessageBus.h"

namespace game {

GameMessageBus* GameMessageBus::current = nullptr;

GameMessageBus::GameMessageBus()
{
    current = this;
}

GameMessageBus::~GameMessageBus()
{
    if (current == this)
        current = nullptr;
}

void MessageSubscription::cancel()
{
    if (GameMessageBus* bus = GameMessageBus::get())
        bus->unsubscribe(id, this);
}

} // namespace game
