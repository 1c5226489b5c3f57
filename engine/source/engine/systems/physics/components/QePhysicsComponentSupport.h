// What the physics components share: the context words their factories hand them, the factory
// record that carries those words, property reads from the build context, the owning object,
// the rigid-body asset look-up, and the body moves both directions of the matrix flow use.
// Update thread only.
#pragma once
#include "base/core/QeErrno.h"
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstdint>
#include <new>

namespace qevo {

class QeGameComponent;
class QeGameObjectAssetResolver;
class QeGameObjectBuildContext;
class QeGameObjectScopeChain;
class QeIAllocPool;
class QePhysicsBody;
class QePhysicsFixedObject;
class QePhysicsObject;
class QePhysicsPropertyLibrary;
class QePhysicsRigidBodyAsset;
class QePhysicsWorld;
class QeWorldObjectComponent;
struct QeMatrix4;
struct QePhysicsBodySet;
struct QeVector4;

// The words a physics component factory keeps and hands every component it makes.
struct QePhysicsComponentContext {
    QeIAllocPool* pool;                  // the factory's
    QePhysicsWorld* world;
    QePhysicsPropertyLibrary* templates; // null for the factories without one
    void* extra;                         // the update-once queue or the animated-collision module
};

// A factory record whose components are constructed from its context words.
template <class T>
class QePhysicsComponentFactory : public QeComponentFactory {
public:
    explicit QePhysicsComponentFactory(const char* typeShortName) : QeComponentFactory(typeShortName) {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(T), alignof(T));
        return block != nullptr ? new (block) T(QePhysicsComponentContext{pool, world, templates, extra}) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        T* object = static_cast<T*>(component);
        object->~T();
        return freeBlock(object);
    }
    // Stores the words and links the record once (a static record linked twice makes a loop).
    QEerrno registerWith(QeComponentFactoryList& list, QeIAllocPool& owner, QePhysicsWorld* newWorld,
                         QePhysicsPropertyLibrary* newTemplates, void* newExtra)
    {
        world = newWorld;
        templates = newTemplates;
        extra = newExtra;
        return list.find(typeName) == this ? QE_OK : list.add(*this, owner);
    }

    QePhysicsWorld* world = nullptr;
    QePhysicsPropertyLibrary* templates = nullptr;
    void* extra = nullptr;
};

// The root of the component's object (what physics objects name as owner); null for a component
// outside any object.
QeGameComponent* qePhysicsOwnerObject(QeGameComponent& component);
// The root when it is a world object; null otherwise.
QeWorldObjectComponent* qePhysicsWorldObject(QeGameComponent& component);

// Property reads. Each returns 87 when no scope has the property (nothing written, nothing
// recorded) and 22 when the value is not of a size the read takes.
QEerrno qePhysicsReadAssetId(const QeGameObjectScopeChain& chain, const char* id, uint64_t* out);
QEerrno qePhysicsReadShortName(const QeGameObjectScopeChain& chain, const char* id, char* out16);
QEerrno qePhysicsReadColour(const QeGameObjectScopeChain& chain, const char* id, uint32_t* out);
QEerrno qePhysicsReadBool(const QeGameObjectScopeChain& chain, const char* id, uint8_t* out);
QEerrno qePhysicsReadByte(const QeGameObjectScopeChain& chain, const char* id, uint8_t* out); // 8 or 32 bits
QEerrno qePhysicsReadFloat(const QeGameObjectScopeChain& chain, const char* id, float* out);
QEerrno qePhysicsReadVector(const QeGameObjectScopeChain& chain, const char* id, QeVector4* out); // 3 or 4 floats
QEerrno qePhysicsReadMatrix(const QeGameObjectScopeChain& chain, const char* id, QeMatrix4* out);

// Reads "guid" and finds its rigid-body asset: 87 (recorded) when "guid" is missing, 2 (recorded)
// when no asset has the id or it is of another type.
QEerrno qePhysicsFindBodyAsset(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver,
                               const QePhysicsRigidBodyAsset** out);
// The first steps of the components built from a rigid-body asset: the base initialise (its code
// returned), the object's 16-byte id into identity16, then the asset as qePhysicsFindBodyAsset
// finds it. *set is the asset's first body set, null when it has none.
QEerrno qePhysicsInitialiseFromAsset(QeGameComponent& component, QeGameObjectBuildContext& context,
                                     QeGameObjectAssetResolver& resolver, uint8_t* identity16,
                                     const QePhysicsBodySet** set);

// Puts the body at m at once: no sweep from where it was, broad phase refreshed.
void qePhysicsTeleportBody(QePhysicsBody& body, const QeMatrix4& m);
void qePhysicsMoveFixedObject(QePhysicsFixedObject& object, const QeMatrix4& m);
// Sets every geometry's owner (and user data when `user` is set) of a body or fixed object.
void qePhysicsSetGeometryOwner(QePhysicsBody* body, void* owner, bool user);
void qePhysicsSetGeometryOwner(QePhysicsFixedObject* object, void* owner, bool user);

// True when all sixteen are finite.
bool qePhysicsMatrixIsFinite(const QeMatrix4& m);
bool qePhysicsVectorIsFinite(const QeVector4& v);

} // namespace qevo
