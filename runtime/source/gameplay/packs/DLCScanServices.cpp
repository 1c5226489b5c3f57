// The game's answers to a content-pack scan.
#include "gameplay/packs/DLCScanServices.h"

#include "architecture/high_level/net_session/QeLocalUsers.h"
#include "architecture/low_level/locale/QeLocaleModule.h"
#include "base/core/QeConfig.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "engine/systems/presence/QePresenceModule.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "engine/systems/world_control/QeWorldControlModule.h"
#include "gameplay/GameModule.h"
#include "main/RaceSwitches.h"
#include "tasks/modules/QeApplicationServices.h"

#include <new>

namespace game {

using namespace qevo;

// Answers a content-pack scan's questions from the game's own modules, which it reaches through
// the owner at each call, so a module that is absent yields a failure or a default instead of a
// crash. Asset-group loads are handed out as an opaque list: loadAssetGroup creates it in the
// pool, assetGroupStatus is polled with it, and releaseAssetGroupList must end it. The pool has to
// stay the same from the first of these calls to the last. Language tables are added one by one
// and dropped together.
typedef QeArray<QeBundleRequestRef> BundleList;

DLCScanServices::~DLCScanServices() {}

bool DLCGameServices::onlineReady()
{
    return true; // no online requirement set yet: an offline game has all it needs
}

bool DLCGameServices::hasPrimaryLocalUser()
{
    // Each step of the chain may be missing; any gap counts as having no primary user, and the
    // scan then waits to start.
    QePresenceModule* presence = owner != nullptr ? static_cast<QePresenceModule*>(owner->getPresenceModule()) : nullptr;
    QeLocalUsers* users = presence != nullptr ? presence->getLocalUsers() : nullptr;
    return users != nullptr && users->getPrimaryUser() != nullptr;
}

QEerrno DLCGameServices::queryContentDevice(int32_t* status)
{
    *status = 0;
    // The storage and its content manager must both exist, because the scan lists and reads packs
    // through them. On failure *status stays 0, so the caller has to look at the return code
    // first.
    QeApplicationServices* application = owner != nullptr ? owner->getApplication() : nullptr;
    if (application == nullptr || application->getStorage() == nullptr ||
        application->getStorage()->getContentManager() == nullptr)
        return qeSetErrno(QE_ENXIO);
    return QE_OK;
}

// The player system keeps no primary player yet, so there is nobody to tell.
static bool hasPrimaryPlayer()
{
    return false;
}

bool DLCGameServices::mayAnnounceContent()
{
    bool skipFrontEnd = false;
    const QeConfig* config = owner != nullptr && owner->getApplication() != nullptr ? owner->getApplication()->getConfig() : nullptr;
    // Without a configuration the value stays false, the same as the default given to getBool.
    if (config != nullptr)
        config->getBool("UI.skipFE", &skipFrontEnd, false);
    // A command-line race passes its menus by itself, so no popup could be answered there either.
    return !skipFrontEnd && !isCommandLineRace(config) && hasPrimaryPlayer();
}

void DLCGameServices::openContentPopup()
{
    qeTrace("DLCSystem: new content; the front end has no popup to show it\n");
}

QEerrno DLCGameServices::loadAssetGroup(const char* group, void** list)
{
    *list = nullptr;
    QeWorldControlModule* world = owner != nullptr ? owner->getWorldControl() : nullptr;
    if (world == nullptr || pool == nullptr)
        return qeSetErrno(QE_ENXIO);
    void* memory = pool->allocate(sizeof(BundleList), alignof(BundleList));
    if (memory == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The list is built in memory taken from the pool and uses that pool for its own elements too.
    // It therefore needs the explicit destructor call in releaseAssetGroupList, not a plain
    // delete.
    BundleList* handles = new (memory) BundleList(*pool);
    const QEerrno err = world->loadAssetGroup(group, handles);
    if (err != QE_OK) {
        // The half-made list is ended here and *list is still null, so after a failure the caller
        // has nothing to release.
        releaseAssetGroupList(handles);
        return err;
    }
    *list = handles;
    return QE_OK;
}

QEerrno DLCGameServices::assetGroupStatus(void* list)
{
    // The list must be one that loadAssetGroup returned and that has not been released; null is
    // not accepted here, unlike in releaseAssetGroupList.
    return qeBundlesLoadStatus(*static_cast<BundleList*>(list));
}

void DLCGameServices::releaseAssetGroupList(void* list)
{
    if (list == nullptr)
        return;
    // The destructor runs before the memory goes back, because the list still has to give up its
    // elements and the references they hold.
    static_cast<BundleList*>(list)->~BundleList();
    pool->deallocate(list);
}

const char* DLCGameServices::languageCode()
{
    QeLocaleModule* locale = owner != nullptr ? owner->getLocaleModule() : nullptr;
    // The code becomes part of a file name in each pack, so without a locale module the scan looks
    // for language_eng.lng.
    return locale != nullptr ? locale->languageCode() : "eng";
}

QEerrno DLCGameServices::addLanguageTable(const void* data, uint32_t size)
{
    QeLocaleModule* locale = owner != nullptr ? owner->getLocaleModule() : nullptr;
    if (locale == nullptr)
        return qeSetErrno(QE_ENXIO);
    // The stream reads the caller's bytes, which must stay in place until addStringTable returns.
    QeMemoryReadStream stream(data, size);
    return locale->addStringTable(stream, 0, 1);
}

void DLCGameServices::dropLanguageTables()
{
    if (QeLocaleModule* locale = owner != nullptr ? owner->getLocaleModule() : nullptr)
        locale->dropAddedTables();
}

} // namespace game
