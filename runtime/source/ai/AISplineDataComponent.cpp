// The document is read once, when the object is built; the set keeps only what it read.
#include "ai/AISplineDataComponent.h"

#include "ai/AISplineSet.h"
#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo AISplineDataComponent::typeInfo("AISplineData", "AISplineDataComponent", &QeGameComponent::typeInfo);

namespace {

// One static factory serves every component of this type and hands each new one the set it holds
// at that moment. Changing the set later does not reach components already made.
class AISplineDataFactory : public QeComponentFactory {
public:
    AISplineDataFactory() : QeComponentFactory("AISplineData") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(AISplineDataComponent), alignof(AISplineDataComponent));
        return block != nullptr ? new (block) AISplineDataComponent(set) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        // The object was built by placement new in a pool block, so its destructor is run by hand
        // before the block is given back.
        AISplineDataComponent* object = static_cast<AISplineDataComponent*>(component);
        object->~AISplineDataComponent();
        return freeBlock(object);
    }
    AISplineSet* set = nullptr;
};

AISplineDataFactory s_factory;

} // namespace

const QeObjectTypeInfo* AISplineDataComponent::getTypeInfo() const
{
    return &typeInfo;
}

AISplineDataComponent::~AISplineDataComponent()
{
    // release sets the pointer to null, so the reference is never dropped twice.
    if (document != nullptr)
        document->release();
}

QEerrno AISplineDataComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const QeTypedValue* value = context.scopeChain.find("splineDataAsset");
    // Both accepted types are read below as the same 8 bytes of id.
    if (value == nullptr || (value->type() != qeValueTypeAssetGuid() && value->type() != qeValueTypeUInt64())) {
        QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "splineDataAsset", "assetguid");
        return qeSetErrno(QE_ENOATTR);
    }
    uint64_t id = 0;
    std::memcpy(&id, value->data(), sizeof(id));
    // An id of 0 means no document, and the resolver is not asked.
    QeXmlAsset* found = id != 0 ? qeSafeCast<QeXmlAsset>(resolver.resolve(id)) : nullptr;
    if (found == nullptr || splines == nullptr) {
        qeTrace("AI splines: no spline document %016llx\n", static_cast<unsigned long long>(id));
        return QE_OK;
    }
    // This reference keeps the document alive until release or the destructor drops it.
    found->addRef();
    document = found;
    document->prepare();
    QeXmlReader& reader = document->getReader();
    // The lines are read only if the reader opened, and the reader is closed either way. A
    // document that yields no line does not stop the object from being built.
    if (reader.open() == QE_OK && splines->loadLines(reader))
        qeTraceChannel("AI", "AI splines: %u racing lines, main line %s\n", splines->getRacingLines().size(),
                       splines->getMainLine() != nullptr ? "found" : "missing");
    reader.close();
    return QE_OK;
}

QEerrno AISplineDataComponent::release(QeComponentFactoryList& factories)
{
    if (document != nullptr)
        document->release();
    document = nullptr;
    // This empties the set's racing lines whichever component loaded them: the set holds one
    // document's lines at a time, and each load replaces the last.
    if (splines != nullptr)
        splines->unloadLines();
    return QeGameComponent::release(factories);
}

QEerrno registerAISplineDataComponentType(QeComponentFactoryList& list, QeIAllocPool& pool, AISplineSet* set)
{
    // Set before the add, so the new set applies to later components even if the add fails.
    s_factory.set = set;
    return list.add(s_factory, pool);
}

void forgetAISplineDataSet(const AISplineSet* set)
{
    // The comparison keeps a newer set in place when an older one goes away. Components already
    // made still hold their own pointer, so they must be released before their set is freed, as
    // their release calls into it.
    if (s_factory.set == set)
        s_factory.set = nullptr;
}

} // namespace game
