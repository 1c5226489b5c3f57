// The kart subsystem's systems beside the kart module, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class KickUpSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KickUpSubSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "KICKUP"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class KartSkidMarksSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSkidMarksSu", parent GameSubsystem
    static const GameSubsystemPools pools; // "ROR_ERIRERAR" (RENDER)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
