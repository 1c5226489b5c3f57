/*
 * Turns the data blocks of animation and network assets into objects the animation runtime can
 * use. Loading a network reads its envelope, walks the bundle to register, share or copy its
 * objects, maps animation string ids to asset ids, and then has the runtime resolve each animation
 * set. Resolving hands the runtime this asset as context for qeMorphemeFindAnimation, so the map
 * must be filled before it. A network joins the module's list only after its load has succeeded;
 * failure and destruction both give its objects back through releaseObjects.
 */
#include "engine/systems/morpheme/QeAnimMorphemeAssets.h"

#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeStream.h"
#include "engine/systems/morpheme/QeAnimMorphemeModule.h"
#include "engine/systems/morpheme/QeMorphemeNetworkBlock.h"
#include "platform/anim_network/AnNetwork.h"

#include <cinttypes>
#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeAnimMorphemeAnimationAsset::typeInfo("MorphemeAnim", "QeAnimMorphemeAnimationAsset",
                                                              &QeDSTAsset::typeInfo);
const QeObjectTypeInfo QeAnimMorphemeNetworkAsset::typeInfo("MorphemeNetwork", "QeAnimMorphemeNetworkAsset",
                                                            &QeDSTAsset::typeInfo);

// Types from this one up bypass the registry: each network keeps its own copy, so they are not
// shared between networks.
static constexpr uint32_t kFirstGlueType = 13;
static constexpr uint32_t kSkippedTypeA = 7;
static constexpr uint32_t kSkippedTypeB = 12;

QeAnimMorphemeNetworkAsset::QeAnimMorphemeNetworkAsset(QeIAllocPool& pool)
    : animations(pool, 8, 0xFFFF, 4.0f), objectIds(pool), ownedObjects(pool)
{
}

QeAnimMorphemeNetworkAsset::~QeAnimMorphemeNetworkAsset() {}

// Returns the error so that a caller can trace and fail in one statement. For a malformed entry
// the id is the entry's index, as no id could be read.
static QEerrno refuse(const char* what, uint32_t type, uint32_t id)
{
    qeTrace("morpheme: network bundle refused: %s (type %u, id 0x%08x)\n", what, type, id);
    return qeSetErrno(QE_EINVAL);
}

// The caller owns the copy until it hands it on. An empty entry still asks for one byte, so a null
// result is not confused with an entry of size 0.
static void* copyOut(const an::AnBundleEntry& entry)
{
    void* copy = an::anAlloc(entry.size != 0 ? entry.size : 1, entry.alignment);
    if (copy != nullptr)
        memcpy(copy, entry.bytes, entry.size);
    return copy;
}

QEerrno QeAnimMorphemeNetworkAsset::initialise(const void* data, uint32_t size, QeAnimMorphemeModule& module)
{
    QeMorphemeNetworkBlock block;
    QEerrno err = qeMorphemeReadNetworkBlock(data, size, &block);
    if (err != QE_OK)
        return err;
    name.init(block.networkName); // a longer name is cut to 127 characters
    err = walkBundle(block.bundle, block.bundleSize, module);
    if (err != QE_OK) {
        // The walk may fail halfway, and the factory deletes a refused asset without releasing its
        // objects, so they must be given back here.
        releaseObjects(module);
        return err;
    }
    // Name j belongs to asset id j, so text advances in step with j, even past a name the string
    // table does not know. Without a string table the map stays empty.
    if (stringTable != nullptr) {
        const char* text = block.names;
        for (uint32_t j = 0; j < block.nameCount; ++j, text = qeMorphemeBlockNextName(text)) {
            const int32_t id = an::anStringTableFind(stringTable, text);
            if (id >= 0)
                animations.insert(uint32_t(id), qeMorphemeBlockAssetId(block, j)); // a repeated name keeps the first
        }
    }
    // Missing animations are only traced; the network still loads.
    if (definition != nullptr) {
        for (uint32_t set = 0; set < an::anNetworkAnimationSetCount(definition); ++set) {
            if (an::anNetworkResolveAnimations(definition, set, this) != an::kOk)
                qeTrace("morpheme: network \"%s\" misses animations of set %u\n", name.c_str(), set);
        }
    }
    module.addNetworkAsset(this);
    return QE_OK;
}

