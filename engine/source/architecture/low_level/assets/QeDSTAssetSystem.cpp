// Asset table, factory registry and names table. Lookups hold the read side of their lock only
// for the hash-map walk; the names table shares the asset table's lock.
#include "architecture/low_level/assets/QeDSTAssetSystem.h"

#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "architecture/low_level/storage/manager/QeStorageManager.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlWalk.h"

#include <cinttypes>

namespace qevo {

// Keeps three hash tables: factories by type id, live assets by asset id, and optional diagnostic
// names by asset id. setUp, or initialise alone, must run before anything is stored; until then
// additions fail and lookups report nothing found. The factory registry has its own lock, so
// registering a factory does not hold up asset lookups. Each accessor copies its result out under
// the lock and releases it on return, so the lock protects the table and not the asset or factory
// behind a returned pointer. The tables own the name strings but neither the assets nor the
// factories.
struct QeFactoryMap : QeHashMap<uint32_t, QeAssetFactory*> {
    explicit QeFactoryMap(QeIAllocPool& pool) : QeHashMap(pool, 8, QE_ASSET_TABLE_MAX, 4.0f, false) {}
};

// Node storage is reserved up front so that loading does not grow the tables.
struct QeAssetMap : QeHashMap<uint64_t, QeAssetEntry> {
    explicit QeAssetMap(QeIAllocPool& pool) : QeHashMap(pool, 8, QE_ASSET_TABLE_MAX, 4.0f, false) {}
    // Both callers treat a result other than QE_OK as lack of memory.
    QEerrno reserveNodes(uint32_t n) { return nodes.setCapacityCore(n, nodes.getMaximum(), QeList<Entry>::ops()); }
};

struct QeAssetNameMap : QeHashMap<uint64_t, QeString*> {
    explicit QeAssetNameMap(QeIAllocPool& pool) : QeHashMap(pool, 3000, QE_ASSET_TABLE_MAX, 4.0f, true) {}
    QEerrno reserveNodes(uint32_t n) { return nodes.setCapacityCore(n, nodes.getMaximum(), QeList<Entry>::ops()); }
};

QeAssetSystemDesc qeAssetSystemDescDefaults()
{
    return QeAssetSystemDesc{QE_ASSET_MAP_DEFAULT_CAPACITY, false, "system/asset_names.xml"};
}

// The zero padding keeps the width fixed: id 42 gives 0x000000000000002a, which is 18 characters
// plus the terminator, hence the 19 bytes.
void qeFormatAssetId(uint64_t assetId, char* out, uint32_t size)
{
    qeStringFormat(out, size, "0x%016" PRIx64, assetId);
}

QeDSTAssetSystem::QeDSTAssetSystem(QeIAllocPool& p) : pool(p), factories(nullptr), assets(nullptr), names(nullptr) {}

// Takes no lock, so no other thread may still be using the tables.
QeDSTAssetSystem::~QeDSTAssetSystem()
{
    if (names != nullptr) {
        // The names map holds bare pointers, so each string is deleted before the map that leads
        // to it; the asset and factory pointers below are left to their owners.
        for (auto* n = names->first(); n != names->end(); n = QeAssetNameMap::next(n))
            qeDeleteFromPool(&pool, n->value.value);
        qeDeleteFromPool(&pool, names);
    }
    qeDeleteFromPool(&pool, assets);
    qeDeleteFromPool(&pool, factories);
}

// Builds only what is still null, so a call that failed halfway can be repeated. Once the asset
// table exists, a later call keeps it and ignores the new capacity.
QEerrno QeDSTAssetSystem::initialise(uint32_t initialAssetMapCapacity)
{
    if (factories == nullptr && (factories = qeNewFromPool<QeFactoryMap>(&pool, pool)) == nullptr)
        return qeSetErrno(QE_ENOMEM);
    if (assets == nullptr) {
        QeAssetMap* map = qeNewFromPool<QeAssetMap>(&pool, pool);
        if (map == nullptr)
            return qeSetErrno(QE_ENOMEM);
        if (map->reserveNodes(initialAssetMapCapacity) != QE_OK) {
            qeDeleteFromPool(&pool, map);
            return qeSetErrno(QE_ENOMEM);
        }
        // Stored only after the reservation succeeded, so assets is either null or a table with
        // its nodes reserved.
        assets = map;
    }
    return QE_OK;
}

QEerrno QeDSTAssetSystem::setUp(const QeAssetSystemDesc& desc, QeStorageManager* storage)
{
    QEerrno err = initialise(desc.initialAssetMapCapacity);
    if (err != QE_OK || !desc.useDebugAssetNames || storage == nullptr)
        return err;
    QeStorageRequestRef exists = storage->requestExists(desc.assetNamesPath);
    // Names serve diagnostics only, so a missing file leaves the tables ready and set-up still
    // succeeds.
    if (exists.get() == nullptr || exists->wait(QE_WAIT_INFINITE) != QE_OK) {
        qeTrace("AssetManager: no %s, asset names stay off\n", desc.assetNamesPath);
        return QE_OK;
    }
    QeStorageBuffer buffer = {nullptr, 0};
    QeStorageRequestRef read = storage->requestRead(desc.assetNamesPath, &pool, &buffer, 0, 0, 2, 0, 16);
    QEerrno status = read.get() != nullptr ? read->wait(QE_WAIT_INFINITE) : QE_ENOMEM;
    if (status != QE_OK) {
        pool.deallocate(buffer.data);
        qeTrace("AssetManager: cannot read %s (%d), asset names stay off\n", desc.assetNamesPath, int(status));
        return QE_OK;
    }
    QeMemoryReadStream stream(buffer.data, static_cast<uint32_t>(read->getResult()));
    QeXmlReader reader(&stream, &pool, 768);
    // From here on errors do reach the caller: a names file that can be read but not loaded fails
    // setUp, although the factory and asset tables are already built.
    err = loadAssetNames(reader);
    pool.deallocate(buffer.data);
    if (err != QE_OK)
        qeTrace("AssetManager: %s failed with %d\n", desc.assetNamesPath, int(err));
    return err;
}

QEerrno QeDSTAssetSystem::registerFactory(QeAssetFactory* factory, uint32_t typeId)
{
    if (factory == nullptr)
        return qeSetErrno(QE_EINVAL);
    if (factories == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err;
    {
        QeWriteScope hold(factoryLock);
        // The check and the insert share one write hold, so two threads registering the same type
        // cannot both pass the check. The first factory stays in place.
        err = factories->contains(typeId) ? QE_EALREADY : factories->insert(typeId, factory);
    }
    if (err == QE_OK)
        return QE_OK;
    return qeSetErrno(err == QE_EALREADY ? QE_EALREADY : QE_ENOMEM);
}

QEerrno QeDSTAssetSystem::unregisterFactory(QeAssetFactory* factory)
{
    if (factory == nullptr)
        return qeSetErrno(QE_EFAULT);
    if (factories != nullptr) {
        QeWriteScope hold(factoryLock);
        for (auto* n = factories->first(); n != factories->end(); n = QeFactoryMap::next(n)) {
            if (n->value.value == factory) {
                // Returns straight after the erase, so the loop never steps on from a removed
                // node. A factory registered for two types needs two calls.
                factories->erase(n);
                return QE_OK;
            }
        }
    }
    return qeSetErrno(QE_ESRCH);
}

QEerrno QeDSTAssetSystem::unregisterFactoryType(uint32_t typeId)
{
    QEerrno err = QE_ENOENT;
    if (factories != nullptr) {
        QeWriteScope hold(factoryLock);
        err = factories->remove(typeId);
    }
    if (err == QE_OK)
        return QE_OK;
    qeSetErrno(QE_ESRCH);
    return QE_ENOENT;
}

// The factory must stay alive while callers use it, since the lock is gone once this returns.
QeAssetFactory* QeDSTAssetSystem::findFactory(uint32_t typeId)
{
    if (factories == nullptr)
        return nullptr;
    QeReadScope hold(factoryLock);
    QeAssetFactory* const* found = factories->findValue(typeId);
    return found != nullptr ? *found : nullptr;
}

// An entry whose asset pointer is null counts as absent here and in takeAsset, while hasAsset
// still returns true for it.
QeDSTAsset* QeDSTAssetSystem::findAsset(uint64_t assetId)
{
    QeDSTAsset* asset = nullptr;
    if (assets != nullptr) {
        QeReadScope hold(assetLock);
        const QeAssetEntry* entry = assets->findValue(assetId);
        if (entry != nullptr)
            asset = entry->asset;
    }
    if (asset == nullptr)
        qeSetErrno(QE_ENOENT);
    return asset;
}

bool QeDSTAssetSystem::hasAsset(uint64_t assetId)
{
    if (assets == nullptr)
        return false;
    QeReadScope hold(assetLock);
    return assets->contains(assetId);
}

QEerrno QeDSTAssetSystem::addAsset(uint64_t assetId, uint32_t typeId, QeDSTAsset* asset, void* data)
{
    QEerrno err = QE_ENOMEM;
    if (assets != nullptr) {
        QeWriteScope hold(assetLock);
        // On failure the table has taken nothing, so asset and data remain the caller's to dispose
        // of.
        err = assets->insert(assetId, QeAssetEntry{asset, typeId, data});
    }
    return err == QE_OK ? QE_OK : qeSetErrno(QE_EFAULT);
}

// Finding, copying and erasing happen under one write hold, so of two threads taking the same id
// only one gets the entry. An entry with a null asset is refused and stays in the table.
bool QeDSTAssetSystem::takeAsset(uint64_t assetId, QeAssetEntry* out)
{
    if (assets == nullptr)
        return false;
    QeWriteScope hold(assetLock);
    QeAssetMap::Node* node = assets->find(assetId);
    if (node == assets->end() || node->value.value.asset == nullptr)
        return false;
    *out = node->value.value;
    // Comes after the copy to out, because the node's contents must not be read once it is erased.
    assets->erase(node);
    return true;
}

uint32_t QeDSTAssetSystem::getAssetCount()
{
    if (assets == nullptr)
        return 0;
    QeReadScope hold(assetLock);
    return assets->size();
}

const char* QeDSTAssetSystem::assetName(uint64_t assetId)
{
    if (names == nullptr)
        return "unknown";
    QeReadScope hold(assetLock);
    QeAssetNameMap::Node* node = names->findLast(assetId); // a repeated id keeps its first name
    if (node == names->end())
        return "unknown";
    const QeString* text = node->value.value;
    return text != nullptr && !text->isEmpty() ? text->c_str() : "unknown";
}

// Builds the string before taking the lock, so lookups are not held up by its allocation. The
// names table owns the string after a successful insert; otherwise it is deleted here.
QEerrno QeDSTAssetSystem::insertName(uint64_t assetId, const char* text)
{
    QeString* name = qeNewFromPool<QeString>(&pool, pool);
    if (name == nullptr || name->assign(text) != QE_OK) {
        qeDeleteFromPool(&pool, name);
        return QE_ENOMEM;
    }
    QEerrno err;
    {
        QeWriteScope hold(assetLock);
        err = names->insert(assetId, name);
    }
    if (err != QE_OK)
        qeDeleteFromPool(&pool, name);
    return err;
}

QEerrno QeDSTAssetSystem::loadAssetNames(QeIXmlReader& reader)
{
    if (names != nullptr)
        return qeSetErrno(QE_EALREADY);
    QeAssetNameMap* map = qeNewFromPool<QeAssetNameMap>(&pool, pool);
    if (map == nullptr)
        return qeSetErrno(QE_ENOMEM);
    QEerrno err = map->reserveNodes(QE_ASSET_NAMES_CAPACITY) == QE_OK ? QE_OK : QE_ENOMEM;
    {
        // Publishes the map before filling it, because insertName writes through names. Lookups
        // may therefore see a partly filled table, and after a later failure a second call returns
        // QE_EALREADY.
        QeWriteScope hold(assetLock);
        names = map;
    }
    // Adds vfx_vb0 and vfx_ib0 up to vfx_vb4 and vfx_ib4, ten names, and the two shader names make
    // twelve. Their ids are hashes of the names themselves. They go in before the document is read
    // because the first name of an id wins.
    for (int i = 0; i <= 4; ++i) {
        char text[16];
        qeStringFormat(text, sizeof(text), "vfx_vb%d", i);
        insertName(qeMd5Hash64(text), text);
        qeStringFormat(text, sizeof(text), "vfx_ib%d", i);
        insertName(qeMd5Hash64(text), text);
    }
    insertName(qeMd5Hash64("vertex_shader"), "vertex_shader");
    insertName(qeMd5Hash64("pixel_shader"), "pixel_shader");
    // A failed reservation is reported only now, so the built-in names are attempted even when the
    // document will not be read.
    if (err != QE_OK)
        return qeSetErrno(err);

    err = reader.open();
    if (err != QE_OK)
        return qeSetErrno(err);
    QeXmlToken token{};
    err = reader.nextToken(&token);
    // Running out of tokens here means there is no root element, which counts as a malformed
    // document and not as a normal end.
    if (err != QE_OK) {
        reader.reset();
        return qeSetErrno(err == QE_ENOMSG ? QE_EILSEQ : err);
    }
    if (!qeXmlIsElement(token, "assetnames")) {
        qeTrace("AssetManager: asset names root is <%s>, not <assetnames>\n", token.text);
        reader.reset();
        return qeSetErrno(QE_EILSEQ);
    }
    for (;;) {
        err = reader.nextToken(&token);
        // Within the root, running out of tokens is the normal end of the list, so it becomes
        // success.
        if (err == QE_ENOMSG) {
            err = QE_OK;
            break;
        }
        if (err != QE_OK)
            break;
        if (token.type != QE_XML_ELEMENT_START) { // text, comments: nothing to read
            err = reader.leaveElement();
            if (err != QE_OK)
                break;
            continue;
        }
        if (!qeXmlIsElement(token, "asset")) {
            qeTrace("AssetManager: unexpected <%s> in asset names (line %u)\n", token.text, reader.lineNumber());
            err = QE_EILSEQ;
            break;
        }
        QeTextValueReader attribute;
        uint64_t id = 0;
        // The attribute search is restarted before each lookup, so guid and name may stand in
        // either order.
        reader.firstAttribute();
        err = reader.findAttribute("guid", &attribute);
        if (err != QE_OK)
            break;
        if (attribute.readUInt64(&id) != QE_OK) {
            qeTrace("AssetManager: bad guid \"%s\" in asset names (line %u)\n", attribute.value, reader.lineNumber());
            err = QE_EILSEQ;
            break;
        }
        reader.firstAttribute();
        err = reader.findAttribute("name", &attribute);
        if (err != QE_OK)
            break;
        err = insertName(id, attribute.value);
        // A repeated id is harmless and must not end the load.
        if (err == QE_EEXIST)
            err = QE_OK;
        if (err != QE_OK)
            break;
        // Closes this asset element so that the next token is its sibling and not something inside
        // it.
        err = reader.leaveElement();
        if (err != QE_OK)
            break;
    }
    // Leaves the root only after a clean read; on failure the reader stops where it is and the
    // error goes on to qeXmlFinishDocument.
    if (err == QE_OK)
        err = reader.leaveElement();
    return qeXmlFinishDocument(reader, err);
}

} // namespace qevo
