// Content packs: catalogue queries over the game values, pack discovery and descriptions through
// the content manager, and the mount of a track's pack through the application storage.
#include "gameplay/packs/DLCSystem.h"

#include "engine/systems/debug/QeDebugOSDText.h"
#include "architecture/low_level/storage/files/QeContentManager.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/text/QeWildcard.h"
#include "base/core/threads/QeSyncObject.h"
#include "engine/systems/services/QeApplicationStorage.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/GameModule.h"
#include "platform/steam/SteamCallbacks.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeApplicationServices.h"
#include "utils/PackInfo.h"

#include <cstdio>
#include <cstring>

namespace game {

using namespace qevo;

// Finds the installed content packs, derives from their flag bits which catalogue entries, trios
// and tracks are available, and mounts packs when needed. Each update advances a scan by at most
// one state: a rescan request starts it, the device is queried, flags are computed, packs are
// collected with their texts, and asset groups are loaded one package at a time. Availability
// queries read appliedFlags, which a scan replaces only at its end, so answers stay steady while
// it runs. initialise must come first, since it sets the pool and services that the scan uses.
const QeObjectTypeInfo DLCSystem::typeInfo("DLCSystem", "DLCSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_dlcPools[] = {{"UPDATE", "DLC"}};
// The 1 is the length of s_dlcPools, and initialise receives the result in a single pointer; a
// second pool would need both changed.
const GameSubsystemPools DLCSystem::pools = {s_dlcPools, 1};

static const char* const kEnumerateMessage = "CONTENTTRIGGERENUMERATE";
static const char* const kStatusChangedMessage = "CONTENTSTATUSCHANGED";
static const uint32_t kHeadingColour = 0xff0000ffu;
static const uint32_t kItemColour = 0xffffffffu;

static GameValueCollection catalogue()
{
    return GameValueCollection("dlc_catalogue", "dlc_entry");
}

// The "bitFlags" of a catalogue record; 0 when it has none.
static uint32_t recordFlags(const GameValueCollection& record)
{
    const GameValue* flags = record.findValue("bitFlags");
    return flags != nullptr ? uint32_t(flags->asInt()) : 0u;
}

// The "bitFlags" of the catalogue entry of that name; 0 for an unknown name.
static uint32_t entryFlags(const char* name)
{
    bool found = false;
    // The found flag decides, not the record, so an unknown name gives 0. Callers then see an
    // entry that needs nothing.
    GameValueCollection record = catalogue().findRecord(name, &found);
    return found ? recordFlags(record) : 0u;
}

// The text of a record's field naming a pack; "" when absent.
static const char* packField(const char* prefix, const char* type, int index, const char* field)
{
    // A negative index means no record. That, a missing field and a field without text all give
    // "", so callers need only test the first character.
    if (index < 0)
        return "";
    const GameValue* value = GameValueCollection(prefix, type).getRecord(index).findValue(field);
    const char* text = value != nullptr ? value->asText() : nullptr;
    return text != nullptr ? text : "";
}

DLCSystem::DLCSystem()
{
    for (FoundPack& pack : packs) {
        memset(&pack, 0, sizeof(pack));
        // An unused slot is all zero except for its number, which is -1. collectPacks puts a
        // rejected slot back into the same state.
        pack.number = -1;
    }
    active = 1;
}

static void onPlatformContentInstalled(void* context, int, const void*, uint32_t)
{
    // The context is the system passed at registration. Unregistering must name the same function
    // and context, and must happen before the system is destroyed.
    static_cast<DLCSystem*>(context)->onContentInstalled();
}

DLCSystem::~DLCSystem()
{
    // Unfinished loads are ended first, while the services and storage they need are still
    // reachable. After a shutdown the lists and mount marks are already clear, and this does
    // nothing.
    for (uint32_t i = 0; i < packCount; ++i)
        endPackLoad(packs[i]);
    if (installedRegistered)
        steam::SteamAPI_UnregisterCallback(steam::kDlcInstalledCallback, &onPlatformContentInstalled, this);
    enumerateSubscription.cancel();
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
}

const QeObjectTypeInfo* DLCSystem::getType() const
{
    return &typeInfo;
}

QEerrno DLCSystem::initialise()
{
    QeIAllocPool* taken = nullptr;
    QEerrno err = takePools(pools, &taken);
    if (err != QE_OK)
        return err;
    // A storage set beforehand is kept; otherwise the application's is used. It may still be null,
    // and the code that uses it checks for that.
    if (storage == nullptr && owner != nullptr && owner->getApplication() != nullptr)
        storage = owner->getApplication()->getStorage();
    return initialiseWithPool(*taken);
}

QEerrno DLCSystem::initialiseWithPool(QeIAllocPool& dlcPool)
{
    pool = &dlcPool;
    gameServices.owner = owner;
    gameServices.pool = pool;
    // Services set before initialisation are kept, and the game's own are only the default.
    if (services == nullptr)
        services = &gameServices;
    // Bit 0 is present from the start, so entries that need flags 0 or 1 are available before any
    // scan. An entry that needs 4 is not.
    baseFlags = currentFlags = appliedFlags = 1;
    contentError = false;
    packCount = 0;
    MessageSystem* bus = MessageSystem::getInstance();
    // The id is tested so that initialising twice does not subscribe twice. A failed subscription
    // is only traced, because the system can still work without the message.
    if (bus != nullptr && enumerateSubscription.id == 0) {
        enumerateSubscription.bind<DLCSystem, &DLCSystem::onContentTriggerEnumerate>(this);
        if (bus->subscribe(kEnumerateMessage, &enumerateSubscription) != QE_OK)
            qeTrace("DLCSystem: cannot subscribe to %s\n", kEnumerateMessage);
    }
    if (!installedRegistered)
        installedRegistered =
            steam::SteamAPI_RegisterCallback(steam::kDlcInstalledCallback, &onPlatformContentInstalled, this);
    registerCommands();
    return QE_OK;
}

QEerrno DLCSystem::shutdown()
{
    // The track's pack is unmounted separately from the scan's, since trackPackMounted and each
    // pack's mounting mark record different mounts.
    releaseTrackContent();
    for (uint32_t i = 0; i < packCount; ++i)
        endPackLoad(packs[i]);
    if (installedRegistered)
        steam::SteamAPI_UnregisterCallback(steam::kDlcInstalledCallback, &onPlatformContentInstalled, this);
    // The marks are cleared so that the destructor does not unregister again and a later
    // initialise can register anew.
    installedRegistered = false;
    enumerateSubscription.cancel();
    if (commandsRegistered)
        QeDebugConsole::unregisterCommands(this);
    commandsRegistered = false;
    return QE_OK;
}

static void osdLine(void*, const char* text, float x, float y, uint32_t)
{
    // The text goes through "%s" so that a percent sign in a name is printed and not read as a
    // format. The colour passed by drawDebug is not used here.
    QeDebugOSDText::instance().printAt(x, y, "%s", text);
}

QEerrno DLCSystem::update(float)
{
    stepScan();
    if (debugDisplayOn != 0)
        drawDebug(&osdLine, nullptr);
    return QE_OK;
}

void DLCSystem::onContentTriggerEnumerate(const GameMessageHeader*)
{
    // Only a mark is set; the scan starts from a later stepScan, outside the delivery of the
    // message. Several triggers before that lead to one scan.
    rescanRequested = 1;
}

QEerrno DLCSystem::onEnumerateCommand(const QeConsoleArgList&, void*)
{
    MessageSystem* bus = MessageSystem::getInstance();
    if (bus == nullptr)
        return QE_ENXIO;
    // The command sends the message instead of setting the mark itself, so every subscriber hears
    // it, as with any other sender.
    GameMessageHeader message = {};
    bus->send(&message, kEnumerateMessage, sizeof(message));
    return QE_OK;
}

QEerrno DLCSystem::onRenderCommand(const QeConsoleArgList&, void* context)
{
    DLCSystem* self = static_cast<DLCSystem*>(context);
    self->debugDisplayOn = self->debugDisplayOn != 0 ? 0 : 1;
    return QE_OK;
}

void DLCSystem::registerCommands()
{
    // When the console is not ready the mark stays false, so a later call can still register the
    // commands.
    if (commandsRegistered || !QeDebugConsole::isInitialised())
        return;
    QeDebugConsole::registerCommand("dlc_enumerate", "Trigger DLC enumerate", "", &onEnumerateCommand, this);
    QeDebugConsole::registerCommand("dlc_render", "Toggle DLC render", "", &onRenderCommand, this);
    commandsRegistered = true;
}

bool DLCSystem::hasContentForEntry(const char* catalogueName) const
{
    const uint32_t needed = entryFlags(catalogueName);
    // Every needed bit must be present, not just one. With 5 needed and 1 applied, 5 & 1 is 1, so
    // the answer is no; with 7 applied it is 5, and the answer is yes. An unknown name needs 0 and
    // is always available.
    return (needed & appliedFlags) == needed;
}

uint32_t DLCSystem::countAvailableCatalogueEntries() const
{
    GameValueCollection entries = catalogue();
    const int count = entries.getCount();
    uint32_t available = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t needed = recordFlags(entries.getRecord(i));
        if ((needed & appliedFlags) == needed)
            ++available;
    }
    return available;
}

// Turns a position among the available entries into an index in the whole catalogue. With
// appliedFlags 1 and entries that need 1, 4 and 1, position 0 gives index 0 and position 1 gives
// index 2. A position past the end also gives 0, so n must be below
// countAvailableCatalogueEntries.
uint32_t DLCSystem::getAvailableCatalogueEntry(uint32_t n) const
{
    GameValueCollection entries = catalogue();
    const int count = entries.getCount();
    uint32_t seen = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t needed = recordFlags(entries.getRecord(i));
        if ((needed & appliedFlags) != needed)
            continue;
        if (seen++ == n)
            return uint32_t(i);
    }
    return 0;
}

