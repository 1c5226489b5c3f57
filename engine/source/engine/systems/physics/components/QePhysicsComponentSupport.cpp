// Shared steps of the physics components. Property values come from documents, so a value of an
// unexpected size is refused rather than copied past either end.
#include "engine/systems/physics/components/QePhysicsComponentSupport.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRigidBodyAsset.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/world/QePhysicsBody.h"
#include "physics/world/world/QePhysicsFixedObject.h"

#include <cmath>
#include <cstring>

namespace qevo {

namespace {

// Copies a value of one of the sizes allowed (first, or second when non-zero) into out.
QEerrno readSized(const QeGameObjectScopeChain& chain, const char* id, void* out, uint32_t size, uint32_t orSize)
{
    // An absent property returns before anything is recorded, which lets callers treat it as
    // optional.
    QeTypedValue* value = chain.find(id);
    if (value == nullptr)
        return QE_ENOATTR;
    // The stored size decides how much is copied, so out must have room for the larger of the two
    // accepted sizes. With sizes 16 and 12, a 12-byte value fills the first 12 bytes and leaves
    // the last four as they were.
    const uint32_t have = value->type()->size();
    // Text is refused even when its type size matches, and an orSize of zero means there is no
    // second accepted size.
    if (value->type()->isText() || (have != size && (orSize == 0 || have != orSize))) {
        qeTrace("Physics component: property %.15s is %s, of %u bytes\n", id, value->type()->getName(), have);
        return qeSetErrno(QE_EINVAL);
    }
    std::memcpy(out, value->data(), have);
    return QE_OK;
}

} // namespace

QeGameComponent* qePhysicsOwnerObject(QeGameComponent& component)
{
    // Climbs to the topmost parent. A component with no parent ends where it began, and that case
    // is reported as null rather than as its own owner.
    QeGameComponent* at = &component;
    while (at->parent != nullptr)
        at = at->parent;
    return at != &component ? at : nullptr;
}

QeWorldObjectComponent* qePhysicsWorldObject(QeGameComponent& component)
{
    return qeSafeCast<QeWorldObjectComponent>(qePhysicsOwnerObject(component));
}

QEerrno qePhysicsReadAssetId(const QeGameObjectScopeChain& chain, const char* id, uint64_t* out)
{
    return readSized(chain, id, out, 8, 0);
}

QEerrno qePhysicsReadShortName(const QeGameObjectScopeChain& chain, const char* id, char* out16)
{
    // Read into a local so the last byte can be forced to a terminator before the caller sees it:
    // a value filling all 16 bytes is cut to 15 characters. On failure out16 is untouched.
    char name[16];
    const QEerrno err = readSized(chain, id, name, 16, 0);
    if (err == QE_OK) {
        name[15] = '\0';
        std::memcpy(out16, name, 16);
    }
    return err;
}

QEerrno qePhysicsReadColour(const QeGameObjectScopeChain& chain, const char* id, uint32_t* out)
{
    return readSized(chain, id, out, 4, 0);
}

QEerrno qePhysicsReadBool(const QeGameObjectScopeChain& chain, const char* id, uint8_t* out)
{
    // Any non-zero byte becomes exactly 1, and the caller's default survives a failed read.
    uint8_t value = 0;
    const QEerrno err = readSized(chain, id, &value, 1, 0);
    if (err == QE_OK)
        *out = value != 0 ? 1 : 0;
    return err;
}

QEerrno qePhysicsReadByte(const QeGameObjectScopeChain& chain, const char* id, uint8_t* out)
{
    // Packaged documents carry no 8-bit type: a 32-bit integer stands in, cut to its low byte
    // only when it fits.
    uint8_t bytes[4] = {};
    QEerrno err = readSized(chain, id, bytes, 1, 4);
    if (err != QE_OK)
        return err;
    // The read above succeeded, so this second look-up finds the value; it only tells which of the
    // two sizes was copied. A 32-bit 200 passes and yields 200, 300 is refused, and -1 is refused
    // too because it reads as 0xFFFFFFFF. Taking bytes[0] as the low byte relies on little-endian
    // storage.
    if (chain.find(id)->type()->size() == 4) {
        uint32_t word;
        std::memcpy(&word, bytes, 4);
        if (word > 0xFFu) {
            qeTrace("Physics component: property %.15s holds %u, more than a byte\n", id, word);
            return qeSetErrno(QE_EINVAL);
        }
    }
    *out = bytes[0];
    return QE_OK;
}

QEerrno qePhysicsReadFloat(const QeGameObjectScopeChain& chain, const char* id, float* out)
{
    return chain.getFloat(id, out);
}

QEerrno qePhysicsReadVector(const QeGameObjectScopeChain& chain, const char* id, QeVector4* out)
{
    // Starts from the caller's vector, so *out must be initialised before the call. With (0, 0, 0,
    // 1) passed in, a three-float property (2, 3, 4) gives (2, 3, 4, 1).
    QeVector4 value = *out;
    const QEerrno err = readSized(chain, id, &value, 16, 12);
    if (err == QE_OK)
        *out = value;
    return err;
}

QEerrno qePhysicsReadMatrix(const QeGameObjectScopeChain& chain, const char* id, QeMatrix4* out)
{
    return chain.getMatrix(id, &out->row[0].x);
}

QEerrno qePhysicsFindBodyAsset(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver,
                               const QePhysicsRigidBodyAsset** out)
{
    *out = nullptr;
    uint64_t id = 0;
    const QEerrno err = qePhysicsReadAssetId(context.scopeChain, "guid", &id);
    // A missing property was not recorded by the read, so it is reported here; a wrong size was
    // already recorded and is just passed on.
    if (err == QE_ENOATTR)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "guid", "assetguid");
    if (err != QE_OK)
        return err;
    QeDSTAsset* asset = resolver.resolve(id);
    // The id comes from a document and may name an asset of another kind, so the type test has to
    // precede the static_cast below.
    if (asset == nullptr || !asset->getTypeInfo()->isA(&QePhysicsRigidBodyAsset::typeInfo)) {
        qeTrace("Physics component: asset 0x%016llx is no rigid-body asset\n", static_cast<unsigned long long>(id));
        return qeSetErrno(QE_ENOENT);
    }
    *out = static_cast<const QePhysicsRigidBodyAsset*>(asset);
    return QE_OK;
}

