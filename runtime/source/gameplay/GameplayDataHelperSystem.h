// The kart distance table: for every kart in the world its position and its straight-line
// distance to every other kart, refreshed once per update, so game code asks for a distance
// instead of computing it. Karts enter when their kart component initialises and leave when it
// is released. Every distance is kept twice, once in each kart's map. Update thread only.
#pragma once
#include "base/core/containers/QeHashMap.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/base/GameSubsystem.h"

namespace game {

// Where the table reads a kart's position: the world objects module in the game, a test's
// table in tests.
class KartPositionSource {
public:
    virtual ~KartPositionSource();
    // The translation of the world matrix of the active object with that id; false when none.
    virtual bool findPosition(const uint8_t id[16], qevo::QeVector4* out) = 0;
};

struct KartDistanceEntry;

struct KartDistanceOther {
    KartDistanceEntry* entry;
    float distance; // m, as of the last update
};

struct KartDistanceEntry {
    explicit KartDistanceEntry(qevo::QeIAllocPool& pool) : others(pool, 8, 0xFFFF, 4.0f, false) {}

    uint8_t objectId[16];                                // the kart's world-object id
    qevo::QeIdPair id;                                   // the same bytes as a map key
    qevo::QeVector4 position = {};                       // the origin until the object is found
    qevo::QeHashMap<qevo::QeIdPair, KartDistanceOther> others; // by the other kart's id
};

class GameplayDataHelperSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GDataHelperSyst", parent GameSubsystem
    static const GameSubsystemPools pools;        // "DATAHELPER", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;

    ~GameplayDataHelperSystem() override;

    // Takes both pools (14, recorded, when one is missing) and makes the table (12).
    qevo::QEerrno initialise() override;
    void onGameValuesChanged() override { active = 1; }
    // Reads every kart's position, then every distance. 0.
    qevo::QEerrno update(float timeStep) override;
    qevo::QEerrno shutdown() override; // every entry goes

    // Enters a kart: 0; 17 when it is in the table already, 28 when the table is full, 12 when
    // memory runs out, 14 before initialise. On failure the table is as it was.
    qevo::QEerrno addKart(const uint8_t id[16]);
    void removeKart(const uint8_t id[16]); // a kart not in the table changes nothing

    // The distance between two karts as of the last update; false when either is not entered.
    bool getDistance(const uint8_t a[16], const uint8_t b[16], float* out);
    bool getPosition(const uint8_t id[16], qevo::QeVector4* out);
    uint32_t getKartCount() const;
    uint32_t getOtherCount(const uint8_t id[16]); // 0 for a kart not entered

    // Not owned; the owner's world objects module is used when none is set.
    void setPositionSource(KartPositionSource* source) { positionSource = source; }

private:
    typedef qevo::QeHashMap<qevo::QeIdPair, KartDistanceEntry*> EntryMap;

    KartPositionSource* findSource();
    void destroyEntry(KartDistanceEntry* entry);

    qevo::QeIAllocPool* dataPool = nullptr;   // "DATAHELPER": the entries and their maps
    qevo::QeIAllocPool* systemPool = nullptr; // "SYSTEM_MODULES": the table
    EntryMap* entries = nullptr;              // from systemPool
    KartPositionSource* positionSource = nullptr;
    KartPositionSource* worldSource = nullptr; // from systemPool, over the world objects module
};

} // namespace game