static bool packEntry(const DLCSystem& system, const char* name, bool* hasPack)
{
    *hasPack = name[0] != '\0';
    // Content without a pack name is available to everyone. *hasPack lets the caller tell that
    // case from a named pack that is present.
    return !*hasPack || system.hasContentForEntry(name);
}

bool DLCSystem::getTrioDlcEntry(int trioIndex, bool* hasPack) const
{
    return packEntry(*this, packField("trios", "TrioDefinition", trioIndex, "dlc"), hasPack);
}

bool DLCSystem::getTrackDlcEntry(int trackIndex, bool* hasPack) const
{
    return packEntry(*this, packField("tracks", "Track", trackIndex, "dlc_entry"), hasPack);
}

void DLCSystem::releaseTrackContent()
{
    if (!trackPackMounted)
        return;
    // A failed unmount is traced and the mark is cleared all the same, so it is not tried again.
    if (storage != nullptr && storage->unmountPackage() != QE_OK)
        qeTrace("DLCSystem: unmounting the track's pack failed\n");
    trackPackMounted = false;
}

bool DLCSystem::prepareTrackContent(int trackIndex)
{
    // The previous track's pack goes first, even when the new track needs none, because
    // trackPackMounted can stand for only one mount.
    releaseTrackContent();
    const char* entry = packField("tracks", "Track", trackIndex, "dlc_entry");
    if (entry[0] == '\0')
        return true;
    const uint32_t needed = entryFlags(entry);
    for (uint32_t i = 0; i < packCount; ++i) {
        const FoundPack& pack = packs[i];
        // Packs that failed in the scan are passed over. Of the others the first whose flags cover
        // all needed bits is taken, and if its mount fails no further pack is tried.
        if (pack.failed || (pack.flags & needed) != needed)
            continue;
        if (storage == nullptr || storage->mountPackage(pack.name, pack.number) != QE_OK) {
            qeTrace("DLCSystem: cannot mount pack %s for track %d\n", pack.name, trackIndex);
            return false;
        }
        trackPackMounted = true;
        return true;
    }
    return true;
}

