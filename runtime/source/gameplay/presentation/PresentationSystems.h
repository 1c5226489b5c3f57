// The race presentation systems (cameras, water, environment, force feedback), each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class PostEventCameraSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PostEventCamera", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class ShallowWaterSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ShallowWaterSys", parent GameSubsystem
    static const GameSubsystemPools pools; // "RACE_OBJECTS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class CameraSystemModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "CameraSystemMod", parent GameSubsystem
    static const GameSubsystemPools pools; // "CAMERA", "CAMERA_RESIDENT", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[3] = {};
};

class DebugCameraSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DebugCameraSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // "CAMERA"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class EnvironmentSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EnvironmentSubS", parent GameSubsystem
    static const GameSubsystemPools pools; // "ROR_ERIRERAR" (RENDER)
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
