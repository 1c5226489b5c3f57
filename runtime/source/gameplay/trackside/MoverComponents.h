// Movers and lily pads in their least forms: what a kart standing on one meets. Each carries a
// transform broadcaster, answered through queryInterface, in which the karts standing on it
// register themselves (the kart's ground pass adds and removes them); moving one moves them.
// The paths, triggers, collisions and network control come with the track-side objects.
#pragma once
#include "engine/systems/world/components/QeGameComponent.h"
#include "kart/physics/MoverTransformBroadcaster.h"

namespace game {

class MoverBaseComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MoverBaseCompon", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    // The broadcaster for MoverTransformBroadcaster::typeInfo; null for other records.
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;
    // The mover's new world matrix: every carried listener is told the old and new one.
    void moveTo(const qevo::QeMatrix4& m) { broadcaster.notify(m); }

    MoverTransformBroadcaster broadcaster;
};

class LillypadComponent : public qevo::QeGameComponent {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "LillypadCompone", parent "GameComp"
    const qevo::QeObjectTypeInfo* getTypeInfo() const override;
    void* queryInterface(const qevo::QeObjectTypeInfo* type) override;
    void moveTo(const qevo::QeMatrix4& m) { broadcaster.notify(m); }

    MoverTransformBroadcaster broadcaster;
};

} // namespace game