// Reads a whole file of a pack into a buffer from the pool. On success the caller owns the buffer
// and must return it to the pool; on failure both outputs are null and 0.
bool DLCSystem::readPackFile(const FoundPack& package, const char* path, void** outBuffer, uint32_t* outSize)
{
    *outBuffer = nullptr;
    *outSize = 0;
    QeContentManager* content = storage != nullptr ? storage->getContentManager() : nullptr;
    if (content == nullptr || pool == nullptr)
        return false;
    const QeContentId id = QeContentId::make(package.name, package.number);
    QeContentFileRef file;
    if (content->openFile(path, id, &file) != QE_OK)
        return false;
    const uint64_t size = file->getFileSize();
    if (size > 0x7FFFF000u) // cannot be held in one 32-bit buffer after rounding
        return false;
    // The size is rounded up to a multiple of 2048 for the read: 3000 + 2047 = 5047, which is cut
    // down to 4096. The true size is what the caller receives.
    const uint32_t rounded = (uint32_t(size) + 2047u) & ~2047u;
    // An empty file rounds to 0 but still gets a block of 2048 bytes, so a successful read always
    // yields a buffer.
    void* buffer = pool->allocate(rounded != 0 ? rounded : 2048u, 1);
    if (buffer == nullptr)
        return false;
    uint32_t count = 0;
    QEerrno result = QE_OK;
    int32_t index = -1;
    QEerrno err = content->readFile(file.get(), buffer, 0, rounded, &count);
    // The read completes separately from the call that starts it, so the buffer must not be
    // touched or freed before this wait. Without a started read there is nothing to wait for.
    if (err == QE_OK)
        err = content->waitFile(file.get(), &result, nullptr, 0, &index, QE_WAIT_INFINITE);
    // The start or wait, the read itself and the byte count must all be right. Although the
    // rounded size was asked for, the count must equal the file's size, so a shortened read is
    // refused.
    if (err != QE_OK || result != QE_OK || count != size) {
        pool->deallocate(buffer);
        return false;
    }
    *outBuffer = buffer;
    *outSize = uint32_t(size);
    return true;
}

