// Layers, lookups, record entry and the "gvdb" property group of the game-value store.
#include "game_values/GameValueDatabase.h"

#include "architecture/low_level/assets/QeAssetFactoryRegistration.h"
#include "architecture/low_level/assets/QeDSTAssetSystem.h"
#include "base/core/QeTrace.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDataAsset.h"
#include "game_values/GameValuePayload.h"
#include "game_values/GameValueRecords.h"

#include <cstring>

namespace game {

using qevo::QEerrno;
using qevo::QeIAllocPool;

// A layer's handles live in its map's nodes, which never move (rehashing relinks them), so a
// handle's address holds for the life of the map.
struct GameValueLayerMap : qevo::QeHashMap<uint32_t, GameValue> {
    // Each layer may hold up to kMaxEntries names. readRecords treats QE_ENOSPC from an insert as
    // a full layer: it drops that record and carries on with the rest.
    GameValueLayerMap(QeIAllocPool& pool, uint32_t buckets) : QeHashMap(pool, buckets, GameValueDatabase::kMaxEntries, 4.0f, true) {}
    // Node storage taken up front, so a large load does not grow it piece by piece.
    QEerrno reserveNodes(uint32_t n) { return nodes.setCapacityCore(n, nodes.getMaximum(), qevo::QeList<Entry>::ops()); }
};

// One map serves all layers, so its limit is far above that of a single layer: 16 full layers of
// distinct names make 16 * 65535 = 1,048,560 entries, just under 0x100000 (1,048,576).
struct GameValuePropertyMap : qevo::QeHashMap<uint32_t, uint32_t> {
    explicit GameValuePropertyMap(QeIAllocPool& pool) : QeHashMap(pool, GameValueDatabase::kBaseBuckets, 0x100000, 4.0f, false) {}
    QEerrno reserveNodes(uint32_t n) { return nodes.setCapacityCore(n, nodes.getMaximum(), qevo::QeList<Entry>::ops()); }
};

// Both statics are touched only through the __atomic builtins, because any thread may ask for the
// instance or the generation.
static GameValueDatabase* theInstance = nullptr;
static uint32_t theGeneration = 0;

// Must stay in step with the "gvdb." prefix in propertyPathHash. If the two differ, the registry
// asks for paths whose hashes are not in the property map.
static const char kPropertyGroup[] = "gvdb";

// djb2 of "gvdb.%08x": the path the property registry asks its provider for. Run once per
// record, so the eight digits are hashed here rather than formatted first.
static uint32_t propertyPathHash(uint32_t nameHash)
{
    // Hashed once, on the first call. djb2 runs left to right, so hashing can resume from the
    // prefix's result as if the whole path had been given.
    static const uint32_t prefix = gameValueHashName("gvdb.");
    static const char digits[] = "0123456789abcdef";
    uint32_t hash = prefix;
    // Takes the highest digit first, as "%08x" prints it, leading zeros included. For 0x0A2B3C4D
    // the shifts 28, 24 and on down to 0 add '0', 'a', '2', 'b', '3', 'c', '4', 'd'.
    for (int shift = 28; shift >= 0; shift -= 4)
        hash = hash * 33u + static_cast<uint32_t>(digits[(nameHash >> shift) & 0xF]);
    return hash;
}

// Bytes a property of the payload type carries: numbers and the colour 4, bytes 1, texts a
// bounded text buffer.
static uint32_t propertySize(int type)
{
    switch (type) {
    case GAME_VALUE_FLOAT:
    case GAME_VALUE_INT:
    case GAME_VALUE_COLOUR:
        return 4;
    case GAME_VALUE_BOOL:
    case GAME_VALUE_FLAG:
        return 1;
    // Strings and the editable types (lists, curves) land here and share one fixed size, 1024
    // bytes with the terminator.
    default:
        return GameValueDatabase::kEditTextBytes;
    }
}

// A tool's view of one value. It resolves the value at every access, so a reread or a layer
// switch is followed, and it copies texts with a bound rather than exposing text objects.
class GameValueProperty final : public qevo::QePropertyValue {
public:
    // The size is fixed when the property is bound. It is the contract with the tool, and
    // current() refuses access once the value no longer fits it.
    GameValueProperty(GameValueDatabase& database, uint32_t nameHash, uint32_t bytes)
        : database(database), nameHash(nameHash), bytes(bytes)
    {
    }
    uint32_t size() const override { return bytes; }
    QEerrno set(const void* data, uint32_t length) override;
    QEerrno get(void* out, uint32_t length) const override;

private:
    GameValuePayload* current(uint32_t length) const;