QEerrno qePhysicsInitialiseFromAsset(QeGameComponent& component, QeGameObjectBuildContext& context,
                                     QeGameObjectAssetResolver& resolver, uint8_t* identity16,
                                     const QePhysicsBodySet** set)
{
    *set = nullptr;
    // The qualified name calls the base version directly. A virtual call would re-enter a
    // component's own initialise when that is what led here, and recurse without end.
    QEerrno err = component.QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    if (context.objectId != nullptr)
        std::memcpy(identity16, context.objectId, 16);
    const QePhysicsRigidBodyAsset* asset = nullptr;
    err = qePhysicsFindBodyAsset(context, resolver, &asset);
    // A null set still returns QE_OK, so callers must test the set as well as the code.
    if (err == QE_OK)
        *set = asset->getBodySet(0);
    return err;
}

void qePhysicsTeleportBody(QePhysicsBody& body, const QeMatrix4& m)
{
    // The previous matrix gets the same pose so no motion is left between the two, and the broad
    // phase comes last so that it is refreshed from the new pose.
    body.setWorldMatrix(m, false);
    body.setPreviousWorldMatrix(m);
    body.updateBroadPhase();
}

void qePhysicsMoveFixedObject(QePhysicsFixedObject& object, const QeMatrix4& m)
{
    object.setWorldMatrix(m);
    object.updateBroadPhase();
}

static void setOwners(QePhysicsGeom* first, void* owner, bool user)
{
    // The owner is written on every geometry in the list, while userData keeps its old value
    // unless user is set. Passing a null owner clears the link.
    for (QePhysicsGeom* g = first; g != nullptr; g = g->nextGeometry()) {
        g->owner = owner;
        if (user)
            g->userData = owner;
    }
}

void qePhysicsSetGeometryOwner(QePhysicsBody* body, void* owner, bool user)
{
    // A null body counts as an empty list, so the call does nothing.
    setOwners(body != nullptr ? body->firstGeometry() : nullptr, owner, user);
}

void qePhysicsSetGeometryOwner(QePhysicsFixedObject* object, void* owner, bool user)
{
    setOwners(object != nullptr ? object->firstGeometry() : nullptr, owner, user);
}

bool qePhysicsVectorIsFinite(const QeVector4& v)
{
    // All four components count, so a bad w fails the test even where only x, y and z matter.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

bool qePhysicsMatrixIsFinite(const QeMatrix4& m)
{
    for (const QeVector4& row : m.row)
        if (!qePhysicsVectorIsFinite(row))
            return false;
    return true;
}

} // namespace qevo
