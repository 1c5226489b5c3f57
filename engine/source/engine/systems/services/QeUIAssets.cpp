// The UI asset factories.
#include "engine/systems/services/QeUIAssets.h"

#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/text/QeUIFont.h"
#include "architecture/high_level/ui/text/QeUITextStyle.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/services/QeUIHost.h"

#include <cinttypes>

namespace qevo {

const QeObjectTypeInfo QeUIAsset::typeInfo("UIAsset", "QeUIAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeUILayoutDSTAsset::typeInfo("UILayoutAsset", "QeUILayoutAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeUIFontDatabaseAsset::typeInfo("UIFontDatabase", "QeUIFontDatabaseAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeUIFontMetadataAsset::typeInfo("UIFontMetadata", "QeUIFontMetadataAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeUITextStyleAsset::typeInfo("UITextStyle", "QeUITextStyleAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeUIXAnimDatabaseAsset::typeInfo("UIXAnimDatabase", "QeUIXAnimDatabaseAsset",
                                                        &QeDSTAsset::typeInfo);

namespace {

// The asset's data as the readers take it; an asset without data reads as an empty buffer.
const uint8_t* bytesOf(const QeDataBlock& data)
{
    return static_cast<const uint8_t*>(data.data);
}

} // namespace

QeUISystem* QeUIAssetFactory::system() const
{
    return host->getSystem();
}

QeUIFontManager* QeUIAssetFactory::fonts() const
{
    QeUISystem* ui = system();
    return ui != nullptr ? ui->getFontManager() : nullptr;
}

static void onPackageBuilt(void* context, uint32_t, QEerrno result)
{
    QeUIAsset* asset = static_cast<QeUIAsset*>(context);
    asset->result = result;
    asset->loading.store(false);
}

QeDSTAsset* QeUIPackageAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                         const QeAssetPlacement&)
{
    QeUISystem* ui = system();
    if (ui == nullptr || !ui->isInitialised()) {
        qeSetErrno(QE_EDOOFUS);
        return nullptr;
    }
    QeUIAsset* asset = qeNewFromPool<QeUIAsset>(owner, *ui->getOwner(), *ui->getControlFactories());
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const QEerrno err = asset->document.open(data.data, data.size);
    if (err != QE_OK) {
        qeTraceChannel("UI", "UI package 0x%016" PRIx64 " not loaded (%d)\n", assetId, int(err));
        return asset;
    }
    // The UI system builds on its update thread, beside this one: the build starts there.
    asset->loading.store(true);
    waitingLock.lock();
    (lastWaiting != nullptr ? lastWaiting->nextWaiting : firstWaiting) = asset;
    lastWaiting = asset;
    waitingLock.unlock();
    return asset;
}

void QeUIPackageAssetFactory::handOver()
{
    waitingLock.lock();
    QeUIAsset* asset = firstWaiting;
    firstWaiting = lastWaiting = nullptr;
    waitingLock.unlock();
    QeUISystem* ui = system();
    while (asset != nullptr) {
        QeUIAsset* next = asset->nextWaiting;
        asset->nextWaiting = nullptr;
        const QEerrno err = ui != nullptr ? ui->onUIAssetLoad(asset->document, &asset->package, &onPackageBuilt, asset)
                                          : qeSetErrno(QE_EDOOFUS);
        if (err == QE_ENOMEM || err == QE_EDOOFUS)
            onPackageBuilt(asset, asset->package, err); // a build never queued calls nothing back
        if (err != QE_OK && err != QE_EAGAIN)
            qeTraceChannel("UI", "UI package %u not built (%d)\n", unsigned(asset->package), int(err));
        asset = next;
    }
}

bool QeUIPackageAssetFactory::forgetWaiting(QeUIAsset* asset)
{
    waitingLock.lock();
    bool found = false;
    QeUIAsset* previous = nullptr;
    for (QeUIAsset* at = firstWaiting; at != nullptr && !found; previous = at, at = at->nextWaiting) {
        if (at != asset)
            continue;
        (previous != nullptr ? previous->nextWaiting : firstWaiting) = at->nextWaiting;
        if (lastWaiting == at)
            lastWaiting = previous;
        found = true;
    }
    waitingLock.unlock();
    return found;
}

void QeUIPackageAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUIAsset* package = static_cast<QeUIAsset*>(asset);
    QeUISystem* ui = system();
    if (!forgetWaiting(package) && package->package != 0 && ui != nullptr)
        ui->unloadPackage(package->package);
    qeDeleteFromPool(owner, package);
}

QeDSTAsset* QeUILayoutAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                        const QeAssetPlacement&)
{
    QeUILayoutDSTAsset* asset = qeNewFromPool<QeUILayoutDSTAsset>(owner);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QEerrno err = asset->layout.bind(data.data, data.size);
    if (err == QE_OK && system() == nullptr)
        err = qeSetErrno(QE_EDOOFUS);
    if (err != QE_OK) {
        qeTraceChannel("UI", "layout 0x%016" PRIx64 " not loaded (%d)\n", assetId, int(err));
        return asset;
    }
    // Read on the UI system's update thread, which also walks the layouts it holds.
    waitingLock.lock();
    asset->waiting = true;
    (lastWaiting != nullptr ? lastWaiting->nextWaiting : firstWaiting) = asset;
    lastWaiting = asset;
    waitingLock.unlock();
    return asset;
}

