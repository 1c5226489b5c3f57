// The streaming system module.
#include "engine/systems/services/QeStreamingSystemModule.h"

#include "architecture/low_level/assets/QeBundleMapAsset.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "architecture/low_level/assets/QeStreamingBundles.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeModuleCreator.h"

namespace qevo {

// Ties the streaming state to the module life cycle and to the asset registry. resolveDependencies
// finds the application, from which initialise fills in whatever the setters left null before it
// builds the state and then the factory that works on it. update polls the bundle set and runs or
// drops the frame's queries, depending on the active flag; shutdown undoes initialise in reverse
// order.
const QeObjectTypeInfo QeStreamingSystemModule::typeInfo("StreamingModule", "QeStreamingSystemModule",
                                                         &QeModule::typeInfo);

namespace {
QeModuleCreatorOf<QeStreamingSystemModule> s_creator("QeStreamingSystemModule");
}

const QeObjectTypeInfo* QeStreamingSystemModule::getTypeInfo() const
{
    return &typeInfo;
}

QeStreamingSystemModule::~QeStreamingSystemModule()
{
    shutdown();
}

QEerrno QeStreamingSystemModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return application != nullptr ? QE_OK : qeSetErrno(QE_EINVAL);
}

QEerrno QeStreamingSystemModule::initialise()
{
    if (streaming != nullptr)
        return QE_EALREADY;
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_STREAMING");
    if (pool == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    if (assets == nullptr && storage != nullptr)
        assets = storage->getAssetSystem();
    if (loader == nullptr && storage != nullptr)
        loader = storage->getBundleLoader();
    // The loader is required because the streaming state is built on a reference to it; the asset
    // system is optional, and without it the factory is made but not registered.
    if (loader == nullptr)
        return qeSetErrno(QE_ENOMEM);
    streaming = qeNewFromPool<QeStreamingBundles>(pool, *pool, *loader);
    if (streaming == nullptr)
        return qeSetErrno(QE_ENOMEM);
    factory = qeNewFromPool<QeBundleMapAssetFactory>(pool, pool, streaming);
    if (factory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return assets != nullptr ? assets->registerFactory(factory, QeBundleMapAssetFactory::kTypeId) : QE_OK;
}

QEerrno QeStreamingSystemModule::update(const QeFrameTiming&)
{
    if (streaming == nullptr)
        return qeSetErrno(QE_EDOOFUS);
    // Runs while inactive too, so loads already under way are still polled after streaming is
    // switched off.
    streaming->getBundleSet().update();
    if (active)
        return streaming->update();
    // Dropping the queries each frame keeps old ones from piling up and being acted on at the next
    // activation.
    streaming->clearQueries();
    return QE_OK;
}

QEerrno QeStreamingSystemModule::shutdown()
{
    // The registry may hold no factory or another one for this type, for example after a failed
    // registration, so only this module's own is unregistered.
    if (factory != nullptr && assets != nullptr &&
        assets->findFactory(QeBundleMapAssetFactory::kTypeId) == factory) {
        const QEerrno err = assets->unregisterFactory(factory);
        if (err != QE_OK)
            return err;
    }
    // The factory was given the streaming pointer, so it is freed first.
    qeDeleteFromPoolAndNull(pool, factory);
    qeDeleteFromPoolAndNull(pool, streaming);
    active = false;
    return QE_OK;
}

} // namespace qevo
