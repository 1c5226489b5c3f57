// Behaviour bases.
#include "kart/KartBehaviour.h"

namespace game {

KartBehaviour::~KartBehaviour() = default;

void KartBehaviour::attach(Kart& owner)
{
    kart = &owner;
}

void KartBehaviour::detach()
{
    kart = nullptr;
}

void KartBehaviour::reset() {}

// Clears the ghosted and finished bits together.
void KartStateMachine::reset()
{
    state = 0;
    timer = 0.0f;
}

// Default is 1, so zeroing the state would match no material.
void KartMaterialState::reset()
{
    state = kDefault;
}

} // namespace game
