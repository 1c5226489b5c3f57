// Environment records: acquire finds or binds, release drops a reference. Binding reads only
// names (handles), never payloads, so a record stays live through later edits of its values.
#include "track_data/EnvironmentRecords.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

#include <cstring>

using namespace qevo;

namespace game {

// A key's position in its table is its index in a record's values and in the functions below, so
// reordering a table changes what stored indices mean. The strings are what the game values are
// searched for and have to match the data.
static const char* const kLightingKeys[] = {"lightShadowColour", "lightMidColour",     "lightColour",
                                            "lightIndirectColour", "lightShadowScale", "lightMidScale",
                                            "lightScale",        "lightIndirectScale", "lightMidPoint"};
static const char* const kAtmosphericsKeys[] = {
    "Fog Start Low",  "Fog End Low",        "Low Altitude",          "Fog Start High",        "Fog End High",
    "High Altitude",  "Colour Start",       "Colour End",            "Centered Colour",       "Under Sun Colour",
    "Opposite Sun Colour", "Centered Colour Scale", "Under Sun Colour Scale", "Opposite Sun Colour Scale"};
static const char* const kSkyKeys[] = {
    "rainCloudVisibility", "Background Colour", "Upper Colour", "Haze Sun Colour", "Haze Opp Colour",
    "Background Colour Scale", "Upper Colour Scale", "Haze Sun Colour Scale", "Haze Opp Colour Scale",
    "Haze Elevation Angle", "Sun Elevation Angle", "Sun Spot Angle", "Upper Colour Angle", "Haze Min", "Haze Max",
    "Fog Min", "Fog Max", "Sun Size", "Sun Colour", "Sun Colour Scale", "Sun Spot Colour Mid Point",
    "Sun Spot Colour Center", "Sun Spot Colour Center Scale", "Sun Spot Colour Mid", "Sun Spot Colour Mid Scale",
    "Sun Spot Colour Out", "Sun Spot Colour Out Scale"};
static const char* const kPostProcessKeys[] = {
    "Luminance Start", "Luminance End", "Middle Grey Min", "Middle Grey Max", "Eye Adaption", "Retina Recovery",
    "Bloom Threshold", "Narrow Bloom Scale", "Broad Bloom Scale", "Vignette Sun Colour", "Vignette Opposite Colour",
    "Colour stripe Index"};
static const char* const kMiscKeys[] = {
    "waterColourDark", "Water Backgr Colour", "Water Stripe Colour", "Water Backgr Colour Scale",
    "Water Stripe Colour Scale", "Refl Colour Bottom", "Refl Colour Mid", "Refl Colour Top",
    "Refl Colour Bottom Scale", "Refl Colour Mid Scale", "Refl Colour Top Scale", "Refl Colour MidPoint"};

// What the records of one kind are made of: the type they are read from by default, their keys,
// and how many sets of those keys they hold.
struct KindInfo {
    const char* name;
    const char* defaultType;
    const char* const* keys;
    uint32_t keyCount;
    uint32_t sets;
    const char* layouts; // sub-collection of the per-layout sets; null when one set
};

// Expands to two initialisers, the table and its length, so the count follows the table. It needs
// a real array; a pointer would give a wrong length.
#define QE_KEYS(a) a, uint32_t(sizeof(a) / sizeof(a[0]))
// Indexed by kind number, so the rows must keep the order of the kinds.
static const KindInfo kKinds[kEnvironmentKindCount] = {
    {"lighting", "pRenderingLighting", QE_KEYS(kLightingKeys), 1, nullptr},
    {"atmospherics", "pRenderingAtmospherics", QE_KEYS(kAtmosphericsKeys), 3, "oRA"},
    {"sky", "pRenderingSky", QE_KEYS(kSkyKeys), 3, "oRS"},
    {"post process", "pRenderingPostProcess", QE_KEYS(kPostProcessKeys), 1, nullptr},
    {"misc", "pRenderingMisc", QE_KEYS(kMiscKeys), 1, nullptr},
};
#undef QE_KEYS

static const KindInfo* kindInfo(int32_t kind)
{
    // Kinds arrive as signed numbers, so a negative one is caught here as well as one past the
    // end. The lookups below turn the null into their own empty answer.
    return kind >= 0 && kind < kEnvironmentKindCount ? &kKinds[kind] : nullptr;
}

const char* environmentDefaultType(int32_t kind)
{
    const KindInfo* k = kindInfo(kind);
    return k != nullptr ? k->defaultType : nullptr;
}

const char* environmentKindName(int32_t kind)
{
    const KindInfo* k = kindInfo(kind);
    return k != nullptr ? k->name : "unknown";
}

uint32_t environmentKeyCount(int32_t kind)
{
    const KindInfo* k = kindInfo(kind);
    return k != nullptr ? k->keyCount : 0;
}

const char* environmentKeyName(int32_t kind, uint32_t key)
{
    const KindInfo* k = kindInfo(kind);
    return k != nullptr && key < k->keyCount ? k->keys[key] : nullptr;
}

uint32_t environmentSetCount(int32_t kind)
{
    const KindInfo* k = kindInfo(kind);
    return k != nullptr ? k->sets : 0;
}

// Key names are compared with case, unlike the file and record names in acquire. An unknown kind,
// a null key and a missing key all give -1.
int32_t environmentKeyIndex(int32_t kind, const char* key)
{
    const KindInfo* k = kindInfo(kind);
    for (uint32_t i = 0; k != nullptr && key != nullptr && i < k->keyCount; ++i) {
        if (strcmp(k->keys[i], key) == 0)
            return int32_t(i);
    }
    return -1;
}

GameValue* EnvironmentRecord::getValue(uint32_t set, uint32_t key) const
{
    const KindInfo* k = kindInfo(kind);
    if (k == nullptr || set >= k->sets || key >= k->keyCount)
        return nullptr;
    // The sets lie one after another, each keyCount long: atmospherics has 14 keys, so set 2, key
    // 3 is entry 2 * 14 + 3 = 31.
    return values[set * k->keyCount + key];
}

// The per-layout sub-records override the keys they have; the rest keep the one-view value.
static void bindLayouts(EnvironmentRecord& record, const KindInfo& k, GameValueCollection& source)
{
    // Each further set starts as a copy of set 0, so a layout without a record, or a record
    // without a key, still has a value to show. Kinds with one set skip this loop.
    for (uint32_t s = 1; s < k.sets; ++s)
        memcpy(&record.values[s * k.keyCount], &record.values[0], k.keyCount * sizeof(GameValue*));
    if (k.layouts == nullptr || !source.hasSubCollection(k.layouts))
        return;
    GameValueCollection layouts = source.getSubCollection(k.layouts);
    // Indexed by set: 1 is "4p" and 2 is "2p". Set 0 is the one-view set and has no name; the loop
    // starts at 1 and passes it by. A kind with more than three sets would need more names here.
    static const char* const layoutNames[3] = {nullptr, "4p", "2p"};
    for (uint32_t s = 1; s < k.sets; ++s) {
        bool found = false;
        GameValueCollection layout = layouts.findRecord(layoutNames[s], &found);
        if (!found)
            continue;
        for (uint32_t i = 0; i < k.keyCount; ++i) {
            GameValue* v = layout.findValue(k.keys[i]);
            if (v != nullptr)
                record.values[s * k.keyCount + i] = v;
        }
    }
}

// The owner pool holds the lists, and also the records whose acquire names no pool.
EnvironmentRecordLists::EnvironmentRecordLists(QeIAllocPool& owner)
    : pool(&owner), lists{QeArray<EnvironmentRecord*>(owner), QeArray<EnvironmentRecord*>(owner),
                          QeArray<EnvironmentRecord*>(owner), QeArray<EnvironmentRecord*>(owner),
                          QeArray<EnvironmentRecord*>(owner)}
{
}

// Destroys the records still listed whatever their reference count, each from the pool it came
// from. Holders must be finished with them by then, and so must other threads, as the lock is not
// taken here.
EnvironmentRecordLists::~EnvironmentRecordLists()
{
    for (QeArray<EnvironmentRecord*>& list : lists) {
        for (EnvironmentRecord* r : list)
            qeDeleteFromPool(r->pool, r);
        list.clear();
    }
}

// Records are shared by kind, file and name, the texts compared without case. The type is not part
// of the match, so a caller naming another type gets the record that was bound first. Each record
// handed out carries one reference for its caller to release. Null means an unknown kind, no name,
// no such record or no memory.
EnvironmentRecord* EnvironmentRecordLists::acquire(int32_t kind, const char* file, const char* type, const char* name,
                                                   QeIAllocPool* recordPool)
{
    const KindInfo* k = kindInfo(kind);
    if (k == nullptr || name == nullptr)
        return nullptr;
    if (file == nullptr)
        file = "track_space";
    if (type == nullptr)
        type = k->defaultType;
    // Compared as they would be stored, so a long name finds the record it made.
    char fileText[EnvironmentRecord::kTextBytes], nameText[EnvironmentRecord::kTextBytes];
    qeStringCopy(fileText, file, sizeof(fileText));
    qeStringCopy(nameText, name, sizeof(nameText));

    // Held from the search until the new record is listed, so two threads asking for the same name
    // cannot each build one.
    lock.lock();
    QeArray<EnvironmentRecord*>& list = lists[kind];
    for (EnvironmentRecord* r : list) {
        if (qeStringCompareNoCase(r->file, fileText) == 0 && qeStringCompareNoCase(r->name, nameText) == 0) {
            ++r->refCount;
            lock.unlock();
            return r;
        }
    }
    GameValueCollection collection(file, type);
    bool found = false;
    GameValueCollection source = collection.findRecord(name, &found);
    EnvironmentRecord* record = nullptr;
    if (found) {
        // Remembered in the record, because the memory must go back to the pool it came from and
        // release is not told which that was.
        QeIAllocPool* from = recordPool != nullptr ? recordPool : pool;
        record = qeNewFromPool<EnvironmentRecord>(from);
        if (record != nullptr) {
            // Cleared first, so entries this kind does not use read as null.
            memset(record->values, 0, sizeof(record->values));
            record->pool = from;
            record->refCount = 1;
            record->kind = kind;
            qeStringCopy(record->file, fileText, sizeof(record->file));
            qeStringCopy(record->name, nameText, sizeof(record->name));
            // Fills set 0, which bindLayouts copies into the other sets, so this has to come
            // first.
            for (uint32_t i = 0; i < k->keyCount; ++i)
                record->values[i] = source.findValue(k->keys[i]);
            bindLayouts(*record, *k, source);
            if (list.pushBack(record) != QE_OK)
                qeSetErrno(QE_ENOMEM); // handed out unlisted: its release leaves it alone
        }
    }
    lock.unlock();
    return record;
}

// Null tells the caller that its reference is gone, though the record may live on for other
// holders. A record that is not in its list comes back as it was, with its count untouched. The
// pointer must be null or a live record, since its kind picks the list to search.
EnvironmentRecord* EnvironmentRecordLists::release(EnvironmentRecord* record)
{
    if (record == nullptr || kindInfo(record->kind) == nullptr)
        return record;
    lock.lock();
    QeArray<EnvironmentRecord*>& list = lists[record->kind];
    bool listed = false;
    for (EnvironmentRecord* r : list)
        listed = listed || r == record;
    if (!listed) {
        lock.unlock();
        return record;
    }
    if (--record->refCount <= 0) {
        // Taken off the list before it is destroyed, both under the lock, so an acquire on another
        // thread cannot find a record that is about to go.
        list.removeValue(record);
        qeDeleteFromPool(record->pool, record);
    }
    lock.unlock();
    return nullptr;
}

uint32_t EnvironmentRecordLists::getCount(int32_t kind)
{
    if (kindInfo(kind) == nullptr)
        return 0;
    // Other threads may be adding or removing records, so the size is read under the lock; it can
    // be out of date once the caller has it.
    lock.lock();
    const uint32_t n = lists[kind].size();
    lock.unlock();
    return n;
}

void TrackSpaceEnvironmentSet::load(EnvironmentRecordLists& lists, const char* prefix, const char* name, QeIAllocPool* pool)
{
    // Drops the old references before their pointers are overwritten. If this set held the last
    // one, loading the same name again binds a new record.
    release(lists);
    // The null type makes each kind read its default type. A kind without a record of this name is
    // left null and does not stop the others.
    for (int32_t k = 0; k < kEnvironmentKindCount; ++k)
        records[k] = lists.acquire(k, prefix, nullptr, name, pool);
}

void TrackSpaceEnvironmentSet::release(EnvironmentRecordLists& lists)
{
    // Taken by reference so that each entry receives the result: null once dropped, which makes a
    // second release do nothing to it.
    for (EnvironmentRecord*& r : records)
        r = lists.release(r);
}

GameValue* TrackSpaceEnvironmentSet::getValue(int32_t kind, uint32_t layout, uint32_t key) const
{
    if (kind < 0 || kind >= kEnvironmentKindCount || records[kind] == nullptr)
        return nullptr;
    const EnvironmentRecord& r = *records[kind];
    // Kinds with a single set ignore the layout: layout 2 reads set 0 of lighting but set 2 of
    // sky. For a kind with several sets, a layout out of range gives null.
    return r.getValue(environmentSetCount(kind) > 1 ? layout : 0, key);
}

const char* TrackSpaceEnvironmentSet::getName() const
{
    // The kinds are loaded under one name, so the first record present answers for the set. The
    // text belongs to that record and must not be used after the set releases it.
    for (const EnvironmentRecord* r : records) {
        if (r != nullptr)
            return r->name;
    }
    return "";
}

} // namespace game
