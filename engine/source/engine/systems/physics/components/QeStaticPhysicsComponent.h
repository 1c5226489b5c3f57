// "StaticPhysics": one box, sphere or capsule described by the component's own properties, on a
// fixed object that follows the object by teleports. With "isTriggerZone" set it is a trigger
// volume: collision group 19 and the trigger byte, found by queries and pushing nothing.
#pragma once
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeITransformListener.h"
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"
#include "engine/systems/physics/components/QePhysicsShapeFields.h"

namespace qevo {

class QePhysicsFixedObject;
class QePhysicsGeom;

class QeStaticPhysicsComponent : public QeGameComponent, public QeITransformListener {
public:
    static const QeObjectTypeInfo typeInfo; // "StaticPhysics", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeStaticPhysicsComponent(const QePhysicsComponentContext& context);

    void* queryInterface(const QeObjectTypeInfo* type) override; // "ITransListener"
    // Reads "shape", "colour", "has_local_xform", "local_xform", "size", "radius", "length",
    // "isTriggerZone"; every missing one is reported (87) and reading goes on. 87 when any was
    // missing, else build's code.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Destroys the fixed object (its geometry with it); then the base release.
    QEerrno release(QeComponentFactoryList& factories) override;
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // 22 (recorded) for another shape name, 12 without a geometry, 14 without a fixed object.
    QEerrno build();
    // The live-edit change: drops what was built, builds again where the object stands.
    QEerrno rebuild();
    void onTransformChanged(const float* worldMatrix) override;

    // Trigger zones only (22 otherwise): appends the owning object (the geometry's owner, null
    // when it has none) of every geometry overlap query 0 finds for the zone, in the query's
    // order; `flags` are QE_PHYSICS_QUERY_*, 7 for triggers. 12 when `objects` cannot take all of
    // them (nothing appended). Update thread, between steps.
    QEerrno collectInside(QeArray<QeGameComponent*>& objects, uint32_t flags);
    // Records the zone's box on the calling thread's debug-draw context: twelve edge bars and
    // the grid bars (one line per 10 units), red when occupied, green when not. Nothing without
    // a context or a fixed object.
    void drawZone(bool occupied);

    QePhysicsGeom* getGeometry() const { return geometry; }
    QePhysicsFixedObject* getFixedObject() const { return fixedObject; }
    QePhysicsWorld* getWorld() const { return world; }

    QePhysicsShapeFields fields; // live editing writes here, then calls rebuild

private:
    static void onConfigEdited(void* self);
    void destroyObjects();

    QePhysicsWorld* world;
    QePhysicsGeom* geometry = nullptr;
    QePhysicsFixedObject* fixedObject = nullptr;
    uint8_t identity[16] = {};
};

} // namespace qevo