// Sorts entries by type: 13 and up are copied for this asset, 7 and 12 are skipped, and the rest,
// such as 10, are registered or shared. An error returns at once and leaves the earlier entries
// recorded for initialise to release.
QEerrno QeAnimMorphemeNetworkAsset::walkBundle(const uint8_t* bundle, uint32_t size, QeAnimMorphemeModule& module)
{
    uint32_t count = 0;
    if (an::anBundleOpen(bundle, size, &count) != an::kOk)
        return refuse("malformed bundle", 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        an::AnBundleEntry entry;
        if (an::anBundleEntry(bundle, size, i, &entry) != an::kOk)
            return refuse("malformed entry", 0, i);
        if (entry.type >= kFirstGlueType) {
            void* copy = copyOut(entry);
            if (copy == nullptr)
                return qeSetErrno(QE_ENOMEM);
            // Once the copy is in ownedObjects, releaseObjects frees it, so the string table
            // refusal below must not free it as well.
            if (ownedObjects.pushBack(copy) != QE_OK) {
                an::anFree(copy);
                return qeSetErrno(QE_ENOMEM);
            }
            if (entry.type == an::kTypeStringTable) {
                const an::AnStringTable* table = nullptr;
                if (an::anStringTableLocate(copy, entry.size, &table) != an::kOk)
                    return refuse("malformed string table", entry.type, entry.id);
                stringTable = table;
            }
            continue;
        }
        if (entry.type == kSkippedTypeA || entry.type == kSkippedTypeB)
            continue;
        const an::AnLocateFunctions* functions = an::anFindLocateFunctions(entry.type);
        if (functions == nullptr)
            return refuse("unknown object type", entry.type, entry.id);
        uint32_t registeredType = 0;
        // An id already registered is shared and its bytes in this bundle are ignored. The types
        // must agree because the object is later cast by entry.type.
        void* object = an::anRegistryFindId(entry.id, &registeredType);
        if (object != nullptr && registeredType != entry.type)
            return refuse("id registered with another type", entry.type, entry.id);
        if (object == nullptr) {
            void* copy = copyOut(entry);
            if (copy == nullptr)
                return qeSetErrno(QE_ENOMEM);
            if (an::anLocateObject(entry.type, copy, entry.size, &object) != an::kOk) {
                an::anFree(copy);
                return refuse("object not located", entry.type, entry.id);
            }
            if (an::anRegistryAdd(entry.type, entry.id, object) != an::kOk) {
                functions->unlocate(object);
                an::anFree(copy);
                return refuse("object not registered", entry.type, entry.id);
            }
            // The module keeps the copy under its id because the network that drops the last
            // reference need not be the one that loaded the object.
            if (module.keepObjectCopy(entry.id, copy) != QE_OK) {
                an::anRegistryRemove(entry.id);
                an::anFree(copy);
                return qeSetErrno(QE_ENOMEM);
            }
        }
        // Taken for new and shared objects alike, so one entry in objectIds stands for one
        // reference. An id listed twice in a bundle is counted and recorded twice, and released
        // twice.
        an::anRegistryAddRef(entry.id);
        if (objectIds.pushBack(entry.id) != QE_OK) {
            // Without its entry the reference could never be dropped again.
            if (an::anRegistryRelease(entry.id) == 0) {
                an::anRegistryRemove(entry.id);
                module.freeObjectCopy(entry.id);
            }
            return qeSetErrno(QE_ENOMEM);
        }
        if (entry.type == an::kTypeNetworkDef)
            definition = static_cast<an::AnNetworkDef*>(object);
    }
    return QE_OK;
}

