// Each update looks every kart's object up by id again instead of keeping the object once found:
// an object destroyed before its kart leaves the table is then simply not found (the kart keeps
// its last position), never followed.
#include "gameplay/GameplayDataHelperSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/world/objects/QeWorldObjectComponent.h"
#include "engine/systems/world/objects/QeWorldObjectList.h"
#include "engine/systems/world/objects/QeWorldObjectModule.h"
#include "gameplay/GameModule.h"

#include <cmath>
#include <cstring>

namespace game {

using namespace qevo;

// Keeps a two-way table of kart distances, keyed by 16-byte object ids. addKart links a new entry
// with each entry already present, in both directions, and removeKart takes those links out again.
// update refreshes the positions first and then works out the distances, and the getters only read
// what it stored. Entries point at each other without owning each other, so the links to an entry
// must be gone before it is destroyed during play.
const QeObjectTypeInfo GameplayDataHelperSystem::typeInfo("GDataHelperSystem", "GameplayDataHelperSystem", &GameSubsystem::typeInfo);
// initialise takes the pools back by position, 0 for the entries and 1 for the table, so this
// order matters.
static const GameSubsystemPool s_pools[] = {{"UPDATE", "DATAHELPER"}, {"UPDATE", "SYSTEM_MODULES"}};
const GameSubsystemPools GameplayDataHelperSystem::pools = {s_pools, 2};

KartPositionSource::~KartPositionSource() = default;

namespace {

// Packs the first 8 bytes into first and the other 8 into second. Copying the bytes puts no
// alignment demand on the caller's array.
QeIdPair keyOf(const uint8_t id[16])
{
    QeIdPair key;
    memcpy(&key.first, id, 8);
    memcpy(&key.second, id + 8, 8);
    return key;
}

// The source used when none has been set: it reads positions from the world objects module, which
// must outlive it because only a reference is kept.
class WorldObjectPositions final : public KartPositionSource {
public:
    explicit WorldObjectPositions(QeWorldObjectModule& objects) : objects(objects) {}
    bool findPosition(const uint8_t id[16], QeVector4* out) override
    {
        const QeWorldObjectRecord* record = objects.findObjectById(id);
        // The root's type is checked before the cast below, since reading worldMatrix from another
        // component type would be invalid. On false, out keeps its old value, which is how a kart
        // keeps its last position.
        if (record == nullptr || record->root == nullptr ||
            !record->root->getTypeInfo()->isA(&QeWorldObjectComponent::typeInfo))
            return false;
        // Elements 12, 13 and 14 of the matrix are the translation.
        const float* m = static_cast<const QeWorldObjectComponent*>(record->root)->worldMatrix;
        *out = QeVector4{m[12], m[13], m[14], 0.0f};
        return true;
    }

private:
    QeWorldObjectModule& objects;
};

} // namespace

const QeObjectTypeInfo* GameplayDataHelperSystem::getType() const
{
    return &typeInfo;
}

GameplayDataHelperSystem::~GameplayDataHelperSystem()
{
    // After an explicit shutdown this finds both pointers null and has nothing left to free.
    shutdown();
}

QEerrno GameplayDataHelperSystem::initialise()
{
    QeIAllocPool* taken[2] = {};
    QEerrno err = takePools(pools, taken);
    if (err != QE_OK)
        return err;
    dataPool = taken[0];
    systemPool = taken[1];
    // A repeated initialise keeps the existing table and its karts.
    if (entries == nullptr)
        entries = qeNewFromPool<EntryMap>(systemPool, *systemPool, 8, 0xFFFF, 4.0f, false);
    return entries != nullptr ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno GameplayDataHelperSystem::shutdown()
{
    if (entries != nullptr) {
        // The map holds bare pointers, so the entries have to be destroyed before it; deleting the
        // map alone would leak them.
        for (EntryMap::Node* n = entries->first(); n != entries->end(); n = EntryMap::next(n))
            destroyEntry(n->value.value);
        qeDeleteFromPoolAndNull(systemPool, entries);
    }
    qeDeleteFromPoolAndNull(systemPool, worldSource);
    return QE_OK;
}

void GameplayDataHelperSystem::destroyEntry(KartDistanceEntry* entry)
{
    qeDeleteFromPool(dataPool, entry);
}

KartPositionSource* GameplayDataHelperSystem::findSource()
{
    // A source that was set wins. Otherwise the world source is made on first need and kept; while
    // the owner or its world objects are missing the result is null, and the next update tries
    // again.
    if (positionSource != nullptr)
        return positionSource;
    if (worldSource == nullptr && owner != nullptr && owner->getWorldObjects() != nullptr && systemPool != nullptr)
        worldSource = qeNewFromPool<WorldObjectPositions>(systemPool,
                                                          *static_cast<QeWorldObjectModule*>(owner->getWorldObjects()));
    return worldSource;
}

// Until the next update a new kart reads as standing at the origin, with distance 0 to each other
// kart.
QEerrno GameplayDataHelperSystem::addKart(const uint8_t id[16])
{
    if (entries == nullptr)
        return qeSetErrno(QE_EFAULT);
    const QeIdPair key = keyOf(id);
    if (entries->contains(key))
        return QE_EEXIST;
    KartDistanceEntry* entry = qeNewFromPool<KartDistanceEntry>(dataPool, *dataPool);
    if (entry == nullptr)
        return qeSetErrno(QE_ENOMEM);
    memcpy(entry->objectId, id, sizeof(entry->objectId));
    entry->id = key;
    // The new entry is not in the table yet, so it is never linked to itself. Adding a third kart
    // makes two passes and four links.
    for (EntryMap::Node* n = entries->first(); n != entries->end(); n = EntryMap::next(n)) {
        KartDistanceEntry* other = n->value.value;
        QEerrno err = other->others.insert(key, KartDistanceOther{entry, 0.0f});
        if (err == QE_OK) {
            err = entry->others.insert(other->id, KartDistanceOther{other, 0.0f});
            // The rollback below stops before this node, so the half-made link of the current pair
            // has to be removed here.
            if (err != QE_OK)
                other->others.remove(key);
        }
        if (err != QE_OK) {
            // Undo the links made so far: the table stays as it was.
            for (EntryMap::Node* m = entries->first(); m != n; m = EntryMap::next(m))
                m->value.value->others.remove(key);
            destroyEntry(entry);
            return err;
        }
    }
    const QEerrno err = entries->insert(key, entry);
    if (err != QE_OK) {
        // By now each entry in the table links to the new one; all those links must go before it
        // is destroyed, or they would point at freed memory.
        for (EntryMap::Node* m = entries->first(); m != entries->end(); m = EntryMap::next(m))
            m->value.value->others.remove(key);
        destroyEntry(entry);
    }
    return err;
}

void GameplayDataHelperSystem::removeKart(const uint8_t id[16])
{
    if (entries == nullptr)
        return;
    const QeIdPair key = keyOf(id);
    // The links held by the other karts go first, while the entry still exists. For an unknown id
    // this removes nothing.
    for (EntryMap::Node* n = entries->first(); n != entries->end(); n = EntryMap::next(n))
        n->value.value->others.remove(key);
    EntryMap::Node* node = entries->find(key);
    if (node == entries->end())
        return;
    // The pointer is saved because erasing the node takes the value with it.
    KartDistanceEntry* entry = node->value.value;
    entries->erase(node);
    destroyEntry(entry);
}

QEerrno GameplayDataHelperSystem::update(float)
{
    if (entries == nullptr)
        return QE_OK;
    KartPositionSource* source = findSource();
    if (source != nullptr) {
        for (EntryMap::Node* n = entries->first(); n != entries->end(); n = EntryMap::next(n)) {
            KartDistanceEntry* e = n->value.value;
            source->findPosition(e->objectId, &e->position);
        }
    }
    // A second pass, so that each distance comes from positions of the same update. In a single
    // pass a pair's two stored distances could differ.
    for (EntryMap::Node* n = entries->first(); n != entries->end(); n = EntryMap::next(n)) {
        KartDistanceEntry* e = n->value.value;
        auto& others = e->others;
        for (auto* o = others.first(); o != others.end(); o = others.next(o)) {
            KartDistanceOther& other = o->value.value;
            const QeVector4 d = qeVec4Subtract(e->position, other.entry->position);
            // Only x, y and z count: an offset of (3, 0, 4) gives 5 in both karts' maps.
            other.distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        }
    }
    return QE_OK;
}

bool GameplayDataHelperSystem::getDistance(const uint8_t a[16], const uint8_t b[16], float* out)
{
    if (entries == nullptr)
        return false;
    KartDistanceEntry** entry = entries->findValue(keyOf(a));
    if (entry == nullptr)
        return false;
    // A kart has no link to itself, so asking for the distance from a kart to itself returns
    // false.
    KartDistanceOther* other = (*entry)->others.findValue(keyOf(b));
    if (other == nullptr)
        return false;
    *out = other->distance;
    return true;
}

bool GameplayDataHelperSystem::getPosition(const uint8_t id[16], QeVector4* out)
{
    KartDistanceEntry** entry = entries != nullptr ? entries->findValue(keyOf(id)) : nullptr;
    if (entry == nullptr)
        return false;
    *out = (*entry)->position;
    return true;
}

uint32_t GameplayDataHelperSystem::getKartCount() const
{
    return entries != nullptr ? entries->size() : 0;
}

uint32_t GameplayDataHelperSystem::getOtherCount(const uint8_t id[16])
{
    KartDistanceEntry** entry = entries != nullptr ? entries->findValue(keyOf(id)) : nullptr;
    // With four karts entered each has 3 others; a lone kart gives 0, the same as an unknown id.
    return entry != nullptr ? (*entry)->others.size() : 0;
}

} // namespace game
