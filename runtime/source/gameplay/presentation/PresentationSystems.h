// The race presentation's water system. The debug cameras have their own files beside it; the camera
// system and the post-event cameras live with the game cameras (gameplay/cameras/), the environment in
// gameplay/environment/. The system has its type record, takes its pools in initialise (14, recorded,
// when one is missing) and sets the flags the game module relies on.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class ShallowWaterSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ShallowWaterSys", parent GameSubsystem
    static const GameSubsystemPools pools; // "RACE_OBJECTS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

} // namespace game