void QeUILayoutAssetFactory::handOver()
{
    waitingLock.lock();
    QeUILayoutDSTAsset* asset = firstWaiting;
    firstWaiting = lastWaiting = nullptr;
    for (QeUILayoutDSTAsset* at = asset; at != nullptr; at = at->nextWaiting)
        at->waiting = false;
    waitingLock.unlock();
    QeUISystem* ui = system();
    while (asset != nullptr) {
        QeUILayoutDSTAsset* next = asset->nextWaiting;
        asset->nextWaiting = nullptr;
        const QEerrno err = ui != nullptr ? ui->onLayoutAssetLoad(asset->layout) : qeSetErrno(QE_EDOOFUS);
        // Only a refused start (88, 22) leaves the layout off the UI system's lists: loading
        // (35) or finished either way, it is listed until it is released.
        asset->handedOver = err != QE_EDOOFUS && err != QE_EINVAL;
        if (err != QE_OK && err != QE_EAGAIN)
            qeTraceChannel("UI", "layout not loaded (%d)\n", int(err));
        asset = next;
    }
}

void QeUILayoutAssetFactory::forgetWaiting(QeUILayoutDSTAsset* asset)
{
    waitingLock.lock();
    QeUILayoutDSTAsset* previous = nullptr;
    for (QeUILayoutDSTAsset* at = firstWaiting; asset->waiting && at != nullptr; previous = at, at = at->nextWaiting) {
        if (at != asset)
            continue;
        (previous != nullptr ? previous->nextWaiting : firstWaiting) = at->nextWaiting;
        if (lastWaiting == at)
            lastWaiting = previous;
        asset->waiting = false;
        break;
    }
    waitingLock.unlock();
}

void QeUILayoutAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUILayoutDSTAsset* layout = static_cast<QeUILayoutDSTAsset*>(asset);
    forgetWaiting(layout);
    QeUISystem* ui = system();
    if (layout->handedOver && ui != nullptr)
        ui->unloadLayout(layout->layout); // keeps the render state as it was
    layout->handedOver = false;
}

void QeUILayoutAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUILayoutDSTAsset* layout = static_cast<QeUILayoutDSTAsset*>(asset);
    forgetWaiting(layout);
    qeDeleteFromPool(owner, layout);
}

QeDSTAsset* QeUIFontDatabaseAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                              uint64_t assetId, const QeAssetPlacement&)
{
    QeUIFontManager* manager = fonts();
    QeUIFontDatabaseAsset* asset = manager != nullptr ? qeNewFromPool<QeUIFontDatabaseAsset>(owner) : nullptr;
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const QEerrno err = manager->loadFontEffects(bytesOf(data), data.size, asset->fontName);
    if (err != QE_OK) {
        // The asset stays (its bundle loads) but files nothing, so its leaving unloads nothing.
        asset->fontName[0] = 0;
        qeTraceChannel("UI", "font database 0x%016" PRIx64 " not read (%d)\n", assetId, int(err));
    }
    return asset;
}

void QeUIFontDatabaseAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUIFontDatabaseAsset* database = static_cast<QeUIFontDatabaseAsset*>(asset);
    QeUIFontManager* manager = fonts();
    if (database->fontName[0] != 0 && manager != nullptr)
        manager->unloadFontEffects(database->fontName);
    database->fontName[0] = 0;
}

void QeUIFontDatabaseAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeUIFontDatabaseAsset*>(asset));
}

QeDSTAsset* QeUIFontMetadataAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                              uint64_t assetId, const QeAssetPlacement&)
{
    QeUIFontManager* manager = fonts();
    QeUIFontMetadataAsset* asset = manager != nullptr ? qeNewFromPool<QeUIFontMetadataAsset>(owner) : nullptr;
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const QEerrno err = manager->loadFontMetadata(bytesOf(data), data.size, asset->fontName);
    if (err != QE_OK) {
        asset->fontName[0] = 0;
        qeTraceChannel("UI", "font metadata 0x%016" PRIx64 " not read (%d)\n", assetId, int(err));
    }
    return asset;
}

void QeUIFontMetadataAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUIFontMetadataAsset* metadata = static_cast<QeUIFontMetadataAsset*>(asset);
    QeUIFontManager* manager = fonts();
    if (metadata->fontName[0] != 0 && manager != nullptr)
        manager->unloadFontMetadata(metadata->fontName);
    metadata->fontName[0] = 0;
}

void QeUIFontMetadataAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeUIFontMetadataAsset*>(asset));
}

QeDSTAsset* QeUITextStyleAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                           uint64_t assetId, const QeAssetPlacement&)
{
    QeUIFontManager* manager = fonts();
    QeUITextStyleAsset* asset = manager != nullptr ? qeNewFromPool<QeUITextStyleAsset>(owner) : nullptr;
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // Styles read before a malformed node stay: the document is kept as far as it goes.
    asset->readResult = qeUIReadTextStyleDocument(data.data, data.size, *manager, host->getLanguage());
    if (asset->readResult != QE_OK)
        qeTraceChannel("UI", "text styles 0x%016" PRIx64 " not fully read (%d)\n", assetId, int(asset->readResult));
    return asset;
}

void QeUITextStyleAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeUITextStyleAsset*>(asset));
}

QeDSTAsset* QeUIXAnimDatabaseAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                               uint64_t assetId, const QeAssetPlacement&)
{
    QeUIXAnimDatabaseAsset* asset = qeNewFromPool<QeUIXAnimDatabaseAsset>(owner);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    // The database keeps nothing of the block, so the asset needs no more than its id.
    QeUISystem* ui = system();
    const QEerrno err = ui != nullptr ? ui->onXAnimAssetload(data.data, data.size, &asset->animId) : qeSetErrno(QE_EDOOFUS);
    asset->registered = err == QE_OK;
    if (err != QE_OK)
        qeTraceChannel("UI", "XAnim database 0x%016" PRIx64 " not registered (%d)\n", assetId, int(err));
    return asset;
}

void QeUIXAnimDatabaseAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUIXAnimDatabaseAsset* database = static_cast<QeUIXAnimDatabaseAsset*>(asset);
    // One that was never registered must not take away another database of the same id.
    QeUISystem* ui = system();
    if (database->registered && ui != nullptr)
        ui->removeXAnimDatabase(database->animId);
    database->registered = false;
}

void QeUIXAnimDatabaseAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    qeDeleteFromPool(owner, static_cast<QeUIXAnimDatabaseAsset*>(asset));
}

} // namespace qevo
