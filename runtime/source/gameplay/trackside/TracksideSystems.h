// The track-side object and animation systems. Each has its type record, takes its pools in
// initialise (14, recorded, when one is missing) and sets the flags the game module relies on; what
// more one does is said at its class.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class MoverManagerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverManagerSys", parent GameSubsystem
    static const GameSubsystemPools pools; // "RACE_OBJECTS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class AnimationSubsystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AnimationSubsys", parent GameSubsystem
    static const GameSubsystemPools pools; // "KARTS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;
    // The generic network component's factory, allocating from "KARTS".
    qevo::QEerrno registerComponentTypes() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class DriverAnimationControlSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DriverAnimation", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;

    // The drivers' animation mode: 1 while the start sequence runs, 2 once the race starts.
    // The driver animation fills in what a mode plays; until then the mode is kept.
    void setMode(int32_t newMode) { mode = newMode; }
    int32_t getMode() const { return mode; }
    void ResetAnimationIndex() { ++indexResets; }
    uint32_t getIndexResets() const { return indexResets; }

private:
    int32_t mode = 0;
    uint32_t indexResets = 0;
};

class AttachmentHelperSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "AttachmentHelpe", parent GameSubsystem
    static const GameSubsystemPools pools; // "IXO_APPLICATION" (APPLICATION)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