bool DLCSystem::readPackInfo(const FoundPack& package, char* assetGroup)
{
    // Cleared before any early return, so a refused pack never shows an old group name.
    assetGroup[0] = '\0';
    QeContentManager* content = storage != nullptr ? storage->getContentManager() : nullptr;
    if (content == nullptr || pool == nullptr)
        return false;
    char name[260] = {};
    bool found = false;
    {
        QeContentListingRef listing;
        if (content->openListing("*", QeContentId::make(package.name, package.number), &listing) != QE_OK)
            return false;
        bool isFolder = false;
        // The first matching file in the listing's order is used, and name keeps it once the loop
        // stops. Folders are skipped even when their name matches.
        while (!found && content->nextListing(listing.get(), name, sizeof(name), &isFolder) == QE_OK)
            found = !isFolder && qeWildcardMatch("info_*.xml", name);
    }
    if (!found)
        return false;
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!readPackFile(package, name, &buffer, &size))
        return false;
    const bool accepted = parsePackInfo(buffer, size, *pool, assetGroup);
    // The buffer is freed whether or not the description was accepted, so the parse must leave
    // everything it found in assetGroup.
    pool->deallocate(buffer);
    return accepted;
}

void DLCSystem::discoverPackages()
{
    QeContentManager* content = storage != nullptr ? storage->getContentManager() : nullptr;
    const char* base = content != nullptr ? content->getFolder(QeContentId::base()) : nullptr;
    if (base == nullptr)
        return;
    char folder[1024];
    char name[260];
    QeContentListingRef listing;
    if (content->openListing("dlc/*", QeContentId::base(), &listing) != QE_OK)
        return;
    bool isFolder = false;
    while (content->nextListing(listing.get(), name, sizeof(name), &isFolder) == QE_OK) {
        // Each pack is a folder; loose files and names that start with a dot, such as "." and
        // "..", are passed over.
        if (!isFolder || name[0] == '.')
            continue;
        // The name must fit FoundPack::name with its terminator. A shortened name would no longer
        // match its catalogue entry, so the pack is left out.
        if (strlen(name) >= sizeof(FoundPack::name)) {
            qeTrace("DLCSystem: pack %s ignored: name too long\n", name);
            contentError = true;
            continue;
        }
        snprintf(folder, sizeof(folder), "%s/dlc/%s", base, name);
        const QEerrno added = content->addPack(folder, 1, name, 0);
        // Every scan walks the folder again, so packs added by an earlier one report QE_EEXIST,
        // which is expected.
        if (added != QE_OK && added != QE_EEXIST)
            qeTrace("DLCSystem: pack %s cannot be added (%d)\n", name, int(added));
    }
}

