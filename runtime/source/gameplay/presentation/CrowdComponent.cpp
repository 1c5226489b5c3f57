#include "gameplay/presentation/CrowdComponent.h"

namespace game {

CrowdComponent::~CrowdComponent() = default;

bool CrowdComponent::show(const CrowdShowing& newShowing)
{
    if (isOccupied() && newShowing.force == 0)
        return false;
    showing = newShowing;
    shown = true;
    occupiedFor = newShowing.occupyingTime;
    return true;
}

void CrowdComponent::dropMessage()
{
    shown = false;
    occupiedFor = 0.0f;
}

void CrowdComponent::update(float timeStep)
{
    if (occupiedFor > 0.0f)
        occupiedFor -= timeStep;
}

} // namespace game
