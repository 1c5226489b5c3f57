// "SimplePhysObj": one dynamic body with one box, sphere or capsule described by the component's
// own properties. The object's scale stays out of the body: the body gets the object's matrix
// with its axes' lengths divided out, and the object gets them back when the body moves.
#pragma once
#include "engine/systems/physics/components/QePhysicsBodyComponent.h"
#include "engine/systems/physics/components/QePhysicsShapeFields.h"

namespace qevo {

class QePhysicsGeom;

class QeSimplePhysicsComponent : public QePhysicsBodyComponent {
public:
    static const QeObjectTypeInfo typeInfo; // "SimplePhysObj", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    explicit QeSimplePhysicsComponent(const QePhysicsComponentContext& context);

    // Reads "shape", "colour", "has_local_xform", "local_xform", "mass", "size", "radius",
    // "length" in that order: the first missing or unreadable one stops it with 14 (not
    // recorded). Then build.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Destroys the body, or the geometry while it has no body; then the base release.
    QEerrno release(QeComponentFactoryList& factories) override;
    // "config" (rebuild) and the shape's fields, on the "update-thread".
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // The geometry and its body from the fields: 14 for a shape other than "box", "sphere" or
    // "capsule" (exact case) or when no body can be made, 12 (recorded) without a geometry.
    QEerrno build();
    // The live-edit change: drops body and geometry, builds again and places the new body where
    // the object stands. build's code on failure (the component is left without a body).
    QEerrno rebuild();

    void onStepped(QePhysicsBody* body) override;
    void onTransformChanged(const float* worldMatrix) override;

    QePhysicsGeom* getGeometry() const { return geometry; }
    const QeMatrix4& getScaleMatrix() const { return scale; }

    QePhysicsShapeFields fields; // live editing writes here, then calls rebuild

private:
    static void onConfigEdited(void* self);
    void destroyObjects();

    QePhysicsGeom* geometry = nullptr; // the body's once it has one
    QeMatrix4 scale;                   // the object's axis lengths on the diagonal
};

} // namespace qevo
