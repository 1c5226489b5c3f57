// Shallow water on the track: a trigger body whose karts leave ribbon wakes on its surface. The
// water keeps "maxWakes" wake slots, each following one kart inside the body with its own ribbon
// effect (the template "ribbonWakeName"); a kart that drives out frees its slot, and karts beyond
// the slots get no wake until one frees. A slot whose ribbon could not be made when the water was
// built (the ribbon templates load after the track) makes it when a kart first takes the slot.
// Update thread only.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/maths/QeVector.h"
#include "base/core/text/QeString.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <cstdint>

namespace qevo {
class QeComponentFactoryList;
class QeIAllocPool;
class QePhysicsGeom;
class QeStaticPhysicsComponent;
class QeWorldObjectComponent;
}

namespace game {

class ShallowWaterSystem;

// The ribbons the wakes draw with; the game's form spawns ribbon objects, tests record.
class ShallowWaterWakeEffects {
public:
    virtual ~ShallowWaterWakeEffects() = default;
    // A stopped ribbon of the named template; null when none can be made.
    virtual void* createRibbon(const char* ribbonName) = 0;
    virtual void startRibbon(void* ribbon) = 0;
    virtual void stopRibbon(void* ribbon) = 0;
    // The ribbon's head: the water's orientation at `point` (rows 0-2 axes, row 3 the point).
    virtual void placeRibbon(void* ribbon, const qevo::QeMatrix4& at) = 0;
    virtual void destroyRibbon(void* ribbon) = 0;
};

// Whether an object inside the water makes a wake (the game's: it carries a kart).
typedef bool (*ShallowWaterWakeMaker)(const qevo::QeGameComponent* object);

class ShallowWaterComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "ShallowWaterComponent" (cut to 15), parent "GameComp"
    struct Wake {
        const qevo::QeGameComponent* object; // null: the slot is free
        void* ribbon;
    };

    ShallowWaterComponent(ShallowWaterSystem* owner, qevo::QeIAllocPool& pool);
    ~ShallowWaterComponent() override;
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // Reads "ribbonWakeName" and "maxWakes" (each missing one reported; 87), finds the static
    // physics component and makes one stopped ribbon per slot.
    qevo::QEerrno initialise(qevo::QeGameObjectBuildContext& context, qevo::QeGameObjectAssetResolver& resolver) override;
    qevo::QEerrno onActivate() override; // takes the body's geometry
    qevo::QEerrno release(qevo::QeComponentFactoryList& factories) override; // the ribbons and slots go

    // Once a frame: the objects inside the body move, keep, take or free the wake slots.
    void updateWakes();
    // The same step for the objects `inside` (in the order the query found them).
    void updateWakesFor(const qevo::QeGameComponent* const* inside, uint32_t count);

    // Not owned. Set before initialise (tests); the game's come from the owner.
    void setWakeEffects(ShallowWaterWakeEffects* effects) { wakeEffects = effects; }
    void setWakeMaker(ShallowWaterWakeMaker maker) { wakeMaker = maker; }
    // The water's world object (tests; the game's is the component's owner).
    void setWaterObject(qevo::QeWorldObjectComponent* object) { water = object; }

    int32_t getMaxWakes() const { return maxWakes; }
    const char* getRibbonWakeName() const { return ribbonWakeName.c_str(); }
    uint32_t getWakeCount() const { return wakes.size(); }
    const Wake& getWake(uint32_t i) const { return wakes[i]; }
    uint32_t countActiveWakes() const;

private:
    // Where a wake of an object inside the water sits: on the surface below the object (a ray of
    // twice the up axis down from one up above it), else at the object's position.
    qevo::QeMatrix4 wakeAt(const qevo::QeGameComponent& object) const;
    void releaseRibbons();

    ShallowWaterSystem* owner; // not owned
    qevo::QeIAllocPool& pool;
    int32_t maxWakes = 0;
    qevo::QeString ribbonWakeName;
    qevo::QeStaticPhysicsComponent* body = nullptr;
    qevo::QePhysicsGeom* surface = nullptr;
    qevo::QeWorldObjectComponent* water = nullptr;
    qevo::QeArray<Wake> wakes;
    ShallowWaterWakeEffects* wakeEffects = nullptr;
    ShallowWaterWakeMaker wakeMaker = nullptr;
};

} // namespace game
