// The ragdoll component. Initialise takes the asset reference before it builds, so every exit
// after that point leaves release something to give back and nothing else to find.
#include "engine/systems/physics/QeRagDollComponent.h"

#include "architecture/low_level/assets/QeXmlAsset.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeHash.h"
#include "base/core/maths/QeVector.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/physics/qe_physics_asset_factory/QePhysicsRagDollAsset.h"

#include <cstring>
#include <new>

namespace qevo {

// Turns a ragdoll document into bodies and joints and keeps its switches in step with them. The
// factory creates the component with the module's pool and world; initialise then resolves the
// document, builds the controller from it and applies the starting switches. Later switch changes,
// from callers or from saved state, pass through the same setters, which store the value and
// forward it to the controller. Release and the destructor share releaseRagDoll, which also cleans
// up after a failed initialise.
const QeObjectTypeInfo QeRagDollComponent::typeInfo("RagDoll", "QeRagDollComponent", &QeGameComponent::typeInfo);

namespace {

constexpr uint32_t kMaxDataText = 64; // characters of "ragDollData" that name the document

// Raw storage, so no factory is constructed before registration and no destructor runs at exit.
// The alignment is needed for the placement new in qeRegisterRagDollFactory.
alignas(QeRagDollComponentFactory) unsigned char s_factoryStorage[sizeof(QeRagDollComponentFactory)];
QeRagDollComponentFactory* s_factory = nullptr;

// The document's asset id: "ragDollAsset", else djb2 of "ragDollData" in the low 32 bits.
QEerrno readAssetId(const QeGameObjectScopeChain& chain, QeIAllocPool& pool, uint64_t* out)
{
    const QeTypedValue* value = chain.find("ragDollAsset");
    // Both accepted types hold 64 bits, which is what the copy takes. A value of another type
    // counts as absent and the text is tried instead.
    if (value != nullptr && (value->type() == qeValueTypeAssetGuid() || value->type() == qeValueTypeUInt64())) {
        memcpy(out, value->data(), sizeof(*out));
        return QE_OK;
    }
    QeString text(pool);
    const QEerrno err = chain.getTextReported("ragDollData", text);
    if (err != QE_OK)
        return err;
    // Only the start of a long text counts: of 70 characters the first 64 are hashed, so two names
    // that differ only after that give the same id.
    const uint32_t length = text.length() < kMaxDataText ? text.length() : kMaxDataText;
    *out = qeHashDjb2(text.c_str(), length);
    return QE_OK;
}

} // namespace

const QeObjectTypeInfo* QeRagDollComponent::getTypeInfo() const
{
    return &typeInfo;
}

QeRagDollComponent::QeRagDollComponent(QeIAllocPool& owner, QePhysicsWorld& target, uintptr_t context)
    : pool(&owner), world(&target), contextWord(context), objectId{}, controller(nullptr), bodiesActive(false),
      geometryUserFlag(true), queryable(true), asset(nullptr)
{
}

QeRagDollComponent::~QeRagDollComponent()
{
    releaseRagDoll();
}

QEerrno QeRagDollComponent::initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver)
{
    QEerrno err = QeGameComponent::initialise(context, resolver);
    if (err != QE_OK)
        return err;
    // Without an id in the context the array keeps the zeros set by the constructor.
    if (context.objectId != nullptr)
        memcpy(objectId, context.objectId, sizeof(objectId));

    QeVector4 rootTranslation = {};
    if (context.scopeChain.getVector("rootTranslation", &rootTranslation) != QE_OK)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, "rootTranslation", "vector");
    uint64_t assetId = 0;
    err = readAssetId(context.scopeChain, *pool, &assetId);
    if (err != QE_OK)
        return err;
    // The checked cast gives null for an asset of another type, so a wrong type and an unknown id
    // end in the same error.
    QeXmlAsset* document = qeSafeCast<QeXmlAsset>(resolver.resolve(assetId));
    if (document == nullptr) {
        qeTrace("RagDoll: no ragdoll document %016llx\n", static_cast<unsigned long long>(assetId));
        return qeSetErrno(QE_ENOENT);
    }
    // The member is set together with the reference, so a non-null asset means that exactly one
    // release is owed.
    document->addRef();
    asset = document;

    controller = qeNewFromPool<QePhysicsRagDollAsset>(pool, *pool, *world, contextWord);
    if (controller == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The document is prepared before its reader is asked for. When the read fails the controller
    // stays set, possibly half built, and releaseRagDoll destroys it.
    document->prepare();
    err = controller->read(document->getReader(), &rootTranslation);
    if (err != QE_OK)
        return err;
    // These calls push the starting values to the new parts and overwrite any switch set before
    // initialise. The first failure skips the remaining ones.
    err = setBodiesActive(false);
    if (err == QE_OK)
        err = setGeometryUserFlag(true);
    if (err == QE_OK)
        err = setQueryable(true);
    return err;
}

