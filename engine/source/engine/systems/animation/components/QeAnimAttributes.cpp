/*
 * Gives the anim components what they need from their surroundings at build time. The four
 * attribute readers each pass a list of accepted value types to one shared lookup, which copies
 * the raw bytes, and they report failure by code so that a caller can keep its own default. The
 * other two functions take a reference on a loaded clip and collect the sibling components as
 * borrowed pointers.
 */
#include "engine/systems/animation/components/QeAnimAttributes.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/animation/module/QeAnimAssets.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeAnimCameraProperties.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "engine/systems/world/components/QeIPoseContainer.h"

#include <cstring>

namespace qevo {

// Copies `size` bytes of the attribute's value when it has one of `types` (null-terminated); 87
// or 22 otherwise.
static QEerrno readTyped(const QeGameObjectScopeChain& chain, const char* name, const QeValueType* const* types,
                         void* out, uint32_t size)
{
    const QeTypedValue* value = chain.find(name);
    // A missing attribute is an ordinary outcome and returns its code without a trace or
    // qeSetErrno; only a wrong type gets both.
    if (value == nullptr)
        return QE_ENOATTR;
    for (; *types != nullptr; ++types) {
        if (value->type() == *types) {
            // Nothing here compares `size` with the value, so the types a caller lists must be
            // exactly as wide as its output.
            memcpy(out, value->data(), size);
            return QE_OK;
        }
    }
    qeTrace("anim: attribute \"%s\" has an unexpected type\n", name);
    return qeSetErrno(QE_EINVAL);
}

QEerrno qeAnimReadAssetId(const QeGameObjectScopeChain& chain, const char* name, uint64_t* out)
{
    const QeValueType* const types[] = {qeValueTypeAssetGuid(), qeValueTypeUInt64(), nullptr};
    return readTyped(chain, name, types, out, sizeof(*out));
}

QEerrno qeAnimReadInt(const QeGameObjectScopeChain& chain, const char* name, int32_t* out)
{
    // An unsigned value is taken over bit for bit, so 4294967295 arrives as -1.
    const QeValueType* const types[] = {qeValueTypeInt32(), qeValueTypeUInt32(), nullptr};
    return readTyped(chain, name, types, out, sizeof(*out));
}

QEerrno qeAnimReadBool(const QeGameObjectScopeChain& chain, const char* name, bool* out)
{
    const QeValueType* const types[] = {qeValueTypeBool(), nullptr};
    // Read into a byte first, so that *out changes only on success and a nonzero byte of whatever
    // value becomes true.
    uint8_t byte = 0;
    QEerrno err = readTyped(chain, name, types, &byte, 1);
    if (err == QE_OK)
        *out = byte != 0;
    return err;
}

QEerrno qeAnimReadFloat(const QeGameObjectScopeChain& chain, const char* name, float* out)
{
    const QeValueType* const types[] = {qeValueTypeFloat(), nullptr};
    return readTyped(chain, name, types, out, sizeof(*out));
}

QeAnimClipAsset* qeAnimAcquireClip(QeGameObjectAssetResolver& resolver, uint64_t assetId)
{
    QeDSTAsset* asset = resolver.resolve(assetId);
    QeAnimClipAsset* clip = qeSafeCast<QeAnimClipAsset>(asset);
    // The reference taken here belongs to the caller, who must pair it with one release().
    if (clip != nullptr)
        clip->addRef();
    return clip;
}

QeAnimSiblings qeAnimFindSiblings(const QeGameComponent& component)
{
    QeAnimSiblings found;
    const QeGameComponentHierarchy* parent = component.parent;
    if (parent == nullptr)
        return found;
    // The model and camera components live in layers above; their records are found by name
    // when they are linked in.
    const QeObjectTypeInfo* cameraType = qeFindTypeInfo(QE_ANIM_CAMERA_TYPE_NAME);
    const QeObjectTypeInfo* hierModelType = qeFindTypeInfo("HierModel");
    found.events = static_cast<QeEventComponent*>(parent->findComponent(&QeEventComponent::typeInfo));
    found.camera = cameraType != nullptr ? parent->findComponent(cameraType) : nullptr;
    found.hierarchicalModel = hierModelType != nullptr && parent->findComponent(hierModelType) != nullptr;
    // The search ends at the first child that answers the interface. The asking component is
    // skipped, so it can never become its own model.
    for (uint32_t i = 0; i < parent->count && found.model == nullptr; ++i) {
        QeGameComponent* child = parent->children[i];
        if (child != nullptr && child != &component)
            found.model = static_cast<QeIPoseContainer*>(child->queryInterface(&QeIPoseContainer::typeInfo));
    }
    return found;
}

} // namespace qevo
