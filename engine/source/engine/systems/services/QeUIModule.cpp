// The UI module: the UI system and the asset-group requests it polls.
#include "engine/systems/services/QeUIModule.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/services/QeAssetGroupRequestList.h"
#include "engine/systems/services/QeUIAssets.h"
#include "tasks/modules/QeApplicationServices.h"
#include "tasks/modules/QeFrameTiming.h"
#include "tasks/modules/QeModuleCreator.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeUIModule::typeInfo("UIModule", "QeUIModule", &QeModule::typeInfo);

const QeObjectTypeInfo* QeUIModule::getTypeInfo() const
{
    return &typeInfo;
}

static QeModuleCreatorOf<QeUIModule> s_creator("QeUIModule");

QeUIModule::~QeUIModule()
{
    shutdown();
}

QEerrno QeUIModule::resolveDependencies(QeModuleSystem& system)
{
    application = qeFindApplicationServices(&system);
    return QE_OK;
}

QEerrno QeUIModule::initialise()
{
    if (pool == nullptr && application != nullptr)
        pool = application->getPool("UPDATE", "IXO_UI");
    if (pool == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (ui == nullptr)
        ui = qeNewFromPool<QeUISystem>(pool, *pool);
    if (ui == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (!ui->isInitialised()) {
        // Without its node classes and signals the game flow and headless screens still run.
        QeIAllocPool* strings = application != nullptr ? application->getPool("UPDATE", "IXO_UI_STRING") : nullptr;
        const QEerrno err = ui->initialise(strings != nullptr ? *strings : *pool, 0,
                                           application != nullptr ? application->getConfig() : nullptr);
        if (err != QE_OK)
            qeTraceChannel("UI", "UI system not initialised (%d): flow callbacks and headless screens only\n",
                           int(err));
    }
    return registerAssetFactories();
}

QEerrno QeUIModule::registerAssetFactories()
{
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    if (assets == nullptr || fontDatabaseFactory != nullptr)
        return QE_OK;
    QeUIFontDatabaseAssetFactory* database = nullptr;
    QEerrno err = qeRegisterNewAssetFactory(*assets, QE_UI_FONT_DATABASE_ASSET, pool, &database, *ui);
    fontDatabaseFactory = database;
    if (err != QE_OK)
        return err;
    QeUIFontMetadataAssetFactory* metadata = nullptr;
    err = qeRegisterNewAssetFactory(*assets, QE_UI_FONT_METADATA_ASSET, pool, &metadata, *ui);
    fontMetadataFactory = metadata;
    if (err != QE_OK)
        return err;
    QeUITextStyleAssetFactory* styles = nullptr;
    err = qeRegisterNewAssetFactory(*assets, QE_UI_TEXT_STYLE_ASSET, pool, &styles, *ui);
    textStyleFactory = styles;
    if (err != QE_OK)
        return err;
    QeUIXAnimDatabaseAssetFactory* xAnims = nullptr;
    err = qeRegisterNewAssetFactory(*assets, QE_UI_XANIM_DATABASE_ASSET, pool, &xAnims, *ui);
    xAnimFactory = xAnims;
    return err;
}

QEerrno QeUIModule::unregisterAssetFactories()
{
    QeApplicationStorage* storage = application != nullptr ? application->getStorage() : nullptr;
    QeDSTAssetSystem* assets = storage != nullptr ? storage->getAssetSystem() : nullptr;
    QEerrno result = QE_OK;
    for (QeAssetFactory** factory : {&fontDatabaseFactory, &fontMetadataFactory, &textStyleFactory, &xAnimFactory}) {
        if (*factory == nullptr)
            continue;
        if (assets != nullptr) {
            const QEerrno err = assets->unregisterFactory(*factory);
            if (err != QE_OK)
                result = err; // it was not registered (3): nothing refers to it
        }
        qeDeleteFromPoolAndNull(pool, *factory);
    }
    return result;
}

QeAssetGroupRequestList* QeUIModule::getAssetGroupRequests()
{
    if (requests != nullptr || pool == nullptr || application == nullptr)
        return requests;
    QeApplicationStorage* storage = application->getStorage();
    if (storage == nullptr || storage->getAssetGroupTable() == nullptr || storage->getAssetGroupHost() == nullptr ||
        storage->getAssetGroupGlobalSet() == nullptr)
        return nullptr;
    requests = qeNewFromPool<QeAssetGroupRequestList>(pool, *pool, *storage->getAssetGroupTable(),
                                                       *storage->getAssetGroupGlobalSet(), *storage->getAssetGroupHost());
    return requests;
}

void QeUIModule::pollAssetGroupRequests()
{
    if (requests == nullptr)
        return;
    QeArray<QeAssetGroupRequest*>& pending = requests->getPending();
    for (uint32_t i = 0; i < pending.size();) {
        QeAssetGroupRequest* request = pending[i];
        QEerrno status = QE_OK;
        bool running = false;
        for (const QeBundleRequestRef& handle : request->handles) {
            const QEerrno s = handle ? handle->status() : QE_OK;
            if (s == QE_EINPROGRESS)
                running = true;
            else if (s != QE_OK)
                status = s;
        }
        if (running) {
            ++i;
            continue;
        }
        pending.eraseAt(i);
        if (request->callback != nullptr)
            request->callback(request->object, request->name, status);
        if (status != QE_OK || requests->getLoaded().pushBack(request) != QE_OK)
            requests->freeRequest(request);
    }
}

QEerrno QeUIModule::update(const QeFrameTiming& timing)
{
    pollAssetGroupRequests();
    if (ui != nullptr)
        ui->update(timing.realDelta);
    return QE_OK;
}

QEerrno QeUIModule::synchronise()
{
    if (ui == nullptr || !ui->isInitialised())
        return QE_OK;
    if (ui->getLoadedLayouts() > 0)
        ui->refreshLayout();
    ui->beginRenderFrame();
    ui->renderStep();
    return QE_OK;
}

void QeUIModule::refreshLayout()
{
    if (ui != nullptr)
        ui->refreshLayout();
}

void QeUIModule::unloadTrackedGroups(bool includeFailed)
{
    if (requests == nullptr)
        return;
    char name[sizeof(QeAssetGroupRequest::name)];
    for (QeArray<QeAssetGroupRequest*>* list : {&requests->getPending(), &requests->getLoaded()}) {
        while (!list->isEmpty()) {
            memcpy(name, (*list)[0]->name, sizeof(name));
            requests->unloadGroup(name, nullptr); // takes the request out and frees it
        }
    }
    if (includeFailed) {
        for (QeAssetGroupRequest* request : requests->getFailed())
            requests->freeRequest(request);
        requests->getFailed().clear();
    }
}

QEerrno QeUIModule::onContextLeft()
{
    unloadTrackedGroups(true);
    return QE_OK;
}

QEerrno QeUIModule::shutdown()
{
    unloadTrackedGroups(false);
    unregisterAssetFactories();
    qeDeleteFromPoolAndNull(pool, requests);
    qeDeleteFromPoolAndNull(pool, ui);
    return QE_OK;
}

} // namespace qevo