void QeAnimMorphemeNetworkAsset::releaseObjects(QeAnimMorphemeModule& module)
{
    // With two networks sharing an object, the first release leaves a count of 1 and the object
    // stays; the second reaches 0, unregisters it and frees its copy.
    for (uint32_t id : objectIds) {
        if (an::anRegistryRelease(id) == 0) {
            an::anRegistryRemove(id);
            module.freeObjectCopy(id);
        }
    }
    objectIds.clear();
    for (void* object : ownedObjects)
        an::anFree(object);
    ownedObjects.clear();
    animations.clear();
    // Both pointed into memory given up above. With the lists cleared too, a second call finds
    // nothing to release.
    definition = nullptr;
    stringTable = nullptr;
}

// Goes from string id to asset id through the network's map, then to the loaded asset through the
// asset system.
const an::AnAnimation* qeMorphemeFindAnimation(uint32_t animationId, void* context)
{
    QeAnimMorphemeNetworkAsset* network = static_cast<QeAnimMorphemeNetworkAsset*>(context);
    QeAnimMorphemeModule* module = qeAnimMorphemeModule();
    const uint64_t* assetId = network != nullptr ? network->animations.findValue(animationId) : nullptr;
    if (assetId == nullptr || module == nullptr || module->getAssetSystem() == nullptr)
        return nullptr;
    QeAnimMorphemeAnimationAsset* asset =
        qeSafeCast<QeAnimMorphemeAnimationAsset>(module->getAssetSystem()->findAsset(*assetId));
    if (asset == nullptr)
        return nullptr;
    // The view is kept in the asset, so later requests, from other networks too, reuse it. After a
    // failure located stays false and the next request tries again.
    if (!asset->located) {
        if (an::anAnimationLocate(asset->data, asset->size, &asset->animation) != an::kOk) {
            qeTrace("morpheme: animation 0x%016" PRIx64 " refused\n", *assetId);
            return nullptr;
        }
        asset->located = true;
    }
    return asset->animation;
}

QeDSTAsset* QeAnimMorphemeAssetFactory::onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock&,
                                                           uint64_t assetId, const QeAssetPlacement&)
{
    // An animation's bytes are neither copied nor checked here, so the data block must outlive the
    // asset. Any other type id is handled as a network.
    if (typeId == QE_ASSET_TYPE_MRAN) {
        QeAnimMorphemeAnimationAsset* asset = qeNewFromPool<QeAnimMorphemeAnimationAsset>(owner, data.data, data.size);
        if (asset == nullptr)
            qeSetErrno(QE_ENOMEM);
        return asset;
    }
    if (module == nullptr)
        return nullptr;
    QeAnimMorphemeNetworkAsset* asset = qeNewFromPool<QeAnimMorphemeNetworkAsset>(owner, *owner);
    if (asset == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    QEerrno err = asset->initialise(data.data, data.size, *module);
    if (err != QE_OK) {
        qeTrace("morpheme: network asset 0x%016" PRIx64 " refused (%d)\n", assetId, int(err));
        qeDeleteFromPool(owner, asset);
        // Set again last, so that the load's own error is the one left recorded after the trace
        // and the deletion.
        qeSetErrno(err);
        return nullptr;
    }
    return asset;
}

void QeAnimMorphemeAssetFactory::onAssetBufferDestroy(QeDSTAsset* asset, uint64_t)
{
    if (QeAnimMorphemeAnimationAsset* animation = qeSafeCast<QeAnimMorphemeAnimationAsset>(asset)) {
        // An animation that was never requested has no view to release.
        if (animation->located)
            an::anAnimationRelease(animation->animation);
        qeDeleteFromPool(owner, animation);
    } else if (QeAnimMorphemeNetworkAsset* network = qeSafeCast<QeAnimMorphemeNetworkAsset>(asset)) {
        if (module != nullptr) {
            module->removeNetworkAsset(network);
            network->releaseObjects(*module);
        }
        qeDeleteFromPool(owner, network);
    }
}

} // namespace qevo