// Calls back for each mounted content package with its content flags (0 for none).
template <typename Visit>
static void forEachContentPackage(QeApplicationStorage* storage, Visit visit)
{
    QeContentManager* content = storage != nullptr ? storage->getContentManager() : nullptr;
    if (content == nullptr)
        return;
    const uint32_t count = content->packCount();
    for (uint32_t i = 0; i < count; ++i) {
        QeContentId id;
        // The base content is not a pack, and packs whose value is 0 are left out too.
        if (content->getPackId(i, &id) != QE_OK || id == QeContentId::base() || content->getPackValue(id) == 0)
            continue;
        // The pack's name is also its catalogue name, which is where its flags come from. A pack
        // the catalogue does not know is visited with 0.
        visit(id, entryFlags(id.name));
    }
}

bool DLCSystem::mayStartScan()
{
    // A request that cannot start yet is not lost: rescanRequested stays set and is tested again
    // at the next update. The services are asked only when there is a request.
    if (rescanRequested == 0 || mountInProgress)
        return false;
    return services->onlineReady() && services->hasPrimaryLocalUser();
}

void DLCSystem::computeFlags()
{
    discoverPackages();
    // Saved before the new value is built, so that the tests below can tell bits that are new
    // since the last scan from bits that were already known.
    previousFlags = currentFlags;
    uint32_t flags = baseFlags;
    GameValueCollection entries = catalogue();
    const int count = entries.getCount();
    for (int i = 0; i < count; ++i)
        flags |= recordFlags(entries.getRecord(i));
    forEachContentPackage(storage, [&flags](const QeContentId&, uint32_t packFlags) { flags |= packFlags; });
    currentFlags = flags;

    bool announced = false;
    if ((currentFlags != previousFlags || currentFlags != appliedFlags) && services->mayAnnounceContent()) {
        // Looks for applied bits that are gone: with 7 applied and 3 current, 7 & ~3 is 4, so
        // something was lost. Loss is tested before gain, so when both happen only the status
        // message is sent.
        if ((appliedFlags & ~currentFlags) != 0) {
            // Content went away: the game must hear of it at once.
            if (MessageSystem* bus = MessageSystem::getInstance()) {
                GameMessageHeader message = {};
                bus->send(&message, kStatusChangedMessage, sizeof(message));
            }
            announced = true;
        } else if ((currentFlags & ~previousFlags) != 0) {
            services->openContentPopup();
            announced = true;
        }
    }
    if (announced) {
        scanState = SCAN_IDLE; // a pending mount waits for the next scan
    } else if (mountRequested != 0) {
        // The request is used up only when the scan goes on to collect packs, so each request
        // leads to one round of loading.
        mountRequested = 0;
        scanState = SCAN_COLLECT;
    } else {
        scanState = SCAN_IDLE;
    }
}

bool DLCSystem::addLanguageFile(const FoundPack& package)
{
    char path[64];
    // With the code "eng" this is language_eng.lng.
    snprintf(path, sizeof(path), "language_%s.lng", services->languageCode());
    {
        QeContentFileRef probe;
        const QeContentId id = QeContentId::make(package.name, package.number);
        // Only a missing file counts as no texts. Any other error falls through to readPackFile,
        // which then decides. The content manager exists here because collectPacks calls this only
        // after readPackInfo has succeeded through it.
        if (storage->getContentManager()->openFile(path, id, &probe) == QE_ENOENT)
            return true; // no texts for this language: the pack is still good
    }
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!readPackFile(package, path, &buffer, &size))
        return false;
    const QEerrno err = services->addLanguageTable(buffer, size);
    pool->deallocate(buffer);
    if (err != QE_OK)
        qeTrace("DLCSystem: language file of pack %s refused (%d)\n", package.name, int(err));
    return err == QE_OK;
}

