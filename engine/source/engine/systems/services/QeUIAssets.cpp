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
#include <cstring>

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

template <class Asset, Asset* Asset::*Link>
bool QeUIAssetQueue<Asset, Link>::remove(Asset* asset)
{
    Asset* previous = nullptr;
    for (Asset* at = first; at != nullptr; previous = at, at = at->*Link) {
        if (at != asset)
            continue;
        (previous != nullptr ? previous->*Link : first) = at->*Link;
        if (last == at)
            last = previous;
        at->*Link = nullptr;
        return true;
    }
    return false;
}

namespace {

// The asset's own copy of the section's block, which may be freed before the UI system lets the
// asset go; false when the pool has no room.
bool copyBytes(QeIAllocPool* pool, const QeDataBlock& data, QeUIAssetBytes* out)
{
    if (data.data == nullptr || data.size == 0)
        return true;
    out->data = pool->allocate(data.size, 8);
    if (out->data == nullptr)
        return false;
    memcpy(out->data, data.data, data.size);
    out->size = data.size;
    return true;
}

void freeBytes(QeIAllocPool* pool, QeUIAssetBytes* bytes)
{
    if (bytes->data != nullptr)
        pool->deallocate(bytes->data);
    *bytes = QeUIAssetBytes{};
}

} // namespace

static void onPackageBuilt(void* context, uint32_t, QEerrno result)
{
    QeUIAsset* asset = static_cast<QeUIAsset*>(context);
    asset->result = result;
    asset->loading.store(false);
}

QeUIPackageAssetFactory::~QeUIPackageAssetFactory()
{
    // An arrival still belongs to its section, which frees it through this factory no more.
    for (QeUIAsset* asset = arrivals.takeAll(); asset != nullptr; asset = asset->nextArriving)
        asset->handOver = QeUIHandOver::kNone;
    for (QeUIAsset* asset = departures.takeAll(); asset != nullptr;) {
        QeUIAsset* next = asset->nextLeaving;
        free(asset);
        asset = next;
    }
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
    if (asset == nullptr || !copyBytes(owner, data, &asset->bytes)) {
        qeDeleteFromPool(owner, asset);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    const QEerrno err = asset->document.open(asset->bytes.data, asset->bytes.size);
    if (err != QE_OK) {
        qeTraceChannel("UI", "UI package 0x%016" PRIx64 " not loaded (%d)\n", assetId, int(err));
        return asset;
    }
    // The UI system builds on its update thread, beside this one: the build starts there.
    asset->loading.store(true);
    queueLock.lock();
    asset->handOver = QeUIHandOver::kArriving;
    arrivals.push(asset);
    queueLock.unlock();
    return asset;
}

void QeUIPackageAssetFactory::handOver()
{
    // Both lists at once: a package leaving goes before one arriving after it (the same stages).
    queueLock.lock();
    QeUIAsset* leaving = departures.takeAll();
    QeUIAsset* asset = arrivals.takeAll();
    for (QeUIAsset* at = asset; at != nullptr; at = at->nextArriving)
        at->handOver = QeUIHandOver::kHandedOver;
    queueLock.unlock();
    releaseAll(leaving);
    // Each stays until its departure is handed over too, so none is freed below.
    QeUISystem* ui = system();
    while (asset != nullptr) {
        QeUIAsset* next = asset->nextArriving;
        asset->nextArriving = nullptr;
        asset->builtBy = ui != nullptr ? ui->getSerial() : 0;
        const QEerrno err = ui != nullptr ? ui->onUIAssetLoad(asset->document, &asset->package, &onPackageBuilt, asset)
                                          : qeSetErrno(QE_EDOOFUS);
        if (err == QE_ENOMEM || err == QE_EDOOFUS)
            onPackageBuilt(asset, asset->package, err); // a build never queued calls nothing back
        if (err != QE_OK && err != QE_EAGAIN)
            qeTraceChannel("UI", "UI package %u not built (%d)\n", unsigned(asset->package), int(err));
        asset = next;
    }
}

void QeUIPackageAssetFactory::releaseDepartures()
{
    queueLock.lock();
    QeUIAsset* leaving = departures.takeAll();
    queueLock.unlock();
    releaseAll(leaving);
}

void QeUIPackageAssetFactory::releaseAll(QeUIAsset* asset)
{
    // A leaving package is this thread's alone: its section has let it go.
    while (asset != nullptr) {
        QeUIAsset* next = asset->nextLeaving;
        release(asset);
        free(asset);
        asset = next;
    }
}

void QeUIPackageAssetFactory::release(QeUIAsset* package)
{
    QeUISystem* ui = system();
    if (package->package != 0 && ui != nullptr && ui->getSerial() == package->builtBy)
        ui->unloadPackage(package->package);
    package->handOver = QeUIHandOver::kNone;
}

void QeUIPackageAssetFactory::free(QeUIAsset* package)
{
    freeBytes(owner, &package->bytes);
    qeDeleteFromPool(owner, package);
}

void QeUIPackageAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUIAsset* package = static_cast<QeUIAsset*>(asset);
    queueLock.lock();
    const QeUIHandOver was = package->handOver;
    if (was == QeUIHandOver::kArriving)
        arrivals.remove(package);
    if (was == QeUIHandOver::kHandedOver) {
        package->handOver = QeUIHandOver::kLeaving;
        departures.push(package);
    }
    queueLock.unlock();
    // Never handed over: the UI system never saw it.
    if (was != QeUIHandOver::kHandedOver)
        free(package);
}

