// Environment setting records: shared, reference-counted views of one game-value record per
// (file, name) and kind (lighting, atmospherics, sky, post process, misc). Each value is a live
// handle into the game-value store, null when the record lacks the key. Atmospherics and sky
// hold three sets: 0 one view, 1 the "4p" layout, 2 the "2p" layout.
//
// Threads: the loading job acquires while reading a track's documents and the environment
// system acquires and releases on the update thread, so the lists take their own lock. The
// values are handles: the store keeps them at one address for its whole life, and the loading
// job holds the store's layers still while it binds them (GameValueLayerHold).
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/threads/QeCriticalSection.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

struct GameValue;

enum EnvironmentKind : int32_t {
    kEnvironmentLighting = 0,
    kEnvironmentAtmospherics,
    kEnvironmentSky,
    kEnvironmentPostProcess,
    kEnvironmentMisc,
    kEnvironmentKindCount
};

struct EnvironmentRecord {
    static constexpr uint32_t kTextBytes = 32;
    static constexpr uint32_t kMaxValues = 3 * 27; // three sets of the sky's keys

    qevo::QeIAllocPool* pool; // where it came from
    int32_t refCount;
    int32_t kind;             // EnvironmentKind
    char file[kTextBytes];
    char name[kTextBytes];
    GameValue* values[kMaxValues]; // set s, key k at s * keyCount + k

    // Key k of set s (set 0 for the kinds with one set); null for a missing key or out of range.
    GameValue* getValue(uint32_t set, uint32_t key) const;
};

// The kind's default type ("pRenderingLighting" ...), its keys and its set count.
const char* environmentDefaultType(int32_t kind);
const char* environmentKindName(int32_t kind); // "lighting", "atmospherics", "sky", "post process", "misc"
uint32_t environmentKeyCount(int32_t kind);
const char* environmentKeyName(int32_t kind, uint32_t key); // null out of range
uint32_t environmentSetCount(int32_t kind);
int32_t environmentKeyIndex(int32_t kind, const char* key); // -1 when not a key of the kind

class EnvironmentRecordLists {
public:
    // The lists come from `pool`, which also serves records acquired without a pool.
    explicit EnvironmentRecordLists(qevo::QeIAllocPool& pool);
    ~EnvironmentRecordLists(); // frees every record still listed
    EnvironmentRecordLists(const EnvironmentRecordLists&) = delete;
    EnvironmentRecordLists& operator=(const EnvironmentRecordLists&) = delete;

    // The record of (file, name) in any case with one more reference, else a new one bound from
    // the collection "file.type" (defaults "track_space" and the kind's type); null when the
    // collection or the record does not exist. Texts are cut to 31 characters.
    EnvironmentRecord* acquire(int32_t kind, const char* file, const char* type, const char* name,
                               qevo::QeIAllocPool* pool);
    // Null when the reference was dropped (the record freed with its last one); a record not
    // listed here comes back unchanged.
    EnvironmentRecord* release(EnvironmentRecord* record);

    EnvironmentRecord* acquireLighting(const char* file, const char* type, const char* name, qevo::QeIAllocPool* pool)
    {
        return acquire(kEnvironmentLighting, file, type, name, pool);
    }
    EnvironmentRecord* acquireAtmospherics(const char* file, const char* type, const char* name, qevo::QeIAllocPool* pool)
    {
        return acquire(kEnvironmentAtmospherics, file, type, name, pool);
    }
    EnvironmentRecord* acquireSky(const char* file, const char* type, const char* name, qevo::QeIAllocPool* pool)
    {
        return acquire(kEnvironmentSky, file, type, name, pool);
    }
    EnvironmentRecord* acquirePostProcess(const char* file, const char* type, const char* name, qevo::QeIAllocPool* pool)
    {
        return acquire(kEnvironmentPostProcess, file, type, name, pool);
    }
    EnvironmentRecord* acquireMisc(const char* file, const char* type, const char* name, qevo::QeIAllocPool* pool)
    {
        return acquire(kEnvironmentMisc, file, type, name, pool);
    }
    EnvironmentRecord* releaseLighting(EnvironmentRecord* r) { return release(r); }
    EnvironmentRecord* releaseAtmospherics(EnvironmentRecord* r) { return release(r); }
    EnvironmentRecord* releaseSky(EnvironmentRecord* r) { return release(r); }
    EnvironmentRecord* releasePostProcess(EnvironmentRecord* r) { return release(r); }
    EnvironmentRecord* releaseMisc(EnvironmentRecord* r) { return release(r); }

    uint32_t getCount(int32_t kind); // records listed

private:
    qevo::QeIAllocPool* pool;
    qevo::QeArray<EnvironmentRecord*> lists[kEnvironmentKindCount];
    qevo::QeCriticalSection lock;
};

// One environment parameter set: the five records (lighting, atmospherics, sky, post process,
// misc) of one name, each a reference into the lists. A track-space volume offers one per
// rendering type; the environment system keeps three built-in ones. Empty when constructed.
struct TrackSpaceEnvironmentSet {
    EnvironmentRecord* records[kEnvironmentKindCount] = {};

    // Acquires the five kinds with that collection prefix ("track_space"), the default types and
    // that record name; a kind without the record stays null. A set loaded before is released first.
    void load(EnvironmentRecordLists& lists, const char* prefix, const char* name, qevo::QeIAllocPool* pool);
    void release(EnvironmentRecordLists& lists);

    // Key `key` of kind `kind` in layout copy `layout` (0 "1p", 1 "4p", 2 "2p"; kinds with one
    // copy ignore it); null when the record or the key is missing.
    GameValue* getValue(int32_t kind, uint32_t layout, uint32_t key) const;
    // The name of the first record present ("" when none), for debug lines.
    const char* getName() const;
};

} // namespace game
