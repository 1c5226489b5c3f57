// Movers and lily pads as a kart standing on one meets them. Each carries a transform
// broadcaster, answered through queryInterface, in which the karts standing on it register
// themselves (the kart's ground pass adds and removes them); moving one moves them. They have
// no paths, triggers, collisions or network control of their own.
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