void QeRagDollComponent::releaseRagDoll()
{
    // The ragdoll goes before the reference on the document it was read from. Both pointers end up
    // null, so a second call, such as the destructor's after release, finds nothing to do.
    qeDeleteFromPoolAndNull(pool, controller);
    if (asset != nullptr) {
        asset->release();
        asset = nullptr;
    }
}

QEerrno QeRagDollComponent::release(QeComponentFactoryList& factories)
{
    releaseRagDoll();
    return QeGameComponent::release(factories);
}

// The value is stored before it is applied, so it stays changed even when the controller reports a
// failure. The other two setters work the same way.
QEerrno QeRagDollComponent::setBodiesActive(bool active)
{
    bodiesActive = active;
    return controller != nullptr ? controller->setPartsActive(active) : QE_OK;
}

QEerrno QeRagDollComponent::setGeometryUserFlag(bool value)
{
    geometryUserFlag = value;
    return controller != nullptr ? controller->setPartsGeometryFlag(value) : QE_OK;
}

QEerrno QeRagDollComponent::setQueryable(bool value)
{
    queryable = value;
    return controller != nullptr ? controller->setPartsQueryable(value) : QE_OK;
}

QEerrno QeRagDollComponent::transferSwitches(QeLengthValueSerialiser& visitor, bool apply)
{
    typedef QEerrno (QeRagDollComponent::*Setter)(bool);
    struct Switch {
        bool QeRagDollComponent::*value;
        Setter set;
    };
    // The order of this table is the order of the values in the saved state; moving an entry would
    // make existing data land in the wrong switch.
    static const Switch switches[] = {{&QeRagDollComponent::bodiesActive, &QeRagDollComponent::setBodiesActive},
                                      {&QeRagDollComponent::geometryUserFlag, &QeRagDollComponent::setGeometryUserFlag},
                                      {&QeRagDollComponent::queryable, &QeRagDollComponent::setQueryable}};
    QEerrno last = QE_OK;
    for (const Switch& s : switches) {
        // The pointer refers to the member itself, so the visitor reads into it or writes from it
        // without a copy.
        QeValuePointer pointer(qeValueTypeBool(), static_cast<void*>(&(this->*s.value)));
        QEerrno err = visitor.typedValue(pointer);
        // After a read the member already holds the new value; the setter stores it again and
        // passes it on to the ragdoll.
        if (err == QE_OK && apply)
            err = (this->*s.set)(this->*s.value);
        // A failure does not end the loop, so all three values are still visited in order. If the
        // first and the third fail, the code of the third is returned; if only the first fails,
        // its code survives.
        if (err != QE_OK)
            last = err;
    }
    return last;
}

QEerrno QeRagDollComponent::serialiseState(QeLengthValueSerialiser& visitor)
{
    return transferSwitches(visitor, true);
}

QEerrno QeRagDollComponent::writeState(QeLengthValueSerialiser& visitor)
{
    return transferSwitches(visitor, false);
}

QeGameComponent* QeRagDollComponentFactory::create()
{
    void* block = allocateBlock(sizeof(QeRagDollComponent), alignof(QeRagDollComponent));
    // The component is constructed in the factory's block and returned as null when there is none.
    // The context word is 0 for components made here.
    return block != nullptr ? new (block) QeRagDollComponent(*modulePool, *world, 0) : nullptr;
}

QEerrno QeRagDollComponentFactory::destroy(QeGameComponent* component)
{
    QeRagDollComponent* object = static_cast<QeRagDollComponent*>(component);
    // The destructor is called by hand because create used placement new. It must run before the
    // block is freed, as it may still have a ragdoll and a reference to give back.
    object->~QeRagDollComponent();
    return freeBlock(object);
}

QEerrno qeRegisterRagDollFactory(QeComponentFactoryList& factories, QeIAllocPool& pool, QePhysicsWorld& world)
{
    // Linking the record twice would loop the list on itself.
    if (s_factory != nullptr && factories.find("RagDoll") == s_factory) {
        // Binding affects only components created from now on; existing ones keep the pool and
        // world they were constructed with.
        s_factory->bind(pool, world);
        return QE_OK;
    }
    s_factory = new (s_factoryStorage) QeRagDollComponentFactory(pool, world);
    return factories.add(*s_factory, pool);
}

} // namespace qevo
