// The component factories of the weapon types: one static record per type, registered by the
// weapons system on the game's component-type list; each weapon it makes belongs to the system
// that registered it last. Update thread, at start-up.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstdint>

namespace game {

class RaceSystemWeapons;
class WeaponPowerupComponent;

class WeaponComponentFactory : public qevo::QeComponentFactory {
public:
    typedef WeaponPowerupComponent* (*Construct)(void* block);

    WeaponComponentFactory(const char* typeShortName, Construct construct, uint32_t size, uint32_t alignment)
        : QeComponentFactory(typeShortName), construct(construct), size(size), alignment(alignment)
    {
    }
    // A weapon of the type from the pool, bound to `system`; null when the pool is exhausted.
    qevo::QeGameComponent* create() override;
    qevo::QEerrno destroy(qevo::QeGameComponent* component) override;

    RaceSystemWeapons* system = nullptr; // set at registration, cleared when the system goes

private:
    Construct construct;
    uint32_t size;
    uint32_t alignment;
};

// The factories in registration order; `*count` of them.
WeaponComponentFactory* const* weaponComponentFactories(uint32_t* count);

} // namespace game
