// What a grandstand crowd asks of the crowd system.
#pragma once
#include <cstdint>

namespace game {

class CrowdComponent;

class CrowdAnimationRequests {
public:
    virtual ~CrowdAnimationRequests() = default;
    virtual void requestMessage(CrowdComponent& crowd, int32_t type) = 0; // the animation of a message type
    virtual void requestIdle(CrowdComponent& crowd) = 0;                  // one of the idle fidgets
};

} // namespace game
