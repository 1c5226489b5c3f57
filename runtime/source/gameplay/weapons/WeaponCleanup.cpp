/*
 * Keeps a countdown for each registered weapon and decides which weapons die, either because their
 * time ran out or because room is needed. An update adds the frame's time to every type but walks
 * a single type's list, moving expired active entries to passive and queueing expired passive ones
 * for killing. Killing waits until the walk is over, because removal shifts the entries. The same
 * walk refreshes the importance that eviction later compares, so eviction works with values from
 * the last visit. Entries hold plain pointers, so a weapon must be removed before its object goes
 * away.
 */
#include "gameplay/weapons/WeaponCleanup.h"

#include "base/core/text/QeStringUtil.h"
#include "gameplay/DebugText.h"
#include "gameplay/weapons/WeaponPowerupComponent.h"
#include "renderer/device/debug/QeDebugDraw.h"

#include <cmath>

namespace game {

using namespace qevo;

namespace {

constexpr const char* kDebugGroup = "CleanupSystem";
constexpr float kDebugTextLeft = 0.01f;
constexpr float kDebugTextTop = 0.01f;
constexpr float kDebugTextLineStep = 1.0f / 60.0f;
constexpr uint32_t kDebugColourActive = 0x0000FF00u;  // green
constexpr uint32_t kDebugColourPassive = 0xFFFFFF00u; // yellow

// Left squared so that finding the nearest of several karts needs a single square root, taken by
// rate after the loop. The w component plays no part.
float distanceSquared(const QeVector4& a, const QeVector4& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

WeaponCleanup::WeaponCleanup(QeIAllocPool& pool)
    : killList(pool), lists{QeArray<Entry>(pool), QeArray<Entry>(pool), QeArray<Entry>(pool),
                            QeArray<Entry>(pool), QeArray<Entry>(pool), QeArray<Entry>(pool),
                            QeArray<Entry>(pool), QeArray<Entry>(pool), QeArray<Entry>(pool)}
{
}

QEerrno WeaponCleanup::add(WeaponPowerupComponent& weapon)
{
    // The kind indexes both the lists and the tuning rows, so it is checked before either is read.
    // No search for an existing entry is made: add a weapon once, as remove drops only the first
    // match.
    if (weapon.kind >= kWeaponTypeCount)
        return qeSetErrno(QE_EINVAL);
    const Entry entry = {&weapon, tuning.life[kWeaponLifeActive][weapon.kind], kFreshImportance, kWeaponLifeActive};
    return lists[weapon.kind].pushBack(entry);
}

// Searches only the list of the weapon's present kind, so the kind must not change while the
// weapon has an entry. The returned pointer holds until that list next changes.
WeaponCleanup::Entry* WeaponCleanup::findEntryOf(const WeaponPowerupComponent& weapon)
{
    if (weapon.kind >= kWeaponTypeCount)
        return nullptr;
    QeArray<Entry>& list = lists[weapon.kind];
    for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i].weapon == &weapon)
            return &list[i];
    return nullptr;
}

const WeaponCleanup::Entry* WeaponCleanup::findEntry(const WeaponPowerupComponent& weapon) const
{
    return const_cast<WeaponCleanup*>(this)->findEntryOf(weapon);
}

void WeaponCleanup::remove(const WeaponPowerupComponent& weapon)
{
    const Entry* entry = findEntryOf(weapon);
    if (entry != nullptr) {
        QeArray<Entry>& list = lists[weapon.kind];
        // The list is contiguous, so the pointer difference is the index: an entry at &list[2]
        // gives 2.
        list.eraseAt(uint32_t(entry - &list[0]));
    }
}

void WeaponCleanup::setLife(const WeaponPowerupComponent& weapon, float life)
{
    Entry* entry = findEntryOf(weapon);
    if (entry == nullptr)
        return;
    // Zero counts as passive, not as a reset: the entry then expires at its type's next visit. The
    // importance keeps its old value until that visit.
    if (life < 0.0f) {
        entry->state = kWeaponLifeActive;
        entry->life = tuning.life[kWeaponLifeActive][weapon.kind];
    } else {
        entry->state = kWeaponLifePassive;
        entry->life = life;
    }
}

void WeaponCleanup::update(float timeStep, const QeVector4* kartPositions, uint32_t kartCount)
{
    const uint32_t type = nextType;
    // Every type gathers time before one is visited, and the visited type is zeroed only after its
    // walk has used the sum. With steps of 0.02 s and nine types, a regular visit takes 9 x 0.02 =
    // 0.18 s off each life.
    for (float& t : gathered)
        t += timeStep;
    visitType(type, kartPositions, kartCount);
    gathered[type] = 0.0f;
    nextType = (type + 1) % kWeaponTypeCount;
    killListed();
    if (tuning.debugText && QeDebugDraw::instance().isGroupEnabled(kDebugGroup))
        drawDebugText();
}

void WeaponCleanup::visitType(uint32_t type, const QeVector4* kartPositions, uint32_t kartCount)
{
    QeArray<Entry>& list = lists[type];
    for (uint32_t i = 0; i < list.size(); ++i) {
        Entry& entry = list[i];
        entry.life -= gathered[type];
        if (entry.life <= 0.0f) {
            if (entry.state == kWeaponLifePassive) {
                // A weapon launched elsewhere is killed by its owner; a full kill list leaves
                // this one for the next visit.
                if (entry.weapon->isOwnedLocally())
                    killList.pushBack(entry.weapon);
                // Skips the rating, so an expired weapon that is not killed keeps its last
                // importance while its life goes on falling below zero, and it is tested again at
                // each later visit.
                continue;
            }
            // The overshoot is not carried over: 0.05 s left minus 0.18 s starts the passive life
            // at its full length. The entry is then rated as passive in this same visit.
            entry.state = kWeaponLifePassive;
            entry.life = tuning.life[kWeaponLifePassive][type];
        }
        rate(entry, type, kartPositions, kartCount);
    }
}

void WeaponCleanup::rate(Entry& entry, uint32_t type, const QeVector4* kartPositions, uint32_t kartCount) const
{
    if (kartCount == 0 || kartPositions == nullptr) {
        entry.importance = HUGE_VALF; // nothing to rate against: never evicted
        return;
    }
    float nearest = HUGE_VALF;
    for (uint32_t k = 0; k < kartCount; ++k)
        nearest = std::fmin(nearest, distanceSquared(entry.weapon->getPosition(), kartPositions[k]));
    const float distance = std::fmax(std::sqrt(nearest), kNearestKartFloor);
    const float fullLife = tuning.life[entry.state][type];
    // A state of no length leaves nothing of its life: its share is 0, not 0/0.
    const float share = fullLife > 0.0f ? entry.life / fullLife : 0.0f;
    // With 5 s left of 10, weight 2 and the nearest kart 4 m away, this gives 0.5 x 2 / 4 = 0.25.
    // At 0 m the floor of 0.01 m makes it 100.
    entry.importance = share * tuning.importance[entry.state][type] / distance;
}

void WeaponCleanup::killListed()
{
    for (uint32_t i = killList.size(); i-- > 0;) {
        WeaponPowerupComponent* weapon = killList[i];
        // remove reads the weapon's kind after the kill, so the object must still be readable when
        // kill returns.
        weapon->kill();
        remove(*weapon); // a weapon of another system's clean-up still leaves this one
    }
    killList.clear();
}

bool WeaponCleanup::evictLeastImportant(uint32_t type, uint32_t state)
{
    if (type >= kWeaponTypeCount)
        return false;
    const QeArray<Entry>& list = lists[type];
    const Entry* least = nullptr;
    for (uint32_t i = 0; i < list.size(); ++i) {
        const Entry& entry = list[i];
        // The strict comparison keeps the earlier entry on a tie: ratings 0.25, 0.1, 0.1 choose
        // the second.
        if (entry.state == state && entry.importance < kEvictableBelow && entry.weapon->mayBeEvicted() &&
            (least == nullptr || entry.importance < least->importance))
            least = &entry;
    }
    if (least == nullptr)
        return false;
    // Copied out first because `least` points into the list that remove is about to shift.
    WeaponPowerupComponent* weapon = least->weapon;
    weapon->kill();
    remove(*weapon);
    return true;
}

void WeaponCleanup::killAll()
{
    for (QeArray<Entry>& list : lists)
        while (!list.isEmpty()) {
            // Takes the head each time instead of keeping an index, as removal moves the rest
            // down. The loop ends because each remove shortens this list, which requires the
            // weapon's kind to still match it.
            WeaponPowerupComponent* weapon = list[0].weapon;
            weapon->kill();
            remove(*weapon);
        }
}

void WeaponCleanup::clear()
{
    for (QeArray<Entry>& list : lists)
        list.clear();
    // Without this, weapons added afterwards would be charged for time gathered before the clear.
    for (float& t : gathered)
        t = 0.0f;
}

void WeaponCleanup::drawDebugText() const
{
    // One running height serves all types, so their lines form a single column.
    float y = kDebugTextTop;
    for (uint32_t type = 0; type < kWeaponTypeCount; ++type) {
        const QeArray<Entry>& list = lists[type];
        for (uint32_t i = 0; i < list.size(); ++i) {
            const Entry& entry = list[i];
            const bool passive = entry.state == kWeaponLifePassive;
            char line[160];
            qeStringFormat(line, sizeof(line), "WeaponType: %s  Life: %.3fs  Importance: %.3f State: %s",
                           weaponTemplateName(type), double(entry.life), double(entry.importance),
                           passive ? "Passive" : "Active");
            debugDrawTextShadowed(line, kDebugTextLeft, y, passive ? kDebugColourPassive : kDebugColourActive);
            y += kDebugTextLineStep;
        }
    }
}

} // namespace game