QeUILayoutAssetFactory::~QeUILayoutAssetFactory()
{
    for (QeUILayoutDSTAsset* asset = arrivals.takeAll(); asset != nullptr; asset = asset->nextArriving)
        asset->handOver = QeUIHandOver::kNone;
    for (QeUILayoutDSTAsset* asset = departures.takeAll(); asset != nullptr;) {
        QeUILayoutDSTAsset* next = asset->nextLeaving;
        asset->handOver = QeUIHandOver::kNone;
        if (asset->bufferGone)
            free(asset);
        asset = next;
    }
}

QeDSTAsset* QeUILayoutAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                        const QeAssetPlacement&)
{
    QeUILayoutDSTAsset* asset = qeNewFromPool<QeUILayoutDSTAsset>(owner);
    if (asset == nullptr || !copyBytes(owner, data, &asset->bytes)) {
        qeDeleteFromPool(owner, asset);
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QEerrno err = asset->layout.bind(asset->bytes.data, asset->bytes.size);
    if (err == QE_OK && system() == nullptr)
        err = qeSetErrno(QE_EDOOFUS);
    if (err != QE_OK) {
        qeTraceChannel("UI", "layout 0x%016" PRIx64 " not loaded (%d)\n", assetId, int(err));
        return asset;
    }
    // Read on the UI system's update thread, which also walks the layouts it holds.
    queueLock.lock();
    asset->handOver = QeUIHandOver::kArriving;
    arrivals.push(asset);
    queueLock.unlock();
    return asset;
}

void QeUILayoutAssetFactory::handOver()
{
    // The departures under the same lock as the arrivals' taking: one leaving goes before one
    // arriving after it.
    queueLock.lock();
    releaseDepartures();
    QeUILayoutDSTAsset* asset = arrivals.takeAll();
    for (QeUILayoutDSTAsset* at = asset; at != nullptr; at = at->nextArriving)
        at->handOver = QeUIHandOver::kHandedOver;
    queueLock.unlock();
    // Each stays until its departure is handed over too, so none is freed below.
    QeUISystem* ui = system();
    while (asset != nullptr) {
        QeUILayoutDSTAsset* next = asset->nextArriving;
        asset->nextArriving = nullptr;
        const QEerrno err = ui != nullptr ? ui->onLayoutAssetLoad(asset->layout) : qeSetErrno(QE_EDOOFUS);
        // Only a refused start (88, 22) leaves the layout off the UI system's lists: loading
        // (35) or finished either way, it is listed until it is released.
        asset->handedOver = err != QE_EDOOFUS && err != QE_EINVAL;
        if (err != QE_OK && err != QE_EAGAIN)
            qeTraceChannel("UI", "layout not loaded (%d)\n", int(err));
        asset = next;
    }
}

void QeUILayoutAssetFactory::releaseDepartures()
{
    // Under the lock: the section may let a leaving layout's buffer go meanwhile.
    queueLock.lock();
    QeUISystem* ui = system();
    for (QeUILayoutDSTAsset* asset = departures.takeAll(); asset != nullptr;) {
        QeUILayoutDSTAsset* next = asset->nextLeaving;
        asset->nextLeaving = nullptr;
        if (asset->handedOver && ui != nullptr)
            ui->unloadLayout(asset->layout); // keeps the render state as it was
        asset->handedOver = false;
        asset->handOver = QeUIHandOver::kNone;
        if (asset->bufferGone)
            free(asset);
        asset = next;
    }
    queueLock.unlock();
}

void QeUILayoutAssetFactory::free(QeUILayoutDSTAsset* layout)
{
    freeBytes(owner, &layout->bytes);
    qeDeleteFromPool(owner, layout);
}

void QeUILayoutAssetFactory::onAssetDestroy(QeDSTAsset* asset, uint64_t)
{
    QeUILayoutDSTAsset* layout = static_cast<QeUILayoutDSTAsset*>(asset);
    queueLock.lock();
    if (layout->handOver == QeUIHandOver::kArriving) {
        arrivals.remove(layout);
        layout->handOver = QeUIHandOver::kNone;
    } else if (layout->handOver == QeUIHandOver::kHandedOver) {
        layout->handOver = QeUIHandOver::kLeaving;
        departures.push(layout);
    }
    queueLock.unlock();
}

void QeUILayoutAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId)
{
    QeUILayoutDSTAsset* layout = static_cast<QeUILayoutDSTAsset*>(asset);
    onAssetDestroy(asset, assetId); // a section that skipped it still has the layout released
    queueLock.lock();
    const bool leaving = layout->handOver == QeUIHandOver::kLeaving;
    layout->bufferGone = leaving;
    queueLock.unlock();
    if (!leaving)
        free(layout);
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
