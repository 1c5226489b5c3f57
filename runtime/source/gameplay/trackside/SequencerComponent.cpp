/*
 * Connects a track's sequencer document to the sequencer system for as long as its component is
 * active. The factory hands each new component the system given at registration, so registration
 * has to come before components are created. Initialising resolves the document, takes a reference
 * and has the system load it; deactivation and release both go through one unload step that undoes
 * this. Problems with the document are traced but do not fail the component's build.
 */
#include "gameplay/trackside/SequencerComponent.h"

#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "gameplay/trackside/SequencerSystem.h"

#include <cstring>

namespace game {

using namespace qevo;

const QeObjectTypeInfo SequencerComponent::typeInfo("Sequencer", "SequencerComponent", &QeGameComponent::typeInfo);

namespace {

class SequencerComponentFactory : public QeComponentFactory {
public:
    SequencerComponentFactory() : QeComponentFactory("Sequencer") {}
    QeGameComponent* create() override
    {
        void* block = allocateBlock(sizeof(SequencerComponent), alignof(SequencerComponent));
        return block != nullptr ? new (block) SequencerComponent(system) : nullptr;
    }
    QEerrno destroy(QeGameComponent* component) override
    {
        SequencerComponent* sequencer = static_cast<SequencerComponent*>(component);
        // The object was constructed in place inside a factory block, so its destructor is called
        // by hand before the block is given back.
        sequencer->~SequencerComponent();
        return freeBlock(sequencer);
    }

    SequencerSystem* system = nullptr;
};

SequencerComponentFactory s_factory;

} // namespace

QEerrno registerSequencerComponentFactory(QeComponentFactoryList& list, QeIAllocPool& pool, SequencerSystem* system)
{
    // The factory is a single static object. Registering again with another system affects
    // components created from then on; existing ones keep the pointer they were built with.
    s_factory.system = system;
    return list.add(s_factory, pool);
}

const QeObjectTypeInfo* SequencerComponent::getTypeInfo() const
{
    return &typeInfo;
}

SequencerComponent::~SequencerComponent()
{
    // This only gives back the reference. The sequence set is unloaded through deactivation or
    // release, not here.
    if (document != nullptr)
        document->release();
}

QEerrno SequencerComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    const QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    const QeTypedValue* value = context.scopeChain.find(kDocumentProperty);
    // Both accepted types are read as the same eight bytes below; a property of another type is
    // treated like a missing one.
    if (value == nullptr || (value->type() != qeValueTypeAssetGuid() && value->type() != qeValueTypeUInt64()))
        return QE_OK;
    uint64_t id = 0;
    std::memcpy(&id, value->data(), sizeof(id));
    // An id of 0 is not looked up, and an asset of another class comes out of the cast as null, so
    // both end in the trace below.
    QeXmlAsset* found = id != 0 ? qeSafeCast<QeXmlAsset>(resolver.resolve(id)) : nullptr;
    if (found == nullptr || system == nullptr) {
        qeTraceChannel("GAME", "Sequencer: no sequencer document %016llx\n", static_cast<unsigned long long>(id));
        return QE_OK;
    }
    // The reference is taken before loading and kept even if loading fails, so a later unload
    // still releases the document and clears whatever the system holds.
    found->addRef();
    document = found;
    const QEerrno read = system->loadDocument(*document);
    if (read != QE_OK)
        qeTraceChannel("GAME", "Sequencer: document %016llx not read (%d)\n", static_cast<unsigned long long>(id), int(read));
    return QE_OK;
}

void SequencerComponent::unload()
{
    // The null document makes a second call harmless: deactivation followed by release unloads
    // once. It also means a component that loaded nothing leaves the system's sequences alone.
    if (document == nullptr)
        return;
    document->release();
    document = nullptr;
    if (system != nullptr)
        system->unloadSequences();
}

QEerrno SequencerComponent::onDeactivate()
{
    unload();
    return QeGameComponent::onDeactivate();
}

QEerrno SequencerComponent::release(QeComponentFactoryList& factories)
{
    unload();
    return QeGameComponent::release(factories);
}

} // namespace game
