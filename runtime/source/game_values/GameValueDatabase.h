// The game-value store: dotted names (kept only as djb2 hashes) to handles, in layers that come
// and go with their assets. Layer 0 is the base layer; a later layer overrides an earlier one,
// and a disabled layer drops out of every lookup but keeps its entries for its next read. Every
// value is also a property "gvdb.%08x" (its name hash) of the engine property registry.
//
// Locking: the layer array, the layer maps and the property map change only under the write
// side of `lock`, taken per batch of records by the asset reads (worker threads) and by the
// first property request; lookups take the read side. Payloads are built outside the lock and
// swapped into handles with an atomic store, so a handle read needs no lock. Payload contents change only on the update
// thread (live edits, the re-parse in list and curve readers), where they are read.
#pragma once
#include "base/core/threads/QeReaderPreferenceLock.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/values/QePropertyRegistry.h"

#include <cstdint>

namespace qevo {
class QeDSTAssetSystem;
class QeIAllocPool;
class QeWorkerSet;
} // namespace qevo

namespace game {

class GameValueDataAssetFactory;
class GameValuePayload;
class GameValueRecordReader;
struct GameValue;
struct GameValueLayerMap;
struct GameValuePropertyMap;

class GameValueDatabase final : public qevo::QePropertyProvider {
public:
    static constexpr uint32_t kBaseBuckets = 7150;
    static constexpr uint32_t kMaxEntries = 65535; // per layer
    static constexpr uint32_t kEditTextBytes = 1024; // size of a text property, terminator included
    static constexpr uint32_t kReservedEntries = 30000;   // nodes the base layer takes up front
    static constexpr uint32_t kLayerReservedEntries = 100; // and each later layer

    GameValueDatabase();  // becomes the single instance
    ~GameValueDatabase() override; // shuts down when still set up; clears the instance
    GameValueDatabase(const GameValueDatabase&) = delete;
    GameValueDatabase& operator=(const GameValueDatabase&) = delete;

    static GameValueDatabase* instance(); // null when there is none
    // Changes whenever a database is made or shut down: handles taken before the change are gone.
    static uint32_t generation();
    static bool hasValue(const char* name); // contains on the instance; false without one

    // Everything the store allocates comes from `pool` (14 when null, 12 when it refuses). With a
    // registry the property group "gvdb" is registered there (its error is the result).
    qevo::QEerrno initialise(qevo::QeIAllocPool* pool, qevo::QePropertyRegistry* registry);
    // Creates the 'GVDB' factory (12) and registers it (the asset system's error). Reads run as
    // jobs on `workers`, or at once when it is null.
    qevo::QEerrno registerAssetType(qevo::QeDSTAssetSystem* assets, qevo::QeWorkerSet* workers);
    // Unregisters factory and property group and frees every handle, payload and map; handles
    // are invalid afterwards. The first error met is returned, the rest still torn down.
    qevo::QEerrno shutdown();

    void setReady() { __atomic_store_n(&ready, true, __ATOMIC_RELEASE); }
    bool isReady() const { return __atomic_load_n(&ready, __ATOMIC_ACQUIRE); }

    // Whether an enabled layer holds the name (an entry without payload counts).
    bool contains(const char* name);
    // The handle of the newest enabled layer holding the name; otherwise a new empty handle
    // (hash 0, no payload) that no later load reaches. Null only when the pool is exhausted.
    GameValue* find(const char* name);

    // Enters every record the reader gives into the layer of its layer key. 0; 5 for a
    // malformed file (the records before the fault stay entered); 28 when records were dropped
    // for a full layer (traced; the others are entered); 12 when a layer cannot be made.
    qevo::QEerrno readRecords(GameValueRecordReader& reader);
    qevo::QEerrno readFile(const void* data, uint32_t size); // open, then readRecords
    // The first layer of the key drops out of lookups; its entries stay for the next read.
    void disableLayer(uint32_t key);
    // Holds the layers as they are (asset reads and layer changes wait) while a loader binds
    // many names that must come from one state of the store; lookups still run. Pair each hold
    // with a release on the same thread, and never read records while holding.
    void holdLayers() { lock.lockRead(); }
    void releaseLayers() { lock.unlockRead(); }

    uint32_t getLayerCount();
    bool getLayer(uint32_t index, uint32_t* key, bool* enabled); // false past the last layer
    qevo::QeIAllocPool* getPool() const { return pool; }

    qevo::QEerrno registerProperty(qevo::QePropertyRegistry& registry, const qevo::QePropertyId& root,
                                   uint32_t pathHash) override;

    // The handle lookups give for a name hash now; null when no enabled layer has it. For the
    // property values, which resolve their value at every access.
    GameValue* findHash(uint32_t nameHash);

private:
    struct Layer {
        uint32_t key;
        GameValueLayerMap* map; // owned
        bool enabled;
    };

    // Under the lock.
    GameValue* findLocked(uint32_t nameHash);
    Layer* layerForKey(uint32_t key); // null when none can be made
    // *used: the payload now belongs to the store (else the caller frees it).
    qevo::QEerrno enterLocked(uint32_t layerKey, uint32_t nameHash, GameValuePayload* payload, bool* used);
    qevo::QEerrno publish(uint32_t nameHash);
    qevo::QEerrno buildPropertyMap();
    // Remembers memory to free at shutdown; false (and nothing kept) when it cannot.
    bool keep(void* object, void (*destroy)(qevo::QeIAllocPool*, void*));

    struct Owned {
        void* object;
        void (*destroy)(qevo::QeIAllocPool*, void*);
    };

    qevo::QeIAllocPool* pool = nullptr;
    qevo::QePropertyRegistry* registry = nullptr;   // not owned
    qevo::QeDSTAssetSystem* assets = nullptr;       // not owned
    GameValueDataAssetFactory* factory = nullptr;   // owned
    qevo::QeArray<Layer>* layers = nullptr;         // oldest first; [0] is the base layer
    GameValuePropertyMap* propertyMap = nullptr;    // djb2 of "gvdb.%08x" -> name hash; made on first ask
    qevo::QeArray<Owned>* owned = nullptr;          // replaced payloads, missed handles, property values
    bool ready = false;
    qevo::QeReaderPreferenceLock lock;
    qevo::QeCriticalSection ownedLock; // lookups that miss add handles while others read
};

} // namespace game
