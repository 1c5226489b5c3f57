/*
 * Builds a level object's path spline from its properties and an XML asset. The registration
 * function puts one static factory on the component list, and that factory constructs components
 * in blocks it allocates and takes them apart again. During initialise the asset id and
 * interpolation name come from the scope chain, the id is resolved to a document, and the spline
 * is loaded from the document's reader between open and close. The component holds a reference to
 * the document from then on, which either release or the destructor gives back.
 */
#include "animation/SplineAnimationComponent.h"

#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo SplineAnimationComponent::typeInfo("SplineAnimation", "SplineAnimationComponent",
                                                          &QeGameComponent::typeInfo);

namespace {

// The spline's points and lengths come from the factory's pool, as the component does.
class SplineAnimationFactory : public QeComponentFactory {
public:
    SplineAnimationFactory() : QeComponentFactory("SplineAnimation") {}
    QeGameComponent* create() override
    {
        // The component is constructed in place in this block, so a failed allocation ends in null
        // before any constructor runs.
        void* block = allocateBlock(sizeof(SplineAnimationComponent), alignof(SplineAnimationComponent));
        return block != nullptr ? new (block) SplineAnimationComponent(*pool) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        SplineAnimationComponent* object = static_cast<SplineAnimationComponent*>(component);
        // Placement new needs an explicit destructor call, and it has to come before freeBlock
        // because the spline's arrays and the document reference are still held inside the block.
        object->~SplineAnimationComponent();
        return freeBlock(object);
    }
};

SplineAnimationFactory s_factory;

bool readAssetId(const QeGameObjectScopeChain& chain, uint64_t* out)
{
    const QeTypedValue* value = chain.find("SplineAsset");
    // The copy below takes eight bytes whatever the value holds, so the type is checked first; any
    // type but these two counts as a missing property.
    if (value == nullptr || (value->type() != qeValueTypeAssetGuid() && value->type() != qeValueTypeUInt64()))
        return false;
    std::memcpy(out, value->data(), sizeof(*out));
    return true;
}

} // namespace

SplineAnimationComponent::SplineAnimationComponent(QeIAllocPool& pool) : spline(pool) {}

SplineAnimationComponent::~SplineAnimationComponent()
{
    if (document != nullptr)
        document->release();
}

const QeObjectTypeInfo* SplineAnimationComponent::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno SplineAnimationComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const bool hasAsset = readAssetId(context.scopeChain, &splineAsset);
    char interpolation[17] = {}; // a 16-byte short name, terminated here
    const bool hasInterpolation = context.scopeChain.getValue("Interpolation", interpolation) == QE_OK;
    // Both properties are looked up and reported before failing, so one build names everything
    // that is absent.
    if (!hasAsset)
        QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "SplineAsset", "assetguid");
    if (!hasInterpolation)
        QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "Interpolation", "shortname");
    if (!hasAsset || !hasInterpolation)
        return qeSetErrno(QE_ENOATTR);
    spline.setInterpolation(interpolation);
    QeXmlAsset* found = qeSafeCast<QeXmlAsset>(resolver.resolve(splineAsset));
    if (found == nullptr) {
        qeTrace("SplineAnimation: no spline document %016llx\n", static_cast<unsigned long long>(splineAsset));
        return qeSetErrno(QE_ENOENT);
    }
    // The reference is taken before the read and kept even if the read fails; release or the
    // destructor drops it later.
    found->addRef();
    document = found;
    document->prepare();
    QeXmlReader& reader = document->getReader();
    err = reader.open();
    if (err == QE_OK)
        err = spline.load(reader);
    // Runs after a failed open or load too, and leaves err alone, so the caller gets the first
    // failure.
    reader.close();
    return err;
}

QEerrno SplineAnimationComponent::release(QeComponentFactoryList& factories)
{
    spline.clear();
    if (document != nullptr)
        document->release();
    // Nulled because the destructor also releases a non-null document; without this the reference
    // would be dropped twice.
    document = nullptr;
    return QeGameComponent::release(factories);
}

QEerrno registerSplineAnimationComponentType(QeComponentFactoryList& list, QeIAllocPool& pool)
{
    return list.add(s_factory, pool);
}

} // namespace game
