// The race presentation's water system. The debug cameras have their own files beside it; the camera
// system and the post-event cameras live with the game cameras (gameplay/cameras/), the environment in
// gameplay/environment/. The water system keeps the track's shallow-water patches and, each frame,
// their karts' wakes; it has its type record and takes its pools in initialise (14, recorded, when
// one is missing).
#pragma once
#include "base/core/containers/QeArray.h"
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/presentation/ShallowWaterComponent.h"

namespace game {

// The game's wakes: ribbon objects ("RibbonEffect" with the wake's template) spawned through the
// game's effect spawner, moved by their world matrix.
class GameShallowWaterWakes : public ShallowWaterWakeEffects {
public:
    explicit GameShallowWaterWakes(GameModule*& owner) : owner(owner) {}
    void* createRibbon(const char* ribbonName) override;
    void startRibbon(void* ribbon) override;
    void stopRibbon(void* ribbon) override;
    void placeRibbon(void* ribbon, const qevo::QeMatrix4& at) override;
    void destroyRibbon(void* ribbon) override;

private:
    GameModule*& owner;
};

class ShallowWaterSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ShallowWaterSys", parent GameSubsystem
    static const GameSubsystemPools pools; // "RACE_OBJECTS", "SYSTEM_MODULES"
    ShallowWaterSystem();
    ~ShallowWaterSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override; // the pools; active
    // Creates the water list and adds the "ShallowWaterComponent" factory to the game's list
    // (nothing without one); 12 when the list cannot be made.
    qevo::QEerrno registerComponentTypes() override;
    qevo::QEerrno update(float timeStep) override; // every water's wakes
    qevo::QEerrno shutdown() override;

    // Waters join when made and leave when destroyed. 0; 12 when the list cannot grow, 14 before
    // registerComponentTypes.
    qevo::QEerrno addWater(ShallowWaterComponent* water);
    void removeWater(ShallowWaterComponent* water);
    uint32_t getWaterCount() const { return waters != nullptr ? waters->size() : 0; }
    bool hasWater = false; // while the list is not empty

    // What new waters draw their wakes with and which objects make wakes; the game's unless set.
    void setWakeEffects(ShallowWaterWakeEffects* effects) { wakeEffects = effects; }
    ShallowWaterWakeEffects* getWakeEffects() const { return wakeEffects; }
    void setWakeMaker(ShallowWaterWakeMaker maker) { wakeMaker = maker; }
    ShallowWaterWakeMaker getWakeMaker() const { return wakeMaker; }
    // Registers the factory on `list` with the pools given (tests; the game's come from initialise).
    qevo::QEerrno registerOn(qevo::QeComponentFactoryList& list, qevo::QeIAllocPool& components, qevo::QeIAllocPool& lists);

private:
    qevo::QeIAllocPool* taken[2] = {};
    qevo::QeIAllocPool* listPool = nullptr;
    qevo::QeArray<ShallowWaterComponent*>* waters = nullptr; // from listPool
    GameShallowWaterWakes gameWakes;
    ShallowWaterWakeEffects* wakeEffects;
    ShallowWaterWakeMaker wakeMaker;
};

} // namespace game
