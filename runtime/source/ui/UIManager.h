// The front end's manager, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace ui {

using game::GameSubsystem;
using game::GameSubsystemPools;

class Manager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "Manager", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    Manager(); // runs while paused
    const qevo::QeObjectTypeInfo* getType() const override;
};

} // namespace ui
