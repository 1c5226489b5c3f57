// Loading the keyframe assets. The walks over named assets go on past a bad element and keep the
// last code, so one trace names every broken reference; any code at all refuses the asset.
#include "engine/systems/animation/module/QeAnimAssets.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "base/core/values/QeValuePackage.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/animation/keyframes/QeKeyframeChannelGroup.h"
#include "engine/systems/animation/keyframes/QeKeyframeEventTrackSet.h"
#include "engine/systems/animation/keyframes/QeKeyframePackageValues.h"
#include "engine/systems/animation/keyframes/QeKeyframeSemantic.h"

#include <cinttypes>
#include <cstring>

namespace qevo {

// holdListed() and destroy() pass these descriptors to isA(), which is what makes the static_casts
// that follow them valid.
const QeObjectTypeInfo QeAnimPacketAsset::typeInfo("AnimPacketBase", "QeAnimPacketAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeAnimStringDataAsset::typeInfo("AnimStringDataBase", "QeAnimStringDataAsset",
                                                       &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeAnimClipAsset::typeInfo("AnimClipAsset", "QeAnimClipAsset", &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeAnimSetAsset::typeInfo("AnimSetAsset", "QeAnimSetAsset", &QeDSTAsset::typeInfo);

// Element i of a list of asset ids as a loaded asset of `type`, holding one reference; null with
// 14 (no asset id), 2 (not loaded) or 22 (another kind) in *err. The missing asset is not touched.
static QeDSTAsset* holdListed(const QeValuePackage& package, const QeValueListBlock& list, uint32_t i,
                              QeDSTAssetSystem* assets, const QeObjectTypeInfo& type, QEerrno* err)
{
    // Null unless the element is a value of the asset id type.
    const uint8_t* bytes = qeValuePackageValue(package, qeValueListElement(list, i), qeValueTypeAssetGuid());
    if (bytes == nullptr) {
        qeTraceChannel("ENGINE", "%s: element %u is no asset id\n", type.getShortName(), i);
        *err = qeSetErrno(QE_EFAULT);
        return nullptr;
    }
    uint64_t id;
    memcpy(&id, bytes, 8);
    // Without an asset system each id counts as not loaded. Nothing here starts a load, so the
    // listed assets have to be in the system before the asset that names them.
    QeDSTAsset* asset = assets != nullptr ? assets->findAsset(id) : nullptr;
    if (asset == nullptr || !asset->getTypeInfo()->isA(&type)) {
        qeTraceChannel("ENGINE", "%s: asset 0x%016" PRIx64 " is %s\n", type.getShortName(), id,
                       asset == nullptr ? "not loaded" : "of another kind");
        *err = qeSetErrno(asset == nullptr ? QE_ENOENT : QE_EINVAL);
        return nullptr;
    }
    // Keeps the listed asset alive for as long as its holder points into it; releaseAll() gives
    // the reference back.
    asset->addRef();
    return asset;
}

// Holds every listed asset of `type` in `held` (capacity and maximum the list's length) and calls
// place(index, asset) for each; returns the last code met.
template <class Asset, class Place>
static QEerrno holdAll(const QeValuePackage& package, const QeValueListBlock& list, QeDSTAssetSystem* assets,
                       QeArray<Asset*>& held, Place place)
{
    // Reserving the full list length up front leaves room for each push below.
    QEerrno last = held.setCapacity(list.count, list.count);
    if (last != QE_OK)
        return last;
    for (uint32_t i = 0; i < list.count; ++i) {
        QEerrno err = QE_OK;
        Asset* asset = static_cast<Asset*>(holdListed(package, list, i, assets, Asset::typeInfo, &err));
        // A skipped element leaves a gap in the numbering of `place` but not in `held`. With 3
        // elements and the second not loaded, `held` gets 2 assets, `place` is called with 0 and
        // 2, and the result is 2 (not loaded).
        if (asset == nullptr) {
            last = err;
            continue;
        }
        if (held.pushBack(asset) != QE_OK) {
            // The asset did not get into `held`, so releaseAll() would never see the reference
            // just taken.
            asset->release();
            last = QE_ENOMEM;
            continue;
        }
        place(i, asset);
    }
    return last;
}

// Clearing afterwards leaves no pointers to released assets, so a repeated call releases nothing
// twice.
template <class Asset>
static void releaseAll(QeArray<Asset*>& held)
{
    for (Asset* asset : held)
        asset->release();
    held.clear();
}

QEerrno QeAnimPacketAsset::load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem*)
{
    uint32_t interpolator = 0;
    QEerrno err = qeKeyframeReadU32(package, package.rootOffset, "interpolator", &interpolator);
    if (err != QE_OK)
        return err;
    // The number from the package is used directly as the group kind, so it is checked before
    // create() sees it. The test relies on QE_KEYFRAME_BEZIER_VECTOR being the highest kind.
    if (interpolator > QE_KEYFRAME_BEZIER_VECTOR) {
        qeTraceChannel("ENGINE", "AnimPacketBase: interpolator %u\n", interpolator);
        return qeSetErrno(QE_EINVAL);
    }
    // Stored in the member before reading, so that a group whose read fails is still found by
    // releaseContents().
    group = QeKeyframeChannelGroup::create(interpolator);
    if (group == nullptr)
        return QE_ENOMEM;
    return group->read(package, package.rootOffset, block.data, block.size);
}

void QeAnimPacketAsset::releaseContents()
{
    qeKeyframeChannelGroupDestroy(group);
    group = nullptr;
}

QEerrno QeAnimStringDataAsset::load(const QeValuePackage& package, const QeDataBlock& block, QeDSTAssetSystem*)
{
    uint32_t kind = 0;
    QEerrno err = qeKeyframeReadU32(package, package.rootOffset, "string_data", &kind);
    if (err != QE_OK)
        return err;
    // Kind 0 is the only one accepted; any other value is traced and refused with 22.
    if (kind != 0) {
        qeTraceChannel("ENGINE", "AnimStringDataBase: string_data %u\n", kind);
        return qeSetErrno(QE_EINVAL);
    }
    tracks = qeNewFromPool<QeKeyframeEventTrackSet>(qeKeyframePool());
    if (tracks == nullptr)
        return qeSetErrno(QE_ENOMEM);
    return tracks->read(package, package.rootOffset, block.data, block.size);
}

void QeAnimStringDataAsset::releaseContents()
{
    // `tracks` is still null when load() stopped before the allocation.
    if (tracks != nullptr)
        qeDeleteFromPool(qeKeyframePool(), tracks);
    tracks = nullptr;
}

// Groups, name and event tracks are each tried even if an earlier part failed, and `last` keeps
// the most recent failure. A missing packet together with an unreadable name therefore returns the
// name's code.
QEerrno QeAnimClipAsset::load(const QeValuePackage& package, const QeDataBlock&, QeDSTAssetSystem* assets)
{
    QEerrno last = QE_OK;
    QeValueListBlock list;
    QEerrno err = qeKeyframeReadList(package, package.rootOffset, "guids", &list);
    // The slots have to exist before holdAll() runs, because its callback fills them by list
    // index.
    if (err == QE_OK)
        err = channels.setGroupCount(list.count);
    if (err == QE_OK)
        err = holdAll(package, list, assets, packets,
                      [this](uint32_t i, QeAnimPacketAsset* packet) { channels.setGroup(i, packet->group); });
    if (err != QE_OK)
        last = err;

    const char* name = nullptr;
    err = qeKeyframeReadText(package, package.rootOffset, "name", &name);
    // The temporary acquires the name, assignIndex() takes a second reference, and the temporary
    // drops its own at the end of the statement, leaving exactly one with the clip.
    if (err == QE_OK)
        channels.name.assignIndex(QeKeyframeSemanticRef(name).getIndex());
    else
        last = err;

    // `list` is reused for the event track assets; the packets were already taken from it above.
    err = qeKeyframeReadList(package, package.rootOffset, "str_guids", &list);
    if (err == QE_OK)
        err = channels.setEventTrackSetCount(list.count);
    if (err == QE_OK)
        err = holdAll(package, list, assets, strings,
                      [this](uint32_t i, QeAnimStringDataAsset* data) { channels.setEventTrackSet(i, data->tracks); });
    if (err != QE_OK)
        last = err;
    return last;
}

void QeAnimClipAsset::releaseContents()
{
    channels.clear(); // it points into the held assets
    releaseAll(packets);
    releaseAll(strings);
}

QEerrno QeAnimSetAsset::load(const QeValuePackage& package, const QeDataBlock&, QeDSTAssetSystem* assets)
{
    // The root of a set package is the list of clips itself.
    QeValueListBlock list;
    // The list reader takes a value id, so the root offset is given the top bit to form one.
    QEerrno err = qeValuePackageList(package, 0x80000000u | package.rootOffset, &list);
    if (err == QE_OK)
        err = rows.setCapacity(list.count, list.count);
    // Each row starts as null so the callback can write by list index, and row i stays clip i of
    // the list even if an earlier clip was skipped.
    if (err == QE_OK)
        err = rows.resize(list.count, nullptr);
    if (err != QE_OK)
        return err;
    // The rows point at the channels inside the clip assets and are valid only while `clips` holds
    // those assets.
    return holdAll(package, list, assets, clips, [this](uint32_t i, QeAnimClipAsset* clip) { rows[i] = &clip->channels; });
}

void QeAnimSetAsset::releaseContents()
{
    // Dropped before the clips, since the rows point into them.
    rows.clear();
    releaseAll(clips);
}

// One factory makes one asset type. The system pointer is only stored, and may be null for types
// that list no other assets.
QeAnimAssetFactory::QeAnimAssetFactory(QeIAllocPool* pool, uint32_t type, QeDSTAssetSystem* system)
    : QeAssetFactory(pool), typeId(type), assets(system)
{
}

QeAnimAsset* QeAnimAssetFactory::create(const QeDataBlock& data, QEerrno* err)
{
    QeAnimAsset* asset = nullptr;
    switch (typeId) {
    // Packet and string data assets are built without arguments, while clips and sets are also
    // handed the pool.
    case QE_ASSET_TYPE_ANPA: asset = qeNewFromPool<QeAnimPacketAsset>(owner); break;
    case QE_ASSET_TYPE_ANST: asset = qeNewFromPool<QeAnimStringDataAsset>(owner); break;
    case QE_ASSET_TYPE_ANCL: asset = qeNewFromPool<QeAnimClipAsset>(owner, *owner); break;
    case QE_ASSET_TYPE_ASET: asset = qeNewFromPool<QeAnimSetAsset>(owner, *owner); break;
    default: break;
    }
    if (asset == nullptr) {
        *err = qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QeValuePackage package;
    *err = qeLoadPackage(data.data, data.size, &package);
    // The package is opened before the asset reads anything. Clips and sets need only the package;
    // the other two kinds also read from the raw block.
    if (*err == QE_OK)
        *err = asset->load(package, data, assets);
    if (*err != QE_OK) {
        // Recorded again because some load paths return a plain code, such as 12 when the group
        // cannot be created, and the walks may return an earlier code than the one recorded last.
        qeSetErrno(*err);
        qeDeleteFromPool(owner, asset);
        return nullptr;
    }
    return asset;
}

QeDSTAsset* QeAnimAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&, uint64_t assetId,
                                                    const QeAssetPlacement&)
{
    QEerrno err = QE_OK;
    QeAnimAsset* asset = create(data, &err);
    // Traced here because create() does not know the asset's id. A null result tells the asset
    // system of the refusal.
    if (asset == nullptr)
        qeTraceChannel("ENGINE", "animation asset 0x%016" PRIx64 " refused (%d)\n", assetId, int(err));
    return asset;
}

// Nothing to do: assets made by onAssetBufferCreate() are deleted in onAssetBufferDestroy().
void QeAnimAssetFactory::onAssetDestroy(QeDSTAsset*, uint64_t) {}

// The type is checked against this factory's own before deleting, because the asset must go back
// to the pool it came from and the cast to QeAnimAsset holds only for these kinds. A null asset is
// ignored.
void QeAnimAssetFactory::destroy(QeDSTAsset* asset)
{
    const QeObjectTypeInfo* expected = nullptr;
    switch (typeId) {
    case QE_ASSET_TYPE_ANPA: expected = &QeAnimPacketAsset::typeInfo; break;
    case QE_ASSET_TYPE_ANST: expected = &QeAnimStringDataAsset::typeInfo; break;
    case QE_ASSET_TYPE_ANCL: expected = &QeAnimClipAsset::typeInfo; break;
    case QE_ASSET_TYPE_ASET: expected = &QeAnimSetAsset::typeInfo; break;
    default: break;
    }
    if (asset == nullptr || expected == nullptr || !asset->getTypeInfo()->isA(expected))
        return; // not ours: leave it to whoever made it
    qeDeleteFromPool(owner, static_cast<QeAnimAsset*>(asset));
}

void QeAnimAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    destroy(asset);
}

} // namespace qevo