void DLCSystem::collectPacks()
{
    // Earlier loads are ended while the table still holds their lists; once the slots are
    // overwritten those lists could no longer be released.
    for (uint32_t i = 0; i < packCount; ++i)
        endPackLoad(packs[i]);
    packCount = 0;
    // Texts of the previous scan are dropped before any are added, so repeated scans do not pile
    // up the same tables.
    services->dropLanguageTables();
    forEachContentPackage(storage, [this](const QeContentId& id, uint32_t flags) {
        if (flags == 0)
            return;
        if (packCount == kMaxPacks) {
            qeTrace("DLCSystem: pack %s ignored: the table is full\n", id.name);
            contentError = true;
            return;
        }
        FoundPack& pack = packs[packCount];
        // The slot is filled before packCount includes it. If the pack is refused below, the slot
        // is cleared and the next pack uses it again, so the table has no gaps.
        memset(&pack, 0, sizeof(pack));
        qeStringCopy(pack.name, id.name, sizeof(pack.name));
        pack.number = id.number;
        pack.flags = flags;
        // The description is checked first, so a pack refused for it adds no texts.
        if (!readPackInfo(pack, pack.assetGroup) || !addLanguageFile(pack)) {
            qeTrace("DLCSystem: pack %s has no accepted description or language file\n", id.name);
            memset(&pack, 0, sizeof(pack));
            pack.number = -1;
            contentError = true;
            return;
        }
        ++packCount;
    });
    scanState = SCAN_MOUNT;
}

// Frees the pack's pending load and leaves its package unmounted.
void DLCSystem::endPackLoad(FoundPack& pack)
{
    if (pack.bundleList != nullptr) {
        // The list is released before the package it loads from is unmounted. Clearing the pointer
        // and the mounting mark makes a second call harmless, as when shutdown is followed by the
        // destructor.
        services->releaseAssetGroupList(pack.bundleList);
        pack.bundleList = nullptr;
    }
    if (pack.mounting) {
        if (storage != nullptr && storage->unmountPackage() != QE_OK)
            qeTrace("DLCSystem: unmounting pack %s failed\n", pack.name);
        pack.mounting = false;
        // Lets mountPacks mount the next package and mayStartScan accept a new scan.
        mountInProgress = false;
    }
}

void DLCSystem::failPack(FoundPack& pack)
{
    endPackLoad(pack);
    // The mark keeps mountPacks and prepareTrackContent from trying this pack again until a new
    // collection rebuilds the table.
    pack.failed = true;
    contentError = true;
}

void DLCSystem::mountPacks()
{
    // Each call makes one pass over the table. With packs A and B, the first pass mounts A and
    // starts its load while B waits. In the pass that finds A loaded, A is unmounted and B is
    // mounted and started. Once B is loaded too, the next pass finds nothing pending and ends the
    // scan.
    bool pending = false;
    for (uint32_t i = 0; i < packCount; ++i) {
        FoundPack& pack = packs[i];
        // A pack without an asset group has nothing to load, so it is not mounted here and does
        // not hold up the scan.
        if (pack.failed || pack.assetGroup[0] == '\0' || pack.loaded)
            continue;
        pending = true;
        if (!pack.mounting) {
            // pending is already set for this pack, so the scan stays in this state until its turn
            // comes.
            if (mountInProgress)
                continue; // one package mounted at a time
            if (storage == nullptr || storage->mountPackage(pack.name, pack.number) != QE_OK) {
                qeTrace("DLCSystem: cannot mount pack %s\n", pack.name);
                failPack(pack);
                continue;
            }
            pack.mounting = true;
            mountInProgress = true;
        }
        // The load is started in the same pass as the mount, and its status is first asked in the
        // next one.
        if (pack.bundleList == nullptr) {
            if (services->loadAssetGroup(pack.assetGroup, &pack.bundleList) != QE_OK) {
                qeTrace("DLCSystem: asset group %s of pack %s cannot be loaded\n", pack.assetGroup, pack.name);
                failPack(pack);
            }
            continue;
        }
        const QEerrno status = services->assetGroupStatus(pack.bundleList);
        if (status == QE_EINPROGRESS)
            continue;
        if (status != QE_OK) {
            qeTrace("DLCSystem: asset group %s of pack %s failed (%d)\n", pack.assetGroup, pack.name, int(status));
            failPack(pack);
            continue;
        }
        pack.loaded = true; // the loaded assets stay once the package is unmounted
        endPackLoad(pack);
    }
    if (!pending) {
        lastAppliedFlags = appliedFlags;
        // This is the moment the new content becomes available to the queries, after every pack
        // has either loaded or failed.
        appliedFlags = currentFlags;
        scanState = SCAN_IDLE;
    }
}