    GameValueDatabase& database;
    uint32_t nameHash;
    uint32_t bytes;
};

// The gate for both set and get. Past it, the length equals the bound size and suits the payload's
// present type, so the copies there need no checks of their own. A float reread as an int still
// passes, since both take 4 bytes, and is then handled as an int. A float reread as a string (1024
// against 4) gives null.
GameValuePayload* GameValueProperty::current(uint32_t length) const
{
    GameValue* value = database.findHash(nameHash);
    GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
    // A reread may have changed the kind since the property was bound.
    if (payload == nullptr || length != bytes || propertySize(payload->getType()) != bytes)
        return nullptr;
    return payload;
}

// Writes into the live payload in place, so each handle to the value sees the edit. A reread of
// the base layer swaps in a new payload, and the edit goes with the old one.
QEerrno GameValueProperty::set(const void* data, uint32_t length)
{
    GameValuePayload* payload = current(length);
    if (payload == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    switch (payload->getType()) {
    case GAME_VALUE_FLOAT:
        memcpy(&static_cast<GameValueFloat*>(payload)->value, data, 4);
        return qevo::QE_OK;
    case GAME_VALUE_INT:
        memcpy(&static_cast<GameValueInt*>(payload)->value, data, 4);
        return qevo::QE_OK;
    case GAME_VALUE_BOOL:
        // The byte is stored as given, not reduced to 0 or 1. GameValue::asBool compares it with
        // zero, so any nonzero byte reads as true.
        static_cast<GameValueBool*>(payload)->value = *static_cast<const uint8_t*>(data);
        return qevo::QE_OK;
    case GAME_VALUE_FLAG:
        static_cast<GameValueFlag*>(payload)->value = *static_cast<const uint8_t*>(data);
        return qevo::QE_OK;
    case GAME_VALUE_COLOUR: {
        GameValueColour* colour = static_cast<GameValueColour*>(payload);
        // Only the edit value is written. The dirty mark records that the colour has changed since
        // it was last packed, and get reads the colour through getPacked rather than from
        // editValue.
        memcpy(&colour->editValue, data, 4);
        colour->dirty = true;
        return qevo::QE_OK;
    }
    case GAME_VALUE_STRING: {
        char text[GameValueDatabase::kEditTextBytes];
        // The tool's buffer need not be terminated. With length 1024 at most 1023 bytes are taken,
        // which leaves text[1023] for the terminator in the worst case.
        const uint32_t n = qevo::qeStringLengthBounded(static_cast<const char*>(data), length - 1);
        memcpy(text, data, n);
        text[n] = '\0';
        return static_cast<GameValueString*>(payload)->text.assign(text);
    }
    default:
        return static_cast<GameValueEditable*>(payload)->setEditText(static_cast<const char*>(data), length - 1);
    }
}

// Numbers, bytes and the colour return from inside the switch. Only the text types leave it with
// `text` set and share the bounded copy at the end.
QEerrno GameValueProperty::get(void* out, uint32_t length) const
{
    GameValuePayload* payload = current(length);
    if (payload == nullptr)
        return qevo::qeSetErrno(qevo::QE_EINVAL);
    const char* text = nullptr;
    switch (payload->getType()) {
    case GAME_VALUE_FLOAT:
        memcpy(out, &static_cast<GameValueFloat*>(payload)->value, 4);
        return qevo::QE_OK;
    case GAME_VALUE_INT:
        memcpy(out, &static_cast<GameValueInt*>(payload)->value, 4);
        return qevo::QE_OK;
    case GAME_VALUE_BOOL:
        *static_cast<uint8_t*>(out) = static_cast<GameValueBool*>(payload)->value;
        return qevo::QE_OK;
    case GAME_VALUE_FLAG:
        *static_cast<uint8_t*>(out) = static_cast<GameValueFlag*>(payload)->value;
        return qevo::QE_OK;
    case GAME_VALUE_COLOUR: {
        GameValueColour* colour = static_cast<GameValueColour*>(payload);
        // With r 0x11, g 0x22, b 0x33 and a 0xFF the tool gets 0xFF112233. The shifts build the
        // number itself, so the order of the fields in GameValueRgba does not matter.
        const GameValueRgba c = colour->getPacked();
        // Read back as the 0xAARRGGBB a tool writes.
        const uint32_t argb = uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        memcpy(out, &argb, 4);
        return qevo::QE_OK;
    }
    case GAME_VALUE_STRING:
        text = static_cast<GameValueString*>(payload)->text.c_str();
        break;
    default:
        text = static_cast<GameValueEditable*>(payload)->editText.c_str();
        break;
    }
    // The whole buffer is cleared first, so the bytes after a short text are zero and nothing from
    // the caller's memory is left in them.
    memset(out, 0, length);
    qevo::qeFixedStringCopy(static_cast<char*>(out), length, text);
    return qevo::QE_OK;
}

// Gives the owned list one plain function type for objects of different types. The void pointer
// carries no type, so T must be the pointer type that was handed to keep().
template <class T>
static void destroyObject(QeIAllocPool* pool, void* object)
{
    qevo::qeDeleteFromPool(pool, static_cast<T*>(object));
}

GameValueDatabase::GameValueDatabase()
{
    // The generation moves before the instance is published. The release store pairs with the
    // acquire load in instance(), so a thread that sees the new database also sees the new
    // generation.
    __atomic_add_fetch(&theGeneration, 1, __ATOMIC_ACQ_REL);
    __atomic_store_n(&theInstance, this, __ATOMIC_RELEASE);
}

GameValueDatabase::~GameValueDatabase()
{
    shutdown();
    // Clears the instance only if it is still this database. One made later has already taken the
    // slot and must keep it.
    GameValueDatabase* self = this;
    __atomic_compare_exchange_n(&theInstance, &self, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

GameValueDatabase* GameValueDatabase::instance()
{
    return __atomic_load_n(&theInstance, __ATOMIC_ACQUIRE);
}

uint32_t GameValueDatabase::generation()
{
    return __atomic_load_n(&theGeneration, __ATOMIC_ACQUIRE);
}

bool GameValueDatabase::hasValue(const char* name)
{
    GameValueDatabase* db = instance();
    return db != nullptr && db->contains(name);
}

GameValue* getGameValue(const char* name)
{
    GameValueDatabase* db = GameValueDatabase::instance();
    return db != nullptr ? db->find(name) : nullptr;
}

// A missing name still yields an empty handle from find, and asFloat turns that into 0.0f; the
// null test covers a missing database or an exhausted pool. Each miss adds a handle that lives
// until shutdown, whereas hasValue asks without adding one.
float getGameFloat(const char* name)
{
    const GameValue* value = getGameValue(name);
    return value != nullptr ? value->asFloat() : 0.0f;
}

bool isGameValueDatabaseReady()
{
    GameValueDatabase* db = GameValueDatabase::instance();
    return db != nullptr && db->isReady();
}

QEerrno GameValueDatabase::initialise(QeIAllocPool* newPool, qevo::QePropertyRegistry* newRegistry)
{
    if (newPool == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    // The pool doubles as the mark of a store that is set up. shutdown sets it back to null, after
    // which initialise may run again, also after a failed attempt.
    if (pool != nullptr)
        return qevo::qeSetErrno(qevo::QE_EALREADY);
    pool = newPool;
    layers = qevo::qeNewFromPool<qevo::QeArray<Layer>>(pool, *pool);
    owned = qevo::qeNewFromPool<qevo::QeArray<Owned>>(pool, *pool);
    GameValueLayerMap* base = qevo::qeNewFromPool<GameValueLayerMap>(pool, *pool, kBaseBuckets);
    // The push comes last in the chain. If anything fails, the base map is not yet in `layers`, so
    // it is deleted here and shutdown, which walks that array, cannot free it a second time.
    if (layers == nullptr || owned == nullptr || base == nullptr || base->reserveNodes(kReservedEntries) != qevo::QE_OK ||
        layers->pushBack(Layer{0, base, true}) != qevo::QE_OK) {
        qevo::qeDeleteFromPool(pool, base);
        shutdown();
        return qevo::qeSetErrno(qevo::QE_ENOMEM);
    }
    if (newRegistry != nullptr) {
        const QEerrno err = newRegistry->registerGroup(this, kPropertyGroup);
        if (err != qevo::QE_OK) {
            shutdown();
            return err;
        }
        // Set only once the group is registered, so the shutdown after a failed registration does
        // not try to unregister it.
        registry = newRegistry;
    }
    return qevo::QE_OK;
}

QEerrno GameValueDatabase::registerAssetType(qevo::QeDSTAssetSystem* assetSystem, qevo::QeWorkerSet* workers)
{
    if (pool == nullptr || assetSystem == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    if (factory != nullptr)
        return qevo::qeSetErrno(qevo::QE_EALREADY);
    const QEerrno err = qevo::qeRegisterNewAssetFactory(*assetSystem, kGameValueAssetType, pool, &factory, this, workers);
    if (err != qevo::QE_OK)
        return err == qevo::QE_ENOMEM ? qevo::qeSetErrno(err) : err;
    // Recorded only on success, so shutdown asks this system to unregister only a factory that it
    // accepted.
    assets = assetSystem;
    return qevo::QE_OK;
}

// Takes no lock, so no lookup, asset read or property access may be running. The order matters:
// the factory goes first so that no new asset can reach the store, then the property group,
// because the property values a tool was given are among the owned objects freed next.
QEerrno GameValueDatabase::shutdown()
{
    __atomic_add_fetch(&theGeneration, 1, __ATOMIC_ACQ_REL); // its values go with it
    QEerrno result = qevo::QE_OK;
    if (factory != nullptr) {
        if (assets != nullptr)
            result = assets->unregisterFactory(factory);
        qevo::qeDeleteFromPoolAndNull(pool, factory);
        assets = nullptr;
    }
    if (registry != nullptr) {
        const QEerrno err = registry->unregisterGroup(kPropertyGroup);
        if (result == qevo::QE_OK)
            result = err;
        registry = nullptr;
    }
    // A store never set up, or already shut down, ends here. The destructor relies on this when
    // shutdown was called before it.
    if (pool == nullptr)
        return result;
    if (owned != nullptr) {
        for (const Owned& o : *owned)
            o.destroy(pool, o.object);
        qevo::qeDeleteFromPoolAndNull(pool, owned);
    }
    if (layers != nullptr) {
        // Each handle sits in one layer map with its current payload; the payloads it held
        // before are among the owned objects.
        for (Layer& layer : *layers) {
            for (auto* n = layer.map->first(); n != layer.map->end(); n = GameValueLayerMap::next(n))
                qevo::qeDeleteFromPool(pool, n->value.value.getPayload());
            qevo::qeDeleteFromPool(pool, layer.map);
        }
        qevo::qeDeleteFromPoolAndNull(pool, layers);
    }
    qevo::qeDeleteFromPoolAndNull(pool, propertyMap);
    // Cleared last, since each deletion above needs the pool.
    pool = nullptr;
    ready = false;
    return result;
}

// Guarded by its own lock because callers differ in what they hold: enterLocked comes with the
// write side of `lock`, while find and registerProperty come with neither side. It never takes
// `lock` itself, so the order is always `lock` first, then ownedLock. On false the object still
// belongs to the caller.
bool GameValueDatabase::keep(void* object, void (*destroy)(QeIAllocPool*, void*))
{
    ownedLock.lock();
    const bool kept = owned->pushBack(Owned{object, destroy}) == qevo::QE_OK;
    ownedLock.unlock();
    return kept;
}

GameValue* GameValueDatabase::findLocked(uint32_t nameHash)
{
    // Runs from the newest layer down to the base, and the first hit wins. With three layers and
    // the middle one disabled it looks in 2, then 0. An entry without payload is a hit too and
    // hides the same name in earlier layers.
    for (uint32_t i = layers->size(); i-- > 0;) {
        const Layer& layer = (*layers)[i];
        if (!layer.enabled)
            continue;
        GameValue* value = layer.map->findValue(nameHash);
        if (value != nullptr)
            return value;
    }
    return nullptr;
}

// The handle may be used after the read side is released: map nodes do not move, disabling a layer
// keeps its entries, and the maps are freed only by shutdown.
GameValue* GameValueDatabase::findHash(uint32_t nameHash)
{
    qevo::QeReadScope scope(lock);
    return layers != nullptr ? findLocked(nameHash) : nullptr;
}

bool GameValueDatabase::contains(const char* name)
{
    const uint32_t hash = gameValueHashName(name);
    qevo::QeReadScope scope(lock);
    if (layers == nullptr)
        return false;
    // The order of layers is irrelevant here, since only presence is asked.
    for (const Layer& layer : *layers) {
        if (layer.enabled && layer.map->contains(hash))
            return true;
    }
    return false;
}

GameValue* GameValueDatabase::find(const char* name)
{
    GameValue* found = findHash(gameValueHashName(name));
    if (found != nullptr || pool == nullptr)
        return found;
    // Each miss gets a handle of its own, not a shared one, and it sits in no layer map. A caller
    // that must see a name loaded later has to look it up again.
    GameValue* empty = qevo::qeNewFromPool<GameValue>(pool, GameValue{0, nullptr});
    if (empty != nullptr && !keep(empty, &destroyObject<GameValue>)) {
        qevo::qeDeleteFromPool(pool, empty);
        return nullptr;
    }
    return empty;
}

// A key seen before keeps its place in the array, so precedence follows the order in which keys
// were first read, not the latest read. A push may move the array, so the returned pointer holds
// only until the next layer is added.
GameValueDatabase::Layer* GameValueDatabase::layerForKey(uint32_t key)
{
    for (Layer& layer : *layers) {
        if (layer.key == key && layer.map != nullptr)
            return &layer;
    }
    GameValueLayerMap* map = qevo::qeNewFromPool<GameValueLayerMap>(pool, *pool, 8u);
    if (map == nullptr || map->reserveNodes(kLayerReservedEntries) != qevo::QE_OK ||
        layers->pushBack(Layer{key, map, true}) != qevo::QE_OK) {
        // Either the map or its nodes could not be had, or the array did not take it. In each case
        // no layer owns the map yet.
        qevo::qeDeleteFromPool(pool, map);
        return nullptr;
    }
    return &layers->back();
}

// Needs the write side of the lock and an existing property map.
QEerrno GameValueDatabase::publish(uint32_t nameHash)
{
    const QEerrno err = propertyMap->insert(propertyPathHash(nameHash), nameHash);
    // A name read again in another layer is published already.
    return err == qevo::QE_EEXIST ? qevo::QE_OK : err;
}

QEerrno GameValueDatabase::enterLocked(uint32_t layerKey, uint32_t nameHash, GameValuePayload* payload, bool* used)
{
    *used = false;
    // initialise makes the base layer with key 0, and it takes the key of the first record
    // entered. If the first file has key 7, layer 0 becomes layer 7, and a later file with key 9
    // gets layer 1.
    if ((*layers)[0].key == 0)
        (*layers)[0].key = layerKey;
    Layer* layer = layerForKey(layerKey);
    if (layer == nullptr)
        return qevo::QE_ENOMEM;
    // Brings back a layer that disableLayer switched off. This happens per record, so a file
    // without records neither makes nor enables a layer.
    layer->enabled = true;
    GameValue* existing = layer->map->findValue(nameHash);
    if (existing != nullptr) {
        // The base layer takes the new payload in the same handle; the old one is kept until
        // shutdown, since a reader may still hold it. A later layer keeps the first record of
        // a name.
        GameValuePayload* old = existing->getPayload();
        // When keep fails, the old payload stays in the handle and `used` stays false. The value
        // is then unchanged, and the caller frees the new payload.
        if (layer == &(*layers)[0] && (old == nullptr || keep(old, &destroyObject<GameValuePayload>))) {
            existing->setPayload(payload);
            *used = true;
        }
        return qevo::QE_OK;
    }
    const QEerrno err = layer->map->insert(nameHash, GameValue{nameHash, payload});
    if (err != qevo::QE_OK)
        return err;
    *used = true;
    // Before the first property request there is no map, and buildPropertyMap later picks up what
    // has been entered. A failed publish is only traced, because the value itself is in and
    // lookups find it.
    if (propertyMap != nullptr) {
        const QEerrno published = publish(nameHash);
        if (published != qevo::QE_OK)
            qevo::qeTrace("GameValueData: %08x not published as a property (%d)\n", nameHash, published);
    }
    return qevo::QE_OK;
}

// Alternates between filling a batch and entering it until the reader stops. 150 records make
// batches of 64, 64 and 22; the call after the last record gives QE_ENOENT, which ends both loops.
// A full layer does not stop the reading, but lack of memory does.
QEerrno GameValueDatabase::readRecords(GameValueRecordReader& reader)
{
    if (pool == nullptr)
        return qevo::qeSetErrno(qevo::QE_EFAULT);
    // Payloads are built outside the lock, a batch at a time, so lookups wait only for the map
    // inserts and the lock is taken once per batch.
    static const uint32_t kBatch = 64;
    struct Pending {
        uint32_t nameHash;
        GameValuePayload* payload;
    };
    Pending batch[kBatch];
    QEerrno result = qevo::QE_OK;
    QEerrno readError = qevo::QE_OK;
    while (readError == qevo::QE_OK && result != qevo::QE_ENOMEM) {
        uint32_t count = 0;
        GameValueRecord record;
        // On a malformed record the inner loop stops with the error in readError, yet the records
        // gathered before it still go through the steps below, so they are entered.
        while (count < kBatch && (readError = reader.next(&record)) == qevo::QE_OK)
            batch[count++] = Pending{record.nameHash, gameValueCreatePayload(*pool, record.kind, record.text)};
        uint32_t entered = 0;
        // Marks the records refused by a full layer, so that tracing them can wait until the lock
        // is released.
        bool dropped[kBatch] = {};
        {
            qevo::QeWriteScope scope(lock);
            for (; entered < count; ++entered) {
                bool used = false;
                const QEerrno err = enterLocked(reader.getLayerKey(), batch[entered].nameHash, batch[entered].payload, &used);
                if (used)
                    batch[entered].payload = nullptr; // else freed below, outside the lock
                if (err == qevo::QE_ENOSPC) {
                    result = qevo::QE_ENOSPC;
                    dropped[entered] = true;
                } else if (err != qevo::QE_OK) {
                    result = err;
                    break;
                }
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (dropped[i])
                qevo::qeTrace("GameValueData: layer %u full, record %08x dropped (28)\n", reader.getLayerKey(), batch[i].nameHash);
            // Used payloads were set to null above. What remains are duplicates a later layer
            // ignored, dropped records, and those after a break.
            qevo::qeDeleteFromPool(pool, batch[i].payload);
        }
        if (result == qevo::QE_ENOMEM) {
            // The count is taken back to the record that failed: with 128 read, a batch of 64 and
            // 10 of it entered, the trace says 128 - 64 + 10 = 74.
            qevo::qeTrace("GameValueData: no memory for layer %u, its records stop at %u\n", reader.getLayerKey(),
                          reader.getRecordsRead() - count + entered);
            return result;
        }
    }
    // QE_ENOENT is the normal end of the file, so the result of entering counts. Any other reader
    // error takes precedence, even when records were also dropped.
    return readError == qevo::QE_ENOENT ? result : readError;
}

QEerrno GameValueDatabase::readFile(const void* data, uint32_t size)
{
    GameValueRecordReader reader;
    const QEerrno err = reader.open(data, size);
    return err != qevo::QE_OK ? err : readRecords(reader);
}

// An unknown key changes nothing. Handles already taken from the layer still give their values,
// since only new lookups skip it.
void GameValueDatabase::disableLayer(uint32_t key)
{
    qevo::QeWriteScope scope(lock);
    if (layers == nullptr)
        return;
    for (Layer& layer : *layers) {
        if (layer.key == key) {
            layer.enabled = false;
            return;
        }
    }
}

uint32_t GameValueDatabase::getLayerCount()
{
    qevo::QeReadScope scope(lock);
    return layers != nullptr ? layers->size() : 0;
}

// On false neither output is written.
bool GameValueDatabase::getLayer(uint32_t index, uint32_t* key, bool* enabled)
{
    qevo::QeReadScope scope(lock);
    if (layers == nullptr || index >= layers->size())
        return false;
    *key = (*layers)[index].key;
    *enabled = (*layers)[index].enabled;
    return true;
}

QEerrno GameValueDatabase::buildPropertyMap()
{
    GameValuePropertyMap* map = qevo::qeNewFromPool<GameValuePropertyMap>(pool, *pool);
    if (map == nullptr || map->reserveNodes(kReservedEntries) != qevo::QE_OK) {
        qevo::qeDeleteFromPool(pool, map);
        return qevo::QE_ENOMEM;
    }
    // Set before the loop because publish inserts through the member. If publishing fails part
    // way, registerProperty finds the map in place and goes on with the names it has.
    propertyMap = map;
    for (Layer& layer : *layers) {
        for (auto* n = layer.map->first(); n != layer.map->end(); n = GameValueLayerMap::next(n)) {
            const QEerrno err = publish(n->value.key);
            if (err != qevo::QE_OK)
                return err; // what is in stays: later records are published as they come
        }
    }
    return qevo::QE_OK;
}

// Answers the registry's request for one path: the path hash leads to the name hash, and that to
// the value whose type sets the property's size. The write side is needed because the first
// request may build the map.
QEerrno GameValueDatabase::registerProperty(qevo::QePropertyRegistry& target, const qevo::QePropertyId& root,
                                            uint32_t pathHash)
{
    uint32_t nameHash = 0;
    GameValuePayload* payload = nullptr;
    {
        // The property map is made when a tool first asks, so loads without tools skip it.
        qevo::QeWriteScope scope(lock);
        if (layers == nullptr)
            return qevo::QE_ENOENT;
        if (propertyMap == nullptr) {
            const QEerrno err = buildPropertyMap();
            if (err != qevo::QE_OK && propertyMap == nullptr)
                return err;
        }
        const uint32_t* found = propertyMap->findValue(pathHash);
        if (found == nullptr)
            return qevo::QE_ENOENT;
        nameHash = *found;
        GameValue* value = findLocked(nameHash);
        payload = value != nullptr ? value->getPayload() : nullptr;
    }
    // The name is published but has no value now, for instance because its layer is disabled. A
    // later request can succeed once the layer is back.
    if (payload == nullptr)
        return qevo::QE_ENOENT;
    // Reading the type after the lock is released works because a payload replaced in the meantime
    // is kept until shutdown.
    GameValueProperty* property =
        qevo::qeNewFromPool<GameValueProperty>(pool, *this, nameHash, propertySize(payload->getType()));
    // The store keeps the property alive until shutdown, even when the binding below fails, so the
    // registry is only lent the pointer.
    if (property == nullptr || !keep(property, &destroyObject<GameValueProperty>)) {
        qevo::qeDeleteFromPool(pool, property);
        return qevo::QE_ENOMEM;
    }
    // Eight hex digits and the terminator. Only the digits are bound here, without the group name.
    char name[9];
    qevo::qeStringFormat(name, sizeof(name), "%08x", nameHash);
    return target.bindValue(root, name, property, nullptr);
}

// None of these readers converts between types: an int 5 read with asFloat gives 0.0f, the same as
// an empty handle.
float GameValue::asFloat() const
{
    const GameValuePayload* p = getPayload();
    return p != nullptr && p->getType() == GAME_VALUE_FLOAT ? static_cast<const GameValueFloat*>(p)->value : 0.0f;
}

int32_t GameValue::asInt() const
{
    const GameValuePayload* p = getPayload();
    return p != nullptr && p->getType() == GAME_VALUE_INT ? static_cast<const GameValueInt*>(p)->value : 0;
}

// Accepts both one-byte types, but not numbers: an int 1 reads as false.
bool GameValue::asBool() const
{
    const GameValuePayload* p = getPayload();
    if (p == nullptr)
        return false;
    if (p->getType() == GAME_VALUE_BOOL)
        return static_cast<const GameValueBool*>(p)->value != 0;
    return p->getType() == GAME_VALUE_FLAG && static_cast<const GameValueFlag*>(p)->value != 0;
}

// Points into the payload's own text, so copy it if it must outlast an edit of the value or
// shutdown. Lists and curves give "" here, as do empty handles.
const char* GameValue::asText() const
{
    const GameValuePayload* p = getPayload();
    return p != nullptr && p->getType() == GAME_VALUE_STRING ? static_cast<const GameValueString*>(p)->text.c_str() : "";
}

} // namespace game
