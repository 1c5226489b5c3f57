/*
 * Registers one AVTA factory with the application's asset system at start-up and takes it out
 * again at shutdown. The factory wraps a data block in an asset that notes only its address and
 * size. Order matters: resolveDependencies finds the application, whose storage gives initialise
 * the asset system, and the keyframe pool must already be set by then. Apart from that, the module
 * publishes itself in an atomic pointer from construction to destruction, whether or not it is
 * initialised.
 */
#include "engine/systems/animation/module/QeAnimAvatarModule.h"

#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

#include <atomic>

namespace qevo {

const QeObjectTypeInfo QeAnimAvatarAsset::typeInfo("AvatarAnim", "QeAnimAvatarAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeAnimAvatarModule::typeInfo("AnimAvatarModule", "QeAnimAvatarModule", &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeAnimAvatarModule> s_creator("QeAnimAvatarModule");
std::atomic<QeAnimAvatarModule*> s_module{nullptr};
} // namespace

QeAnimAvatarModule* qeAnimAvatarModule()
{
    return s_module.load(std::memory_order_acquire);
}

QeDSTAsset* QeAnimAvatarAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t,
                                                          const QeAssetPlacement&)
{
    QeAnimAvatarAsset* asset = qeNewFromPool<QeAnimAvatarAsset>(owner, data.data, data.size);
    if (asset == nullptr)
        qeSetErrno(QE_ENOMEM);
    return asset;
}

// Deletion is left to onAssetBufferDestroy, so an asset is not freed twice when both calls come.
void QeAnimAvatarAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

void QeAnimAvatarAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    if (asset != nullptr && asset->getTypeInfo()->isA(&QeAnimAvatarAsset::typeInfo))
        qeDeleteFromPool(owner, static_cast<QeAnimAvatarAsset*>(asset));
}

QeAnimAvatarModule::QeAnimAvatarModule()
{
    s_module.store(this, std::memory_order_release);
}

QeAnimAvatarModule::~QeAnimAvatarModule()
{
    QeAnimAvatarModule* self = this;
    // Clears the pointer only while it still names this module: if a second one was constructed
    // meanwhile, that one stays published.
    s_module.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

const QeObjectTypeInfo* QeAnimAvatarModule::getTypeInfo() const
{
    return &typeInfo;
}

QEerrno QeAnimAvatarModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeAnimAvatarModule::initialise()
{
    if (assets == nullptr && application != nullptr && application->getStorage() != nullptr)
        assets = application->getStorage()->getAssetSystem();
    QeIAllocPool* pool = qeKeyframePool();
    if (assets == nullptr || pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    // A repeated initialise keeps the factory already registered.
    if (factory != nullptr)
        return QE_OK;
    const QEerrno err = qeRegisterNewAssetFactory(*assets, QE_ASSET_TYPE_AVTA, pool, &factory);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeAnimAvatarModule::shutdown()
{
    if (factory == nullptr)
        return QE_OK;
    if (assets == nullptr)
        return qeSetErrno(QE_EFAULT);
    // Unregister before deleting: on an error the factory stays alive, as the asset system may
    // still call it, and a later shutdown can try again.
    QEerrno err = assets->unregisterFactory(factory);
    if (err != QE_OK)
        return qeSetErrno(err);
    qeDeleteFromPoolAndNull(factory->getOwner(), factory);
    return QE_OK;
}

} // namespace qevo