void DLCSystem::stepScan()
{
    switch (scanState) {
    case SCAN_IDLE:
        if (mayStartScan()) {
            // Cleared at the start and not at the end, so a trigger that arrives during the scan
            // is kept and starts another one afterwards.
            rescanRequested = 0;
            scanState = SCAN_BEGIN;
        }
        break;
    case SCAN_BEGIN:
        // Errors of the last scan are forgotten here, before any step of the new one can report
        // its own.
        contentError = false;
        scanState = SCAN_QUERY_DEVICE;
        break;
    case SCAN_QUERY_DEVICE: {
        int32_t status = 0;
        if (services->queryContentDevice(&status) != QE_OK)
            break; // asked again next frame
        // Statuses 0 and 2 let the scan go on. Any other ends it without touching the flags, and a
        // new request is needed to try again.
        if (status != 0 && status != 2) {
            qeTrace("DLCSystem: content device status %d\n", int(status));
            contentError = true;
            scanState = SCAN_IDLE;
        } else {
            scanState = SCAN_COMPUTE_FLAGS;
        }
        break;
    }
    case SCAN_COMPUTE_FLAGS:
        computeFlags();
        break;
    case SCAN_COLLECT:
        collectPacks();
        break;
    case SCAN_MOUNT:
        mountPacks();
        break;
    }
}

void DLCSystem::drawDebug(DebugLine line, void* context) const
{
    const float x = 0.125f;
    float y = 0.9f;
    line(context, "Active DLC Features:", x, y, kHeadingColour);
    const uint32_t available = countAvailableCatalogueEntries();
    for (uint32_t n = 0; n < available; ++n) {
        // Each position is turned back into a catalogue index by a fresh walk, so the cost grows
        // quickly with the number of entries; this runs only while the display is on.
        const GameValue* name = catalogue().getRecord(int(getAvailableCatalogueEntry(n))).findValue("name");
        y += 0.03f;
        line(context, name != nullptr && name->asText() != nullptr ? name->asText() : "", x, y, kItemColour);
    }
    struct Section {
        const char* heading;
        const char* prefix;
        const char* type;
        const char* field;
    };
    static const Section sections[] = {{"Trios:", "trios", "TrioDefinition", "dlc"},
                                       {"Tracks:", "tracks", "Track", "dlc_entry"}};
    for (const Section& section : sections) {
        // Headings are set off by twice the step between items. With two available entries at 0.93
        // and 0.96, the next heading is at 1.02.
        y += 0.06f;
        line(context, section.heading, x, y, kHeadingColour);
        GameValueCollection records(section.prefix, section.type);
        const int count = records.getCount();
        for (int i = 0; i < count; ++i) {
            const char* entry = packField(section.prefix, section.type, i, section.field);
            // The catalogue is searched as well because hasContentForEntry says yes to a name it
            // does not know. Without that test, a trio or track with a mistyped entry would be
            // listed as active.
            if (entry[0] == '\0' || catalogue().findRecordIndex(entry) < 0 || !hasContentForEntry(entry))
                continue;
            const char* metadata = records.getRecord(i).getMetadataName();
            y += 0.03f;
            line(context, metadata != nullptr ? metadata : "", x, y, kItemColour);
        }
    }
}

} // namespace game
