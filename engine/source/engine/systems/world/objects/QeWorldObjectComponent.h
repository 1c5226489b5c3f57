// Root component of every game object placed in the world: holds the object's world matrix and
// tells the object's direct children that implement QeITransformListener when it is set. Links
// the object to the attachment system. Update thread only.
#pragma once
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <cstdint>

namespace qevo {

class QeAttachmentSystem;
class QeITransformListener;

class QeWorldObjectComponent : public QeGameComponentHierarchy {
public:
    static const QeObjectTypeInfo typeInfo; // "WorldObject", parent "GameCompHier"

    // Identity matrix, not attached.
    explicit QeWorldObjectComponent(QeAttachmentSystem* attachmentSystem);
    ~QeWorldObjectComponent() override;

    const QeObjectTypeInfo* getTypeInfo() const override;
    // The hierarchy's initialise, then the matrix from the property "transform" (identity when absent).
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // Takes the object out of the attachment system (a root loses its children), then the
    // hierarchy's release.
    QEerrno release(QeComponentFactoryList& factories) override;
    // The children, then every listener is told the current matrix.
    QEerrno onActivate() override;
    // The children, then the matrix (64 bytes, "matrix4"); reading does not tell the listeners.
    QEerrno serialiseState(QeLengthValueSerialiser& visitor) override;
    QEerrno writeState(QeLengthValueSerialiser& visitor) override;
    // The children, then "transform" with a change callback that re-sets the matrix.
    QEerrno exposeToLiveEdit(QeLiveEditLink& link, QeLiveEditPath& path, uint32_t argument) override;

    // Copies the 16 floats and tells every direct child's listener except `skip` (null: all).
    void setWorldMatrix(const float* matrix, const QeITransformListener* skip);
    // Tells every direct child's listener except `skip` the matrix; the object's own is unchanged.
    void tellListeners(const float* matrix, const QeITransformListener* skip);

    float worldMatrix[16];                       // by rows, translation in the last row
    int32_t attachmentIndex;              // record in the attachment system; -1 when none
    QeAttachmentSystem* attachmentSystem; // given by the factory; may be null

private:
    static void onTransformEdited(void* self);
};

// The engine's factory of world objects; hands every object it makes the attachment-system link.
class QeWorldObjectComponentFactory : public QeComponentFactory {
public:
    QeWorldObjectComponentFactory();
    QeGameComponent* create() override;
    QEerrno destroy(QeGameComponent* component) override;

    QeAttachmentSystem* attachmentSystem;
};

extern QeWorldObjectComponentFactory g_worldObjectComponentFactory;

namespace WorldObject {
// The outermost object of the attachment chain; an object that is not attached is its own root.
QeWorldObjectComponent* findRootOwner(QeWorldObjectComponent* object);
// The world object at the root of the component's tree; null when the root is another kind or
// the component has no owner.
QeWorldObjectComponent* ownerOf(QeGameComponent& component);
} // namespace WorldObject

} // namespace qevo
