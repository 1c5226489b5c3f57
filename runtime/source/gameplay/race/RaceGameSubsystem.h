// Base of the race systems: a game system that the race manager activates when a race mode
// starts and deactivates when it ends. It starts inactive.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class RaceGameSubsystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceGameSubsystem", parent GameSubsystem
    const qevo::QeObjectTypeInfo* getType() const override;

    RaceGameSubsystem() { active = 0; }

    virtual void activate() {}   // a race mode that uses the system starts
    virtual void deactivate() {} // that race mode ends
};

} // namespace game
