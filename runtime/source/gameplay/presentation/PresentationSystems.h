// The race presentation systems (post-event and debug cameras, water, environment, force feedback);
// the camera system lives with the game cameras (gameplay/cameras/). Each has its type
// record, takes its pools in initialise (14, recorded, when one is missing) and sets the flags the
// game module relies on; what more one does is said at its class.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/race/RaceGameSubsystem.h"

namespace qevo {
class QeComponentFactoryList;
template <class T>
class QeArray;
}

namespace game {

class CrowdComponent;

class PostEventCameraSystem : public RaceGameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "PostEventCamera", parent RaceGameSubsystem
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

class DebugCameraSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DebugCameraSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // "CAMERA"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

// The track environment; so far its crowds: the "CrowdComponent" factory over its pool and the
// list of the active crowds.
class EnvironmentSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "EnvironmentSubS", parent GameSubsystem
    static const GameSubsystemPools pools; // "ROR_ERIRERAR" (RENDER)
    ~EnvironmentSubSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override; // the pool (14, recorded, when missing) and the crowd list (12)
    // Registers "CrowdComponent" on the builder's factory list over the system's pool; 0 and
    // nothing registered without a list or before initialise.
    qevo::QEerrno registerComponentTypes() override;
    qevo::QEerrno shutdown() override; // frees the crowd list

    // Not owned: the game-object builder's factory list.
    void setComponentFactories(qevo::QeComponentFactoryList* list) { componentFactories = list; }
    qevo::QeIAllocPool* getPool() const { return taken[0]; }

    // Crowds join while they are active. 0; 12 when the list cannot grow, 14 before initialise.
    qevo::QEerrno addCrowd(CrowdComponent* crowd);
    void removeCrowd(CrowdComponent* crowd);
    CrowdComponent* const* getCrowds() const;
    uint32_t getCrowdCount() const;

    // A local player's viewport screen effect, by its post-processing entry name (cut to 31
    // characters); a player outside 0-3 or a null name changes nothing. "" none.
    static constexpr uint32_t kViewports = 4;
    void setViewportEffect(int32_t localPlayer, const char* effect);
    const char* getViewportEffect(uint32_t viewport) const { return viewport < kViewports ? viewportEffects[viewport] : ""; }

private:
    qevo::QeIAllocPool* taken[1] = {};
    qevo::QeComponentFactoryList* componentFactories = nullptr;
    char viewportEffects[kViewports][32] = {};
    qevo::QeArray<CrowdComponent*>* crowds = nullptr; // from taken[0]
};

} // namespace game
